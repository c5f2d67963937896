/*
 * Turns settings, score tracks, script tracks and the engine's outputs into the mixer's rows, and
 * sends the user's choices back to the settings and the engine. Construction reads the tracks,
 * then the devices with their instrument lists and the default device, then one row per track;
 * each step uses the ones before it. A control's reaction updates its row and the settings.
 * Changes of output or channel go on to a reset, which works out each track's routing again from
 * the settings, not from the rows. The settings are therefore the state that the methods share,
 * and must be written before another method is called.
 */
#include "dialogs/mixer_model.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "base/text_decoding.h"
#include "devices/device_opener.h"
#include "engine.h"
#include "settings/settings.h"
#include "settings/settings_lines.h"
#include "ui/prompt.h"

namespace cantorello {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxScriptTracks = 1000;

int clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// A name taken from a device or a stored text must stay one file name inside
// the resources folder.
bool plainFileName(std::string_view name) {
    // Both kinds of slash are refused on every platform, so a settings text such as "..\x" fails
    // wherever it is read.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

// The pattern must contain "%d", since replace() throws when find() returns npos; "%s" is
// optional. The number goes in first and the text last, so a "%d" or "%s" inside the text stays as
// it is.
std::string printf1(const char *pattern, int n, const std::string &text) {
    std::string out = pattern;
    out.replace(out.find("%d"), 2, std::to_string(n));
    const size_t s = out.find("%s");
    if (s != std::string::npos) out.replace(s, 2, text);
    return out;
}

}  // namespace

// For 1 to 16 used channels, used * (result + 1) never exceeds 16: 3 channels give 3 * 5 = 15, 5
// give 5 * 3 = 15, 6 give 6 * 2 = 12. Keep that bound when changing a step.
int extendedChannelCount(int used) {
    if (used <= 1) return 8;
    if (used == 2) return 5;
    if (used == 3) return 4;
    if (used <= 5) return 2;
    if (used == 6) return 1;
    return 0;
}

// Only a prefix of one character before "- " is dropped: "2- Piano@x" becomes "Piano", while "12-
// Piano" stays whole. The result can be empty, for instance for "@x", which loadInstruments() then
// rejects as a file name.
std::string instrumentListName(std::string_view deviceName) {
    std::string name(deviceName);
    if (name.size() >= 3 && name[1] == '-' && name[2] == ' ') name.erase(0, 3);
    const size_t at = name.find('@');
    if (at != std::string::npos) name.erase(at);
    return name;
}

std::vector<std::string> readInstrumentLines(const std::string &path) {
    std::vector<std::string> lines;
    const std::optional<std::string> text = base::read_text_file(path);
    if (!text || text->empty()) return lines;
    const std::string &utf8 = *text;
    size_t start = 0;
    // The test is <= so that a last line without a newline is handled like the others. After a
    // final newline the remaining piece is empty and is dropped as blank; start then becomes size
    // + 1, which ends the loop.
    while (start <= utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        std::string line = utf8.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Built once, on the first call. Entry i is MIDI channel i + 1, so a row's zero-based channel is
// directly the index here.
const std::vector<std::string> &mixerChannelEntries() {
    static const std::vector<std::string> entries = [] {
        std::vector<std::string> out;
        for (int c = 1; c <= kMixerChannels; ++c) out.push_back("ch." + std::to_string(c));
        return out;
    }();
    return entries;
}

mixer_model::mixer_model(Engine &engine, SettingsStore &store,
                         const std::vector<std::string> &scoreTracks,
                         const std::vector<std::string> &allOutputs,
                         const std::vector<std::string> &openedOutputs,
                         const std::vector<bool> &percussionTracks)
    : engine_(engine), store_(store), percussion_(percussionTracks) {
    // Filled before buildDevices(), because loadInstruments() compares positions with the size of
    // this list. The order of the list also gives the MIDI device numbers in target().
    for (const std::string &name : allOutputs) allOutputs_.push_back("MIDI:" + name);
    readTracks(scoreTracks);
    buildDevices(openedOutputs);
    buildRows();
}

void mixer_model::readTracks(const std::vector<std::string> &scoreTracks) {
    for (size_t i = 0; i < scoreTracks.size(); ++i)
        tracks_.push_back({"score:" + scoreTracks[i],
                           printf1("track#%d of the score : %s", static_cast<int>(i), scoreTracks[i])});
    // Marks the border in tracks_: indexes below it are score tracks, and index t from here on is
    // element t - scoreTrackCount_ of the script's "tracks" table. reset() and defaultChannel()
    // rely on it.
    scoreTrackCount_ = tracks_.size();
    if (!engine_.isOpen()) return;
    // The table is read from element 0 up to the first one without a name, so entries after a gap
    // are not seen. The limit bounds the loop whatever the script has put there.
    for (int k = 0; k < kMaxScriptTracks; ++k) {
        TableValue name = engine_.tableGet("tracks", k, "name");
        if (!name.found) break;
        TableValue help = engine_.tableGet("tracks", k, "help");
        tracks_.push_back({name.text, help.found ? help.text : std::string()});
    }
}

const std::vector<std::string> &mixer_model::instruments(int position) const {
    // A static empty list, so that the reference returned for a position out of range stays valid.
    static const std::vector<std::string> none;
    if (position < 0 || position >= kMixerDevices) return none;
    return instruments_[static_cast<size_t>(position)];
}

// Fills the list for one position of devices_: the file named after the device if there is one,
// otherwise gm.txt for positions 1 to allOutputs_.size(), otherwise nothing. With two MIDI
// outputs, positions 1 and 2 can fall back to gm.txt and position 3 cannot.
void mixer_model::loadInstruments(int position, const std::string &deviceName) {
    if (position < 0 || position >= kMixerDevices) return;
    // File names are appended directly, so the folder text has to end with a separator.
    const std::string folder = store_.resourcesFolder();
    const std::string name = instrumentListName(deviceName);
    std::string path;
    std::error_code ec;
    if (plainFileName(name) && fs::is_regular_file(folder + name + ".txt", ec))
        path = folder + name + ".txt";
    else if (static_cast<size_t>(position - 1) < allOutputs_.size() && position >= 1 &&
             fs::is_regular_file(folder + "gm.txt", ec))
        path = folder + "gm.txt";
    instruments_[static_cast<size_t>(position)] =
        path.empty() ? std::vector<std::string>() : readInstrumentLines(path);
}

// Builds devices_ in a fixed order: "(no output)" at position 0, the opened MIDI outputs, then the
// sound fonts. Entry and instrument list share their position, which is why each loadInstruments()
// call follows its push_back and uses size() - 1.
void mixer_model::buildDevices(const std::vector<std::string> &openedOutputs) {
    devices_.push_back(kNoOutput);
    for (const std::string &name : openedOutputs) {
        if (devices_.size() >= static_cast<size_t>(kMixerDevices)) break;
        devices_.push_back("MIDI:" + name);
        loadInstruments(static_cast<int>(devices_.size()) - 1, name);
    }

    // The sound fonts of the resources folder, in name order.
    std::vector<fs::path> fonts;
    // With the error code, a missing or unreadable folder ends the loop and leaves no fonts,
    // instead of throwing.
    std::error_code ec;
    for (fs::directory_iterator it(store_.resourcesFolder(), ec), end; !ec && it != end;
         it.increment(ec)) {
        // A separate code, so that a failed check of one file cannot end the loop, whose condition
        // tests ec.
        std::error_code fileEc;
        if (it->path().extension() == ".sf2" && fs::is_regular_file(it->path(), fileEc))
            fonts.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the positions, and the first font taken as
    // default, the same from one run to the next.
    std::sort(fonts.begin(), fonts.end());

    // The number of programs the engine finds in a font. A failed call or an empty answer counts
    // as 0, which the loop below treats as a font that cannot be read.
    const auto programs = [this](const fs::path &font) {
        CallResult r = engine_.call("luabass", "outListProgramVi", "s>i", {font.string()});
        return r.ok && !r.ints.empty() ? r.ints[0] : 0;
    };
    std::string preferred;
    for (const fs::path &font : fonts) {
        // The list has room for kMixerDevices entries; later fonts are left out.
        if (devices_.size() >= static_cast<size_t>(kMixerDevices)) {
            // The loop goes on instead of stopping, so that every font left out gets its own log
            // line.
            engine_.log("mixer : no room for the sound font " + font.string());
            continue;
        }
        // Without an open engine no font can be tested, so none is listed and none is reported as
        // a problem.
        if (!engine_.isOpen()) break;
        if (programs(font) <= 0) {
            // A damaged copy of one of the program's own fonts: its tracks
            // play the program's, and keep their routing.
            const fs::path own = fs::path(store_.programFolder()) / "ressources" / font.filename();
            std::error_code ownEc;
            MixerFontProblem problem{font.string(), ""};
            if (fs::is_regular_file(own, ownEc) && programs(own) > 0) {
                problem.replacement = own.string();
                // fontPath() looks the file name up here, so the entry and the stored routing keep
                // the usual name while the sound comes from the other path.
                replacedFonts_.emplace_back(font.filename().string(), own.string());
            }
            engine_.log("mixer : the sound font " + font.string() + " cannot be read" +
                        (problem.replacement.empty() ? "" : ", " + problem.replacement + " plays instead"));
            fontProblems_.push_back(std::move(problem));
            // problem has been moved from, so its replacement is read from the stored element. A
            // font without one stays out of devices_; a font with one continues below like a
            // readable font.
            if (fontProblems_.back().replacement.empty()) continue;
        }
        const std::string stem = font.stem().string();
        const std::string entry = (font.extension() == ".sf2" ? "SF2:" : "VST:") + stem;
        devices_.push_back(entry);
        loadInstruments(static_cast<int>(devices_.size()) - 1, stem);
        // The first font listed is the computed default, unless an entry contains "default_";
        // among several of those the last in name order wins.
        if (defaultDevice_.empty()) defaultDevice_ = entry;
        if (entry.find("default_") != std::string::npos) preferred = entry;
    }
    if (!preferred.empty()) defaultDevice_ = preferred;

    // A stored empty default (the set-up wizard leaves one) names no device:
    // the computed default stands. So it does, for now, for a stored default
    // on a sound font that cannot be read: the tracks sound rather than
    // having no output.
    const std::string stored = store_.readText("mixer/devicedefault", defaultDevice_, true);
    // Only fonts without a replacement count, since the others are in devices_ and can be used
    // under their own name.
    const bool unreadable = std::any_of(fontProblems_.begin(), fontProblems_.end(), [&](const MixerFontProblem &p) {
        return p.replacement.empty() &&
               base::equals_ignoring_case("SF2:" + fs::path(p.path).stem().string(), stored);
    });
    // Only an empty setting is overwritten. In the unreadable case the stored choice stays in the
    // settings and is tested again when the next model is built.
    if (stored.empty())
        store_.writeText("mixer/devicedefault", defaultDevice_, true);
    else if (!unreadable)
        defaultDevice_ = stored;
    // Gives askDefault() a device to offer before any output has been chosen.
    lastDevice_ = defaultDevice_;
}

std::string mixer_model::fontPath(const std::string &file) const {
    for (const auto &[name, path] : replacedFonts_)
        if (name == file) return path;
    return store_.resourcesFolder() + file;
}

// The index is not checked here: callers pass one below tracks_.size(). The key is made from the
// name alone, so tracks with the same name share their settings.
std::string mixer_model::key(size_t track) const { return settingsSubKey(tracks_[track].name); }

// Channel 10 (9 here) is the General MIDI drum channel: a percussion part
// sounds as drums out of the box, on a MIDI output as on a sound font.
int mixer_model::defaultChannel(size_t track) const {
    // The percussion list may be shorter than the score, or empty; tracks beyond it get channel 0,
    // as script tracks do.
    return track < scoreTrackCount_ && track < percussion_.size() && percussion_[track] ? 9 : 0;
}

int mixer_model::storedChannel(size_t track) {
    // Clamped because reset() uses the channel as an array index: a stored 20 becomes 15 and a
    // stored -1 becomes 0.
    return clamp(store_.readInt("/mixer/channel", defaultChannel(track), true, key(track)), 0, kMixerChannels - 1);
}

int mixer_model::storedVolume(size_t track) {
    return clamp(store_.readInt("/mixer/volume", 64, true, key(track)), 0, 127);
}

void mixer_model::buildRows() {
    const auto find = [this](const std::string &text) {
        for (size_t p = 0; p < devices_.size(); ++p)
            if (base::equals_ignoring_case(devices_[p], text)) return static_cast<int>(p);
        return -1;
    };
    for (size_t t = 0; t < tracks_.size(); ++t) {
        MixerRow row;
        row.volume = storedVolume(t);
        // The stored device is tried first, then the default, then position 0, "(no output)". The
        // last step also covers an empty default, which matches no entry.
        int output = find(store_.readText("/mixer/devicename", defaultDevice_, true, key(t)));
        if (output < 0) output = find(defaultDevice_);
        if (output < 0) output = 0;
        row.output = output;
        // The device found is written back, because synchronise() and reset() read the settings
        // and must see what the row shows. It also settles the spelling: find() ignores case,
        // while synchronise() compares texts exactly.
        store_.writeText("/mixer/devicename", devices_[static_cast<size_t>(output)], true, key(t));
        row.channel = storedChannel(t);
        row.instrumentList = output;
        row.instrument = store_.readText("/mixer/instrument", "", true, key(t));
        rows_.push_back(std::move(row));
    }
    main_ = clamp(store_.readInt("/mixer/main", 64, true), 0, 127);
    extended_ = store_.readInt("/mixer/extendedchannel", 1, true) != 0;
    // The machine's sound output, whatever MIDI outputs are connected.
    soundLevel_ = clamp(store_.readInt("/mixer/soundlevel", 100), 0, 127);
}

std::string mixer_model::trackVolumeMoved(size_t track, int value) {
    if (track >= rows_.size()) return {};
    value = clamp(value, 0, 127);
    // A move to the value already held does nothing, so a level that refresh() has just taken from
    // the engine is not stored when the slider follows it.
    if (value == rows_[track].volume) return {};
    rows_[track].volume = value;
    store_.writeInt("/mixer/volume", value, true, key(track));
    // The engine counts tracks from 1: track 0 moved to 130 stores 127, calls the engine with
    // (127, 1) and returns "trackVolume1 127".
    const int number = static_cast<int>(track) + 1;
    engine_.call("luabass", "outSetTrackVolume", "ii", {value, number});
    return "trackVolume" + std::to_string(number) + " " + std::to_string(value);
}

std::string mixer_model::mainVolumeMoved(int value) {
    value = clamp(value, 0, 127);
    if (value == main_) return {};
    main_ = value;
    store_.writeInt("/mixer/main", value, true);
    engine_.call("luabass", "outSetVolume", "i", {value});
    return "main " + std::to_string(value);
}

std::string mixer_model::soundLevelMoved(int value) {
    value = clamp(value, 0, 127);
    if (value == soundLevel_) return {};
    soundLevel_ = value;
    // Written without the hardware flag, as buildRows() reads it; the other volumes pass true.
    store_.writeInt("/mixer/soundlevel", value);
    engine_.call("luabass", "outSetSoundLevel", "i", {value});
    return "sound level " + std::to_string(value);
}

// Position 0 is a valid choice and silences the track, because target() finds no device for "(no
// output)".
void mixer_model::outputChosen(size_t track, int position) {
    if (track >= rows_.size() || position < 0 || static_cast<size_t>(position) >= devices_.size())
        return;
    MixerRow &row = rows_[track];
    row.output = position;
    const std::string &text = devices_[static_cast<size_t>(position)];
    // Stored before the instrument is handled, since instrumentChanged() calls synchronise(),
    // which looks for tracks on the output found in the settings.
    store_.writeText("/mixer/devicename", text, true, key(track));
    lastDevice_ = text;
    // The box offers the new output's instruments; when it has some, the
    // first one is taken (as if picked), otherwise the typed text stays.
    row.instrumentList = position;
    const auto &list = instruments(position);
    if (!list.empty())
        instrumentChanged(track, list.front());
    else
        store_.writeText("/mixer/instrument", row.instrument, true, key(track));
    // Needed when the new output has no list: tracks already on this output and channel then take
    // the text kept here. After instrumentChanged() it only writes the same values again.
    synchronise(track);
    reset(true, false);
}

// The track brings its instrument along: moved to a channel where another track on the same output
// plays, it gives that track its own instrument and does not take over the other's.
void mixer_model::channelChosen(size_t track, int channel) {
    if (track >= rows_.size() || channel < 0 || channel >= kMixerChannels) return;
    rows_[track].channel = channel;
    store_.writeInt("/mixer/channel", channel, true, key(track));
    synchronise(track);
    reset(true, false);
}

void mixer_model::instrumentChanged(size_t track, const std::string &text) {
    if (track >= rows_.size()) return;
    rows_[track].instrument = text;
    store_.writeText("/mixer/instrument", text, true, key(track));
    // The instrument is sent to the track as it is, without the reset that a new output or channel
    // needs.
    engine_.call("luabass", "outSetTrackInstrument", "si", {text, static_cast<int>(track) + 1});
    synchronise(track);
}

// Copies this track's instrument to the other tracks with the same output text and channel. All
// three values come from the settings, so callers must store their change first.
void mixer_model::synchronise(size_t track) {
    const int channel = storedChannel(track);
    const std::string output = store_.readText("/mixer/devicename", defaultDevice_, true, key(track));
    const std::string instrument = store_.readText("/mixer/instrument", "", true, key(track));
    for (size_t u = 0; u < tracks_.size(); ++u) {
        if (u == track) continue;
        if (storedChannel(u) != channel) continue;
        if (store_.readText("/mixer/devicename", defaultDevice_, true, key(u)) != output) continue;
        rows_[u].instrument = instrument;
        store_.writeText("/mixer/instrument", instrument, true, key(u));
    }
}

// Returns the main and track volumes to 64, the default used when nothing is stored. Routing,
// instruments and the sound level are left alone.
void mixer_model::neutral() {
    for (size_t t = 0; t < rows_.size(); ++t) {
        rows_[t].volume = 64;
        store_.writeInt("/mixer/volume", 64, true, key(t));
        engine_.call("luabass", "outSetTrackVolume", "ii", {64, static_cast<int>(t) + 1});
    }
    main_ = 64;
    engine_.call("luabass", "outSetVolume", "i", {64});
    store_.writeInt("/mixer/main", 64, true);
}

void mixer_model::allNoteOff() {
    engine_.call("luabass", "outAllNoteOff", "si", {std::string("n"), 0});
}

// Changes only the default: tracks already listed keep their output, because buildRows() has
// stored one for each of them.
bool mixer_model::askDefault() {
    if (!prompt().question(lastDevice_ + " : Set this last device used as default ?",
                           "default device"))
        return false;
    defaultDevice_ = lastDevice_;
    store_.writeText("mixer/devicedefault", defaultDevice_, true);
    return true;
}

void mixer_model::closed() { store_.writeInt("/mixer/extendedchannel", extended_ ? 1 : 0, true); }

// Splits the text at its first colon, so a device name may itself contain colons. "SF2:Piano"
// gives file "Piano.sf2" and, as the first virtual instrument, device 16. A text without a colon,
// such as "(no output)", keeps device -1.
MixerTarget mixer_model::target(const std::string &outputText) {
    MixerTarget t;
    const size_t colon = outputText.find(':');
    if (colon == std::string::npos) return t;
    const std::string kind = outputText.substr(0, colon);
    const std::string name = outputText.substr(colon + 1);
    if (name.empty()) return t;
    const bool sf2 = kind.find("SF2") != std::string::npos;
    if (sf2 || kind.find("VST") != std::string::npos) {
        if (!plainFileName(name)) return t;  // a stored text must not leave the folder
        t.file = name + (sf2 ? ".sf2" : ".dll");
        // Names are only ever added, so an instrument keeps its number for the life of the model.
        // A seventeenth name would get 32, which reset() does not open.
        auto it = std::find(virtuals_.begin(), virtuals_.end(), name);
        if (it == virtuals_.end()) it = virtuals_.insert(virtuals_.end(), name);
        t.device = 16 + static_cast<int>(it - virtuals_.begin());
        return t;
    }
    // Any other kind is looked up among all MIDI outputs, not in devices_, so the number is
    // unrelated to the row's position. With equal names the last one wins.
    for (size_t p = 0; p < allOutputs_.size(); ++p) {
        const std::string &entry = allOutputs_[p];
        const size_t c = entry.find(':');
        if (c != std::string::npos && entry.compare(c + 1, std::string::npos, name) == 0)
            t.device = static_cast<int>(p);
    }
    return t;
}

void mixer_model::reset(bool localOff, bool force) {
    // The first forced call lifts the block for good; after it, calls without force work too.
    if (firstReset_) {
        if (!force) return;
        firstReset_ = false;
    }
    // With more than 31 tracks the engine is left as it was: nothing is closed or opened.
    if (tracks_.size() > kMixerMaxTracks) return;
    const int main = clamp(store_.readInt("/mixer/main", 64, true), 0, 127);

    struct Open {
        MixerTarget target;
        int channel, volume;
        std::string instrument;
    };
    // All tracks are resolved before any is opened, because the extended count of a device depends
    // on every track that uses it.
    std::vector<Open> opens;
    for (size_t t = 0; t < tracks_.size(); ++t) {
        Open o;
        const std::string text = store_.readText("/mixer/devicename", defaultDevice_, true, key(t));
        o.channel = storedChannel(t);
        o.volume = storedVolume(t);
        o.instrument = store_.readText("/mixer/instrument", "", true, key(t));
        o.target = target(text);
        opens.push_back(std::move(o));
    }

    engine_.call("luabass", "outTracksClose", "");

    // Marks channels, not tracks, so tracks sharing a channel count once. Three tracks on channels
    // 0, 0 and 4 of one device make 2 used channels and an extended count of 5.
    std::array<std::array<bool, kMixerChannels>, kMixerDevices> used{};
    for (const Open &o : opens)
        if (o.target.device >= 0 && o.target.device < kMixerDevices)
            used[static_cast<size_t>(o.target.device)][static_cast<size_t>(o.channel)] = true;
    std::array<int, kMixerDevices> extendedCount{};
    for (size_t d = 0; d < used.size(); ++d)
        extendedCount[d] =
            extended_ ? extendedChannelCount(static_cast<int>(std::count(used[d].begin(), used[d].end(), true)))
                      : 0;

    // Runs from the last track to the first. The comparison comes before the decrement, so the
    // unsigned index does not wrap and an empty list is skipped.
    for (size_t t = opens.size(); t-- > 0;) {
        const Open &o = opens[t];
        const int number = static_cast<int>(t) + 1;
        const int device = o.target.device;
        const std::string &name = tracks_[t].name;
        bool opened = false;
        // Numbers 0 to 15 are MIDI outputs, passed on counted from 1 like the channel. A
        // seventeenth MIDI output has number 16 but no file, so the branch below does not take it
        // for a virtual instrument.
        if (device >= 0 && device < 16) {
            engine_.log("mixer / reset / setTrack outTrackOpenMidi(" + std::to_string(t) + ")");
            engine_.call("luabass", "outTrackOpenMidi", "iisiisi",
                         {number, o.channel + 1, o.instrument, device + 1,
                          extendedCount[static_cast<size_t>(device)], name, localOff ? 1 : 0});
            opened = true;
        } else if (!o.target.file.empty() && device >= 16 && device < kMixerDevices) {
            engine_.log("mixer / reset / setTrack VI=" + std::to_string(t));
            engine_.call("luabass", "outTrackOpenVi", "iissi",
                         {number, o.channel + 1, o.instrument, fontPath(o.target.file),
                          extendedCount[static_cast<size_t>(device)]});
            opened = true;
        }
        if (opened) {
            // Records the engine's track number under the track's name, for score and script
            // tracks alike, but only if the track was opened.
            engine_.tableStoreInt("tracks", -1, name, number);
            // The script's function of its own track (score tracks have no
            // element in "tracks").
            if (t >= scoreTrackCount_)
                engine_.tableCallTextInt("tracks", static_cast<int>(t - scoreTrackCount_),
                                         "callFunction", name, number);
        }
    }

    // Main and track volumes come from the settings, so a level that refresh() had followed gives
    // way to the stored one. The sound level comes from the member.
    engine_.call("luabass", "outSetVolume", "i", {main});
    engine_.call("luabass", "outSetSoundLevel", "i", {soundLevel_});
    for (size_t t = 0; t < opens.size(); ++t)
        engine_.call("luabass", "outSetTrackVolume", "ii", {opens[t].volume, static_cast<int>(t) + 1});
}

// Takes the engine's volumes into main_ and the rows without storing them, so changes made by a
// script do not replace the user's settings. A call that fails or returns nothing leaves the old
// value.
bool mixer_model::refresh() {
    bool changed = false;
    CallResult r = engine_.call("luabass", "outGetVolume", ">i");
    if (r.ok && !r.ints.empty() && r.ints[0] != main_) {
        main_ = r.ints[0];
        changed = true;
    }
    for (size_t t = 0; t < rows_.size(); ++t) {
        CallResult v = engine_.call("luabass", "outGetTrackVolume", "i>i", {static_cast<int>(t) + 1});
        if (v.ok && !v.ints.empty() && v.ints[0] != rows_[t].volume) {
            rows_[t].volume = v.ints[0];
            changed = true;
        }
    }
    return changed;
}

void mixer_model::exportLines(std::vector<std::string> &lines) {
    // A non-const vector selects the SettingsLines constructor that appends.
    SettingsLines out(store_, lines);
    exportLines(out);
}

void mixer_model::importLines(const std::vector<std::string> &lines) {
    // A const vector selects the read-only constructor, so importing cannot alter the caller's
    // lines.
    SettingsLines in(store_, lines);
    importLines(in);
}

// The defaults must match those used by buildRows() and the stored...() methods, so that a value
// never stored is exported as the one in use.
void mixer_model::exportLines(SettingsLines &out) {
    out.exportInt("/mixer/main", 64, true);
    out.exportInt("/mixer/extendedchannel", 1, true);
    out.exportInt("/mixer/soundlevel", 100, false);
    for (size_t t = 0; t < tracks_.size(); ++t) {
        out.exportText("/mixer/devicename", defaultDevice_, true, key(t));
        out.exportInt("/mixer/channel", defaultChannel(t), true, key(t));
        out.exportText("/mixer/instrument", "", true, key(t));
        out.exportInt("/mixer/volume", 64, true, key(t));
    }
}

// Writes to the settings only; the rows and the volume members keep their values. Lines of tracks
// that are not in this mixer are ignored, since only the keys of its own tracks are looked up.
void mixer_model::importLines(SettingsLines &in) {
    in.importInt("/mixer/main", true);
    in.importInt("/mixer/extendedchannel", true);
    in.importInt("/mixer/soundlevel", false);
    for (size_t t = 0; t < tracks_.size(); ++t) {
        in.importText("/mixer/devicename", true, key(t));
        in.importInt("/mixer/channel", true, key(t));
        in.importText("/mixer/instrument", true, key(t));
        in.importInt("/mixer/volume", true, key(t));
    }
}

}  // namespace cantorello
