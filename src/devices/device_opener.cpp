/*
 * Turns the device names kept in the settings into open engine devices. names() enumerates what
 * the engine reports, positionOf() finds a stored name there, and the engine is asked to open that
 * position. openMidi() and openAudio() list again before looking anything up, because a position
 * is good only for the enumeration it came from. Lists here count from 0 while the luabass calls
 * count from 1, hence the + 1 at those calls; midiInOpen is given positions from 0.
 */
#include "devices/device_opener.h"

#include <algorithm>
#include <cstdio>

#include "engine.h"
#include "settings/settings.h"

namespace cantorello {

namespace {

// Names come until the first empty one; a guard against an engine that
// never stops answering.
constexpr int kMaxDevices = 256;

// Puts the text in place of the first %s and reads no other mark, so a device name holding a %
// comes out unchanged. Without %s, find() gives npos, substr(0, npos) is the whole pattern, and
// the text follows it.
std::string format(std::string_view pattern, std::string_view text) {
    std::string line;
    const size_t at = pattern.find("%s");
    line += pattern.substr(0, at);
    line += text;
    if (at != std::string_view::npos) line += pattern.substr(at + 2);
    return line;
}

// Asks by number from 1 and stops at the first failed, missing or empty answer. With two devices
// the third call ends the loop, and entry 0 of the result is the engine's device 1.
std::vector<std::string> names(Engine &engine, std::string_view function) {
    std::vector<std::string> out;
    for (int n = 1; n <= kMaxDevices; ++n) {
        CallResult r = engine.call("luabass", function, "i>s", {n});
        if (!r.ok || r.texts.empty() || r.texts[0].empty()) break;
        out.push_back(r.texts[0]);
    }
    return out;
}

// The pattern takes at most two numbers, as %d; one that uses just the first ignores b. snprintf
// cuts a line longer than 255 characters.
std::string printfLine(const char *pattern, int a, int b = 0) {
    char line[256];
    std::snprintf(line, sizeof line, pattern, a, b);
    return line;
}

int positionOf(const std::vector<std::string> &list, const std::string &name) {
    const auto it = std::find(list.begin(), list.end(), name);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

std::string settingsSubKey(std::string_view name) {
    std::string key(name);
    std::replace(key.begin(), key.end(), '/', '_');
    if (key.empty()) key.push_back('_');
    return key;
}

// Looks for the key and not for a name, which tells slots stored empty from slots never written.
bool midiInputsChosen(const SettingsStore &store) {
    for (int slot = 0; slot < kMidiSlots; ++slot)
        if (store.hasKey("/mididevice/midiin", std::to_string(slot))) return true;
    return false;
}

std::string everyValidInputText(const std::vector<std::string> &opened) {
    std::string names;
    for (const std::string &name : opened) names += (names.empty() ? "" : ", ") + name;
    return "MIDI-in : every keyboard plays until Setting > Midi config chooses : " + names;
}

void DeviceOpener::openMidiAndDmx() {
    openMidiIn();
    openMidiOut();
    openDmx();
}

void DeviceOpener::openAll(bool openDevices) {
    if (openDevices) openMidiAndDmx();
    openAudio();
}

int DeviceOpener::listMidi(bool input) {
    const char *kind = input ? "Midi-In" : "Midi-Out";
    auto &all = input ? lists_.allMidiIn : lists_.allMidiOut;
    auto &valid = input ? lists_.validMidiIn : lists_.validMidiOut;
    // The full list keeps the invalid devices too, since openMidi() needs the engine's own
    // numbering: with A invalid and B valid, B is at 1 here but at 0 in the valid list.
    all = names(engine_, input ? "inGetMidiName" : "outGetMidiName");
    valid.clear();
    for (const std::string &name : all) {
        const bool ok = isValid(input, name);
        if (ok) valid.push_back(name);
        engine_.log(std::string(kind) + " : device " + name + (ok ? " valid" : " NOT valid"));
    }
    engine_.log(printfLine(input ? "Midi-In : %d devices" : "Midi-Out : %d devices",
                           static_cast<int>(valid.size())));
    return static_cast<int>(valid.size());
}

bool DeviceOpener::isValid(bool input, const std::string &name) {
    CallResult r = engine_.call("_G", input ? "midiInIsValid" : "midiOutIsValid", "s>b", {name});
    return r.ok && !r.bools.empty() && r.bools[0];
}

std::vector<std::string> DeviceOpener::currentValidMidi(bool input) {
    std::vector<std::string> valid;
    for (const std::string &name : names(engine_, input ? "inGetMidiName" : "outGetMidiName"))
        if (isValid(input, name)) valid.push_back(name);
    return valid;
}

int DeviceOpener::listMidiIn() { return listMidi(true); }
int DeviceOpener::listMidiOut() { return listMidi(false); }

// Inputs are gathered and opened by one engine call at the end, outputs by one call per slot as
// they are met. The case without a stored choice concerns inputs alone: with no output slot
// filled, no output is opened.
void DeviceOpener::openMidi(bool input) {
    listMidi(input);
    const auto &all = input ? lists_.allMidiIn : lists_.allMidiOut;
    auto &opened = input ? lists_.openedMidiIn : lists_.openedMidiOut;
    opened.clear();
    std::vector<int> positions;
    if (input) lists_.everyValidMidiIn = false;
    if (input && !midiInputsChosen(store_)) {
        // Nothing is read, so nothing is written: the slots stay unchosen
        // until the performer picks.
        engine_.log("Midi-In : no device chosen, every valid device is opened");
        for (const std::string &name : lists_.validMidiIn) {
            opened.push_back(name);
            engine_.log(format("Midi-In : open device %s", name));
            positions.push_back(positionOf(all, name));
        }
        lists_.everyValidMidiIn = !opened.empty();
        if (!positions.empty()) engine_.midiInOpen(positions);
        return;
    }
    for (int slot = 0; slot < kMidiSlots; ++slot) {
        const std::string name = store_.readText(input ? "/mididevice/midiin" : "/mididevice/midiout",
                                                 "", false, std::to_string(slot));
        if (name.empty()) continue;
        const int position = positionOf(all, name);
        if (position < 0) continue;  // gone from the machine: the slot keeps it
        opened.push_back(name);
        if (input) {
            engine_.log(format("Midi-In : open device %s", name));
            positions.push_back(position);
        } else {
            engine_.log(format("Midi-Out : open device %s", name));
            engine_.call("luabass", "outOpenMidi", "i", {position + 1});
        }
    }
    if (input && !positions.empty()) engine_.midiInOpen(positions);
}

void DeviceOpener::openMidiIn() { openMidi(true); }
void DeviceOpener::openMidiOut() { openMidi(false); }

void DeviceOpener::openDmx() {
    const int port = store_.readInt("/dmx/device", -1);
    // The value -1, stored or by default, means no port, and the other DMX settings are then left
    // unread.
    if (port == -1) {
        engine_.log("No DMX to open");
        return;
    }
    const int channels = store_.readInt("/dmx/nbchannel", 4);
    const int tenuto = store_.readInt("/dmx/tenuto", 4);
    const int ramping = store_.readInt("/dmx/ramping", 4);
    const std::string midimap = store_.readText("/dmx/midimap", "1,2,3,4");
    const std::string tracks = store_.readText("/dmx/tracks", "1,2,3,4");
    CallResult r = engine_.call("luabass", "outOpenDmx", "ii>b", {port, channels});
    if (!r.ok || r.bools.empty() || !r.bools[0]) {
        engine_.log(printfLine("Error opening DMX serial-port #%d with %d channels", port, channels));
        return;
    }
    engine_.log(printfLine("DMX serial-port #%d opened with %d channels", port, channels));
    // Sent after the port has opened; a failure has returned above. The tracks go before the
    // midimap, the reverse of the order in which they were read.
    engine_.call("luabass", "outSetDmx", "iiss", {tenuto, ramping, tracks, midimap});
    engine_.log(printfLine("      DMX : Tenuto=%d Ramping=%d", tenuto, ramping));
    engine_.log(format("      DMX : Midi-pitch# => Channel-DMX# : %s", midimap));
    engine_.log(format("      DMX : Track-Cantorello# to follow : %s", tracks));
}

int DeviceOpener::listAudio() {
    lists_.audio = names(engine_, "getAudioName");
    return static_cast<int>(lists_.audio.size());
}

int DeviceOpener::openAudio() {
    lists_.defaultAudio = store_.readText("/default_audio", "");
    engine_.call("luabass", "audioClose", "");
    listAudio();
    const auto &audio = lists_.audio;
    int chosen = positionOf(audio, lists_.defaultAudio);
    // When the stored device is absent, a single device gives 0, several give 1 (the second entry)
    // and none gives -1. The engine then receives chosen + 1, so 1, 2 and 0 in those cases.
    if (chosen < 0) chosen = audio.empty() ? -1 : audio.size() == 1 ? 0 : 1;
    engine_.call("luabass", "audioDefaultDevice", "i", {chosen + 1});
    // Each listed device gets its own period and buffer, not just the chosen one. The key comes
    // from the name, so the values follow a device whose number changes.
    for (size_t n = 0; n < audio.size(); ++n) {
        const std::string key = settingsSubKey(audio[n]);
        const int update = store_.readInt("/audio/update", 25, false, key);
        const int buffer = store_.readInt("/audio/buffer", 25, false, key);
        engine_.call("luabass", "audioSet", "iii", {static_cast<int>(n) + 1, update, buffer});
    }
    return chosen;
}

}  // namespace cantorello
