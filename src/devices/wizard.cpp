/*
 * Builds the set-up wizard's pages, ties those of the variant into a chain, and passes what is
 * picked on them to model_, which supplies the names, values and status texts to show. The MIDI
 * and DMX pages keep the names last shown beside their lists, and a one-second timer compares them
 * with the devices present while such a page is on view. A run ends in the finish or the cancel
 * handler, which stops the timer and tells the model which it was.
 */
#include "devices/wizard.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "devices/device_opener.h"
#include "settings/settings.h"
#include "ui/prompt.h"

namespace cantorello {

namespace {

constexpr int kPageWidth = 400;
constexpr int kPageHeight = 700;
constexpr int kTextWidth = kPageWidth - 20;
constexpr int kFollowMs = 1000;
constexpr const char *kNoPort = "(none)";

// Names travel as UTF-8 in std::string and are converted here for display. utf8_string() takes
// them back, so a name read from a list compares equal to the one it came from.
wxString wx(const std::string &text) { return wxString::FromUTF8(text); }

// A function and not a constant, because _() looks up the translation when it runs. showMidi()
// asks again at each refresh, as the first device plugged in or the last one removed changes the
// wording.
wxString midiInText(bool any) {
    return any ? _("MIDI-in detected : it can be used to play the scores and to improvise, and "
                   "its pedals and buttons can trigger actions.\n\nSelect below the MIDI inputs "
                   "to use (several with Ctrl or Shift).")
               : _("No valid MIDI-in keyboard connected.\n\nThe score can then be played with "
                   "the space bar of the computer keyboard. A MIDI keyboard connected while "
                   "this page is shown appears here.");
}

wxString midiOutText(bool any) {
    const wxString second =
        _("With an electronic piano, you will hear its own sounds: select its MIDI output "
          "above, and untick Setting/Send MIDI local-off if its keys must keep sounding. With a "
          "software instrument, connect its MIDI input to the MIDI output selected.");
    // The outer parentheses make the paragraph on pianos follow both wordings; without them +
    // would bind to the second one alone.
    return (any ? _("MIDI-out sound expander detected.\n1. Select below the MIDI outputs to "
                    "use (several with Ctrl or Shift).\n2. To play the tracks of the scores "
                    "on one of them, select it alone and press \"Default Midi Out\".\n3. "
                    "Without a default, the tracks play on the sound font of the program, "
                    "through the audio output.")
                : _("No valid MIDI-out sound expander.\nThe tracks play on the sound font of "
                    "the program, through the audio output.")) +
           "\n\n" + second;
}

wxString dmxText(bool any) {
    return any ? _("Serial-port detected : if it is DMX, select it, give the number of DMX "
                   "channels, the DMX channels driven by the MIDI notes and the MIDI tracks to "
                   "follow as comma-separated lists (e.g. 1,2,3,4). \"Test\" lights the channels "
                   "of the list one after the other, \"Off\" turns them all off, \"Save config\" "
                   "keeps the setting.")
               : _("\nNo DMX serial port connected.\nWith DMX, music notes can drive DMX "
                   "projectors.\n\n");
}

wxButton *button(wxWindow *parent, const wxString &label, wxSizer *sizer) {
    auto *b = new wxButton(parent, wxID_ANY, label);
    sizer->Add(b, 0, wxALL, 4);
    return b;
}

}  // namespace

// The variant decides the title and the chain, not which pages are built. The model begins before
// the first page, as makePage() and the page builders already ask it for the folder, names and
// values.
wizard::wizard(wxWindow *parent, Engine &engine, SettingsStore &store, DeviceOpener &devices,
               WizardVariant variant, std::string helpUrl)
    : wxWizard(parent, wxID_ANY, wx(wizardTitle(variant)), wxNullBitmap, wxDefaultPosition,
               wxDEFAULT_DIALOG_STYLE),
      model_(engine, store, devices),
      helpUrl_(std::move(helpUrl)),
      chain_(wizardChain(variant)),
      follow_(this) {
    SetPageSize(wxSize(kPageWidth, kPageHeight));
    model_.begin();
    // Every page, in the order of the whole wizard: building them stores the
    // lasting defaults whatever the variant shows.
    makePage(WizardPage::welcome,
             _("Welcome to Cantorello Wizard.\n\nThe next pages connect Cantorello with your "
               "instruments:\n- the MIDI keyboards you play on,\n- the MIDI sound expanders "
               "that sound,\n- the audio output of the sound fonts,\n- the DMX lights.\nThen "
               "they tell how to play a score, how to improvise on a chord grid, and how to use "
               "the computer keyboard.\n\nEvery choice can be changed later in the Setting "
               "menu."));
    buildMidiPage(true);
    buildMidiPage(false);
    buildAudioPage();
    buildDmxPage();
    buildTextPages();
    // Links neighbours both ways for Back and Next: a chain of three pages gives the links 0-1 and
    // 1-2, a chain of one gives none. Pages outside the chain exist but these buttons do not reach
    // them.
    for (size_t n = 1; n < chain_.size(); ++n)
        wxWizardPageSimple::Chain(page(chain_[n - 1]), page(chain_[n]));
    // Unchained pages are added too, so the page area is sized for the largest of them all.
    for (wxWizardPageSimple *p : pages_) GetPageAreaSizer()->Add(p);

    // The cancelled_ flag lets the model hear of a cancel once, whether from here or from run().
    // Skip() leaves wxWidgets its own handling of the event.
    Bind(wxEVT_WIZARD_CANCEL, [this](wxWizardEvent &event) {
        follow_.Stop();
        if (!cancelled_) model_.cancelled();
        cancelled_ = true;
        event.Skip();
    });
    Bind(wxEVT_WIZARD_FINISHED, [this](wxWizardEvent &event) {
        follow_.Stop();
        model_.finished();
        finished_ = true;
        event.Skip();
    });
    Bind(wxEVT_TIMER, [this](wxTimerEvent &) { followDevices(); });

}

wizard::~wizard() { follow_.Stop(); }

// Creates a page with its picture and text, and records page and text by kind for later lookups.
// The sizer is returned so that the caller can add controls; it holds the text and, when the file
// loaded, the picture before it.
wxSizer *wizard::makePage(WizardPage kind, const wxString &text) {
    auto *p = new wxWizardPageSimple(this);
    pages_[static_cast<size_t>(kind)] = p;
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    const wxString picture = wx(model_.store().programFolder() + wizardPicture(kind));
    wxImage image;
    {
        wxLogNull quiet;  // a picture missing leaves the text alone on its page
        image.LoadFile(picture, wxBITMAP_TYPE_JPEG);
    }
    if (image.IsOk()) {
        // Wide pictures shrink in proportion: 800 x 600 becomes 400 x 300. The height is
        // multiplied before the division, as 400 / 800 in whole numbers would be 0. A narrower
        // picture keeps its size.
        if (image.GetWidth() > kPageWidth)
            image.Rescale(kPageWidth, image.GetHeight() * kPageWidth / image.GetWidth(),
                          wxIMAGE_QUALITY_HIGH);
        sizer->Add(new wxStaticBitmap(p, wxID_ANY, wxBitmap(image)), 0, wxALIGN_CENTRE | wxBOTTOM, 8);
    }
    // A single & in a label marks a shortcut letter and would vanish from "VSTi & SF2";
    // EscapeMnemonics doubles it so that it is shown.
    auto *label = new wxStaticText(p, wxID_ANY, wxControl::EscapeMnemonics(text));
    label->Wrap(kTextWidth);
    texts_[static_cast<size_t>(kind)] = label;
    sizer->Add(label, 0, wxEXPAND | wxALL, 4);
    p->SetSizer(sizer);
    return sizer;
}

// A page without a status line ignores the text. A new label lacks the line breaks that Wrap() put
// in the former one, so it is wrapped again, and Layout() then makes room for its height.
void wizard::setStatus(WizardPage kind, const std::string &text) {
    wxStaticText *line = statusLine(kind);
    if (!line) return;
    line->SetLabel(wxControl::EscapeMnemonics(wx(text)));
    line->Wrap(kTextWidth);
    page(kind)->Layout();
}

// ---------------------------------------------------------------- MIDI

void wizard::buildMidiPage(bool input) {
    const WizardPage kind = input ? WizardPage::midiIn : WizardPage::midiOut;
    const std::vector<std::string> names = input ? model_.midiInputs() : model_.midiOutputs();
    wxSizer *sizer = makePage(kind, input ? midiInText(!names.empty()) : midiOutText(!names.empty()));
    wxWizardPageSimple *p = page(kind);
    auto *list = new wxListBox(p, wxID_ANY, wxDefaultPosition, wxSize(-1, 120), 0, nullptr,
                               wxLB_EXTENDED | wxLB_NEEDED_SB);
    sizer->Insert(1, list, 0, wxEXPAND | wxALL, 4);
    (input ? midiIn_ : midiOut_) = list;
    list->Bind(wxEVT_LISTBOX, [this, input](wxCommandEvent &) { midiSelectionChanged(input); });
    if (!input) {
        defaultOut_ = button(p, _("Default Midi Out"), sizer);
        defaultOut_->Bind(wxEVT_BUTTON,
                          [this](wxCommandEvent &) { model_.defaultMidiOut(selectedNames(midiOut_)); });
    }
    auto *status = new wxStaticText(p, wxID_ANY, wxEmptyString);
    status_[static_cast<size_t>(kind)] = status;
    sizer->Add(status, 0, wxEXPAND | wxALL, 4);
    // Comes last: it fills the list and sets the text, the button and the layout, so these have to
    // exist by now.
    showMidi(input, names);
}

std::vector<std::string> wizard::selectedNames(wxListBox *list) const {
    std::vector<std::string> names;
    for (unsigned n = 0; n < list->GetCount(); ++n)
        if (list->IsSelected(static_cast<int>(n))) names.push_back(list->GetString(n).utf8_string());
    return names;
}

// The model gets the full new selection each time and not the row that changed, so a deselected
// device is simply absent from it.
void wizard::midiSelectionChanged(bool input) {
    model_.midiSelected(input, selectedNames(midiList(input)));
}

// Shows `names` in the page's list, keeping the selection of those still there.
void wizard::showMidi(bool input, const std::vector<std::string> &names) {
    wxListBox *list = midiList(input);
    // Read before Clear(), which drops the selection with the rows. Going from A, B with B
    // selected to B, C, the new row 0 is selected again; a device that left is not.
    const std::vector<std::string> selected = selectedNames(list);
    list->Clear();
    for (const std::string &name : names) {
        const int at = list->Append(wx(name));
        // Selecting a row from code sends no wxEVT_LISTBOX, so a refresh does not report a choice
        // to the model.
        if (std::find(selected.begin(), selected.end(), name) != selected.end()) list->SetSelection(at);
    }
    (input ? midiInNames_ : midiOutNames_) = names;
    const bool any = !names.empty();
    list->Show(any);
    if (defaultOut_ && !input) defaultOut_->Show(any);
    const WizardPage kind = input ? WizardPage::midiIn : WizardPage::midiOut;
    pageText(kind)->SetLabel(wxControl::EscapeMnemonics(input ? midiInText(any) : midiOutText(any)));
    pageText(kind)->Wrap(kTextWidth);
    page(kind)->Layout();
}

// ---------------------------------------------------------------- audio

void wizard::buildAudioPage() {
    wxSizer *sizer = makePage(WizardPage::audio,
                              _("Audio is used to play VSTi & SF2. Select the audio output, and "
                                "check the sound quality with TEST AUDIO: if the sound crackles, "
                                "raise the update period or the buffer length; lower values "
                                "play with less delay."));
    wxWizardPageSimple *p = page(WizardPage::audio);
    const auto [names, chosen] = model_.audioDevices();
    audio_ = new wxListBox(p, wxID_ANY, wxDefaultPosition, wxSize(-1, 120), 0, nullptr,
                           wxLB_SINGLE | wxLB_NEEDED_SB);
    for (const std::string &name : names) audio_->Append(wx(name));
    sizer->Insert(1, audio_, 0, wxEXPAND | wxALL, 4);

    auto *grid = new wxFlexGridSizer(2, 4, 8);
    grid->Add(new wxStaticText(p, wxID_ANY, _("update period ms")), 0, wxALIGN_CENTRE_VERTICAL);
    update_ = new wxSpinCtrl(p, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, 10, 100, 25);
    grid->Add(update_);
    grid->Add(new wxStaticText(p, wxID_ANY, _("add buffer length ms")), 0, wxALIGN_CENTRE_VERTICAL);
    buffer_ = new wxSpinCtrl(p, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, -100, 100, 25);
    grid->Add(buffer_);
    asio_ = new wxButton(p, wxID_ANY, _("Asio setting"));
    testAudio_ = new wxButton(p, wxID_ANY, _("TEST AUDIO"));
    grid->Add(asio_);
    grid->Add(testAudio_);
    sizer->Add(grid, 0, wxALL, 4);

    audio_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent &) { audioChosen(); });
    asio_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { model_.asioSetting(); });
    testAudio_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        model_.testAudio(update_->GetValue(), buffer_->GetValue());
    });
    asio_->Disable();
    // A position outside the names leaves no row selected, the Asio button disabled and both
    // numbers at 25. Selecting from code sends no event, hence the direct call to audioChosen().
    if (chosen >= 0 && chosen < static_cast<int>(names.size())) {
        audio_->SetSelection(chosen);
        audioChosen();
    }
}

