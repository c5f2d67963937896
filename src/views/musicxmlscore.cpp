#include "views/musicxmlscore.h"

#include <map>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/splash.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "engine.h"
#include "score_export.h"
#include "settings/settings.h"
#include "ui/prompt.h"
#include "views/engraving/text_files.h"

namespace cantorello {

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

wxString wx(const std::string &text) { return wxString::FromUTF8(text); }

wxRect toWx(const pixel_rect &r) { return wxRect(r.x, r.y, r.width, r.height); }

// A page image decoded, or an invalid bitmap; a damaged file is not an
// error box for the performer, only a line in the log.
wxBitmap loadPage(const fs::path &path) {
    if (!wxFileName::IsFileReadable(wx(path.string()))) return wxBitmap();
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(wx(path.string()), wxBITMAP_TYPE_PNG) || !image.IsOk()) return wxBitmap();
    return wxBitmap(image);
}

}  // namespace

musicxmlscore::musicxmlscore(wxWindow *parent, wxFrame *frame, Engine *engine, bool trace)
    : viewerscore(parent, frame), engine_(engine), trace_(trace) {
    SetBackgroundColour(*wxWHITE);
    SettingsStore &store = settings();
    model_ = std::make_unique<musicxmlscore_model>(store.tempFolder(), store.programFolder(), trace);
    if (engine_) {
        receiver_ = std::make_unique<EngineScoreReceiver>(*engine_);
        model_->setReceiver(receiver_.get());
        engine_->call("luascore", "initScore", "");
    }
    musicxmlscore_sinks sinks;
    sinks.log = [this](const std::string &line) { log(line); };
    sinks.status = [this](const std::string &text) { status(0, text); };
    sinks.message = [](const std::string &text, const std::string &caption) {
        prompt().message(text, caption, caption == engravingCaption ? PromptIcon::error : PromptIcon::information);
    };
    sinks.splash = [this](bool shown) { showSplash(shown); };
    model_->setSinks(std::move(sinks));
    model_->cleanWorkingFiles();

    Bind(wxEVT_PAINT, &musicxmlscore::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &musicxmlscore::onLeftDown, this);
}

musicxmlscore::~musicxmlscore() {
    showSplash(false);
    // The compiler goes before the receiver it sends to.
    model_.reset();
}

void musicxmlscore::log(const std::string &line) {
    if (engine_ && engine_->isOpen()) engine_->log(line);
}

void musicxmlscore::status(int field, const std::string &text) {
    if (!frame) return;
    wxStatusBar *bar = frame->GetStatusBar();
    if (!bar || field >= bar->GetFieldsCount()) return;
    bar->SetStatusText(wx(text), field);
    // LilyPond runs on this thread: the text must show before it starts.
    bar->Update();
}

