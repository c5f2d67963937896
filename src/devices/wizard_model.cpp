/*
 * Turns the wizard's choices into settings and engine calls, and can undo the settings part. A run
 * starts with begin(), which has to come before the pages are built, because midiOutputs() and
 * keyboardPageBuilt() already write to the store. After that, the selection methods write each
 * choice at once, and later steps such as testAudio() read it back from the store instead of
 * receiving it as an argument. DMX ports are looked up by name on every action, since their
 * numbers follow the engine's present list. cancelled() writes the snapshot back and makes no
 * engine call.
 */
#include "devices/wizard_model.h"

#include <algorithm>
#include <charconv>

#include <wx/fileconf.h>

#include "base/text.h"
#include "devices/device_opener.h"
#include "engine.h"
#include "files/actions.h"
#include "settings/settings.h"
#include "ui/prompt.h"

namespace cantorello {

namespace {

// Port names come until the first empty one; a guard against an engine that
// never stops answering.
constexpr int kMaxPorts = 256;
// Limits both the channel numbers accepted from a map and the sweep in dmxOff().
constexpr int kDmxLineChannels = 512;

bool contains(const std::vector<std::string> &list, const std::string &name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Names the encoding explicitly, so that the conversion does not depend on the system's locale.
wxString wx(const std::string &text) { return wxString::FromUTF8(text); }

// Walks the group depth first and leaves the config's current path at the last group visited;
// settingsEntries() puts it back. An empty path means the root, so an entry "x" there becomes
// "/x", while "tracks" under "/dmx" becomes "/dmx/tracks".
void collect(wxFileConfig &config, const wxString &path,
             std::vector<std::pair<std::string, std::string>> &out) {
    config.SetPath(path.empty() ? wxString("/") : path);
    std::vector<wxString> entries, groups;
    wxString name;
    long index = 0;
    for (bool more = config.GetFirstEntry(name, index); more; more = config.GetNextEntry(name, index))
        entries.push_back(name);
    index = 0;
    for (bool more = config.GetFirstGroup(name, index); more; more = config.GetNextGroup(name, index))
        groups.push_back(name);
    // Entry names are relative to the current path, so they have to be read before the recursion
    // below moves it.
    for (const wxString &entry : entries) {
        wxString value;
        config.Read(entry, &value);
        out.emplace_back((path + "/" + entry).utf8_string(), value.utf8_string());
    }
    for (const wxString &group : groups) collect(config, path + "/" + group, out);
}

}  // namespace

std::string wizardTitle(WizardVariant variant) {
    switch (variant) {
    case WizardVariant::audio: return "Audio setting";
    case WizardVariant::midi: return "Midi setting";
    case WizardVariant::dmx: return "DMX setting";
    case WizardVariant::full: break;
    }
    return "Wizard Cantorello";
}

std::vector<WizardPage> wizardChain(WizardVariant variant) {
    switch (variant) {
    case WizardVariant::audio: return {WizardPage::audio};
    case WizardVariant::midi: return {WizardPage::midiIn, WizardPage::midiOut};
    case WizardVariant::dmx: return {WizardPage::dmx};
    case WizardVariant::full: break;
    }
    std::vector<WizardPage> all;
    // The cast relies on the enumerators running from 0 without gaps and on kWizardPageCount
    // matching them.
    for (int p = 0; p < kWizardPageCount; ++p) all.push_back(static_cast<WizardPage>(p));
    return all;
}

std::string wizardPicture(WizardPage page) {
    // Indexed by the value of WizardPage, so the order must follow the enum: pcKeyboard is 7 and
    // gives "wizard_pckeyboard.jpg".
    static const char *const names[kWizardPageCount] = {
        "welcome", "midi_in", "midi_out", "audio", "dmx", "playscore", "improvise", "pckeyboard", "end"};
    return std::string("wizard_") + names[static_cast<int>(page)] + ".jpg";
}

void storeMidiSlots(SettingsStore &store, bool input, const std::vector<std::string> &selected) {
    const char *key = input ? "/mididevice/midiin" : "/mididevice/midiout";
    // Writes every slot, not just the used ones, so that a shorter selection leaves no name behind
    // from a longer one. Names beyond kMidiSlots are not stored.
    for (int slot = 0; slot < kMidiSlots; ++slot) {
        const size_t n = static_cast<size_t>(slot);
        store.writeText(key, n < selected.size() ? selected[n] : std::string(), false,
                        std::to_string(slot));
    }
}

std::vector<int> dmxTestChannels(std::string_view mapText) {
    std::vector<int> channels;
    size_t at = 0;
    // The "<=" lets the last part be handled even when it is empty; at then becomes size + 1 and
    // ends the loop.
    while (at <= mapText.size()) {
        size_t end = mapText.find_first_of(",;:/ \t\r\n", at);
        if (end == std::string_view::npos) end = mapText.size();
        const std::string_view part = mapText.substr(at, end - at);
        int n = 0;
        const auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), n);
        // The whole part must be a number, so "1, 600,7a,4" gives {0, 3}: the empty part between
        // comma and blank, 600 and "7a" are all skipped. A number too large for int fails through
        // the error code.
        if (!part.empty() && error == std::errc() && rest == part.data() + part.size() &&
            n >= 1 && n <= kDmxLineChannels)
            channels.push_back(n - 1);
        at = end + 1;
    }
    return channels;
}