// With Asio the period and the buffer are greyed out and keep their former numbers; otherwise they
// take the values the model returns for this device. TEST AUDIO stays enabled in both cases and
// sends the numbers shown.
void wizard::audioChosen() {
    const int at = audio_->GetSelection();
    if (at == wxNOT_FOUND) return;
    const AudioControls controls = model_.audioSelected(audio_->GetString(at).utf8_string());
    asio_->Enable(controls.asio);
    update_->Enable(!controls.asio);
    buffer_->Enable(!controls.asio);
    if (!controls.asio) {
        update_->SetValue(controls.update);
        buffer_->SetValue(controls.buffer);
    }
}

// ---------------------------------------------------------------- DMX

void wizard::buildDmxPage() {
    const std::vector<std::string> ports = model_.dmxPorts();
    wxSizer *sizer = makePage(WizardPage::dmx, dmxText(!ports.empty()));
    wxWizardPageSimple *p = page(WizardPage::dmx);
    dmx_ = new wxListBox(p, wxID_ANY, wxDefaultPosition, wxSize(-1, 90), 0, nullptr,
                         wxLB_SINGLE | wxLB_NEEDED_SB);
    sizer->Insert(1, dmx_, 0, wxEXPAND | wxALL, 4);

    const DmxValues values = model_.dmxValues();
    auto *grid = new wxFlexGridSizer(2, 4, 8);
    grid->AddGrowableCol(1);
    auto label = [&](const wxString &text) {
        grid->Add(new wxStaticText(p, wxID_ANY, text), 0, wxALIGN_CENTRE_VERTICAL);
    };
    label(_("nb DMX channels"));
    dmxChannels_ = new wxSpinCtrl(p, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, 1, 256, values.channels);
    grid->Add(dmxChannels_);
    label(_("DMX channels driven by MIDI"));
    dmxMap_ = new wxTextCtrl(p, wxID_ANY, wx(values.midimap));
    grid->Add(dmxMap_, 0, wxEXPAND);
    label(_("MIDI Tracks to follow"));
    dmxTracks_ = new wxTextCtrl(p, wxID_ANY, wx(values.tracks));
    grid->Add(dmxTracks_, 0, wxEXPAND);
    label(_("Ramping"));
    // A stored value outside the slider is brought to the nearest end: 300 starts at 256, -5 at 0.
    // Saving then sends that value, since dmxControls() reads the slider.
    ramping_ = new wxSlider(p, wxID_ANY, std::clamp(values.ramping, 0, 256), 0, 256,
                            wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL | wxSL_LABELS);
    grid->Add(ramping_, 0, wxEXPAND);
    label(_("Tenuto"));
    tenuto_ = new wxSlider(p, wxID_ANY, std::clamp(values.tenuto, 0, 256), 0, 256,
                           wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL | wxSL_LABELS);
    grid->Add(tenuto_, 0, wxEXPAND);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 4);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    dmxTest_ = button(p, _("Test"), buttons);
    dmxOff_ = button(p, _("Off"), buttons);
    dmxSave_ = button(p, _("Save config"), buttons);
    sizer->Add(buttons);
    // A single-choice list taking the focus selects its first entry: the
    // page's focus goes to the number of channels instead, so the list
    // starts with no port chosen.
    dmx_->MoveAfterInTabOrder(dmxSave_);
    auto *status = new wxStaticText(p, wxID_ANY, wxEmptyString);
    status_[static_cast<size_t>(WizardPage::dmx)] = status;
    sizer->Add(status, 0, wxEXPAND | wxALL, 4);

    dmxTest_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        setStatus(WizardPage::dmx, model_.dmxTest(dmxPortChosen(), dmxControls()));
    });
    dmxOff_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        setStatus(WizardPage::dmx, model_.dmxOff(dmxChannels_->GetValue()));
    });
    dmxSave_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        setStatus(WizardPage::dmx, model_.dmxSave(dmxPortChosen(), dmxControls()));
    });
    // Called after the buttons exist, since it enables or disables them. At this first call the
    // list is still empty, so there is no former choice to keep.
    showDmxPorts(ports);
}