void musicxmlscore::showSplash(bool shown) {
    if (!shown) {
        if (splash_) splash_->Destroy();
        splash_ = nullptr;
        return;
    }
    if (splash_) return;
    wxLogNull quiet;
    wxImage image;
    // The working directory first, then the program folder's images.
    if (!wxFileName::IsFileReadable("lilypond.png") || !image.LoadFile("lilypond.png", wxBITMAP_TYPE_PNG)) {
        const wxString installed = wx(settings().programFolder()) + "images/lilypond.png";
        if (!wxFileName::IsFileReadable(installed) || !image.LoadFile(installed, wxBITMAP_TYPE_PNG)) return;
    }
    splash_ = new wxSplashScreen(wxBitmap(image), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 0, nullptr,
                                 wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    splash_->Update();
}

bool musicxmlscore::setFile(const wxFileName &fileName) {
    wxBusyCursor busy;
    return model_->setFile(fs::path(fileName.GetFullPath().utf8_string()));
}

bool musicxmlscore::displayFile(const wxSize &size) {
    if (!isOk()) return false;
    return newLayout(size);
}

bool musicxmlscore::newLayout(const wxSize &size) {
    wxBusyCursor busy;
    const int zoom = settings().readInt("/edit/zoommusicxml", 0);
    const bool ok = model_->newLayout(size.GetWidth(), size.GetHeight(), zoom);
    Refresh();
    return ok;
}

void musicxmlscore::setPosition(int index, bool on) {
    page_display &display = model_->display;
    auto translate = [](const std::string &text) { return wxGetTranslation(wx(text)).utf8_string(); };
    const position_change change = display.setPosition(index, on, isOk(), model_->events(), translate);
    if (!change.acted) return;
    if (change.countText) status(2, *change.countText);
    if (change.draw && drawPage(change.draw->first, change.draw->second)) Update();
    if (change.measureText) status(0, *change.measureText);
    if (!change.oldBar.empty()) RefreshRect(toWx(change.oldBar), true);
    if (!change.newBar.empty()) RefreshRect(toWx(change.newBar), true);
    Update();
}

bool musicxmlscore::drawPage(int page, bool two) {
    page_display &display = model_->display;
    const int w = display.layoutWidth, h = display.layoutHeight;
    if (w <= 0 || h <= 0) return false;
    if (!canvas_.IsOk() || canvas_.GetWidth() != w || canvas_.GetHeight() != h) {
        canvas_ = wxBitmap(w, h);
        wxMemoryDC fresh(canvas_);
        fresh.SetBackground(wxBrush(GetBackgroundColour()));
        fresh.Clear();
    }
    wxMemoryDC dc(canvas_);
    if (trace_)
        log(printfText("setPage start bitmap(%s) memDC(%s)", canvas_.IsOk() ? "OK" : "!!KO!!",
                       dc.IsOk() ? "OK" : "!!KO!!"));
    dc.SetFont(GetFont());

    // An image that does not decode counts as unreadable: the canvas and the
    // page shown stay as they were.
    std::map<int, wxBitmap> images;
    auto readable = [&](int p) {
        auto it = images.find(p);
        if (it == images.end()) it = images.emplace(p, loadPage(model_->pageImage(p))).first;
        return it->second.IsOk();
    };
    auto extent = [&](const std::string &text) {
        const wxSize s = dc.GetTextExtent(wx(text));
        return std::pair<int, int>{s.GetWidth(), s.GetHeight()};
    };
    const draw_plan plan = display.drawPage(page, two, readable, extent);
    if (plan.unreadablePage >= 0) {
        log(printfText("error isFileReadable drawpage %s\n", model_->pageImage(plan.unreadablePage).c_str()));
        return false;
    }
    if (!plan.ok) return false;

    const wxBrush background(GetBackgroundColour(), wxBRUSHSTYLE_SOLID);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetTextForeground(*wxBLACK);
    for (const draw_step &step : plan.steps) {
        switch (step.what) {
        case draw_step::kind::clear:
            dc.SetBrush(background);
            dc.DrawRectangle(toWx(step.clip));
            break;
        case draw_step::kind::image: {
            const wxBitmap &image = images[step.page];
            if (trace_)
                log(printfText("setPage bitmap=%s (%s)", model_->pageImage(step.page).c_str(),
                               image.IsOk() ? "OK" : "!!KO!!"));
            if (!image.IsOk()) break;
            dc.SetClippingRegion(toWx(step.clip));
            dc.DrawBitmap(image, 0, 0);
            dc.DestroyClippingRegion();
            break;
        }
        case draw_step::kind::label: dc.DrawText(wx(step.text), step.clip.x, step.clip.y); break;
        }
    }
    dc.SelectObject(wxNullBitmap);

    if (plan.repaintAll) {
        Refresh();
    } else {
        for (const pixel_rect &r : plan.repaint) RefreshRect(toWx(r), true);
    }
    return true;
}

void musicxmlscore::onPaint(wxPaintEvent &) {
    wxPaintDC dc(this);
    if (canvas_.IsOk()) {
        for (wxRegionIterator area(GetUpdateRegion()); area; ++area) {
            dc.SetClippingRegion(area.GetRect());
            dc.DrawBitmap(canvas_, 0, 0);
            dc.DestroyClippingRegion();
        }
    }
    page_display &display = model_->display;
    if (!display.bar.empty()) {
        dc.SetClippingRegion(toWx(display.bar));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(display.on ? *wxRED : *wxGREEN, wxBRUSHSTYLE_SOLID));
        dc.DrawRectangle(toWx(display.bar));
        dc.DestroyClippingRegion();
    }
    display.painted();
}

void musicxmlscore::onLeftDown(wxMouseEvent &event) {
    event.Skip();
    if (!isOk()) return;
    const std::optional<int> number = model_->display.click(event.GetX(), event.GetY(), model_->events());
    if (number) gotoEvent(*number);
}

void musicxmlscore::gotoNextPage(bool next) {
    const std::optional<int> number = model_->display.gotoNextPage(next, model_->events());
    if (number) gotoEvent(*number);
}

void musicxmlscore::gotoPosition(const wxString &text) {
    if (!model_->compiler()) return;
    std::string place = text.utf8_string();
    if (place.empty() && !prompt().textEntry(gotoQuestion, "Cantorello", place)) return;
    gotoEvent(model_->findTarget(place) + 1);
}

void musicxmlscore::gotoEvent(int number) {
    if (engine_ && engine_->isOpen()) engine_->call("luascore", "gotoNrEvent", "i", {number});
}

}  // namespace cantorello
