/*
 * Shows a score image scaled to the window, marks the current and next chord with bars, and lets
 * the user drag a rectangle over it. setFile derives the paths and displayFile reads the
 * rectangles, but the image is loaded only at the next setPosition, which scales it into an
 * off-screen canvas. Painting copies that canvas and draws the bars and rubber band on top. Bars
 * are kept in window pixels, while the drag is kept in image pixels and converted for drawing. A
 * finished drag goes to the model, whose verdict may send a chord number to the engine.
 */
#include "views/bitmapscore.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/log.h>

#include "engine.h"
#include "settings/settings.h"
#include "ui/prompt.h"
#include "views/emptyscore.h"
#include "views/textscore.h"

namespace cantorello {

namespace {
wxString wx(const std::string &s) { return wxString::FromUTF8(s); }
}  // namespace

bitmapscore::bitmapscore(wxWindow *parent, wxFrame *frame, Engine *engine)
    : viewerscore(parent, frame), engine_(engine) {
    // Everything is painted from the canvas: no background erase to flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &bitmapscore::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &bitmapscore::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &bitmapscore::onLeftUp, this);
    Bind(wxEVT_MOTION, &bitmapscore::onMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &bitmapscore::onCaptureLost, this);
}

bitmapscore::~bitmapscore() {
    // A window must not be destroyed while it holds the mouse capture, which a drag in progress
    // would leave it with.
    if (HasCapture()) ReleaseMouse();
}

// The image and its rectangle list share the score's base name: song.txt leads to song.png and
// song.txb. Only the image has to exist for this to succeed.
bool bitmapscore::setFile(const wxFileName &fileName) {
    wxFileName image(fileName);
    image.SetExt("png");
    if (!image.FileExists()) {
        imageFile_.clear();
        return false;
    }
    imageFile_ = image.GetFullPath().utf8_string();
    wxFileName list(image);
    list.SetExt("txb");
    rectFile_ = list.GetFullPath().utf8_string();
    return true;
}

bool bitmapscore::displayFile(const wxSize &size) {
    if (!isOk()) return false;
    clientSize_ = size;
    // Clearing this makes the next setPosition load and scale the image again, even if the file is
    // the same.
    shownFile_.clear();
    const bool opened = model_.rects.readFile(rectFile_);
    model_.forgetShown();
    // The notice appears only if the list could be read but holds no rectangles, and the user has
    // not switched it off.
    if (opened && model_.rects.count() == 0 &&
        settings().readInt("/bitmapscore/warningtagimage", 1) == 1) {
        int answer = prompt().buttons(kTagNotice, kTagCaption, {"OK", "Don't show again this message"},
                                      true, PromptIcon::information);
        // With two labels, 2 is the Help button. Closing the box gives -1 and leaves the setting
        // alone, so the notice will come again.
        if (answer == 2) prompt().openUrl(websiteAddress() + emptyscore::kHelpPage);
        else if (answer == 1) settings().writeInt("/bitmapscore/warningtagimage", 0);
    }
    return true;
}

void bitmapscore::scaleImage() {
    // Tried once per file and size: a file that cannot be shown is not read
    // again on every position, only after the next size or file.
    shownFile_ = imageFile_;
    clientSize_ = GetClientSize();
    // The old canvas and notice are dropped first, so a failure below can't leave the previous
    // image on show.
    canvas_ = wxBitmap();
    notice_.clear();
    ImageCheck check = checkPngFile(imageFile_);
    wxImage image;
    if (check.problem == ImageCheck::Problem::none) {
        wxLogNull quiet;  // the notice in the view says it
        if (!image.LoadFile(wx(imageFile_), wxBITMAP_TYPE_PNG) || image.GetWidth() <= 0 ||
            image.GetHeight() <= 0)
            check.problem = ImageCheck::Problem::undecodable;
    }
    if (check.problem != ImageCheck::Problem::none) {
        notice_ = imageNotice(check, wxFileName(wx(imageFile_)).GetFullName().utf8_string());
        model_.forgetShown();
        Refresh();
        return;
    }
    const ImageSize shown =
        fitImage({image.GetWidth(), image.GetHeight()}, {clientSize_.GetWidth(), clientSize_.GetHeight()});
    if (shown.width > 0 && shown.height > 0) {
        // The scale comes from the final pixel size, so that rectangles line up with the drawn
        // image: 1000 pixels shown as 500 give 0.5. It must be set before Rescale, which changes
        // the image's own width and height.
        model_.setScale(static_cast<double>(shown.width) / image.GetWidth(),
                        static_cast<double>(shown.height) / image.GetHeight());
        image.Rescale(shown.width, shown.height, wxIMAGE_QUALITY_HIGH);
        // The canvas covers the whole client area; the image sits at its top left and the
        // background colour fills the rest.
        canvas_ = wxBitmap(clientSize_);
        wxMemoryDC dc(canvas_);
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
        dc.DrawBitmap(wxBitmap(image), 0, 0);
    } else {
        model_.forgetShown();
    }
    Refresh(false);
}

// Converts image pixels to window pixels, dropping fractions: at scale 0.5, an x of 101 becomes
// 50. The bars don't pass through here, as they are already in window pixels.
wxRect bitmapscore::windowRect(const ImageRect &r) const {
    return wxRect(static_cast<int>(r.x * model_.scaleX()), static_cast<int>(r.y * model_.scaleY()),
                  static_cast<int>(r.width * model_.scaleX()), static_cast<int>(r.height * model_.scaleY()));
}

// Takes the bars last painted and adds the model's present ones, so that both the old places and
// the new ones are redrawn.
void bitmapscore::refreshBars(const ImageRect &bar, const ImageRect &nextBar) {
    for (const ImageRect &r : {bar, nextBar, model_.bar(), model_.nextBar()})
        if (r.hasArea()) RefreshRect(wxRect(r.x, r.y, r.width, r.height), false);
}

void bitmapscore::setPosition(int index, bool) {
    if (!isOk()) return;
    // Scaling comes first because the model needs the current scale to place the bar in the
    // window.
    if (shownFile_ != imageFile_) scaleImage();
    if (!model_.setPosition(index)) return;
    refreshBars(paintedBar_, paintedNextBar_);
    // Paints at once instead of waiting for the event loop, so the bar keeps up with the position.
    // setNextPosition leaves its repaint to the loop.
    Update();
}

void bitmapscore::setNextPosition(int index) {
    if (!isOk()) return;
    if (model_.setNext(index)) refreshBars(paintedBar_, paintedNextBar_);
}

void bitmapscore::onPaint(wxPaintEvent &) {
    wxPaintDC dc(this);
    if (canvas_.IsOk()) {
        dc.DrawBitmap(canvas_, 0, 0);
    } else {
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
    }
    if (!notice_.empty()) dc.DrawText(wx(notice_), 20, 20);
    dc.SetPen(*wxTRANSPARENT_PEN);
    // The current chord's bar is painted last: it wins where they meet.
    const ImageRect &next = model_.nextBar();
    if (next.hasArea()) {
        dc.SetBrush(wxBrush(nextChordColour()));
        dc.DrawRectangle(next.x, next.y, next.width, next.height);
    }
    const ImageRect &bar = model_.bar();
    if (bar.hasArea()) {
        dc.SetBrush(*wxRED_BRUSH);
        dc.DrawRectangle(bar.x, bar.y, bar.width, bar.height);
    }
    // Records what is now on screen; refreshBars needs it to erase these bars after the model has
    // moved on.
    paintedBar_ = bar;
    paintedNextBar_ = next;
    // The rubber band is drawn over the image rather than inverted into it:
    // the toolkit draws through cairo here, which has no inverting mode.
    if (rubberBand_.hasArea()) {
        dc.SetPen(wxPen(*wxBLUE, 1, wxPENSTYLE_SHORT_DASH));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(windowRect(rubberBand_));
    }
}

void bitmapscore::onLeftDown(wxMouseEvent &event) {
    // The start point is stored in image pixels, like the rubber band built from it.
    model_.toImage(event.GetX(), event.GetY(), pressX_, pressY_);
    pressed_ = true;
    // With the capture, the release reaches this view even if the pointer has left it by then.
    if (!HasCapture()) CaptureMouse();
    event.Skip();
}

void bitmapscore::onMouse(wxMouseEvent &event) {
    event.Skip();
    if (!pressed_ || !event.Dragging()) return;
    int x = 0, y = 0;
    model_.toImage(event.GetX(), event.GetY(), x, y);
    const ImageRect band = spannedRect(pressX_, pressY_, x, y);
    if (band == rubberBand_) return;
    // Repaints the old band to erase it and the new one to show it. The margin of 2 covers the
    // outline and the fractions lost in windowRect.
    for (const ImageRect &r : {rubberBand_, band})
        if (r.hasArea()) RefreshRect(windowRect(r).Inflate(2), false);
    rubberBand_ = band;
}

void bitmapscore::onLeftUp(wxMouseEvent &event) {
    if (HasCapture()) ReleaseMouse();
    // A release without a press in this view (the press went to another
    // window, or came before this view existed) draws nothing.
    if (!pressed_) return;
    pressed_ = false;
    int x = 0, y = 0;
    model_.toImage(event.GetX(), event.GetY(), x, y);
    const ImageRect selection = spannedRect(pressX_, pressY_, x, y);
    if (rubberBand_.hasArea()) RefreshRect(windowRect(rubberBand_).Inflate(2), false);
    rubberBand_ = {};
    pressX_ = pressY_ = -1;
    // The selection is computed afresh from the release point, so it does not depend on a last
    // motion event having arrived.
    const bitmapscore_model::Release result = model_.release(selection, rectFile_);
    switch (result.kind) {
    case bitmapscore_model::Release::Kind::chose:
        // Slots count from 0 and the number sent from 1: slot 0 is sent as 1.
        if (engine_ && engine_->isOpen()) engine_->call("luachord", "setNrEvent", "i", {result.slot + 1});
        break;
    case bitmapscore_model::Release::Kind::refused:
        if (frame && frame->GetStatusBar()) frame->SetStatusText(kNoSlot, 1);
        break;
    default: break;
    }
}

// The toolkit requires a window that captures the mouse to handle losing it. The drag is
// abandoned: the band is erased and nothing reaches the model.
void bitmapscore::onCaptureLost(wxMouseCaptureLostEvent &) {
    pressed_ = false;
    if (rubberBand_.hasArea()) RefreshRect(windowRect(rubberBand_).Inflate(2), false);
    rubberBand_ = {};
}

}  // namespace cantorello