void wizard::showDmxPorts(const std::vector<std::string> &ports) {
    // The former choice is looked up while dmxPorts_ still matches the rows; after Clear() there
    // would be no selection to read. A port that left is not selected again.
    const std::string chosen = dmxPortChosen();
    dmx_->Clear();
    for (const std::string &port : ports) {
        const int at = dmx_->Append(wx(port));
        if (port == chosen) dmx_->SetSelection(at);
    }
    // The (none) row comes after the ports and is not in dmxPorts_, which is how dmxPortChosen()
    // recognises it.
    dmx_->Append(kNoPort);
    dmxPorts_ = ports;
    const bool any = !ports.empty();
    dmx_->Show(any);
    for (wxButton *b : {dmxTest_, dmxOff_, dmxSave_}) b->Enable(any);
    pageText(WizardPage::dmx)->SetLabel(wxControl::EscapeMnemonics(dmxText(any)));
    pageText(WizardPage::dmx)->Wrap(kTextWidth);
    page(WizardPage::dmx)->Layout();
}

std::string wizard::dmxPortChosen() const {
    const int at = dmx_->GetSelection();
    // With two ports, rows 0 and 1 are ports and row 2 is (none): 2 >= 2 gives the empty string,
    // the same answer as no selection.
    if (at == wxNOT_FOUND || at >= static_cast<int>(dmxPorts_.size())) return {};
    return dmxPorts_[static_cast<size_t>(at)];
}

