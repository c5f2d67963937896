// The text view beside the score: the chord grid of improvisation mode or the
// score description of score mode, loaded from and saved to the ".txt" file
// beside the score. In improvisation mode it hands its text to the chord
// module and colours what the module recognised and where it is.
#pragma once

#include <string>

#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

namespace cantorello {

class Engine;

// The text with everything from its first "~" replaced by `playback` (the
// whole text is kept when it has no "~" or starts with one).
std::string replacePlaybackSection(const std::string &text, const std::string &playback);

class textscore final : public wxTextCtrl {
public:
    static constexpr int kId = 1032;
    // The chord text goes to the engine through a buffer of this size.
    static constexpr size_t kScoreBuffer = 5008;

    textscore(wxWindow *parent, wxFrame *frame, Engine *engine);
    ~textscore() override;

    void sendScore();
    int getChordPosition();
    bool loadFile(const wxFileName &fileName);
    bool saveFile(const wxFileName &fileName);
    void savePlayback(const wxString &text);
    void setZoom(int level);
    void setEditMode(bool on);
    bool editMode() const { return editMode_; }
    int fontSize() const { return fontSize_; }
    void setEngine(Engine *engine) { engine_ = engine; }

private:
    void onSize(wxSizeEvent &event);
    void applyFontSize();

    wxFrame *frame_;
    Engine *engine_;
    bool editMode_ = false;
    int lastStart_ = -1, lastEnd_ = -1;
    wxTextAttr recognisedStyle_, normalStyle_, currentStyle_;
    wxString sentText_;
    int fontSize_ = 12;
};

}  // namespace cantorello
