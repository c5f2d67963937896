/*
 * Shows engraved score pages in a wxWidgets window and turns clicks, page steps and goto text into
 * jumps of the engine. Encoded pages come from the model; drawPage decodes them and composes them
 * on an off-screen bitmap, and onPaint copies that bitmap to the window and lays the position bar
 * and the progress box over it. layoutChanged is the way back from the background engraving and
 * draws the last requested position again when new pages come. A layout is started only for a
 * loaded score, so setFile has to succeed before displayFile.
 */
#include "views/musicxmlscore.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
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


}  // namespace

musicxmlscore::musicxmlscore(wxWindow *parent, wxFrame *frame, Engine *engine, bool trace,
                             std::shared_ptr<engraving::lilypond_reserve> reserve)
    : viewerscore(parent, frame), engine_(engine), trace_(trace) {
    SetBackgroundColour(*wxWHITE);
    // The bitmaps of the pages ahead are made between two presses, not at
    // the turn. A task still queued when the view goes goes with it.
    pageImages_.setOnDecoded([this] { CallAfter([this] { pageImages_.makeBitmaps(); }); });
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
        // Only messages under the engraving caption get the error icon; the reader's messages,
        // with other captions, show as information.
        prompt().message(text, caption, caption == engravingCaption ? PromptIcon::error : PromptIcon::information);
    };
    // The worker's reports come back as tasks of this window, which go with
    // it; the model (and its worker) goes first, in the destructor.
    sinks.post = [this](std::function<void()> task) { CallAfter(std::move(task)); };
    sinks.layoutChanged = [this] { layoutChanged(); };
    model_->setSinks(std::move(sinks));
    model_->setDeadline(std::chrono::seconds(store.readInt(deadlineSetting, defaultDeadlineSeconds)));
    model_->cleanWorkingFiles();
    model_->prepareBackground(std::move(reserve));

    Bind(wxEVT_PAINT, &musicxmlscore::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &musicxmlscore::onLeftDown, this);
}

musicxmlscore::~musicxmlscore() {
    // The worker stops and is joined with the model, and the compiler goes
    // before the receiver it sends to.
    model_.reset();
}

void musicxmlscore::log(const std::string &line) {
    if (engine_ && engine_->isOpen()) engine_->log(line);
}

// A field the bar does not have is skipped: on a bar with two fields, the count that setPosition
// sends to field 2 is dropped, since 2 >= 2.
void musicxmlscore::status(int field, const std::string &text) {
    if (!frame) return;
    wxStatusBar *bar = frame->GetStatusBar();
    if (!bar || field >= bar->GetFieldsCount()) return;
    bar->SetStatusText(wx(text), field);
    // LilyPond runs on this thread: the text must show before it starts.
    bar->Update();
}

// Reading and compiling happen inside this call, hence the busy cursor; the engraving starts only
// with a later layout.
bool musicxmlscore::setFile(const wxFileName &fileName) {
    wxBusyCursor busy;
    return model_->setFile(fs::path(fileName.GetFullPath().utf8_string()));
}

bool musicxmlscore::displayFile(const wxSize &size) {
    if (!isOk()) return false;
    return newLayout(size);
}

// True means that the request was accepted, not that pages exist: those arrive later through
// layoutChanged. The window is repainted after a refusal too, because the model has then marked
// its layout as not usable.
bool musicxmlscore::newLayout(const wxSize &size) {
    const int zoom = settings().readInt("/edit/zoommusicxml", 0);
    const bool started = model_->startLayout(size.GetWidth(), size.GetHeight(), zoom);
    Refresh();
    return started;
}

