// The set-up wizard: pages of a picture above a text, in which the performer
// picks the MIDI inputs and outputs, the mixer's default MIDI output, the
// audio output with its timing and the DMX port. A thin window over
// wizard_model; the pages that show devices follow those plugged in or out
// while they are shown.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <wx/timer.h>
#include <wx/wizard.h>

#include "devices/wizard_model.h"

class wxButton;
class wxListBox;
class wxSizer;
class wxSlider;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

namespace cantorello {

class wizard final : public wxWizard {
public:
    // Builds every page, whatever the variant (building stores the lasting
    // defaults), and chains those of the variant. `helpUrl` is what "web
    // help" opens.
    wizard(wxWindow *parent, Engine &engine, SettingsStore &store, DeviceOpener &devices,
           WizardVariant variant, std::string helpUrl);
    ~wizard() override;

    // Runs modally from the first page of the variant; false when cancelled,
    // and then the settings are as they were before.
    bool run();
    // Shows the first page and returns at once (a test drives it from there).
    void start();
    bool wasCancelled() const { return cancelled_; }
    bool wasFinished() const { return finished_; }

    // Looks again at the devices of the page shown (the timer does it every
    // second): a device gone is dropped from its list, a new one added, and
    // the page's status line says so.
    void followDevices();

    wizard_model &model() { return model_; }
    WizardPage pageShown() const;
    wxWizardPageSimple *page(WizardPage kind) const { return pages_[static_cast<size_t>(kind)]; }
    const std::vector<WizardPage> &chain() const { return chain_; }

    // The controls, for tests.
    wxStaticText *pageText(WizardPage kind) const { return texts_[static_cast<size_t>(kind)]; }
    wxStaticText *statusLine(WizardPage kind) const { return status_[static_cast<size_t>(kind)]; }
    wxListBox *midiList(bool input) const { return input ? midiIn_ : midiOut_; }
    wxButton *defaultMidiOutButton() const { return defaultOut_; }
    wxListBox *audioList() const { return audio_; }
    wxSpinCtrl *updateField() const { return update_; }
    wxSpinCtrl *bufferField() const { return buffer_; }
    wxButton *asioButton() const { return asio_; }
    wxButton *testAudioButton() const { return testAudio_; }
    wxListBox *dmxList() const { return dmx_; }
    wxSpinCtrl *dmxChannels() const { return dmxChannels_; }
    wxTextCtrl *dmxMap() const { return dmxMap_; }
    wxTextCtrl *dmxTracks() const { return dmxTracks_; }
    wxSlider *rampingSlider() const { return ramping_; }
    wxSlider *tenutoSlider() const { return tenuto_; }
    wxButton *dmxTestButton() const { return dmxTest_; }
    wxButton *dmxOffButton() const { return dmxOff_; }
    wxButton *dmxSaveButton() const { return dmxSave_; }
    wxButton *webHelpButton() const { return webHelp_; }

private:
    // A page with its picture and its text; the controls go into the sizer.
    wxSizer *makePage(WizardPage kind, const wxString &text);
    void buildMidiPage(bool input);
    void buildAudioPage();
    void buildDmxPage();
    void buildTextPages();

    void midiSelectionChanged(bool input);
    void showMidi(bool input, const std::vector<std::string> &names);
    std::vector<std::string> selectedNames(wxListBox *list) const;
    void audioChosen();
    void showDmxPorts(const std::vector<std::string> &ports);
    std::string dmxPortChosen() const;
    DmxValues dmxControls() const;
    void setStatus(WizardPage kind, const std::string &text);

    wizard_model model_;
    std::string helpUrl_;
    std::vector<WizardPage> chain_;
    std::array<wxWizardPageSimple *, kWizardPageCount> pages_{};
    std::array<wxStaticText *, kWizardPageCount> texts_{};
    std::array<wxStaticText *, kWizardPageCount> status_{};
    std::vector<std::string> midiInNames_, midiOutNames_, dmxPorts_;
    wxListBox *midiIn_ = nullptr, *midiOut_ = nullptr;
    wxButton *defaultOut_ = nullptr;
    wxListBox *audio_ = nullptr;
    wxSpinCtrl *update_ = nullptr, *buffer_ = nullptr;
    wxButton *asio_ = nullptr, *testAudio_ = nullptr;
    wxListBox *dmx_ = nullptr;
    wxSpinCtrl *dmxChannels_ = nullptr;
    wxTextCtrl *dmxMap_ = nullptr, *dmxTracks_ = nullptr;
    wxSlider *ramping_ = nullptr, *tenuto_ = nullptr;
    wxButton *dmxTest_ = nullptr, *dmxOff_ = nullptr, *dmxSave_ = nullptr;
    wxButton *webHelp_ = nullptr;
    wxTimer follow_;
    bool cancelled_ = false;
    bool finished_ = false;
};

}  // namespace cantorello
