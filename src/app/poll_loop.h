// The frame's periodic work without the window: the timer tick (engine clock
// and countdowns) and one poll pass (input queue, score playback recording
// and replay, position following, status clearing, the half-second work and
// the script's "info" commands). The frame runs a pass from a short timer and
// at once when input arrives; it implements PollHost, and PollEngine over the
// engine binding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_queue.h"
#include "base/modes.h"
#include "engine.h"

namespace cantorello {

// The few engine calls the loop makes (the engine binding's signatures).
class PollEngine {
public:
    virtual ~PollEngine() = default;
    virtual CallResult call(std::string_view module, std::string_view function,
                            std::string_view format, const std::vector<EngineArg> &args = {}) = 0;
    virtual std::optional<std::string> tableTakeText(std::string_view table, int index,
                                                     std::string_view field) = 0;
    virtual void inputReplay(int device, int type, int channel, int data1, int data2) = 0;
    virtual void tick() = 0;
    // One line of the engine log.
    virtual void log(const std::string &line) {}
    // The MIDI devices that went or came back since the last call.
    virtual std::vector<DeviceEvent> takeDeviceEvents() { return {}; }
};

// What the status bar says of a device that went or came back.
std::string deviceChangeText(const DeviceEvent &event);

struct PlaybackEntry {
    long long time = 0;  // ms from the first recorded entry
    int device = 0, type = 0, channel = 0, data1 = 0, data2 = 0;
    bool operator==(const PlaybackEntry &) const = default;
};

// The recorded score playback, kept with the compiled score.
struct PlaybackState {
    std::vector<PlaybackEntry> playback;
    long long recordStart = 0;
    long long replayStart = 0;
    size_t replayIndex = 0;
};

// What the script's "info" action asks for.
enum class InfoCommand { message, lastFile, nextFile, previousFile, firstFile, tracks, gotoPosition,
                         nextPage, previousPage, status };
struct InfoAction {
    InfoCommand command;
    std::string text;  // the rest after the first character, or the whole text for status
};
InfoAction parseInfoAction(const std::string &action);

class PollHost {
public:
    virtual ~PollHost() = default;
    virtual bool hasScoreView() const = 0;
    virtual bool hasTextView() const = 0;
    virtual void scoreSetPosition(int index, bool on) = 0;
    virtual void textSendScore() = 0;
    virtual int textChordPosition() = 0;
    virtual bool textEditing() const = 0;  // the text view's own editing state
    virtual int textCaret() const = 0;
    virtual void untickScorePlayback() = 0;  // menu item 1049
    virtual void untickRecordPlayback() = 0; // menu item 1047
    virtual bool shortcutEditorShown() const = 0;
    virtual void toShortcutEditor(const MidiInputEntry &entry) = 0;
    virtual void setStatus(int field, const std::string &text) = 0;
    virtual void refreshMixer() = 0;        // only when it exists and is shown
    virtual void refreshExpression() = 0;   // the same
    virtual void infoCommand(const InfoAction &action) = 0;  // all but status
    virtual void checkViewSize() = 0;
    virtual PlaybackState *playbackState() = 0;
    virtual long long nowMs() const = 0;    // wall clock
};

class PollLoop {
public:
    PollLoop(PollHost &host, MidiInputQueue &queue) : host_(host), queue_(queue) {}

    void setEngine(PollEngine *engine) { engine_ = engine; }

    // Timer tick: true when it was the first one (the caller runs the
    // deferred start-up and nothing else).
    bool timerTick();
    // One pass; false when it returned early (nothing to follow).
    bool pass();

    // The script's "info" commands are taken every half second; after a key
    // the script took, or after MIDI input (a shortcut's action may have
    // left one), the next pass takes them too, so that a page turns at once.
    void scriptCommandsSoon() { commandsSoon_ = true; }

    // Edit menu commands of the score playback.
    void setRecord(bool on);
    void setPlayback(bool on);

    bool initPending = true;
    base::PlayMode playMode = base::PlayMode::none;
    bool editMode = false;
    int timerPeriod = 20;
    int halfSecondCountdown = 1;
    int secondCountdown = 1;
    bool playbackOn = false;
    bool recordOn = false;
    int lastCaret = -1;
    int statusCountdown = 0;
    // Passes after the last input before status field 1 is cleared.
    int statusClearPasses = 10000;

private:
    void replay(PlaybackState &state);
    void halfSecondWork();
    void takeScriptCommands();

    PollHost &host_;
    MidiInputQueue &queue_;
    PollEngine *engine_ = nullptr;
    bool commandsSoon_ = false;
};

}  // namespace cantorello