// With the map "1,2" the presses return {0,255}, then {0,0} {1,255}, then {1,0}, and the fourth
// starts over with {0,255}. A map without usable numbers returns no levels and leaves the step at
// -1.
std::vector<DmxLevel> DmxTestSteps::press(std::string_view mapText) {
    const std::vector<int> channels = dmxTestChannels(mapText);
    std::vector<DmxLevel> levels;
    if (lit_ >= 0) levels.push_back({lit_, 0});
    lit_ = -1;
    ++step_;
    // The map is parsed anew on each press, so it may have become shorter than the step reached;
    // that counts as the end of the round too.
    if (step_ < static_cast<int>(channels.size())) {
        lit_ = channels[static_cast<size_t>(step_)];
        levels.push_back({lit_, 255});
    } else {
        step_ = -1;
    }
    return levels;
}

// Compares by name alone: a new order, or a name occurring more or fewer times than before, is not
// a change as long as it is still present in both lists.
DeviceListChange followDeviceList(const std::vector<std::string> &shown,
                                  const std::vector<std::string> &now) {
    DeviceListChange change;
    change.names = now;
    for (const std::string &name : shown)
        if (!contains(now, name)) change.gone.push_back(name);
    for (const std::string &name : now)
        if (!contains(shown, name)) change.added.push_back(name);
    return change;
}

std::string deviceChangeText(std::string_view kind, const DeviceListChange &change) {
    std::string text;
    if (!change.gone.empty()) text = std::string(kind) + " disconnected : " + base::join(change.gone, ", ");
    // When both happened at once the two parts share the line, as in "DMX disconnected : A ; DMX
    // connected : B".
    if (!change.added.empty())
        text += (text.empty() ? "" : " ; ") + std::string(kind) + " connected : " + base::join(change.added, ", ");
    return text;
}

void SettingsSnapshot::addEntry(SettingsStore &store, const std::string &path) {
    wxFileConfig &config = store.config();
    Entry entry{path, std::nullopt};
    wxString value;
    // An absent entry stays nullopt, which differs from an entry holding an empty text: restore()
    // deletes the first and writes the second.
    if (config.HasEntry(wx(path)) && config.Read(wx(path), &value)) entry.value = value.utf8_string();
    entries_.push_back(std::move(entry));
}

std::vector<std::pair<std::string, std::string>> settingsEntries(SettingsStore &store,
                                                                 const std::string &group) {
    wxFileConfig &config = store.config();
    std::vector<std::pair<std::string, std::string>> entries;
    // SetPath() creates a group that does not exist, so without this test merely reading the
    // settings would add empty groups.
    if (!group.empty() && !config.HasGroup(wx(group))) return entries;
    const wxString old = config.GetPath();
    collect(config, wx(group), entries);
    config.SetPath(old);
    return entries;
}

void SettingsSnapshot::addGroup(SettingsStore &store, const std::string &path) {
    groups_.push_back({path, settingsEntries(store, path)});
}

void SettingsSnapshot::restore(SettingsStore &store) const {
    wxFileConfig &config = store.config();
    for (const Group &group : groups_) {
        // Deleting the group first removes entries added during the run, which writing the old
        // values alone would leave in place.
        config.DeleteGroup(wx(group.path));
        for (const auto &[path, value] : group.entries) config.Write(wx(path), wx(value));
    }
    for (const Entry &entry : entries_) {
        if (entry.value) config.Write(wx(entry.path), wx(*entry.value));
        else if (config.HasEntry(wx(entry.path))) config.DeleteEntry(wx(entry.path), true);
    }
}