void musicxmlscore::layoutChanged() {
    const page_display &display = model_->display;
    // Read before setPosition runs, because that call works on the same display and the repaint
    // below still has to know that the pages were new.
    const bool newPages = display.layoutOk && display.shownPage < 0;
    if (newPages && wantedIndex_ >= 0) {
        // New pages: drawn at once where the performance is.
        setPosition(wantedIndex_, wantedOn_);
    }
    const std::string text = model_->progressText();
    // A box that appears or vanishes repaints the whole window; a step from 10 % to 11 % goes to
    // the branch below and repaints only the box.
    if (newPages || text.empty() != shownProgress_.empty()) {
        Refresh();
    } else if (text != shownProgress_) {
        // Only the box of the progress changes.
        wxClientDC dc(this);
        // The box moves and widens with its text, as from 9 % to 10 %, so the old rectangle is
        // repainted together with the new one.
        RefreshRect(progressBox(dc, text).Union(progressRect_).Inflate(1), true);
    }
}

// The position is stored before anything is drawn, so that one given while the pages are still
// being engraved can be shown by layoutChanged when they come.
void musicxmlscore::setPosition(int index, bool on) {
    wantedIndex_ = index;
    wantedOn_ = on;
    page_display &display = model_->display;
    auto translate = [](const std::string &text) { return wxGetTranslation(wx(text)).utf8_string(); };
    const position_change change = display.setPosition(index, on, isOk(), model_->events(), translate);
    if (!change.acted) return;
    if (change.countText) status(2, *change.countText);
    // The page is painted before the bar's rectangles are invalidated, so a turn shows at once.
    if (change.draw && drawPage(change.draw->first, change.draw->second)) Update();
    if (change.measureText) status(0, *change.measureText);
    // The bar is not part of the canvas. Repainting its old rectangle brings back the page under
    // it, and repainting the new one draws it there.
    if (!change.oldBar.empty()) RefreshRect(toWx(change.oldBar), true);
    if (!change.newBar.empty()) RefreshRect(toWx(change.newBar), true);
    Update();
}

// The display decides what goes where and this method carries out its plan. False means that no
// page was drawn, and setPosition then skips the immediate repaint.
bool musicxmlscore::drawPage(int page, bool two) {
    page_display &display = model_->display;
    const int w = display.layoutWidth, h = display.layoutHeight;
    if (w <= 0 || h <= 0) return false;
    // The canvas lives on between calls, because a plan may replace only part of it. It is made
    // anew when the layout size changes.
    if (!canvas_.IsOk() || canvas_.GetWidth() != w || canvas_.GetHeight() != h) {
        canvas_ = wxBitmap(w, h);
        // A bitmap can be selected into one memory DC at a time, so this one must end with the
        // block before the next takes the canvas. It clears the new bitmap, whose content is
        // undefined.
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
    if (decodedVersion_ != model_->pagesVersion()) {
        std::vector<std::string> pages;
        for (int p = 0; const std::string *bytes = model_->pageBytes(p); ++p) pages.push_back(*bytes);
        pageImages_.setPages(std::move(pages));
        decodedVersion_ = model_->pagesVersion();
    }
    // Keeps the bitmaps asked for during this call, so that the one checked while planning is the
    // one drawn.
    std::map<int, wxBitmap> images;
    auto readable = [&](int p) {
        auto it = images.find(p);
        if (it == images.end()) it = images.emplace(p, pageImages_.bitmap(p)).first;
        return it->second.IsOk();
    };
    auto extent = [&](const std::string &text) {
        const wxSize s = dc.GetTextExtent(wx(text));
        return std::pair<int, int>{s.GetWidth(), s.GetHeight()};
    };
    const draw_plan plan = display.drawPage(page, two, readable, extent);
    if (plan.unreadablePage >= 0) {
        log(printfText("error isFileReadable drawpage %s\n", model_->pageName(plan.unreadablePage).c_str()));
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
            // A page the plan did not ask about gets an empty bitmap here, which the test below
            // passes over.
            const wxBitmap &image = images[step.page];
            if (trace_)
                log(printfText("setPage bitmap=%s (%s)", model_->pageName(step.page).c_str(),
                               image.IsOk() ? "OK" : "!!KO!!"));
            if (!image.IsOk()) break;
            // The image is placed at the origin and the clip picks the part that shows: with a
            // clip at y 300 and 200 high, rows 300 to 499 come from this page and the rest of the
            // canvas stays.
            dc.SetClippingRegion(toWx(step.clip));
            dc.DrawBitmap(image, 0, 0);
            dc.DestroyClippingRegion();
            break;
        }
        case draw_step::kind::label: dc.DrawText(wx(step.text), step.clip.x, step.clip.y); break;
        }
    }
    // The canvas must leave the memory DC before onPaint can draw it.
    dc.SelectObject(wxNullBitmap);

    if (plan.repaintAll) {
        Refresh();
    } else {
        for (const pixel_rect &r : plan.repaint) RefreshRect(toWx(r), true);
    }
    // The next turns show this page's end beside the next one, then the
    // next one whole: decoded ahead, off this thread.
    pageImages_.prefetch({page, page + 1, page + 2});
    return true;
}

