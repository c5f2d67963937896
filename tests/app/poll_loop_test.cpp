/*
 * Drives PollLoop by hand, without a window, a real engine or a running clock. RecordingEngine and
 * RecordingHost stand on its two sides: they answer from fields a test sets and keep what the loop
 * asked of them. A test pushes entries into the queue, runs pass() or timerTick(), then compares
 * those records. Periodic work depends on countdown fields, so a test sets one to 0 to make that
 * work due in the next pass. Replay is timed by the host's nowMs(), while a recording uses the
 * times carried by the entries themselves.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/input_queue.h"
#include "app/poll_loop.h"

using namespace cantorello;
using base::PlayMode;

namespace {

// Records what the loop asks of the engine and answers from a script.
class RecordingEngine : public PollEngine {
public:
    // Each call is kept as "module.function" and succeeds. Only luascore.getPosition returns
    // numbers, the position first and the playing flag second; the loop reads them by that order.
    CallResult call(std::string_view module, std::string_view function, std::string_view format,
                    const std::vector<EngineArg> &args) override {
        std::string name = std::string(module) + "." + std::string(function);
        calls.push_back(name);
        // at(0) and std::get throw if the caret is missing or is not passed as an int, so a
        // changed argument list makes the test fail here.
        if (name == "luachord.setPosition") caretsSent.push_back(std::get<int>(args.at(0)));
        CallResult r;
        r.ok = true;
        if (name == "luascore.getPosition") r.ints = {position, playing};
        return r;
    }
    // Taking removes the value: text set once in info is delivered once, and a later take finds
    // nothing. The integer argument is ignored, so a test cannot tell which index was asked for.
    std::optional<std::string> tableTakeText(std::string_view table, int, std::string_view field) override {
        std::string key = std::string(table) + "." + std::string(field);
        auto it = info.find(key);
        if (it == info.end()) return std::nullopt;
        std::string value = it->second;
        info.erase(it);
        return value;
    }
    // The engine gets no time with a replayed event, so the entry is stored with time 0.
    // Expectations on replayed must use 0 there, whatever the recorded offset was.
    void inputReplay(int device, int type, int channel, int data1, int data2) override {
        replayed.push_back({0, device, type, channel, data1, data2});
    }
    void tick() override { ++ticks; }
    // The exchange leaves the list empty, so an event is handed over once and a test fills devices
    // again for the next change.
    std::vector<DeviceEvent> takeDeviceEvents() override { return std::exchange(devices, {}); }
    std::vector<DeviceEvent> devices;
    void log(const std::string &line) override { logged.push_back(line); }

    int position = 0, playing = 0, ticks = 0;
    std::map<std::string, std::string> info;
    std::vector<std::string> calls;
    std::vector<int> caretsSent;
    std::vector<PlaybackEntry> replayed;
    std::vector<std::string> logged;
};

class RecordingHost : public PollHost {
public:
    bool hasScoreView() const override { return scoreView; }
    bool hasTextView() const override { return textView; }
    void scoreSetPosition(int index, bool on) override { positions.push_back({index, on}); }
    void textSendScore() override { ++sends; }
    int textChordPosition() override { return chord; }
    bool textEditing() const override { return editing; }
    int textCaret() const override { return caret; }
    void untickScorePlayback() override { ++playbackUnticks; }
    void untickRecordPlayback() override { ++recordUnticks; }
    bool shortcutEditorShown() const override { return editorShown; }
    void toShortcutEditor(const MidiInputEntry &e) override { toEditor.push_back(e.data1); }
    void setStatus(int field, const std::string &text) override { status.push_back({field, text}); }
    void refreshMixer() override { ++mixerRefreshes; }
    void refreshExpression() override {}
    void infoCommand(const InfoAction &a) override { commands.push_back(a); }
    void checkViewSize() override { ++sizeChecks; }
    // Hands out the host's own member, so the list that recording fills is the list that replay
    // reads, and a test can prepare or inspect it directly.
    PlaybackState *playbackState() override { return &playback; }
    long long nowMs() const override { return now; }

    bool scoreView = true, textView = true, editing = false, editorShown = false;
    int chord = -1, caret = 0, sends = 0, playbackUnticks = 0, recordUnticks = 0,
        mixerRefreshes = 0, sizeChecks = 0;
    // Stands still unless a test moves it, which makes the due times of a replay exact.
    long long now = 100000;
    std::vector<std::pair<int, bool>> positions;
    std::vector<std::pair<int, std::string>> status;
    std::vector<InfoAction> commands;
    std::vector<int> toEditor;
    PlaybackState playback;
};

class PollLoopTest : public ::testing::Test {
protected:
    // Starts past start-up, in score mode and with both views present, so pass() does its ordinary
    // work from the first call. A test changes only the condition it is about.
    PollLoopTest() : loop(host, queue) {
        loop.setEngine(&engine);
        loop.initPending = false;
        loop.playMode = PlayMode::score;
        loop.halfSecondCountdown = 25;  // no half-second work unless a test asks
    }
    // Takes seconds and stores whole milliseconds, so 10.25 becomes 10250. Device 0, type 9,
    // channel 0 and a last data value of 100 are fixed, and expected entries repeat them.
    void input(double seconds, int data1) { queue.push({static_cast<long long>(seconds * 1000), 0, 9, 0, data1, 100}); }

    // Members are built in this order and destroyed in reverse: the queue, host and engine exist
    // before the loop is given them and outlive it.
    MidiInputQueue queue;
    RecordingHost host;
    RecordingEngine engine;
    PollLoop loop;
};

TEST(InputCallback, IgnoresTheNoTimeMarkAndTruncatesTimes) {
    // This queue is shared by the whole process, unlike the fixture's own, so whatever an earlier
    // test left must go first.
    midiInputQueue().clear();
    midiInputCallback(-9999.0, 1, 9, 0, 60, 100, false);
    EXPECT_TRUE(midiInputQueue().empty());
    midiInputCallback(1.2349, 2, 9, 3, 60, 100, false);
    midiInputCallback(-0.0019, 0, 8, 0, 61, 0, false);
    auto first = midiInputQueue().pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time, 1234);
    EXPECT_EQ(first->device, 2);
    EXPECT_EQ(first->channel, 3);
    // -0.0019 s is -1.9 ms, which truncates to -1; rounding down would give -2.
    EXPECT_EQ(midiInputQueue().pop()->time, -1);  // toward zero
    EXPECT_FALSE(midiInputQueue().pop());
}

TEST(InputCallback, WakesTheLoopAndKeepsEveryEntryFromOtherThreads) {
    MidiInputQueue queue;
    // Atomic because pushes from four threads can run the wake-up at the same time.
    std::atomic<int> wakes{0};
    queue.setWakeUp([&] { ++wakes; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The loop index goes in as the time and the thread number as the device, so the
            // reader can check each producer's order without further bookkeeping.
            for (int i = 0; i < 500; ++i) queue.push({i, t, 9, 0, i % 128, 1});
        });
    int taken = 0;
    std::vector<int> lastPerDevice(4, -1);
    // Reads while the producers still push. It ends only after 4 x 500 entries have arrived, so a
    // lost entry shows as a test that does not finish.
    while (taken < 2000) {
        if (auto e = queue.pop()) {
            EXPECT_GT(e->time, lastPerDevice[e->device]);  // order kept per producer
            lastPerDevice[e->device] = static_cast<int>(e->time);
            ++taken;
        }
    }
    // The wake count is final only after the joins, since an entry can be popped before its
    // producer has finished the wake-up. The count of 2000 means one wake for each push, not just
    // for a push into an empty queue.
    for (auto &t : threads) t.join();
    EXPECT_EQ(wakes.load(), 2000);
    EXPECT_TRUE(queue.empty());
}

// A flood (a stuck window, or input with nothing to read it) keeps the
// newest entries up to the bound, drops the oldest and says how many once
// the input is read again.
TEST_F(PollLoopTest, AFloodKeepsTheNewestInputAndSaysHowMuchWasDropped) {
    loop.playMode = PlayMode::none;  // nothing reads the input
    // Three times the bound plus 7 leaves one full queue and drops 2 x kCapacity + 7 entries, a
    // count that is not a multiple of the bound.
    const int sent = static_cast<int>(MidiInputQueue::kCapacity) * 3 + 7;
    std::thread flood([&] {
        for (int i = 0; i < sent; ++i) queue.push({i, 0, 9, 0, i % 128, 100});
    });
    flood.join();
    EXPECT_FALSE(loop.pass());
    EXPECT_EQ(queue.size(), MidiInputQueue::kCapacity);
    EXPECT_TRUE(engine.logged.empty()) << "nothing is said while nothing reads the input";

    loop.playMode = PlayMode::score;
    // The first pass that reads input reports the drops. Without a recording or an open editor a
    // pass takes a single entry, which the check on the next entry relies on.
    EXPECT_TRUE(loop.pass());
    ASSERT_EQ(engine.logged.size(), 1u);
    EXPECT_EQ(engine.logged[0], "MIDI input: " + std::to_string(sent - MidiInputQueue::kCapacity) +
                                    " messages dropped, more came than the window took in time");
    auto next = queue.pop();
    ASSERT_TRUE(next);
    // The kept times run from sent - kCapacity to sent - 1. The pass took the lowest, so the next
    // one is higher by 1.
    EXPECT_EQ(next->time, sent - static_cast<long long>(MidiInputQueue::kCapacity) + 1)
        << "the oldest went first (the first pass took one)";
    EXPECT_TRUE(loop.pass());
    // Reporting resets the count: a second pass without new drops adds no line.
    EXPECT_EQ(engine.logged.size(), 1u);
}

TEST_F(PollLoopTest, FirstTickRunsStartUpOnlyThenTicksAndCounts) {
    loop.initPending = true;
    loop.secondCountdown = 3;
    // The first tick returns true and spends itself on start-up: no engine tick and no countdown.
    // From the second on the engine ticks and both countdowns drop by one, 3 to 2 and 25 to 24.
    EXPECT_TRUE(loop.timerTick());
    EXPECT_EQ(engine.ticks, 0);
    EXPECT_EQ(loop.secondCountdown, 3);
    EXPECT_FALSE(loop.timerTick());
    EXPECT_EQ(engine.ticks, 1);
    EXPECT_EQ(loop.secondCountdown, 2);
    EXPECT_EQ(loop.halfSecondCountdown, 24);
}

TEST_F(PollLoopTest, DoesNothingBeforeStartUpOrWithoutSomethingToFollow) {
    struct Case {
        bool initPending;
        PlayMode mode;
        bool scoreView, textView;
    };
    // Each case breaks one condition: start-up still pending, no play mode, score mode without the
    // score view, improvisation without the text view. The other view does not make up for the
    // missing one.
    for (Case c : {Case{true, PlayMode::score, true, true}, Case{false, PlayMode::none, true, true},
                   Case{false, PlayMode::score, false, true}, Case{false, PlayMode::improvisation, true, false}}) {
        loop.initPending = c.initPending;
        loop.playMode = c.mode;
        host.scoreView = c.scoreView;
        host.textView = c.textView;
        input(1.0, 60);
        EXPECT_FALSE(loop.pass());
        EXPECT_FALSE(queue.empty()) << "the input waits for a pass that follows something";
        queue.clear();
    }
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_TRUE(host.positions.empty());
}

// The engine counts positions from 1 and the view from 0: 5 arrives as 4, and 0, no position, as
// -1. The playing number becomes the on flag.
TEST_F(PollLoopTest, ScoreModeHandsThePositionToTheView) {
    engine.position = 5;
    engine.playing = 1;
    EXPECT_TRUE(loop.pass());
    engine.position = 0;
    engine.playing = 0;
    loop.pass();
    EXPECT_EQ(host.positions, (std::vector<std::pair<int, bool>>{{4, true}, {-1, false}}));
}

TEST_F(PollLoopTest, RecordingDrainsTheQueueInOnePassWithTheirOwnTimes) {
    // Starting a recording sends the score to its first part and unticks playback, as the two
    // exclude each other.
    loop.setRecord(true);
    EXPECT_EQ(engine.calls, std::vector<std::string>{"luascore.firstPart"});
    EXPECT_EQ(host.playbackUnticks, 1);
    input(10.0, 60);
    input(10.25, 62);
    input(11.5, 64);
    loop.pass();
    EXPECT_TRUE(queue.empty());
    ASSERT_EQ(host.playback.playback.size(), 3u);
    // The first input, not the moment recording was switched on, sets the start. Entries hold the
    // distance from it: 10250 - 10000 = 250 and 11500 - 10000 = 1500.
    EXPECT_EQ(host.playback.recordStart, 10000);
    EXPECT_EQ(host.playback.playback[0], (PlaybackEntry{0, 0, 9, 0, 60, 100}));
    EXPECT_EQ(host.playback.playback[1].time, 250);
    EXPECT_EQ(host.playback.playback[2], (PlaybackEntry{1500, 0, 9, 0, 64, 100}));
    // A later input continues from the same start; a new recording empties the list.
    input(12.0, 65);
    loop.pass();
    EXPECT_EQ(host.playback.playback.back().time, 2000);
    loop.setRecord(false);
    loop.setRecord(true);
    EXPECT_TRUE(host.playback.playback.empty());
}

TEST_F(PollLoopTest, ReplayPlaysWhatIsDueInOrderThenStops) {
    host.playback.playback = {{0, 0, 9, 0, 60, 100}, {100, 0, 8, 0, 60, 0}, {400, 1, 9, 2, 62, 90}};
    loop.recordOn = true;
    // Entry times count from the clock at this call, not from the first pass. After 150 ms the
    // entries at 0 and 100 are due and the one at 400 waits.
    loop.setPlayback(true);
    EXPECT_FALSE(loop.recordOn);
    EXPECT_EQ(host.recordUnticks, 1);
    host.now += 150;
    loop.pass();
    ASSERT_EQ(engine.replayed.size(), 2u);
    EXPECT_EQ(engine.replayed[1].type, 8);
    EXPECT_TRUE(loop.playbackOn);
    host.now += 1000;  // everything left is in the past: played in one pass
    loop.pass();
    ASSERT_EQ(engine.replayed.size(), 3u);
    EXPECT_EQ(engine.replayed[2], (PlaybackEntry{0, 1, 9, 2, 62, 90}));
    // Running out of entries ends the replay and unticks its menu item once; starting it had
    // unticked only the recording.
    EXPECT_FALSE(loop.playbackOn);
    EXPECT_EQ(host.playbackUnticks, 1);
}

TEST_F(PollLoopTest, ImprovisationSendsTheTextEachSecondAndFollowsTheCaret) {
    loop.playMode = PlayMode::improvisation;
    loop.secondCountdown = 0;
    host.chord = 3;
    host.caret = 7;
    loop.pass();
    EXPECT_EQ(host.sends, 1);
    EXPECT_EQ(loop.secondCountdown, 50);
    // The text view's chord position goes on unchanged, without the shift by one that score mode
    // applies.
    EXPECT_EQ(host.positions.back(), (std::pair<int, bool>{3, true}));
    loop.pass();  // same caret: not sent again
    host.caret = 9;
    loop.pass();
    EXPECT_EQ(engine.caretsSent, (std::vector<int>{7, 9}));
    EXPECT_EQ(host.sends, 1);

    host.editing = true;  // the text view's own editing state: no caret
    host.caret = 11;
    loop.pass();
    loop.editMode = true;  // edit mode: neither position nor caret
    // Counted only now, because the pass under textEditing may still have shown a position; only
    // editMode has to stop it.
    size_t shown = host.positions.size();
    loop.pass();
    EXPECT_EQ(host.positions.size(), shown);
    EXPECT_EQ(engine.caretsSent, (std::vector<int>{7, 9}));
}

TEST_F(PollLoopTest, StatusIsClearedAfterTheLastInputAndInputReachesAnOpenEditor) {
    // Input sets the countdown to this value, and the same pass already counts it down once, so
    // the clearing comes in the third pass including the one with the input.
    loop.statusClearPasses = 3;
    host.editorShown = true;
    input(1.0, 60);
    loop.pass();  // 3 -> 2
    EXPECT_EQ(host.toEditor, std::vector<int>{60});
    loop.pass();  // 2 -> 1
    EXPECT_TRUE(host.status.empty());
    loop.pass();  // 1 -> 0: cleared
    ASSERT_EQ(host.status.size(), 1u);
    EXPECT_EQ(host.status[0], (std::pair<int, std::string>{1, ""}));
    loop.pass();
    loop.pass();
    // The countdown rests at 0 and the text is cleared on reaching it, so idle passes do not wipe
    // field 1 again.
    EXPECT_EQ(host.status.size(), 1u);
    EXPECT_EQ(loop.statusCountdown, 0);
}

TEST_F(PollLoopTest, AnOpenEditorLearnsFromInputWithNothingToFollow) {
    loop.playMode = PlayMode::none;
    input(1.0, 60);
    // Without an editor the entry stays queued. Once one is open, a single pass hands over both
    // the waiting 60 and the new 61, yet still returns false because there is nothing to follow.
    EXPECT_FALSE(loop.pass());
    EXPECT_TRUE(host.toEditor.empty());
    host.editorShown = true;
    input(1.1, 61);
    EXPECT_FALSE(loop.pass());
    EXPECT_EQ(host.toEditor, (std::vector<int>{60, 61}));
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(engine.calls.empty());
}

// A known first character is cut off and the rest becomes the argument, as "=1/2" gives tracks
// with "1/2". Other text is kept whole as status, and empty text has no first character to look
// at, so it is status too.
TEST(InfoAction, FirstCharacterChoosesTheCommand) {
    struct Case {
        std::string text;
        InfoCommand command;
        std::string rest;
    };
    for (const Case &c : std::vector<Case>{{"!hello", InfoCommand::message, "hello"},
                                           {"#", InfoCommand::lastFile, ""},
                                           {"+", InfoCommand::nextFile, ""},
                                           {"-", InfoCommand::previousFile, ""},
                                           {"0", InfoCommand::firstFile, ""},
                                           {"=1/2", InfoCommand::tracks, "1/2"},
                                           {"@12", InfoCommand::gotoPosition, "12"},
                                           {">", InfoCommand::nextPage, ""},
                                           {"<", InfoCommand::previousPage, ""},
                                           {"playing", InfoCommand::status, "playing"},
                                           {"", InfoCommand::status, ""}}) {
        InfoAction a = parseInfoAction(c.text);
        EXPECT_EQ(a.command, c.command) << c.text;
        EXPECT_EQ(a.text, c.rest) << c.text;
    }
}

TEST_F(PollLoopTest, HalfSecondWorkRunsTheScriptsCommandsAndStatus) {
    loop.halfSecondCountdown = 0;
    engine.info["info.action"] = "+";
    engine.info["info.status"] = "1bar 3";
    loop.pass();
    EXPECT_EQ(loop.halfSecondCountdown, 25);
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0].command, InfoCommand::nextFile);
    // A leading digit in the status chooses the field, counted from 1, and is removed: "1bar 3"
    // goes to field 0 as "bar 3". Text without a digit goes whole to field 1.
    EXPECT_EQ(host.status, (std::vector<std::pair<int, std::string>>{{0, "bar 3"}}));
    EXPECT_EQ(host.mixerRefreshes, 1);
    EXPECT_EQ(host.sizeChecks, 1);

    loop.pass();  // not due: nothing
    EXPECT_EQ(host.sizeChecks, 1);

    loop.halfSecondCountdown = 0;
    // An action without a command character is shown in field 1 and does not reach infoCommand. It
    // comes before the status text of the same pass, so "second field" follows it.
    engine.info["info.action"] = "tempo 80";
    engine.info["info.status"] = "2second field";
    loop.pass();
    engine.info["info.status"] = "plain";
    loop.halfSecondCountdown = 0;
    loop.pass();
    EXPECT_EQ(host.status, (std::vector<std::pair<int, std::string>>{
                               {0, "bar 3"}, {1, "tempo 80"}, {1, "second field"}, {1, "plain"}}));
    EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(PollLoopTest, DevicesThatGoAndComeBackAreSaidInTheStatusBar) {
    engine.devices = {{DeviceChange::InputGone, 1, "keys:out"}, {DeviceChange::OutputGone, 2, "synth:in"}};
    // The events stay with the engine during this pass, as they are fetched only when the
    // half-second work is due.
    loop.pass();
    EXPECT_TRUE(host.status.empty()) << "taken with the half-second work";
    loop.halfSecondCountdown = 0;
    loop.pass();
    engine.devices = {{DeviceChange::InputBack, 1, "keys:out"}, {DeviceChange::OutputBack, 2, "synth:in"}};
    loop.halfSecondCountdown = 0;
    loop.pass();
    EXPECT_EQ(host.status, (std::vector<std::pair<int, std::string>>{
                               {1, "MIDI input keys:out is gone, its notes ended"},
                               {1, "MIDI output synth:in is gone, its notes ended"},
                               {1, "MIDI input keys:out is back"},
                               {1, "MIDI output synth:in is back"}}));
}

TEST_F(PollLoopTest, AfterInputOrAKeyTheNextPassTakesTheScriptsCommand) {
    // A pedal's shortcut leaves its command while its input is taken.
    input(1.0, 67);
    // Taking an input marks the next pass to look for a script command, so that a pedal need not
    // wait for the half second. The mark lasts one pass: ">" is taken, while "<" set after it
    // stays.
    loop.pass();
    engine.info["info.action"] = ">";
    loop.pass();
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0].command, InfoCommand::nextPage);
    EXPECT_EQ(host.mixerRefreshes, 0) << "only the commands, not the half-second work";
    engine.info["info.action"] = "<";
    loop.pass();
    EXPECT_EQ(host.commands.size(), 1u) << "no input, no key: it waits for the half second";
    // Sets the same mark without any MIDI input, for commands left by a key.
    loop.scriptCommandsSoon();
    loop.pass();
    ASSERT_EQ(host.commands.size(), 2u);
    EXPECT_EQ(host.commands[1].command, InfoCommand::previousPage);
}

}  // namespace
