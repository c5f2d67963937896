// The frame's device operations: list the MIDI inputs, MIDI outputs and audio
// devices that the engine reports, open those the settings name, open the DMX
// port, and keep the name lists the mixer, the MIDI shortcuts and the set-up
// wizard read. A plain class over the engine binding and the settings store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cantorello {

class Engine;
class SettingsStore;

// Each list in the engine's order.
struct DeviceLists {
    std::vector<std::string> allMidiIn, validMidiIn, openedMidiIn;
    std::vector<std::string> allMidiOut, validMidiOut, openedMidiOut;
    std::vector<std::string> audio;
    std::string defaultAudio;
    // No choice of inputs is stored: every valid input was opened.
    bool everyValidMidiIn = false;
};

// Number of MIDI input and output slots in the settings.
inline constexpr int kMidiSlots = 16;

// A name (track, value, device) used as the last part of a settings key:
// "/" would open sub-groups (and "a/../../x" would reach other keys), so it
// becomes "_"; an empty name becomes "_" too.
std::string settingsSubKey(std::string_view name);

// A choice of MIDI inputs is stored: one of the input slots exists, even
// empty (the set-up wizard writes them all when the performer picks).
bool midiInputsChosen(const SettingsStore &store);

// The status line that says which inputs play when none is chosen.
std::string everyValidInputText(const std::vector<std::string> &opened);

class DeviceOpener {
public:
    DeviceOpener(Engine &engine, SettingsStore &store) : engine_(engine), store_(store) {}

    // The frame keeps one opener for its lifetime: without devices a reset
    // leaves the lists as the last one with devices made them.
    //
    // The MIDI inputs, then the MIDI outputs, then DMX (resetAll with
    // devices, right after opening the engine).
    void openMidiAndDmx();
    // openMidiAndDmx when `openDevices`, then the audio in every case.
    void openAll(bool openDevices);

    // Each returns the number of valid devices.
    int listMidiIn();
    int listMidiOut();
    // Without a stored choice every valid input is opened, so that a
    // keyboard plugged in before the first start plays at once.
    void openMidiIn();
    void openMidiOut();
    void openDmx();
    int listAudio();
    // The chosen audio device's position from 0, or -1 without devices.
    int openAudio();

    const DeviceLists &lists() const { return lists_; }

    // The valid inputs or outputs the engine reports now, without logging
    // and without touching the lists (for windows that follow the devices).
    std::vector<std::string> currentValidMidi(bool input);

private:
    int listMidi(bool input);
    bool isValid(bool input, const std::string &name);
    void openMidi(bool input);

    Engine &engine_;
    SettingsStore &store_;
    DeviceLists lists_;
};

}  // namespace cantorello