// The paint DC is made even when there is nothing to draw, as wxWidgets requires in a paint
// handler. The order is canvas, bar, progress box, each over the one before.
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
    drawProgress(dc);
}

wxRect musicxmlscore::progressBox(wxDC &dc, const std::string &progress) {
    const wxString text = wx(progress);
    const wxSize client = GetClientSize();
    const page_display &display = model_->display;
    wxFont font = GetFont();
    const bool alone = !canvas_.IsOk() || !display.layoutOk;
    // Alone in the view, where the pages will be; over the pages of the
    // opening measures or of the earlier size, in a corner.
    if (alone) font.SetPointSize(font.GetPointSize() * 2);
    dc.SetFont(font);
    const wxSize extent = dc.GetTextExtent(text);
    // A text of 120 by 30 gives a margin of 10 and a box of 140 by 50. In the corner of an 800 by
    // 600 client without a page strip, the text starts at 660, 550 and the box at 650, 540, which
    // leaves one margin free to the right and below.
    const int margin = extent.GetHeight() / 3;
    wxPoint at((client.GetWidth() - extent.GetWidth()) / 2, (client.GetHeight() - extent.GetHeight()) / 2);
    if (!alone) {
        const int bottom = display.pageStrip.empty() ? client.GetHeight() : display.pageStrip.y;
        at = wxPoint(client.GetWidth() - extent.GetWidth() - 2 * margin, bottom - extent.GetHeight() - 2 * margin);
    }
    return wxRect(at.x - margin, at.y - margin, extent.GetWidth() + 2 * margin, extent.GetHeight() + 2 * margin);
}

void musicxmlscore::drawProgress(wxDC &dc) {
    // What is drawn is remembered, text and rectangle, for layoutChanged to compare with the next
    // report.
    shownProgress_ = model_->progressText();
    if (shownProgress_.empty()) return;
    progressRect_ = progressBox(dc, shownProgress_);  // leaves the box's font set
    const int margin = (progressRect_.GetHeight() - dc.GetCharHeight()) / 2;
    dc.SetPen(wxPen(wxColour(120, 120, 120)));
    dc.SetBrush(wxBrush(wxColour(245, 245, 245)));
    dc.DrawRectangle(progressRect_);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(wx(shownProgress_), progressRect_.GetLeft() + margin, progressRect_.GetTop() + margin);
}

void musicxmlscore::onLeftDown(wxMouseEvent &event) {
    // Lets the default handling of the click go on, such as taking the focus.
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
    // Empty text asks the user for a place; a cancelled question leaves the position alone.
    if (place.empty() && !prompt().textEntry(gotoQuestion, "Cantorello", place)) return;
    // One is added to what findTarget returns, so 4 goes out as 5; the numbers from a click or a
    // page step go out as they are.
    gotoEvent(model_->findTarget(place) + 1);
}

// Only the engine is told. The display moves when setPosition is called with the new place.
void musicxmlscore::gotoEvent(int number) {
    if (engine_ && engine_->isOpen()) engine_->call("luascore", "gotoNrEvent", "i", {number});
}

}  // namespace cantorello