void wizard_model::begin() {
    // Starts from an empty snapshot, so that a second run on the same model does not restore
    // values from the first.
    before_ = SettingsSnapshot();
    // "/hardware" whole: the mixer's default output may be stored for the
    // outputs chosen here, another set than the one open now.
    for (const char *group : {"/mididevice", "/audio", "/dmx", "/hardware"}) before_.addGroup(store_, group);
    before_.addEntry(store_, "/default_audio");
    before_.addEntry(store_, "/shortcut/keyboardconfig");
    // Outside "/hardware" while no outputs were ever opened (a start that
    // shows the MIDI pages before the first reset).
    before_.addEntry(store_, store_.keyPath("mixer/devicedefault", true, {}));
    // The test position and the default output belong to one run; a default left over would be
    // stored again by the next midiSelected().
    dmxSteps_ = DmxTestSteps();
    defaultOut_.clear();
}

void wizard_model::cancelled() { before_.restore(store_); }

std::vector<std::string> wizard_model::midiInputs() {
    devices_.listMidiIn();
    return devices_.lists().validMidiIn;
}

std::vector<std::string> wizard_model::midiOutputs() {
    // The mixer's default output is chosen again on this page.
    store_.writeText("mixer/devicedefault", "", true);
    devices_.listMidiOut();
    return devices_.lists().validMidiOut;
}

std::pair<std::vector<std::string>, int> wizard_model::audioDevices() {
    // Called in a statement of its own: inside the braces, evaluated left to right, the list would
    // be copied before the call.
    const int chosen = devices_.openAudio();
    return {devices_.lists().audio, chosen};
}

// A name's position in the result is the engine's number for that port, because the loop stops at
// the first gap instead of skipping it. dmxNumber() depends on this. A failed call ends the list
// as well.
std::vector<std::string> wizard_model::dmxNames() {
    std::vector<std::string> ports;
    for (int n = 0; n < kMaxPorts; ++n) {
        CallResult r = engine_.call("luabass", "outGetDmxName", "i>s", {n});
        if (!r.ok || r.texts.empty() || r.texts[0].empty()) break;
        ports.push_back(r.texts[0]);
    }
    return ports;
}

std::vector<std::string> wizard_model::dmxPorts() {
    const std::vector<std::string> ports = dmxNames();
    for (const std::string &port : ports) engine_.log("DMX : serial device " + port);
    engine_.log("DMX : " + std::to_string(ports.size()) + " serial devices");
    return ports;
}

// The fallbacks repeat the initial values of DmxValues; change both together.
DmxValues wizard_model::dmxValues() {
    DmxValues v;
    v.channels = store_.readInt("/dmx/nbchannel", 4);
    v.midimap = store_.readText("/dmx/midimap", "1,2,3,4");
    v.tracks = store_.readText("/dmx/tracks", "1,2,3,4");
    v.ramping = store_.readInt("/dmx/ramping", 220);
    v.tenuto = store_.readInt("/dmx/tenuto", 20);
    return v;
}

void wizard_model::keyboardPageBuilt() {
    store_.writeText("/shortcut/keyboardconfig", kDefaultKeyboardLayout);
}

void wizard_model::midiSelected(bool input, const std::vector<std::string> &selected) {
    storeMidiSlots(store_, input, selected);
    // The hardware settings depend on the set of outputs, so a new selection needs the default
    // stored under its own prefix.
    if (!input) storeDefaultOut(selected);
}

void wizard_model::storeDefaultOut(const std::vector<std::string> &outputs) {
    // Does nothing until a default was picked in this run, or when the selection no longer
    // contains it.
    if (defaultOut_.empty() || !contains(outputs, defaultOut_)) return;
    store_.writeText(hardwarePrefixFor(outputs) + "mixer/devicedefault", "MIDI:" + defaultOut_);
}

bool wizard_model::defaultMidiOut(const std::vector<std::string> &selected) {
    if (selected.size() != 1) {
        prompt().message("Select one Midi-Out as default", "Default error", PromptIcon::error);
        return false;
    }
    // Must be set before storeDefaultOut(), which reads it.
    defaultOut_ = selected.front();
    store_.writeText("mixer/devicedefault", "MIDI:" + defaultOut_, true);
    // The next reset opens the outputs selected, and their own settings
    // hold the mixer's default.
    storeDefaultOut(selected);
    return true;
}

