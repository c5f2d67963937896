// The mixer without its window: the track list (score tracks, then the
// script's "tracks"), the device and instrument lists, each track's routing,
// channel, instrument and volume as the settings keep them, the reactions to
// the controls, the synchronisation of tracks that share an output and a
// channel, the reset that reopens every track in the engine, the half-second
// refresh and the mixer's lines of a settings file.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace cantorello {

class Engine;
class SettingsLines;
class SettingsStore;

struct MixerTrack {
    std::string name;  // "score:<part>" or the script track's "name"
    std::string help;  // the volume slider's tooltip
};

// One row of controls, as the dialog shows it.
struct MixerRow {
    int volume = 64;       // the slider, and its last value
    int output = 0;        // position in the device list
    int channel = 0;       // 0-15: MIDI channel 1-16
    std::string instrument;
    int instrumentList = 0;  // device-list position whose instruments the box offers
};

// Where a track's output text sends it in the engine.
struct MixerTarget {
    int device = -1;   // 0-15 MIDI output number - 1, 16-31 virtual instrument; -1 none
    std::string file;  // sound font or plug-in file name (virtual instruments)
};

// A sound font of the resources folder that the engine cannot read.
struct MixerFontProblem {
    std::string path;
    // The program's own font of that name that plays in its place; empty
    // when there is none.
    std::string replacement;
};

inline constexpr int kMixerDevices = 32;  // device-list entries, engine devices
inline constexpr int kMixerChannels = 16;
inline constexpr size_t kMixerMaxTracks = 31;
inline constexpr const char *kNoOutput = "(no output)";

// Extended channel count of a device on which `used` channels are taken.
int extendedChannelCount(int used);
// The instrument-list file name a device name stands for: a leading
// "n- " dropped, cut at the first "@".
std::string instrumentListName(std::string_view deviceName);
// The non-blank lines of an instrument list, as UTF-8; the encoding comes
// from a byte-order mark, else UTF-8, else Windows-1252. Empty when the file
// cannot be read.
std::vector<std::string> readInstrumentLines(const std::string &path);
// The channel choice's entries: ch.1 to ch.16.
const std::vector<std::string> &mixerChannelEntries();

class mixer_model {
public:
    // `scoreTracks`: the score view's track names in order; `allOutputs` and
    // `openedOutputs`: the device opener's lists of MIDI outputs;
    // `percussionTracks`: which score tracks are percussion parts (they take
    // MIDI channel 10, the drum kit, until a channel is chosen for them).
    mixer_model(Engine &engine, SettingsStore &store, const std::vector<std::string> &scoreTracks,
                const std::vector<std::string> &allOutputs,
                const std::vector<std::string> &openedOutputs,
                const std::vector<bool> &percussionTracks = {});

    const std::vector<MixerTrack> &tracks() const { return tracks_; }
    const std::vector<MixerRow> &rows() const { return rows_; }
    const std::vector<std::string> &devices() const { return devices_; }
    const std::vector<std::string> &instruments(int position) const;
    const std::vector<std::string> &allOutputs() const { return allOutputs_; }
    const std::vector<std::string> &virtualInstruments() const { return virtuals_; }
    const std::string &defaultDevice() const { return defaultDevice_; }
    const std::vector<MixerFontProblem> &fontProblems() const { return fontProblems_; }
    // The full path a virtual instrument's file name plays from.
    std::string fontPath(const std::string &file) const;
    const std::string &lastDevice() const { return lastDevice_; }
    int mainVolume() const { return main_; }
    // The sound fonts' output level, 0-127 (100: as the engine sets it up).
    int soundLevel() const { return soundLevel_; }
    bool extendedChannels() const { return extended_; }
    SettingsStore &store() { return store_; }

    // The "extended channels" box; read by each reset, stored on close.
    void setExtendedChannels(bool on) { extended_ = on; }

    // Reactions to the controls. The volume ones return the status text
    // ("" when the value did not change); the others change rows() and the
    // settings, and the dialog shows rows() again afterwards.
    std::string trackVolumeMoved(size_t track, int value);
    std::string mainVolumeMoved(int value);
    std::string soundLevelMoved(int value);
    void outputChosen(size_t track, int position);
    void channelChosen(size_t track, int channel);
    void instrumentChanged(size_t track, const std::string &text);
    void neutral();
    void allNoteOff();
    // "Default...": asks, and on Yes makes the last device the default.
    bool askDefault();
    // "Close" or the window's close: stores the box.
    void closed();

    // Reopens every track in the engine (see the class comment). Until the
    // first call with `force`, calls do nothing.
    void reset(bool localOff, bool force);
    // The device number and file an output text stands for; a new virtual
    // instrument joins virtualInstruments().
    MixerTarget target(const std::string &outputText);

    // The half-second refresh: follows the engine's volumes (the script may
    // change them). True when a slider has to move.
    bool refresh();

    // The section of a settings file.
    void exportLines(std::vector<std::string> &lines);
    void importLines(const std::vector<std::string> &lines);
    void exportLines(SettingsLines &out);
    void importLines(SettingsLines &in);

private:
    void readTracks(const std::vector<std::string> &scoreTracks);
    void buildDevices(const std::vector<std::string> &openedOutputs);
    void loadInstruments(int position, const std::string &name);
    void buildRows();
    void synchronise(size_t track);
    std::string key(size_t track) const;
    int storedChannel(size_t track);
    int defaultChannel(size_t track) const;
    int storedVolume(size_t track);

    Engine &engine_;
    SettingsStore &store_;
    std::vector<MixerTrack> tracks_;
    size_t scoreTrackCount_ = 0;
    std::vector<bool> percussion_;  // of the score tracks
    std::vector<MixerRow> rows_;
    std::vector<std::string> devices_;
    std::array<std::vector<std::string>, kMixerDevices> instruments_;
    std::vector<std::string> allOutputs_;
    std::vector<std::string> virtuals_;
    std::string defaultDevice_, lastDevice_;
    std::vector<MixerFontProblem> fontProblems_;
    std::vector<std::pair<std::string, std::string>> replacedFonts_;  // file name, path
    int main_ = 64;
    int soundLevel_ = 100;
    bool extended_ = true;
    bool firstReset_ = true;
};

}  // namespace cantorello
