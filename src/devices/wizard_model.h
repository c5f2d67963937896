// The set-up wizard's decisions without its window: which pages a run shows
// and under which title, what each choice stores in the settings, the engine
// calls of the audio and DMX buttons, the DMX test steps, and the snapshot
// that a cancelled run puts back. The wizard window is a thin shell over it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cantorello {

class DeviceOpener;
class Engine;
class SettingsStore;

// The runs the frame asks for: the whole wizard (first start, reset of the
// configuration) and the pages of the Setting menu's device commands.
enum class WizardVariant { full, audio, midi, dmx };

// Every page, in the order of the whole wizard.
enum class WizardPage { welcome, midiIn, midiOut, audio, dmx, playScore, improvise, pcKeyboard, end };
inline constexpr int kWizardPageCount = 9;

std::string wizardTitle(WizardVariant variant);
// The pages a run goes through, first to last.
std::vector<WizardPage> wizardChain(WizardVariant variant);
// The page's picture in the program folder, e.g. "wizard_midi_in.jpg".
std::string wizardPicture(WizardPage page);

// Stores `selected` (in list order) in the slots 0, 1, ... of
// "/mididevice/midiin" or "/mididevice/midiout" and empties the others.
void storeMidiSlots(SettingsStore &store, bool input, const std::vector<std::string> &selected);

// The DMX channels (from 0) that "Test" lights in turn: the map text split at
// ",", ";", ":", "/" and blanks, each decimal number n giving n - 1. Numbers
// outside the channels a DMX line has (1 to 512) are left out.
std::vector<int> dmxTestChannels(std::string_view mapText);

struct DmxLevel {
    int channel;
    int level;
    bool operator==(const DmxLevel &) const = default;
};

// The steps of "Test": each press lights the next channel of the map at full
// level and turns the one lit before off; the press after the last only
// turns the last off, and the next one starts from the first again. The
// channel turned off is the one lit, even when the map changed in between.
class DmxTestSteps {
public:
    std::vector<DmxLevel> press(std::string_view mapText);
    // The map position lit now, or -1.
    int step() const { return step_; }

private:
    int step_ = -1;
    int lit_ = -1;
};

// What choosing an audio device does to the page's controls.
struct AudioControls {
    bool asio = false;    // "Asio setting" enabled; the two number fields not
    int update = 25;      // "/audio/update" of the device
    int buffer = 25;      // "/audio/buffer" of the device
};

// The names of a device list as the engine gives them now, and which of the
// names shown went away or came.
struct DeviceListChange {
    std::vector<std::string> names;
    std::vector<std::string> gone, added;
    bool changed() const { return !gone.empty() || !added.empty(); }
};
DeviceListChange followDeviceList(const std::vector<std::string> &shown,
                                  const std::vector<std::string> &now);
// The page's status line for a change, e.g. "MIDI-in disconnected : Keys"; empty
// when nothing changed.
std::string deviceChangeText(std::string_view kind, const DeviceListChange &change);

// Every entry of a group of the settings and its sub-groups (all of them for
// ""), with its full path; the store's current path is left as it was.
std::vector<std::pair<std::string, std::string>> settingsEntries(SettingsStore &store,
                                                                 const std::string &group);

// Entries and whole groups of the settings as they were, to be put back
// exactly (an entry that was absent is removed again).
class SettingsSnapshot {
public:
    void addEntry(SettingsStore &store, const std::string &path);
    void addGroup(SettingsStore &store, const std::string &path);
    void restore(SettingsStore &store) const;

private:
    struct Entry {
        std::string path;
        std::optional<std::string> value;
    };
    struct Group {
        std::string path;
        std::vector<std::pair<std::string, std::string>> entries;  // full path, value
    };
    std::vector<Entry> entries_;
    std::vector<Group> groups_;
};

// The DMX page's controls.
struct DmxValues {
    int channels = 4;
    std::string midimap = "1,2,3,4";
    std::string tracks = "1,2,3,4";
    int ramping = 220;
    int tenuto = 20;
};

// One run of the wizard over the engine, the settings and the frame's device
// lists. Choices are stored as they are made (the engine calls of the buttons
// read them back); a cancelled run puts the settings back as they were.
class wizard_model {
public:
    wizard_model(Engine &engine, SettingsStore &store, DeviceOpener &devices)
        : engine_(engine), store_(store), devices_(devices) {}

    // Before any page is built: what a cancel puts back.
    void begin();
    void cancelled();
    void finished() {}

    // Building the pages (each in the order of the whole wizard).
    std::vector<std::string> midiInputs();
    // Empties the hardware-specific "mixer/devicedefault" first.
    std::vector<std::string> midiOutputs();
    // The audio devices, and the position of the one in use (-1 without).
    std::pair<std::vector<std::string>, int> audioDevices();
    // The serial ports, each logged.
    std::vector<std::string> dmxPorts();
    DmxValues dmxValues();
    // Puts the default computer-keyboard layout back.
    void keyboardPageBuilt();

    // The MIDI pages: the names selected, in list order.
    void midiSelected(bool input, const std::vector<std::string> &selected);
    // "Default Midi Out": false (and the message said) unless exactly one is
    // selected. The default is stored for the outputs open now and for those
    // selected, which the next reset opens (and again whenever the selection
    // changes while it holds the default).
    bool defaultMidiOut(const std::vector<std::string> &selected);

    // The audio page.
    AudioControls audioSelected(const std::string &name);
    void asioSetting();
    void testAudio(int update, int buffer);

    // The DMX page; `port` is the name selected, empty for "(none)". The
    // port's number is the engine's for that name now, so a list that
    // changed while shown still reaches the port chosen. Each returns the
    // page's status line (empty when there is nothing to say).
    std::string dmxTest(const std::string &port, const DmxValues &values);
    std::string dmxOff(int channels);
    std::string dmxSave(const std::string &port, const DmxValues &values);

    // The devices the engine reports now, without logging (the pages follow
    // devices plugged in or out while they are shown).
    std::vector<std::string> currentMidi(bool input);
    std::vector<std::string> currentDmxPorts();

    const DmxTestSteps &dmxSteps() const { return dmxSteps_; }
    SettingsStore &store() { return store_; }

private:
    std::vector<std::string> dmxNames();
    void storeDefaultOut(const std::vector<std::string> &outputs);
    int dmxNumber(const std::string &port);

    Engine &engine_;
    SettingsStore &store_;
    DeviceOpener &devices_;
    SettingsSnapshot before_;
    DmxTestSteps dmxSteps_;
    std::string defaultOut_;  // "Default Midi Out" of this run
};

}  // namespace cantorello
