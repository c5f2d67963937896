/*
 * Works from two entry points: timerTick lowers the countdowns and pass acts on those that ran
 * out, so both must keep being called. A pass pops input, lets score or improvisation mode use it
 * or move the position, then sees to the status field and the script's commands. The engine
 * pointer may be null; the steps that need it are then left out.
 */
#include "app/poll_loop.h"

#include <utility>

namespace cantorello {

// The first character picks the command and the rest is its argument: "+2" gives nextFile with
// "2". Without a known marker the whole text is kept as a status, so "Ready" stays "Ready".
InfoAction parseInfoAction(const std::string &action) {
    // Has to precede substr(1), which throws on an empty string.
    if (action.empty()) return {InfoCommand::status, action};
    std::string rest = action.substr(1);
    switch (action[0]) {
    case '!': return {InfoCommand::message, rest};
    case '#': return {InfoCommand::lastFile, rest};
    case '+': return {InfoCommand::nextFile, rest};
    case '-': return {InfoCommand::previousFile, rest};
    case '0': return {InfoCommand::firstFile, rest};
    case '=': return {InfoCommand::tracks, rest};
    case '@': return {InfoCommand::gotoPosition, rest};
    case '>': return {InfoCommand::nextPage, rest};
    case '<': return {InfoCommand::previousPage, rest};
    default: return {InfoCommand::status, action};
    }
}

std::string deviceChangeText(const DeviceEvent &event) {
    const bool input = event.change == DeviceChange::InputGone || event.change == DeviceChange::InputBack;
    const bool back = event.change == DeviceChange::InputBack || event.change == DeviceChange::OutputBack;
    return std::string(input ? "MIDI input " : "MIDI output ") + event.name +
           (back ? " is back" : " is gone, its notes ended");
}

// The first tick only clears initPending, which holds pass back until then; engine and countdowns
// start with the second.
bool PollLoop::timerTick() {
    if (initPending) {
        initPending = false;
        return true;
    }
    if (engine_) engine_->tick();
    --secondCountdown;
    --halfSecondCountdown;
    return false;
}

void PollLoop::setRecord(bool on) {
    // Only the change from off to on discards the old recording; a repeated on keeps it.
    if (on && !recordOn) {
        host_.untickScorePlayback();
        playbackOn = false;
        if (engine_) engine_->call("luascore", "firstPart", "");
        if (PlaybackState *state = host_.playbackState()) state->playback.clear();
    }
    recordOn = on;
}

void PollLoop::setPlayback(bool on) {
    if (on && !playbackOn) {
        host_.untickRecordPlayback();
        recordOn = false;
        if (engine_) engine_->call("luascore", "firstPart", "");
        if (PlaybackState *state = host_.playbackState()) {
            // Rewinds the recording and takes now as its zero, which replay measures entry times
            // against.
            state->replayIndex = 0;
            state->replayStart = host_.nowMs();
        }
    }
    playbackOn = on;
}

void PollLoop::replay(PlaybackState &state) {
    long long now = host_.nowMs();
    while (true) {
        if (state.replayIndex >= state.playback.size()) {
            host_.untickScorePlayback();
            playbackOn = false;
            return;
        }
        const PlaybackEntry &e = state.playback[state.replayIndex];
        // Entries are sent until one lies ahead: with times 0, 120 and 500 and 130 ms gone, two go
        // out and the third waits for a later pass, as replayIndex keeps the place.
        if (now - state.replayStart < e.time) return;
        if (engine_) engine_->inputReplay(e.device, e.type, e.channel, e.data1, e.data2);
        ++state.replayIndex;
    }
}

bool PollLoop::pass() {
    if (initPending) return false;
    const bool follows = (playMode == base::PlayMode::score && host_.hasScoreView()) ||
                         (playMode == base::PlayMode::improvisation && host_.hasTextView());
    if (!follows) {
        // Nothing to follow, but the shortcut editor learns from any input.
        if (host_.shortcutEditorShown())
            while (std::optional<MidiInputEntry> entry = queue_.pop()) host_.toShortcutEditor(*entry);
        return false;
    }
    // What a flood took from the full queue is said once the input is read
    // again (not on every pass while nothing reads it).
    if (const std::size_t dropped = queue_.takeDropped(); dropped > 0 && engine_)
        engine_->log("MIDI input: " + std::to_string(dropped) +
                     " messages dropped, more came than the window took in time");

    // One entry a pass, except while recording, which empties the queue below.
    std::optional<MidiInputEntry> entry = queue_.pop();

    if (playMode == base::PlayMode::score) {
        PlaybackState *state = host_.playbackState();
        if (playbackOn && state) replay(*state);
        if (recordOn && entry && state) {
            while (true) {
                // The first entry sets the zero: stamps 5000 and 5250 are stored as 0 and 250.
                if (state->playback.empty()) state->recordStart = entry->time;
                state->playback.push_back({entry->time - state->recordStart, entry->device,
                                           entry->type, entry->channel, entry->data1,
                                           entry->data2});
                std::optional<MidiInputEntry> next = queue_.pop();
                if (!next) break;
                entry = next;
            }
        }
        if (engine_) {
            CallResult r = engine_->call("luascore", "getPosition", ">ii");
            // The engine's 5 becomes index 4 for the host.
            if (r.ok && r.ints.size() >= 2) host_.scoreSetPosition(r.ints[0] - 1, r.ints[1] > 0);
        }
    } else {
        // The countdown sinks below zero while no pass reloads it, hence the test for less than 1.
        // At a period of 20 it restarts at 50 ticks.
        if (secondCountdown < 1) {
            host_.textSendScore();
            secondCountdown = 1000 / timerPeriod;
        }
        if (!editMode) {
            host_.scoreSetPosition(host_.textChordPosition(), true);
            if (!host_.textEditing()) {
                int caret = host_.textCaret();
                if (caret != lastCaret) {
                    if (engine_) engine_->call("luachord", "setPosition", "i", {caret});
                    lastCaret = caret;
                }
            }
        }
    }

    bool skipStatus = false;
    if (entry) {
        if (host_.shortcutEditorShown()) host_.toShortcutEditor(*entry);
        statusCountdown = statusClearPasses;
    } else if (statusCountdown == 0) {
        // Stopping at zero keeps the field from being cleared again on later quiet passes.
        skipStatus = true;
    }
    if (!skipStatus) {
        --statusCountdown;
        if (statusCountdown == 0) host_.setStatus(1, "");
    }

    // Reads the request left earlier and leaves one for the next pass if this one had input; a
    // quiet pass resets it.
    const bool commandsDue = std::exchange(commandsSoon_, entry.has_value());
    if (halfSecondCountdown < 1) {
        halfSecondCountdown = 500 / timerPeriod;
        halfSecondWork();
    } else if (commandsDue) {
        takeScriptCommands();
    }
    return true;
}

void PollLoop::halfSecondWork() {
    host_.refreshMixer();
    host_.refreshExpression();
    if (engine_)
        for (const DeviceEvent &event : engine_->takeDeviceEvents()) host_.setStatus(1, deviceChangeText(event));
    takeScriptCommands();
    host_.checkViewSize();
}

void PollLoop::takeScriptCommands() {
    if (engine_) {
        if (auto action = engine_->tableTakeText("info", -1, "action")) {
            InfoAction a = parseInfoAction(*action);
            if (a.command == InfoCommand::status) host_.setStatus(1, a.text);
            else host_.infoCommand(a);
        }
        if (auto status = engine_->tableTakeText("info", -1, "status")) {
            const std::string &s = *status;
            // "1Ready" puts "Ready" in field 0, "2Ready" in field 1; text with neither digit goes
            // to field 1 whole, and an empty one blanks it.
            if (!s.empty() && s[0] == '1') host_.setStatus(0, s.substr(1));
            else if (!s.empty() && s[0] == '2') host_.setStatus(1, s.substr(1));
            else host_.setStatus(1, s);
        }
    }
}

}  // namespace cantorello
