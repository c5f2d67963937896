// The score view of a scanned or drawn chord chart (a PNG image): a red bar
// under the rectangle of the current chord, a lighter one under the next
// chord's, rectangles drawn with the mouse and linked to chords, a click
// that moves the performance to the nearest rectangle's chord. The decisions
// live in bitmapscore_model; this is the window over it.
#pragma once

#include <string>

#include <wx/bitmap.h>

#include "views/bitmapscore_model.h"
#include "views/viewerscore.h"

namespace cantorello {

class Engine;

class bitmapscore final : public viewerscore {
public:
    bitmapscore(wxWindow *parent, wxFrame *frame, Engine *engine);
    ~bitmapscore() override;

    bool isOk() override { return !imageFile_.empty(); }
    bool setFile(const wxFileName &fileName) override;
    bool displayFile(const wxSize &size) override;
    int getTrackCount() override { return 0; }
    wxString getTrackName(int) override { return wxString(); }
    void setPosition(int index, bool on) override;
    void gotoPosition(const wxString &) override {}
    void gotoNextPage(bool) override {}
    void setNextPosition(int index) override;

    const bitmapscore_model &model() const { return model_; }
    const std::string &rectFile() const { return rectFile_; }
    // What the view shows instead of an image that cannot be, empty when
    // the image is shown.
    const std::string &notice() const { return notice_; }

    static constexpr const char *kTagNotice = "No chord tagged in the image";
    static constexpr const char *kTagCaption = "Score image";
    // The status text of a link for a chord past the last slot.
    static constexpr const char *kNoSlot = "Only the first 200 chords of the grid can have a rectangle";

private:
    void scaleImage();
    void refreshBars(const ImageRect &bar, const ImageRect &nextBar);
    wxRect windowRect(const ImageRect &r) const;
    void onPaint(wxPaintEvent &event);
    void onLeftDown(wxMouseEvent &event);
    void onLeftUp(wxMouseEvent &event);
    void onMouse(wxMouseEvent &event);
    void onCaptureLost(wxMouseCaptureLostEvent &event);

    Engine *engine_;
    std::string imageFile_, shownFile_, rectFile_;
    wxSize clientSize_;
    wxBitmap canvas_;
    std::string notice_;
    bitmapscore_model model_;
    bool pressed_ = false;
    int pressX_ = -1, pressY_ = -1;  // image pixels
    ImageRect rubberBand_;           // image pixels
    ImageRect paintedBar_, paintedNextBar_;
};

}  // namespace cantorello