// Gathers the values as they stand on the page, saved or not, so Test works with settings that are
// not yet kept.
DmxValues wizard::dmxControls() const {
    DmxValues v;
    v.channels = dmxChannels_->GetValue();
    v.midimap = dmxMap_->GetValue().utf8_string();
    v.tracks = dmxTracks_->GetValue().utf8_string();
    v.ramping = ramping_->GetValue();
    v.tenuto = tenuto_->GetValue();
    return v;
}

// ---------------------------------------------------------------- the rest

void wizard::buildTextPages() {
    makePage(WizardPage::playScore,
             _("To play a score : open a musicXML\nfile, and play on your \nMIDI keyboard, or "
               "with space-bar\non your computer.") +
                 _("\n\nExample files are installed in the folder CantorelloV3 of your "
                   "documents: the first start opens one of them."));
    makePage(WizardPage::improvise,
             _("To improvise on a grid : choose a keyboard preset in the menu Setting/Setting "
               "presets, open a chord file (.txt, or a chord chart .png), and improvise: the "
               "white keys play the chord, the black keys its bass."));
    makePage(WizardPage::pcKeyboard,
             _("MIDI actions & ALT+shortcuts are set with the menu Setting/MIDI-keyboard "
               "config. The one-key shortcuts of the computer keyboard are set with the menu "
               "Setting/One-key config."));
    model_.keyboardPageBuilt();
    wxSizer *sizer = makePage(WizardPage::end,
                              _("Please consult the web help, to benefit from every feature of "
                                "Cantorello.\n\nThis wizard comes back with the menu "
                                "Setting/Reset configuration, and its device pages with "
                                "Setting/Midi config, Audio config and DMX config."));
    webHelp_ = button(page(WizardPage::end), _("web help"), sizer);
    webHelp_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { prompt().openUrl(helpUrl_); });
}

