/*
 * A text control that colours the chords the engine recognises in its text and follows the one
 * being played. sendScore hands the text to the luachord module and colours the ranges it answers;
 * getChordPosition asks for the current and the next chord, and chord_colouring turns a change
 * since the last call into ranges for apply to paint. The engine's positions count from 1 and
 * include the last character, while the control's ranges start at 0 and exclude their end.
 */
#include "views/textscore.h"

#include <algorithm>

#include <wx/file.h>
#include <wx/log.h>

#include "engine.h"
#include "files/text_file.h"
#include "musicxmldescription.h"

namespace cantorello {

std::vector<chord_colouring::Range> chord_colouring::recognised(
    long length, const std::vector<std::pair<int, int>> &answers) {
    // The whole text goes back to normal first, and the chords are painted over it.
    std::vector<Range> out{{0, length, Style::normal}};
    // An answer of 3 to 5 becomes the range 2 to 5, which is three characters; an answer with a
    // value of 0 or less is skipped.
    for (auto [first, last] : answers)
        if (first > 0 && last > 0) out.push_back({first - 1L, static_cast<long>(last), Style::recognised});
    forget();
    return out;
}

std::vector<chord_colouring::Range> chord_colouring::position(const Place &current, const Place &next,
                                                              bool &moved) {
    std::vector<Range> out;
    // The next chord shares the current one's colour when it is the same
    // text (a bar played again, a grid of one chord): it is not marked.
    const bool nextApart = next.index >= 0 && (next.first != current.first || next.last != current.last);
    // -1 stands for no separate next chord, so a next chord that appears or vanishes also counts
    // as a move.
    const int nextFirst = nextApart ? next.first : -1, nextLast = nextApart ? next.last : -1;
    // Without a current chord nothing counts as moved, and the last marks stay as they are.
    moved = current.index >= 0 && (current.first != lastStart_ || current.last != lastEnd_ ||
                                   nextFirst != nextStart_ || nextLast != nextEnd_);
    if (!moved) return out;
    // Old marks return to the recognised colour before the new ones are painted; the current chord
    // comes last and wins where ranges overlap. Moving from 1-2 with next 4-5 to 4-5 with next 7-8
    // gives 3 to 5 and 0 to 2 recognised, 6 to 8 next, then 3 to 5 current.
    if (nextStart_ > 0) out.push_back({nextStart_ - 1L, static_cast<long>(nextEnd_), Style::recognised});
    if (lastStart_ > 0) out.push_back({lastStart_ - 1L, static_cast<long>(lastEnd_), Style::recognised});
    if (nextFirst > 0) out.push_back({nextFirst - 1L, static_cast<long>(nextLast), Style::next});
    if (current.first > 0) out.push_back({current.first - 1L, static_cast<long>(current.last), Style::current});
    lastStart_ = current.first;
    lastEnd_ = current.last;
    nextStart_ = nextFirst;
    nextEnd_ = nextLast;
    return out;
}

wxColour nextChordColour() { return wxColour(255, 140, 140); }

namespace {
wxTextAttr makeStyle(const wxColour &colour, int size) {
    wxTextAttr attr;
    attr.SetTextColour(colour);
    attr.SetFontFamily(wxFONTFAMILY_TELETYPE);
    attr.SetFontPointSize(size);
    return attr;
}

// Texts cross the engine interface as UTF-8 both ways (positions in them
// count characters); one the engine gives that is not UTF-8 is read as
// Windows-1252, so that it still shows.
wxString fromEngineText(const std::string &text) { return wxString::FromUTF8(decodeText(text)); }

// The chord module ends its list with a first value below 0; a module that
// never does cannot hold the view forever.
constexpr int kMostRecognised = 1000000;
}  // namespace

// On Windows a wxTextCtrl shows colours by range only with a rich style such as wxTE_RICH2. The
// engine may be null; otherwise it must outlive the control, whose destructor still calls it.
textscore::textscore(wxWindow *parent, wxFrame *frame, Engine *engine)
    : wxTextCtrl(parent, kId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_MULTILINE | wxTE_RICH2 | wxHSCROLL | wxTE_DONTWRAP | wxSUNKEN_BORDER,
                 wxDefaultValidator, "text"),
      frame_(frame),
      engine_(engine) {
    recognisedStyle_ = makeStyle(wxColour(0, 0, 255), fontSize_);
    normalStyle_ = makeStyle(wxColour(0, 0, 0), fontSize_);
    currentStyle_ = makeStyle(wxColour(255, 0, 0), fontSize_);
    nextStyle_ = makeStyle(nextChordColour(), fontSize_);
    SetDefaultStyle(normalStyle_);
    Bind(wxEVT_SIZE, &textscore::onSize, this);
}

textscore::~textscore() {
    if (engine_ && engine_->isOpen()) engine_->call("luachord", "setPosition", "i", {1});
}

const wxTextAttr &textscore::styleOf(chord_colouring::Style style) const {
    switch (style) {
    case chord_colouring::Style::recognised: return recognisedStyle_;
    case chord_colouring::Style::current: return currentStyle_;
    case chord_colouring::Style::next: return nextStyle_;
    case chord_colouring::Style::normal: break;
    }
    return normalStyle_;
}

void textscore::apply(const std::vector<chord_colouring::Range> &ranges) {
    // Ranges are cut to the text now in the control. With 10 characters, 8 to 14 becomes 8 to 10
    // and 12 to 14 is skipped.
    const long length = GetLastPosition();
    for (const auto &r : ranges) {
        long from = std::max(0L, r.from), to = std::min(length, r.to);
        if (from < to) SetStyle(from, to, styleOf(r.style));
    }
}

void textscore::onSize(wxSizeEvent &event) {
    Refresh();
    event.Skip();
}

void textscore::sendScore() {
    if (editMode_ || !engine_ || !engine_->isOpen()) return;
    wxString text = GetValue();
    if (text == sentText_) return;
    // Read before the colouring, which can mark the text as modified: a text the user has not
    // changed must not look edited afterwards.
    bool modified = IsModified();
    sentText_ = text;
    askNext_ = true;
    // The binding hands the whole text over, however long.
    engine_->call("luachord", "setScore", "s", {text.utf8_string()});
    std::vector<std::pair<int, int>> answers;
    // Each call asks for one more range; a failed call or an answer of fewer than two values ends
    // the list as well.
    for (int n = 0; n < kMostRecognised; ++n) {
        CallResult r = engine_->call("luachord", "getRecognizedScore", ">ii");
        if (!r.ok || r.ints.size() < 2 || r.ints[0] < 0) break;
        answers.emplace_back(r.ints[0], r.ints[1]);
    }
    apply(colouring_.recognised(GetLastPosition(), answers));
    if (!modified) DiscardEdits();
}

int textscore::getChordPosition() {
    if (!engine_ || !engine_->isOpen()) return -1;
    bool modified = IsModified();
    CallResult r = engine_->call("luachord", "getPosition", ">iii");
    if (!r.ok || r.ints.size() < 3) return -1;
    const chord_colouring::Place current{r.ints[0], r.ints[1], r.ints[2]};
    chord_colouring::Place next;
    std::string nextSymbol;
    // A module that cannot name the next chord is asked once and then left alone, until clearText
    // or a newly sent score sets askNext_ again.
    if (askNext_) {
        CallResult n = engine_->call("luachord", "getNextPosition", ">iiis");
        if (n.ok && n.ints.size() >= 3 && !n.texts.empty()) {
            next = {n.ints[0], n.ints[1], n.ints[2]};
            nextSymbol = n.texts[0];
        } else {
            askNext_ = false;
        }
    }
    nextIndex_ = next.index;
    bool moved = false;
    apply(colouring_.position(current, next, moved));
    // The texts are asked for only on a move, so repeated calls on the same chord leave the status
    // bar alone.
    if (moved) {
        CallResult t = engine_->call("luachord", "getTextPosition", ">sss");
        if (!t.ok || t.texts.size() < 3) return -1;
        wxString status = fromEngineText(t.texts[0]) + "/" + fromEngineText(t.texts[1]) + "/" +
                          fromEngineText(t.texts[2]);
        // The status reads "a/b/c", followed by an arrow and the next chord. A next chord at the
        // same place as the current one is named here although it gets no colour.
        if (next.index >= 0 && !nextSymbol.empty())
            status += wxString::FromUTF8(" \xE2\x86\x92 ") + fromEngineText(nextSymbol);
        if (frame_) frame_->SetStatusText(status, 0);
    }
    if (!modified) DiscardEdits();
    return current.index;
}

bool textscore::loadFile(const wxFileName &fileName) {
    wxLogNull quiet;  // failure is told by the result alone
    // Cleared before anything can fail, so a failed load leaves an empty control and not the
    // former text.
    clearText();
    wxFileName txt(fileName);
    txt.SetExt("txt");
    // A missing text is created empty and then read like any other; the load fails here only when
    // it cannot be created.
    if (!txt.FileExists()) {
        wxFile created;
        if (!created.Create(txt.GetFullPath())) return false;
    }
    // Any encoding and any line end: the control holds "\n" alone.
    auto text = readText(txt.GetFullPath().utf8_string());
    bool ok = text.has_value();
    if (ok) {
        std::string lines;
        lines.reserve(text->size());
        // "a\r\nb\rc" becomes "a\nb\nc". Going byte by byte is sound in UTF-8, where '\r' is never
        // part of a longer character.
        for (size_t i = 0; i < text->size(); ++i) {
            char c = (*text)[i];
            if (c == '\r') {
                lines += '\n';
                if (i + 1 < text->size() && (*text)[i + 1] == '\n') ++i;
            } else {
                lines += c;
            }
        }
        // ChangeValue, unlike SetValue, sends no text event, so a load is not taken for typing.
        ChangeValue(wxString::FromUTF8(lines));
        SetInsertionPoint(0);
        colouring_.forget();
    }
    DiscardEdits();
    return ok;
}

void textscore::clearText() {
    // Forgotten with the text, so that sendScore sends a text loaded next even when it equals the
    // one sent last.
    sentText_.clear();
    askNext_ = true;
    Clear();
    SetDefaultStyle(normalStyle_);
    colouring_.forget();
    DiscardEdits();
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
    // Only the description's playback section is replaced.
    std::string result = musicxml::with_playback_section(GetValue().utf8_string(), text.utf8_string());
    ChangeValue(wxString::FromUTF8(result));
    // ChangeValue leaves the control unmodified, but the new section is not saved yet.
    MarkDirty();
}

void textscore::applyFontSize() {
    for (wxTextAttr *attr : {&recognisedStyle_, &normalStyle_, &currentStyle_, &nextStyle_})
        attr->SetFontPointSize(fontSize_);
    SetDefaultStyle(normalStyle_);
    // No colour is set in this attribute, so SetStyle changes font and size and the chords keep
    // their colours.
    wxTextAttr sizeOnly;
    sizeOnly.SetFontFamily(wxFONTFAMILY_TELETYPE);
    sizeOnly.SetFontPointSize(fontSize_);
    bool modified = IsModified();
    SetStyle(0, GetLastPosition(), sizeOnly);
    if (!modified) DiscardEdits();
}

void textscore::setZoom(int level) {
    // Levels -3 to 3 give 6 to 18 points in steps of 2. A level outside them gives the middle size
    // 12, not the nearest end.
    fontSize_ = (level < -3 || level > 3) ? 12 : 12 + 2 * level;
    applyFontSize();
}

void textscore::setEditMode(bool on) {
    // While this is set sendScore returns at once, so edits reach the engine with its first call
    // after edit mode ends.
    editMode_ = on;
    SetEditable(on);
    SetBackgroundColour(on ? *wxWHITE : wxColour(220, 220, 220));
    if (!on) {
        // Leaving edit mode drops the selection but keeps the caret in its place.
        long caret = GetInsertionPoint();
        SetSelection(caret, caret);
    }
    Refresh();
}

}  // namespace cantorello