AudioControls wizard_model::audioSelected(const std::string &name) {
    store_.writeText("/default_audio", name);
    AudioControls controls;
    // Searching at position 0 only makes this a prefix test: "asio_X" matches, "my asio_X" does
    // not. For such a device the two numbers keep their initial values and the store is not read.
    controls.asio = name.rfind("asio_", 0) == 0;
    if (!controls.asio) {
        const std::string key = settingsSubKey(name);
        controls.update = store_.readInt("/audio/update", 25, false, key);
        controls.buffer = store_.readInt("/audio/buffer", 25, false, key);
    }
    return controls;
}

void wizard_model::asioSetting() {
    const int chosen = devices_.openAudio();
    // Passes the position plus one: the first device goes as 1, and no device in use (-1) as 0.
    engine_.call("luabass", "asioSet", "i", {chosen + 1});
}

void wizard_model::testAudio(int update, int buffer) {
    // The device comes from the store, where audioSelected() put it, so both methods use the same
    // sub-key. The numbers are written before openAudio(), which takes no arguments.
    const std::string key = settingsSubKey(store_.readText("/default_audio", ""));
    store_.writeInt("/audio/update", update, false, key);
    store_.writeInt("/audio/buffer", buffer, false, key);
    devices_.openAudio();
    engine_.call("luabass", "outSoundPlay", "s", {store_.programFolder() + "test.wav"});
}

// Asks the engine afresh: with ports A and B, B is 1, and once A is unplugged it is 0. Of two
// equal names the first is taken.
int wizard_model::dmxNumber(const std::string &port) {
    const std::vector<std::string> ports = dmxNames();
    const auto it = std::find(ports.begin(), ports.end(), port);
    return it == ports.end() ? -1 : static_cast<int>(it - ports.begin());
}

std::string wizard_model::dmxTest(const std::string &port, const DmxValues &values) {
    if (port.empty()) return "Select the serial port of the DMX lights";
    const int number = dmxNumber(port);
    if (number < 0) return "DMX : serial port " + port + " is not connected";
    CallResult opened = engine_.call("luabass", "outOpenDmx", "ii>b", {number, values.channels});
    if (!opened.ok || opened.bools.empty() || !opened.bools[0])
        return "DMX : serial port " + port + " cannot be opened";
    // Tenuto goes before ramping, the reverse of their order in DmxValues; both are int, so a swap
    // would compile unnoticed.
    engine_.call("luabass", "outSetDmx", "ii", {values.tenuto, values.ramping});
    std::string lit;
    // The step advances only once the port is open, so a failed press does not skip a channel.
    for (const DmxLevel &level : dmxSteps_.press(values.midimap)) {
        engine_.call("luabass", "outDmx", "ii", {level.channel, level.level});
        if (level.level > 0) lit = std::to_string(level.channel + 1);
    }
    return lit.empty() ? "DMX test : all channels of the map tested"
                       : "DMX test : channel " + lit + " at full level";
}

std::string wizard_model::dmxOff(int channels) {
    // A count of zero or less sends nothing. The test steps are left alone, so the next "Test"
    // goes on from where it was.
    for (int channel = 0; channel < std::min(channels, kDmxLineChannels); ++channel)
        engine_.call("luabass", "outDmx", "ii", {channel, 0});
    return "DMX : every channel off";
}

std::string wizard_model::dmxSave(const std::string &port, const DmxValues &values) {
    if (port.empty()) {
        // Only the device number changes; the stored channels, map, tracks and timing remain for a
        // later choice of port.
        store_.writeInt("/dmx/device", -1);
        return "DMX : no DMX";
    }
    const int number = dmxNumber(port);
    if (number < 0) return "DMX : serial port " + port + " is not connected";
    store_.writeInt("/dmx/device", number);
    store_.writeInt("/dmx/nbchannel", values.channels);
    store_.writeInt("/dmx/tenuto", values.tenuto);
    store_.writeInt("/dmx/ramping", values.ramping);
    store_.writeText("/dmx/midimap", values.midimap);
    store_.writeText("/dmx/tracks", values.tracks);
    return "DMX : configuration saved for " + port;
}

std::vector<std::string> wizard_model::currentMidi(bool input) {
    return devices_.currentValidMidi(input);
}

// Bypasses dmxPorts(), which would fill the log when called repeatedly.
std::vector<std::string> wizard_model::currentDmxPorts() { return dmxNames(); }

}  // namespace cantorello
