// The real performance scripts inside the engine: a hand-written score fed
// through "luascore", key presses replayed into the engine's input path and
// through the computer-key hooks, and the notes the scripts send to tracks
// that play a FluidSynth sound font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rondel.h"

namespace {

// The start parameter as the program builds it: no user text, the default layout.
const char *kParameter =
    " -k 49|50|51|52|53|54|55|56|57|48|81|87|69|82|84|89|85|73|79|80|65|83|68|70|71|72|74|75|"
    "76|59|90|88|67|86|66|78|77|44|46|47|";

// The path is where the Debian package puts the font. The fixture skips its tests if the file is
// not there, as no track could be opened on it.
const char *kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The build must define the macro as a string literal. The closing slash belongs to the value, so
// file names are appended directly.
const std::string kData = std::string(CANTORELLO_SOURCE_DIR) + "/data/";

// A start script that records what the scripts ask of luabass (by wrapping
// its playing functions) and then runs the program's main script.
const char *kRecorder = R"(
    local real = luabass
    played = {}
    local numberOf, count = {}, 0
    local proxy = setmetatable({}, { __index = real })
    for _, name in ipairs({ "outNoteOn", "outNoteOffId", "outAllNoteOff", "outControl" }) do
      proxy[name] = function(...)
        local args = { ... }
        local line = name
        for i = 1, select("#", ...) do
          local v = args[i]
          if name == "outNoteOffId" and i == 1 then v = "#" .. tostring(numberOf[v]) end
          line = line .. " " .. tostring(v)
        end
        local results = table.pack(real[name](...))
        if name == "outNoteOn" then
          if results[1] then
            count = count + 1
            numberOf[results[1]] = count
            line = line .. " -> #" .. count
          else
            line = line .. " -> nil"
          end
        end
        played[#played + 1] = line
        return table.unpack(results, 1, results.n)
      end
    end
    luabass = proxy
    package.loaded.luabass = proxy
    dofile(MAIN)
    function takePlayed()
      local text = table.concat(played, "\n")
      played = {}
      return text
    end
)";

// Each test runs the real scripts behind a recorder. The start script puts a proxy in place of
// luabass, both as the global and in package.loaded, before it runs the main script, so a later
// require also gets the proxy. A test then loads a score with send, presses keys with midi or the
// key hooks, and compares what played returns. The recorded calls still reach the real luabass, so
// a note's id, or nil on failure, is the engine's own answer.
class ScriptsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp before there is a folder, and TearDown still runs. That is why
        // TearDown asks whether dir_ is empty.
        if (!std::filesystem::exists(kSoundFont))
            GTEST_SKIP() << "no sound font at " << kSoundFont << " (package timgm6mb-soundfont)";
        std::string pattern =
            (std::filesystem::temp_directory_path() / "scripts-engine-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // MAIN has to come before the recorder's text, which ends up running that file. The long
        // brackets keep Lua from reading anything in the path as an escape. The stream is a
        // temporary, so the file is closed and complete at the end of the statement.
        std::ofstream(dir_ / "start.lua")
            << "MAIN = [[" << kData << "cantorello.lua]]\n" << kRecorder;
        // The search path is the data folder, not the test's own, so the main script finds the
        // real modules beside it.
        const std::string luaPath = kData + "?.lua";
        ASSERT_TRUE(rondel_open((dir_ / "start.lua").c_str(), kParameter, false, -1, nullptr,
                                (dir_ / "log").c_str(), luaPath.c_str(), true, 20))
            << log();
        // Tracks 1-3 (the score's part, or bass, chord and melody) on the sound font.
        for (int track = 1; track <= 3; ++track)
            ASSERT_TRUE(rondel_call("luabass", "outTrackOpenVi", "iissi", track, track, "",
                                    kSoundFont, 0))
                << log();
        // What the scripts sent while starting is thrown away, so a test begins with an empty
        // record.
        played();
    }
    void TearDown() override {
        // The engine is closed before its folder goes, because the log lies in there.
        rondel_close();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    std::string log() const {
        std::ifstream in(dir_ / "log.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // What the scripts played since the last call, one call per line; notes
    // are numbered in the order they started ("-> #1"), note-offs name them.
    std::string played() {
        // The buffer holds 65536 bytes, and a longer record would arrive cut. It starts as zeros,
        // so a failed call gives an empty text. Fetching also clears the record on the Lua side;
        // the note numbers go on counting through the whole test.
        std::vector<char> buffer(1 << 16);
        EXPECT_TRUE(rondel_call("_G", "takePlayed", ">s", buffer.data(), buffer.size()));
        return buffer.data();
    }

    // The first number is the current event, counted from 1. The second is 1 while that event is
    // held and 0 before the press and after the release.
    std::pair<int, int> position() {
        int event = -1, playing = -1;
        EXPECT_TRUE(rondel_call("luascore", "getPosition", ">ii", &event, &playing));
        return {event, playing};
    }

    // Events refer to each other by their number in the list, counted from 1. An event also names
    // the events it starts and stops, so one press can sound a whole chord.
    struct Event {
        int note, part, pitch, velocity, link, sm, st, so, em, et, eo;
        std::vector<int> starts, stops;
        int delay = 0;
    };

    // C4, D4, then E4+G4 together, and the closing blank event, linked as
    // the compiler links them (numbers from 1).
    static std::vector<Event> melody() {
        // Event 3 starts and stops both 3 and 4. Event 4, the chord's upper note, therefore has
        // link 0 and empty lists and is never played by a press of its own. The last entry has
        // note 0 and closes the score.
        return {
            {1, 1, 60, 64, 1, 1, 0, 0, 1, 480, 0, {1}, {1}},
            {1, 1, 62, 96, 2, 1, 480, 0, 1, 960, 0, {2}, {2}},
            {1, 1, 64, 64, 3, 1, 960, 0, 2, 0, 0, {3, 4}, {3, 4}},
            {1, 1, 67, 64, 0, 1, 960, 0, 2, 0, 0, {}, {}},
            {0, 1, 0, 64, 5, 2, 0, 0, 2, 0, 0, {5}, {5}},
        };
    }

    // Loading has a fixed order: initScore empties the score, the events follow, and finishScore
    // ends it. An ASSERT in here leaves only this helper and not the test that called it.
    void send(const std::vector<Event> &events) {
        ASSERT_TRUE(rondel_call("luascore", "initScore", ""));
        for (const Event &e : events) {
            // The format must match the values one by one: nine integers, a text, eleven integers.
            // A field added to Event needs its letter in the same place.
            ASSERT_TRUE(rondel_call("luascore", "addEvent", "iiiiiiiiisiiiiiiiiiii", 1, e.note,
                                    e.part, e.pitch, e.velocity, e.delay, -1, -1, -1, "", e.link,
                                    0, 1, e.sm, 1920, e.sm, e.st, e.so, e.em, e.et, e.eo));
            // These calls carry no event number, so they have to come right after the addEvent
            // they belong to.
            for (int s : e.starts) ASSERT_TRUE(rondel_call("luascore", "addEventStarts", "i", s));
            for (int s : e.stops) ASSERT_TRUE(rondel_call("luascore", "addEventStops", "i", s));
        }
        ASSERT_TRUE(rondel_call("luascore", "addTrack", "s", "piano"));
        ASSERT_TRUE(rondel_call("luascore", "finishScore", ""));
        // Mode 1 makes the keys play the score; the chord tests use mode 2. What the change of
        // mode sends is dropped, so a test sees only its own notes.
        rondel_set_mode(1);
        played();
    }

    // A key of the performer's MIDI keyboard, through the engine's input path.
    static void midi(int type, int pitch, int velocity) {
        // The type is the upper half of the MIDI status byte: 9 is a press and 8 a release. The
        // pitch only tells the keys apart, as the notes come from the score.
        rondel_input_replay(0, type, 0, pitch, velocity);
    }

    std::filesystem::path dir_;
};

// The main script opened as the program opens it, without the recorder.
TEST(ScriptsEngineOpen, TheMainScriptOpensAsTheProgramOpensIt) {
    // This is a plain test without the fixture, so it also runs on a machine that has no sound
    // font, and it makes and removes its folder itself.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "scripts-open-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string luaPath = kData + "?.lua";
    const std::string script = kData + "cantorello.lua";
    EXPECT_TRUE(rondel_open(script.c_str(), kParameter, false, -1, nullptr, (dir / "log").c_str(),
                            luaPath.c_str(), true, 20));
    rondel_set_mode(1);
    EXPECT_TRUE(rondel_call("luascore", "initScore", ""));
    int event = 0, playing = -1;
    EXPECT_TRUE(rondel_call("luascore", "getPosition", ">ii", &event, &playing));
    // Even a score without events has a position: event 1, with nothing held.
    EXPECT_EQ(event, 1);
    EXPECT_EQ(playing, 0);
    bool taken = false;
    // 27 is the Escape key. The hook claims it, so the output is set to true although no score is
    // loaded.
    EXPECT_TRUE(rondel_call("_G", "keydown", "iii>b", 27, 0, 1, &taken));
    EXPECT_TRUE(taken);
    rondel_close();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

TEST_F(ScriptsEngineTest, PressesPlayTheScoreInOrderAndReleasesEndIt) {
    send(melody());
    EXPECT_EQ(position(), std::make_pair(1, 0));
    // Key 30 plays the score's first note, 60, so the key's own pitch does not matter. Its
    // velocity does: an event velocity of 64 leaves the 100 as it is.
    midi(9, 30, 100);
    EXPECT_EQ(played(), "outNoteOn 1 60 100 0 -> #1");
    EXPECT_EQ(position(), std::make_pair(1, 1));
    midi(9, 30, 0);  // velocity 0: the release
    EXPECT_EQ(played(), "outNoteOffId #1");
    EXPECT_EQ(position(), std::make_pair(2, 0));

    midi(9, 31, 80);  // an event velocity of 96 with the default dynamics: a quarter louder
    midi(9, 31, 80);  // the same key again without a note-off: nothing
    // The event's 96 raises the key's 80 by a quarter, 80 * 1.25 = 100. Only one note is listed,
    // so the second press of the held key did not move the score on.
    EXPECT_EQ(played(), "outNoteOn 1 62 100 0 -> #2");
    midi(9, 33, 64);  // legato: the D reached its end
    EXPECT_EQ(played(), "outNoteOffId #2\noutNoteOn 1 64 64 0 -> #3\noutNoteOn 1 67 64 0 -> #4");
    // Key 31 is let go after its note has already been ended by the next press. The late release
    // must not touch the chord that key 33 now holds.
    midi(8, 31, 0);
    EXPECT_EQ(played(), "");
    midi(8, 33, 0);
    EXPECT_EQ(played(), "outNoteOffId #3\noutNoteOffId #4");
    // The score has five events, so 6 is one past the last.
    EXPECT_EQ(position(), std::make_pair(6, 0)) << "past the end";
    midi(9, 40, 90);
    EXPECT_EQ(played(), "") << "nothing is left to play";
}

TEST_F(ScriptsEngineTest, ComputerKeysHoldAndAutoRepeatDoesNotAdvance) {
    send(melody());
    bool taken = false;
    // 32 is the space bar. It has no velocity of its own and plays at 80, which the D's event
    // velocity raises to 100 as in the test above.
    ASSERT_TRUE(rondel_call("_G", "keydown", "iii>b", 32, 0, 1, &taken));
    EXPECT_TRUE(taken);
    ASSERT_TRUE(rondel_call("_G", "keyup", "iii>b", 32, 0, 1, &taken));
    ASSERT_TRUE(rondel_call("_G", "keydown", "iii>b", 32, 0, 1, &taken));
    // A second keydown without a keyup between is what a held key sends when it repeats. It must
    // not start the chord.
    ASSERT_TRUE(rondel_call("_G", "keydown", "iii>b", 32, 0, 1, &taken));
    EXPECT_TRUE(taken) << "the repeat is taken, so the window does not see it";
    EXPECT_EQ(played(),
              "outNoteOn 1 60 80 0 -> #1\noutNoteOffId #1\noutNoteOn 1 62 100 0 -> #2");
    ASSERT_TRUE(rondel_call("_G", "keyup", "iii>b", 32, 0, 1, &taken));
    EXPECT_EQ(played(), "outNoteOffId #2");
    // 81 is the Q key and the 2 stands for Ctrl. The hook refuses this one, while the same key
    // without Ctrl plays the chord just after.
    ASSERT_TRUE(rondel_call("_G", "keydown", "iii>b", 81, 2, 1, &taken));
    EXPECT_FALSE(taken) << "Ctrl+Q belongs to the menus";
    ASSERT_TRUE(rondel_call("_G", "keydown", "iii>b", 81, 0, 1, &taken));
    EXPECT_EQ(played(), "outNoteOn 1 64 96 0 -> #3\noutNoteOn 1 67 96 0 -> #4")
        << "the Q row plays at 96";
}

TEST_F(ScriptsEngineTest, GotoAndPanicLeaveNothingSounding) {
    send(melody());
    midi(9, 30, 100);
    played();
    ASSERT_TRUE(rondel_call("luascore", "gotoNrEvent", "i", 4));  // the chord's second note
    // The jump itself ends the note that key 30 still holds, since the score leaves that event.
    EXPECT_EQ(played(), "outNoteOffId #1");
    // Event 4 belongs to the chord that event 3 starts, so the position goes back to 3, from where
    // the whole chord can be played.
    EXPECT_EQ(position(), std::make_pair(3, 0));
    midi(8, 30, 0);
    EXPECT_EQ(played(), "") << "a release after the goto ends nothing more";
    midi(9, 30, 100);
    bool taken = false;
    ASSERT_TRUE(rondel_call("_G", "keydown", "iii>b", 27, 0, 1, &taken));
    EXPECT_TRUE(taken);
    // The panic first ends each sounding note by its id and then sends the general note-off. The
    // numbers go on from #1 because clearing the record does not reset the count.
    EXPECT_EQ(played(),
              "outNoteOn 1 64 100 0 -> #2\noutNoteOn 1 67 100 0 -> #3\noutNoteOffId #2\n"
              "outNoteOffId #3\noutAllNoteOff a");
    char status[256] = "";
    EXPECT_EQ(rondel_table("_G", "info", -1, "status", status, sizeof status, nullptr,
                           RONDEL_TABLE_TAKE_TEXT) & 1, 1);
    EXPECT_STREQ(status, "2All notes off");
}

TEST_F(ScriptsEngineTest, APedalBoundToPlayPressesAndReleases) {
    send(melody());
    // Both ends are 64, so the selector takes just this one controller, which MIDI assigns to the
    // sustain pedal.
    const int range[2] = {64, 64};
    // action 9 (from 0) is "Play (pedal)"; the selector keeps the control to itself
    ASSERT_TRUE(rondel_selector_set(0, 9, 'b', -1, -1, "control", range, 2, true, ""));
    // A value of 127 counts as the press and 0 as the release. The note sounds at 80, as with the
    // space bar, so the pedal's value is not used as a velocity.
    rondel_input_replay(0, 11, 0, 64, 127);
    EXPECT_EQ(played(), "outNoteOn 1 60 80 0 -> #1");
    rondel_input_replay(0, 11, 0, 64, 0);
    EXPECT_EQ(played(), "outNoteOffId #1");
    rondel_input_replay(0, 11, 0, 1, 90);  // another control goes through to the score's track
    EXPECT_EQ(played(), "outControl 1 1 90");
}

TEST_F(ScriptsEngineTest, UnknownIndicesAndClosedTracksPlayNothingWrong) {
    std::vector<Event> events = melody();
    // The score has events 1 to 5, so only the 1 in each list is real. The 0, the -4 and the
    // numbers that are too high must be passed over without an error and without stopping the real
    // one.
    events[0].starts = {1, 0, 77, -4};
    events[0].stops = {99, 1};
    events[1].link = 1000;
    // No track 9 was opened, so luabass gives no id for these notes and the recorder writes "->
    // nil".
    events[2].part = 9;  // a track nobody opened
    events[3].part = 9;
    send(events);
    midi(9, 30, 100);
    midi(8, 30, 0);
    midi(9, 30, 100);
    midi(8, 30, 0);
    // The second note sounds at 125, which is 100 raised by a quarter for its event velocity of
    // 96. Its release is missing from the list because of the broken link.
    EXPECT_EQ(played(), "outNoteOn 1 60 100 0 -> #1\noutNoteOffId #1\noutNoteOn 1 62 125 0 -> #2")
        << "a link to no event ends nothing at the release";
    midi(9, 30, 100);
    EXPECT_EQ(played(), "outNoteOffId #2\noutNoteOn 9 64 100 0 -> nil\noutNoteOn 9 67 100 0 -> nil")
        << "the next press ends the note that reached its end";
    // Neither chord note got an id, so there is nothing to end. The position still moves on to the
    // end of the score.
    midi(8, 30, 0);
    EXPECT_EQ(played(), "");
    EXPECT_EQ(position(), std::make_pair(6, 0));
}

TEST_F(ScriptsEngineTest, ChordGridThroughTheEngine) {
    rondel_set_mode(2);
    // The expected ranges count characters from 1: C is the 4th, Am7 the 8th to 10th, G/B the 17th
    // to 19th. The title before the colon and H7 are not recognised as chords and give no range.
    ASSERT_TRUE(rondel_call("luachord", "setScore", "s", "A: C | Am7 H7 | G/B"));
    std::vector<std::pair<int, int>> ranges;
    for (;;) {
        int first = -1, last = -1;
        // Each call hands out the next range, and a negative start says that there are no more.
        // The loop relies on that to end.
        ASSERT_TRUE(rondel_call("luachord", "getRecognizedScore", ">ii", &first, &last));
        if (first < 0) break;
        ranges.emplace_back(first, last);
    }
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{4, 4}, {8, 10}, {17, 19}}));

    ASSERT_TRUE(rondel_call("luachord", "setPosition", "i", 12));  // on "H7": Am7 is current
    int first = 0, last = 0, index = 0;
    ASSERT_TRUE(rondel_call("luachord", "getPosition", ">iii", &first, &last, &index));
    // H7 is no chord, so position 12 falls back to the last one before it. The index counts from
    // 0, which makes Am7 the 1.
    EXPECT_EQ(std::vector<int>({first, last, index}), std::vector<int>({8, 10, 1}));
    char a[256], b[256], c[256];
    ASSERT_TRUE(rondel_call("luachord", "getTextPosition", ">sss", a, sizeof a, b, sizeof b, c,
                            sizeof c));
    EXPECT_STREQ(a, "A");
    EXPECT_STREQ(c, "Am7 = A C E G");

    // This number counts from 1, unlike the index above, so 3 is G/B.
    ASSERT_TRUE(rondel_call("luachord", "setNrEvent", "i", 3));
    midi(9, 40, 100);  // a white bass key: the current chord's bass
    midi(9, 60, 100);  // the chord from C4 up
    // The low key plays 35, the B of the slash chord, on the bass track. The upper key plays the
    // notes of G upward from middle C on track 2: 62, 67 and 71 are D, G and B.
    EXPECT_EQ(played(), "outNoteOn 1 35 100 -> #1\noutNoteOn 2 62 100 -> #2\n"
                        "outNoteOn 2 67 100 -> #3\noutNoteOn 2 71 100 -> #4");
    midi(8, 40, 0);
    midi(8, 60, 0);
    EXPECT_EQ(played(), "outNoteOffId #1\noutNoteOffId #2\noutNoteOffId #3\noutNoteOffId #4");
}

TEST_F(ScriptsEngineTest, TablesTheProgramReads) {
    char name[512];
    int count = 0;
    // The count goes up until an index has no name. An action without one in the middle would end
    // it early.
    while (rondel_table("_G", "actions", count, "name", name, sizeof name, nullptr,
                        RONDEL_TABLE_GET) == 1)
        ++count;
    EXPECT_EQ(count, 10);
    // Running the action by its index has to leave its request in info, where the program fetches
    // it like any other; the next check takes it out.
    EXPECT_EQ(rondel_table("_G", "actions", 6, "callFunction", nullptr, 0, nullptr,
                           RONDEL_TABLE_CALL_INT), 4);
    char action[1024] = "";
    EXPECT_EQ(rondel_table("_G", "info", -1, "action", action, sizeof action, nullptr,
                           RONDEL_TABLE_TAKE_TEXT) & 1, 1);
    EXPECT_STREQ(action, "+");

    // "Next" follows the play mode itself, so a MIDI shortcut can run it.
    send(melody());
    EXPECT_EQ(rondel_table("_G", "actions", 2, "callFunction", nullptr, 0, nullptr,
                           RONDEL_TABLE_CALL_INT), 4);
    EXPECT_EQ(position(), std::make_pair(6, 0)) << "next measure of a one-measure score: the end";

    int value = 0;
    // Index 2 is the third element of values on the Lua side.
    ASSERT_EQ(rondel_table("_G", "values", 2, "defaultValue", nullptr, 0, &value,
                           RONDEL_TABLE_GET), 1);
    EXPECT_EQ(value, 50);
    ASSERT_EQ(rondel_table("_G", "tracks", 0, "name", name, sizeof name, nullptr,
                           RONDEL_TABLE_GET), 1);
    EXPECT_STREQ(name, "bass");

    // The variable holds the opposite of what is expected, here and, through the first answer, for
    // the second call too. An output that was not written would be noticed both times.
    bool valid = true;
    ASSERT_TRUE(rondel_call("_G", "midiOutIsValid", "s>b", "Midi Through Port-0", &valid));
    EXPECT_FALSE(valid);
    ASSERT_TRUE(rondel_call("_G", "midiInIsValid", "s>b", "USB Keyboard", &valid));
    EXPECT_TRUE(valid);
}

TEST_F(ScriptsEngineTest, AHugeChordTextIsReadWhole) {
    std::string text;
    while (text.size() < 100 * 1024) text += "Cm7 | F7 | Bbmaj7 x2 | Zz9 | ";
    rondel_set_mode(2);
    // The text is more than 100 KiB long. It goes in as one string, so no fixed size on the way
    // may cut it.
    ASSERT_TRUE(rondel_call("luachord", "setScore", "s", text.c_str()));
    int first = 0, last = 0, index = 0;
    ASSERT_TRUE(rondel_call("luachord", "getPosition", ">iii", &first, &last, &index));
    // Cm7 takes characters 1 to 3 and has index 0, so the start of the long text was read as a
    // chord.
    EXPECT_EQ(std::vector<int>({first, last, index}), std::vector<int>({1, 3, 0}));
    midi(9, 60, 100);
    midi(8, 60, 0);
    // These are the four notes of Cm7 upward from middle C: C, E flat, G and B flat. No low key
    // was pressed, so the bass track stays silent.
    EXPECT_EQ(played(), "outNoteOn 2 60 100 -> #1\noutNoteOn 2 63 100 -> #2\n"
                        "outNoteOn 2 67 100 -> #3\noutNoteOn 2 70 100 -> #4\n"
                        "outNoteOffId #1\noutNoteOffId #2\noutNoteOffId #3\noutNoteOffId #4");
}

}  // namespace
