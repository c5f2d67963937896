#include "views/textscore.h"

#include <wx/file.h>
#include <wx/log.h>

#include "engine.h"

namespace cantorello {

std::string replacePlaybackSection(const std::string &text, const std::string &playback) {
    size_t tilde = text.find('~');
    std::string kept = tilde == std::string::npos || tilde == 0 ? text : text.substr(0, tilde);
    return kept + playback;
}

namespace {
wxTextAttr styleOf(const wxColour &colour, int size) {
    wxTextAttr attr;
    attr.SetTextColour(colour);
    attr.SetFontFamily(wxFONTFAMILY_TELETYPE);
    attr.SetFontPointSize(size);
    return attr;
}

// The engine takes 8-bit text: Latin-1 where it can, "?" elsewhere.
std::string toEngineText(const wxString &text) {
    std::string out;
    out.reserve(text.length());
    for (wxUniChar c : text) {
        wxUint32 v = c.GetValue();
        out += v < 256 ? static_cast<char>(v) : '?';
    }
    return out;
}
}  // namespace

textscore::textscore(wxWindow *parent, wxFrame *frame, Engine *engine)
    : wxTextCtrl(parent, kId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_MULTILINE | wxTE_RICH2 | wxHSCROLL | wxTE_DONTWRAP | wxSUNKEN_BORDER,
                 wxDefaultValidator, "text"),
      frame_(frame),
      engine_(engine) {
    recognisedStyle_ = styleOf(wxColour(0, 0, 255), fontSize_);
    normalStyle_ = styleOf(wxColour(0, 0, 0), fontSize_);
    currentStyle_ = styleOf(wxColour(255, 0, 0), fontSize_);
    SetDefaultStyle(normalStyle_);
    Bind(wxEVT_SIZE, &textscore::onSize, this);
}

textscore::~textscore() {
    if (engine_ && engine_->isOpen()) engine_->call("luachord", "setPosition", "i", {1});
}

void textscore::onSize(wxSizeEvent &event) {
    Refresh();
    event.Skip();
}

void textscore::sendScore() {
    if (editMode_ || !engine_ || !engine_->isOpen()) return;
    wxString text = GetValue();
    if (text == sentText_) return;
    bool modified = IsModified();
    sentText_ = text;
    std::string eight = toEngineText(text);
    // The chord module reads its text through a fixed buffer: never more.
    if (eight.size() > kScoreBuffer - 1) eight.resize(kScoreBuffer - 1);
    engine_->call("luachord", "setScore", "s", {eight});
    long length = GetLastPosition();
    SetStyle(0, length, normalStyle_);
    for (int guard = 0; guard < 100000; ++guard) {
        CallResult r = engine_->call("luachord", "getRecognizedScore", ">ii");
        if (!r.ok || r.ints.size() < 2 || r.ints[0] < 0) break;
        if (r.ints[0] > 0 && r.ints[1] > 0) SetStyle(r.ints[0] - 1, r.ints[1], recognisedStyle_);
    }
    if (!modified) DiscardEdits();
    lastStart_ = lastEnd_ = -1;
}

int textscore::getChordPosition() {
    if (!engine_ || !engine_->isOpen()) return -1;
    bool modified = IsModified();
    CallResult r = engine_->call("luachord", "getPosition", ">iii");
    if (!r.ok || r.ints.size() < 3) return -1;
    int first = r.ints[0], last = r.ints[1], index = r.ints[2];
    if (index >= 0 && (first != lastStart_ || last != lastEnd_)) {
        if (lastStart_ > 0) SetStyle(lastStart_ - 1, lastEnd_, recognisedStyle_);
        if (first > 0) SetStyle(first - 1, last, currentStyle_);
        lastStart_ = first;
        lastEnd_ = last;
        CallResult t = engine_->call("luachord", "getTextPosition", ">sss");
        if (!t.ok || t.texts.size() < 3) return -1;
        if (frame_)
            frame_->SetStatusText(wxString::FromUTF8(t.texts[0] + "/" + t.texts[1] + "/" + t.texts[2]), 0);
    }
    if (!modified) DiscardEdits();
    return index;
}

bool textscore::loadFile(const wxFileName &fileName) {
    wxLogNull quiet;  // failure is told by the result alone
    sentText_.clear();
    Clear();
    SetDefaultStyle(normalStyle_);
    wxFileName txt(fileName);
    txt.SetExt("txt");
    if (!txt.FileExists()) {
        wxFile created;
        if (!created.Create(txt.GetFullPath())) return false;
    }
    bool ok = LoadFile(txt.GetFullPath());
    if (ok) lastStart_ = lastEnd_ = -1;
    DiscardEdits();
    return ok;
}

bool textscore::saveFile(const wxFileName &fileName) {
    wxLogNull quiet;  // the caller says what failed
    wxFileName txt(fileName);
    txt.SetExt("txt");
    bool ok = SaveFile(txt.GetFullPath());
    if (ok) DiscardEdits();
    return ok;
}

void textscore::savePlayback(const wxString &text) {
    std::string result = replacePlaybackSection(GetValue().utf8_string(), text.utf8_string());
    ChangeValue(wxString::FromUTF8(result));
    MarkDirty();
}

void textscore::applyFontSize() {
    for (wxTextAttr *attr : {&recognisedStyle_, &normalStyle_, &currentStyle_})
        attr->SetFontPointSize(fontSize_);
    SetDefaultStyle(normalStyle_);
    wxTextAttr sizeOnly;
    sizeOnly.SetFontFamily(wxFONTFAMILY_TELETYPE);
    sizeOnly.SetFontPointSize(fontSize_);
    bool modified = IsModified();
    SetStyle(0, GetLastPosition(), sizeOnly);
    if (!modified) DiscardEdits();
}

void textscore::setZoom(int level) {
    fontSize_ = (level < -3 || level > 3) ? 12 : 12 + 2 * level;
    applyFontSize();
}

void textscore::setEditMode(bool on) {
    editMode_ = on;
    SetEditable(on);
    SetBackgroundColour(on ? *wxWHITE : wxColour(220, 220, 220));
    if (!on) {
        long caret = GetInsertionPoint();
        SetSelection(caret, caret);
    }
    Refresh();
}

}  // namespace cantorello
