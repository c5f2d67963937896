// The text view beside the score: the chord grid of improvisation mode or the
// score description of score mode, loaded from and saved to the ".txt" file
// beside the score. In improvisation mode it hands its text to the chord
// module and colours what the module recognised and where it is.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

namespace cantorello {

class Engine;

// The colouring decisions of the text view, apart from the control: which
// character ranges (from 0, end excluded) get which style for the chord
// module's answers, whose characters count from 1, both ends included.
class chord_colouring {
public:
    enum class Style { normal, recognised, current, next };
    struct Range {
        long from = 0, to = 0;
        Style style = Style::normal;
        bool operator==(const Range &) const = default;
    };
    // A chord of the text: its first and last character and its index.
    struct Place {
        int first = -1, last = -1, index = -1;
    };

    // After a send: the whole text normal, then each recognised chord
    // (answers whose first or last is 0 or below are left out). The current
    // and next chords are forgotten.
    std::vector<Range> recognised(long length, const std::vector<std::pair<int, int>> &answers);
    // A position: the current chord and the one after it (index -1 when
    // there is none). The ranges to restyle, empty when neither moved;
    // `moved` tells the caller to show the position. The next chord is
    // marked only where it is not the current one.
    std::vector<Range> position(const Place &current, const Place &next, bool &moved);
    void forget() { lastStart_ = lastEnd_ = nextStart_ = nextEnd_ = -1; }
    int lastStart() const { return lastStart_; }
    int lastEnd() const { return lastEnd_; }

private:
    int lastStart_ = -1, lastEnd_ = -1;
    int nextStart_ = -1, nextEnd_ = -1;
};

// The lighter red that marks the chord coming next, in the text and on the image.
wxColour nextChordColour();

class textscore final : public wxTextCtrl {
public:
    static constexpr int kId = 1032;

    textscore(wxWindow *parent, wxFrame *frame, Engine *engine);
    ~textscore() override;

    void sendScore();
    int getChordPosition();
    // The index of the chord after the current one at the last position
    // read, -1 when there is none.
    int nextChordIndex() const { return nextIndex_; }
    bool loadFile(const wxFileName &fileName);
    // Empties the view (no file behind it); the next send sends the change.
    void clearText();
    bool saveFile(const wxFileName &fileName);
    void savePlayback(const wxString &text);
    void setZoom(int level);
    void setEditMode(bool on);
    bool editMode() const { return editMode_; }
    int fontSize() const { return fontSize_; }
    void setEngine(Engine *engine) { engine_ = engine; }
    const chord_colouring &colouring() const { return colouring_; }
    const wxTextAttr &styleOf(chord_colouring::Style style) const;

private:
    void onSize(wxSizeEvent &event);
    void applyFontSize();
    void apply(const std::vector<chord_colouring::Range> &ranges);

    wxFrame *frame_;
    Engine *engine_;
    bool editMode_ = false;
    chord_colouring colouring_;
    wxTextAttr recognisedStyle_, normalStyle_, currentStyle_, nextStyle_;
    wxString sentText_;
    int nextIndex_ = -1;
    // A chord module without "getNextPosition" is not asked again for the
    // text it was sent, so its engine log does not fill with the refusals.
    bool askNext_ = true;
    int fontSize_ = 12;
};

}  // namespace cantorello
