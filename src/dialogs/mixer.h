// The mixer dialog: a thin window over mixer_model. One row per track
// (name, volume slider, output, channel, instrument box), the main volume,
// and the buttons "Default...", "Neutral", "All Note off", the box
// "extended channels" and "Close". Closing hides it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "dialogs/mixer_model.h"

class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxFlexGridSizer;
class wxScrolledWindow;
class wxSlider;
class wxStaticText;

namespace cantorello {

class mixer final : public wxDialog {
public:
    mixer(wxWindow *parent, Engine &engine, SettingsStore &store,
          const std::vector<std::string> &scoreTracks, const std::vector<std::string> &allOutputs,
          const std::vector<std::string> &openedOutputs, const wxString &title = "mixer",
          const std::vector<bool> &percussionTracks = {});

    mixer_model &model() { return *model_; }
    void reset(bool localOff, bool force) { model_->reset(localOff, force); }
    // The half-second refresh; does nothing while hidden.
    void refresh();
    // The stored position and size when plausible; shown when left shown.
    void restorePlace();
    void storePlace();

    // For tests: the controls of track t.
    wxSlider *volumeSlider(size_t t) const { return rows_.at(t).volume; }
    wxChoice *outputChoice(size_t t) const { return rows_.at(t).output; }
    wxChoice *channelChoice(size_t t) const { return rows_.at(t).channel; }
    wxComboBox *instrumentBox(size_t t) const { return rows_.at(t).instrument; }
    wxSlider *mainSlider() const { return main_; }
    wxSlider *levelSlider() const { return level_; }
    wxStaticText *statusLabel() const { return status_; }

private:
    struct RowControls {
        wxSlider *volume = nullptr;
        wxChoice *output = nullptr;
        wxChoice *channel = nullptr;
        wxComboBox *instrument = nullptr;
    };

    void build();
    void fitRows();
    void showRows();
    void setStatus(const std::string &text);

    std::unique_ptr<mixer_model> model_;
    std::vector<RowControls> rows_;
    wxScrolledWindow *panel_ = nullptr;
    wxSlider *main_ = nullptr;
    wxSlider *level_ = nullptr;
    wxCheckBox *extended_ = nullptr;
    wxStaticText *status_ = nullptr;
    bool updating_ = false;
};

}  // namespace cantorello