// ---------------------------------------------------------------- running

bool wizard::run() {
    // RunWizard() blocks until the wizard ends and handles events meanwhile, so the timer has to
    // start before it. The chain must hold at least one page, as front() of an empty one is
    // undefined.
    follow_.Start(kFollowMs);
    const bool done = RunWizard(page(chain_.front()));
    follow_.Stop();
    // However the run ended without finishing, the settings go back.
    if (!done && !cancelled_) {
        model_.cancelled();
        cancelled_ = true;
    }
    return done && !cancelled_;
}

void wizard::start() {
    // The modeless counterpart of run(): it returns at once, without a result, and the end is
    // dealt with in the finish and cancel handlers.
    ShowPage(page(chain_.front()));
    Show();
    follow_.Start(kFollowMs);
}

WizardPage wizard::pageShown() const {
    // Found by comparing pointers. With no current page nothing matches and the first page of the
    // chain is returned, so a caller who must tell the two apart tests GetCurrentPage()
    // beforehand, as followDevices() does.
    const wxWizardPage *shown = GetCurrentPage();
    for (int n = 0; n < kWizardPageCount; ++n)
        if (pages_[static_cast<size_t>(n)] == shown) return static_cast<WizardPage>(n);
    return chain_.front();
}

void wizard::followDevices() {
    if (!GetCurrentPage()) return;
    const WizardPage shown = pageShown();
    // A device page not on view is left alone and catches up at the first tick after it is shown,
    // within about a second. The comparison is with the names last displayed, so changes made
    // meanwhile are noticed then.
    if (shown == WizardPage::midiIn || shown == WizardPage::midiOut) {
        const bool input = shown == WizardPage::midiIn;
        const DeviceListChange change =
            followDeviceList(input ? midiInNames_ : midiOutNames_, model_.currentMidi(input));
        // No change leaves the list, its selection and the last status text as they are.
        if (!change.changed()) return;
        showMidi(input, change.names);
        setStatus(shown, deviceChangeText(input ? "MIDI-in" : "MIDI-out", change));
    } else if (shown == WizardPage::dmx) {
        const DeviceListChange change = followDeviceList(dmxPorts_, model_.currentDmxPorts());
        if (!change.changed()) return;
        showDmxPorts(change.names);
        setStatus(shown, deviceChangeText("Serial port", change));
    }
}

}  // namespace cantorello
