// The score view of a MusicXML score: the engraved pages with a bar under
// the current note, the page turns, the page strip and the navigation by
// click, page step and goto text. A thin window over musicxmlscore_model,
// which compiles, engraves and decides what to draw. The engraving runs in
// the background: the score plays at once, the view shows how far the
// engraving has come and then the pages, at the current position.
#pragma once

#include <memory>
#include <string>

#include <wx/bitmap.h>

#include "views/musicxmlscore_model.h"
#include "views/page_images.h"
#include "views/viewerscore.h"

namespace cantorello {

class Engine;
class EngineScoreReceiver;

class musicxmlscore final : public viewerscore {
public:
    // `engine` gets the compiled events and the jumps; it may be null.
    // `trace` adds the detailed lines to the engine log. `reserve`, when
    // given, is the LilyPond started ahead that views share.
    musicxmlscore(wxWindow *parent, wxFrame *frame, Engine *engine, bool trace,
                  std::shared_ptr<engraving::lilypond_reserve> reserve = {});
    ~musicxmlscore() override;

    bool isOk() override { return model_->isOk(); }
    bool setFile(const wxFileName &fileName) override;
    bool displayFile(const wxSize &size) override;
    int getTrackCount() override { return model_->trackCount(); }
    wxString getTrackName(int index) override { return wxString::FromUTF8(model_->trackName(index)); }
    void setPosition(int index, bool on) override;
    void gotoPosition(const wxString &text) override;
    void gotoNextPage(bool next) override;

    // The tracks played and shown ("13", "+2", "13/2", ...): true when the
    // description changed, and the frame then loads the score again.
    bool setTracks(const std::string &text) { return model_->setTracks(text); }
    // Removes cache files older than `days` days (-1: all).
    void cleanCache(int days) { model_->cleanCache(days); }
    // Starts the layout for a client size in the background.
    bool newLayout(const wxSize &size);
    // Stops a layout in progress (the view and the program stop it when
    // they close).
    void stopEngraving() { model_->cancelLayout(); }

    // The event of the last position shown (-1 none), for the ornaments.
    int currentEvent() const { return model_->display.lastIndex; }
    // The event of the last position the frame gave, shown or not yet (the
    // pages may still be on their way).
    int givenEvent() const { return wantedIndex_; }
    const musicxmlscore_model &model() const { return *model_; }
    const wxBitmap &canvas() const { return canvas_; }

private:
    void onPaint(wxPaintEvent &event);
    void onLeftDown(wxMouseEvent &event);
    bool drawPage(int page, bool two);
    void gotoEvent(int number);
    void log(const std::string &line);
    void status(int field, const std::string &text);
    void layoutChanged();
    void drawProgress(wxDC &dc);
    // Where "engraving… N %" is drawn; sets the font it is drawn with.
    wxRect progressBox(wxDC &dc, const std::string &text);

    Engine *engine_;
    bool trace_;
    std::unique_ptr<EngineScoreReceiver> receiver_;
    std::unique_ptr<musicxmlscore_model> model_;
    wxBitmap canvas_;
    // The model's pages decoded, those the performance reaches next ahead.
    page_images pageImages_;
    int decodedVersion_ = -1;
    // The position the frame asked for last, drawn again when pages come.
    int wantedIndex_ = -1;
    bool wantedOn_ = false;
    std::string shownProgress_;
    wxRect progressRect_;
};

}  // namespace cantorello
