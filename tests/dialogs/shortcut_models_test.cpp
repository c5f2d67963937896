// The MIDI shortcuts, their editor's MIDI learn and the script choice without
// windows: the values each row sends, the menu trigger, the line of a MIDI
// message and what a double-click on it learns, and the stored rows, against
// the real engine (null devices) where the engine decides what matches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "dialogs/editshortcut_model.h"
#include "dialogs/luafile_model.h"
#include "dialogs/midishortcut_model.h"
#include "settings/settings_lines.h"

namespace cantorello::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests the shortcut code in layers. The plain rule functions are checked with tables of cases:
// they turn the texts of a row into numbers for the engine, or a MIDI message into a line and back
// into list positions. The model tests then write rows to the store, build a model that loads and
// sends them, replay MIDI input and ask the script what ran. Rows must be stored before the model
// is built, and sent before a message is replayed. The last test covers the list of Lua scripts
// and its changed flag.
const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Three inputs are known but two are opened. That lets the tests tell the number sent to the
// engine, a place among the known inputs, from the position in the editor's device list, which
// holds the opened ones after "all Midi-In".
ShortcutLists testLists() {
    return shortcutLists({"Play", "Next page", "Goto"}, {"keys:out", "pedal:out", "other:out"},
                         {"keys:out", "pedal:out"});
}

// name, key, device, channel, event, min, max, action, param, on match
ShortcutRow row(std::string device, std::string channel, std::string event, std::string min,
                std::string max, std::string action = "Play", std::string onMatch = "stop",
                std::string param = "", std::string key = "", std::string name = "s") {
    // The arguments are put into column order here. The parameters have another order, with the
    // columns that many cases leave alone at the end, where they can have defaults.
    return {name, key, device, channel, event, min, max, action, param, onMatch};
}

TEST(ShortcutRules, ChoiceListsOfTheEditor) {
    const ShortcutLists l = testLists();
    EXPECT_THAT(l.devices, ElementsAre("all Midi-In", "keys:out", "pedal:out"));
    // Position 0 is not a single channel, so position n is channel n. Learning from a message
    // relies on this.
    EXPECT_EQ(l.channels.size(), 17u);
    EXPECT_EQ(l.channels[1], "channel#1");
    EXPECT_EQ(l.channels[16], "channel#16");
    // "note-on&off" stands at positions 1 and 2, and learning picks position 1. The positions of
    // "note-on", "control" and "program" are therefore 3, 4 and 5.
    EXPECT_THAT(l.events, ElementsAre("(none)", "note-on&off", "note-on&off", "note-on", "control",
                                      "program"));
    EXPECT_EQ(l.keys.size(), 27u);
    EXPECT_EQ(l.keys.front(), "");
    EXPECT_EQ(l.keys.back(), "Z");
    // The minimum has the values 0 to 127. The maximum has an empty entry in front of them, which
    // makes 129: an empty maximum is allowed, an empty minimum is not.
    EXPECT_EQ(l.mins.size(), 128u);
    EXPECT_EQ(l.maxs.size(), 129u);
    EXPECT_EQ(l.maxs.front(), "");
    EXPECT_THAT(l.matches, ElementsAre("stop", "continue"));
}

TEST(ShortcutRules, KeyNormalisation) {
    // The first character decides: "bc" gives B, but " a" gives nothing because it starts with a
    // space. "[" and "@" are the neighbours of Z and A in ASCII and catch a range that is one too
    // wide. The two bytes of the accented letter are above 127 and must not count as a letter.
    const std::pair<const char *, const char *> cases[] = {
        {"b", "B"}, {"B", "B"}, {"1", ""}, {"", ""}, {"bc", "B"}, {"z", "Z"},
        {" a", ""}, {"\xC3\xA9", ""}, {"[", ""}, {"@", ""}};
    for (const auto &[stored, key] : cases) EXPECT_EQ(normaliseShortcutKey(stored), key) << stored;
}

TEST(ShortcutRules, SendValuesOfARow) {
    const ShortcutLists l = testLists();
    struct Case {
        ShortcutRow row;
        int action, device, channel, min, max;
        bool stop;
    };
    // Channels are sent from 0, so channel#16 becomes 15, and -1 stands for all channels or all
    // inputs. An input that is not known gives -2. An empty max takes the value of min: 64 and ""
    // give the range 64 to 64. An unknown text for on match, such as "always stop", counts as
    // stop.
    const Case cases[] = {
        {row("all Midi-In", "All channels", "control", "64", ""), 0, -1, -1, 64, 64, true},
        {row("pedal:out", "channel#1", "note-on", "60", "72", "Goto"), 2, 1, 0, 60, 72, true},
        {row("other:out", "channel#16", "program", "0", "127", "Next page", "continue"), 1, 2, 15, 0,
         127, false},
        // A device that is not there now is still sent: it never matches.
        {row("gone:out", "All channels", "note-on&off", "10", "10"), 0, -2, -1, 10, 10, true},
        {row("all Midi-In", "All channels", "", "5", "", "Play", "always stop"), 0, -1, -1, 5, 5, true},
    };
    for (const Case &c : cases) {
        const SelectorSend s = selectorValues(c.row, l);
        // An assertion, not an expectation, because the lines below read the optional, which is
        // empty for a refused row.
        ASSERT_TRUE(s.values) << s.problem;
        EXPECT_EQ(s.values->actionNumber, c.action);
        EXPECT_EQ(s.values->device, c.device);
        EXPECT_EQ(s.values->channel, c.channel);
        EXPECT_EQ(s.values->min, c.min);
        EXPECT_EQ(s.values->max, c.max);
        EXPECT_EQ(s.values->stop, c.stop);
    }
}

TEST(ShortcutRules, RowsThatCannotWorkAreNotSent) {
    const ShortcutLists l = testLists();
    // Each row breaks one rule and is otherwise valid, so the text must name that rule. 128 and -1
    // lie just outside the range, and "6x" shows that digits followed by something else are
    // refused, not cut to 6. The same texts end up in the log when a model skips a row.
    const std::pair<ShortcutRow, const char *> cases[] = {
        {row("all Midi-In", "All channels", "control", "64", "", "Tempo up"), "unknown action \"Tempo up\""},
        {row("all Midi-In", "channel#17", "control", "64", ""), "channel \"channel#17\" is not one of 1 to 16"},
        {row("all Midi-In", "channel#0", "control", "64", ""), "channel \"channel#0\" is not one of 1 to 16"},
        {row("all Midi-In", "All channels", "pitch bend", "64", ""), "unknown event \"pitch bend\""},
        {row("all Midi-In", "All channels", "control", "", ""), "min \"\" is not a number from 0 to 127"},
        {row("all Midi-In", "All channels", "control", "128", ""), "min \"128\" is not a number from 0 to 127"},
        {row("all Midi-In", "All channels", "control", "-1", ""), "min \"-1\" is not a number from 0 to 127"},
        {row("all Midi-In", "All channels", "control", "6x", ""), "min \"6x\" is not a number from 0 to 127"},
        {row("all Midi-In", "All channels", "control", "1", "999"), "max \"999\" is not a number from 0 to 127"},
        {row("all Midi-In", "All channels", "control", "70", "60"), "min 70 above max 60"},
    };
    for (const auto &[r, problem] : cases) {
        const SelectorSend s = selectorValues(r, l);
        EXPECT_FALSE(s.values) << problem;
        EXPECT_EQ(s.problem, problem);
    }
}

TEST(ShortcutRules, TriggerTypeAndData2) {
    // These are the upper four bits of the MIDI status byte: 9 for note-on, 11 for control change,
    // 12 for program change. 0 means there is no message to send.
    const std::pair<const char *, int> types[] = {{"note-on&off", 9}, {"note-on", 9}, {"control", 11},
                                                  {"program", 12}, {"(none)", 0}, {"", 0}};
    for (const auto &[event, type] : types) EXPECT_EQ(triggerType(event), type) << event;
    // The second data byte is the number at the start of the parameter, up to a space or the end.
    // Whatever does not read as 0 to 127 gives 64: "100 loud" gives 100, while "12x", " 100" and
    // "0100" give 64.
    const std::pair<const char *, int> data2[] = {
        {"100", 100}, {"200", 64}, {"abc", 64}, {"", 64}, {"0", 0}, {"127", 127}, {"128", 64},
        {"100 loud", 100}, {" 100", 64}, {"-5", 64}, {"12x", 64}, {"0100", 64}};
    for (const auto &[parameter, value] : data2) EXPECT_EQ(triggerData2(parameter), value) << parameter;
}

TEST(ShortcutRules, MenuEntriesAndTheirTrigger) {
    const ShortcutLists l = testLists();
    // One element for each row, empty for a row that was not sent, so that a position in this list
    // stays the position of the row.
    std::vector<std::optional<SelectorValues>> sent;
    auto add = [&](ShortcutRow r) { sent.push_back(selectorValues(r, l).values); };
    add(row("pedal:out", "channel#2", "note-on&off", "60", "", "Play", "stop", "", "b", "Pedal"));
    add(row("all Midi-In", "All channels", "control", "64", "", "Play", "stop", "100", ""));  // no key
    // Keeps position 2 taken. Without it the row "Page" would move to 2 and its trigger would name
    // the wrong selector.
    sent.emplace_back();  // a row that was not sent
    add(row("all Midi-In", "All channels", "control", "67", "", "Next page", "stop", "200 x", "N", "Page"));
    add(row("all Midi-In", "All channels", "(none)", "1", "", "Goto", "stop", "", "G", "Nothing"));

    shortcut_trigger t;
    t.setSelectors(sent);
    // Rows without a key get no entry, so the entries 0, 1 and 2 belong to the rows 0, 3 and 4.
    // trigger() takes the number of the entry, while the call it returns carries the number of the
    // row.
    EXPECT_THAT(t.menuEntries(), ElementsAre("Pedal\tALT+B", "Page\tALT+N", "Nothing\tALT+G"));
    // Selector 0, input 1, channel 1 (channel#2 counted from 0), type 9, the row's min 60 as the
    // note, and 64 because the parameter is empty.
    EXPECT_THAT(t.trigger(0), ElementsAre(TriggerCall{0, 1, 1, 9, 60, 64}));
    // The second trigger ends the note of the first before its own.
    EXPECT_THAT(t.trigger(0), ElementsAre(TriggerCall{0, 1, 1, 8, 60, 0}, TriggerCall{0, 1, 1, 9, 60, 64}));
    EXPECT_THAT(t.trigger(1), ElementsAre(TriggerCall{0, 1, 1, 8, 60, 0}, TriggerCall{3, -1, -1, 11, 67, 64}));
    // The trigger before this one has already ended the note, so the note-off must not come a
    // second time.
    EXPECT_THAT(t.trigger(1), ElementsAre(TriggerCall{3, -1, -1, 11, 67, 64})) << "no note to end";
    EXPECT_THAT(t.trigger(2), IsEmpty()) << "an event without a message";
    EXPECT_THAT(t.trigger(3), IsEmpty());
    EXPECT_THAT(t.trigger(-1), IsEmpty());
}

TEST(EditShortcutRules, MessageLines) {
    struct Case {
        int device, type, channel, data1, data2;
        const char *line;
    };
    // Input and channel come counted from 0 and are shown from 1: 11 and 9 become 12 and 10. The
    // event name is padded to 12 characters and the numbers to 2 or 3, so the lines stand in
    // columns. A note-on with velocity 0 is a note-off by MIDI convention and is labelled like
    // one.
    const Case cases[] = {
        {0, 9, 0, 60, 100, "     note-on device= 1 channel= 1 d1= 60 d2=100"},
        {1, 9, 15, 60, 0, " note-on&off device= 2 channel=16 d1= 60 d2=  0"},
        {2, 8, 3, 127, 64, " note-on&off device= 3 channel= 4 d1=127 d2= 64"},
        {0, 11, 0, 64, 127, "     control device= 1 channel= 1 d1= 64 d2=127"},
        {11, 12, 9, 5, 0, "     program device=12 channel=10 d1=  5 d2=  0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shortcutMessageLine(c.device, c.type, c.channel, c.data1, c.data2), c.line);
    // Types without a shortcut event, such as 14 for pitch bend, give an empty optional instead of
    // a line.
    for (int type : {10, 13, 14, 15, 0})
        EXPECT_FALSE(shortcutMessageLine(0, type, 0, 1, 2)) << "type " << type;
}

TEST(EditShortcutRules, LearnFromALine) {
    const ShortcutLists l = testLists();
    struct Case {
        std::string line;
        std::optional<LearnedMessage> learned;  // event, device, channel, min positions
    };
    // The results are positions in the editor's lists. For the first case that is event 3
    // (note-on), device 1 (keys:out, after "all Midi-In"), channel 1 and min 60. An input that is
    // not in the device list falls back to device 0, which is "all Midi-In". Lines that hold no
    // message, or a number out of range, teach nothing.
    const Case cases[] = {
        {*shortcutMessageLine(0, 9, 0, 60, 100), LearnedMessage{3, 1, 1, 60}},
        {*shortcutMessageLine(1, 11, 15, 64, 127), LearnedMessage{4, 2, 16, 64}},
        {*shortcutMessageLine(1, 8, 2, 0, 0), LearnedMessage{1, 2, 3, 0}},
        {*shortcutMessageLine(2, 12, 0, 5, 0), LearnedMessage{5, 0, 1, 5}} /* not opened */,
        {*shortcutMessageLine(7, 12, 0, 5, 0), LearnedMessage{5, 0, 1, 5}} /* not an input */,
        {"Valid Midi-In ports are opened.", std::nullopt},
        {"MIDI events are displayed. Double-click to fill automatically the form.", std::nullopt},
        {"control device=1 channel=17 d1=1 d2=1", std::nullopt},
        {"control device=1 channel=1 d1=200 d2=1", std::nullopt},
        {"control device=x channel=1 d1=1 d2=1", std::nullopt},
        {"aftertouch device=1 channel=1 d1=1 d2=1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(learnFromLine(c.line, l), c.learned) << c.line;
}

// The list against the engine: the recorder script with three actions that
// note how they were called, and onMidiIn noting what reached it.
class ShortcutModelTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // note(name) makes an action that adds one line to ran: its name, the parameter in
        // brackets and the five numbers of the message, or "-" without a message. An empty
        // parameter shows as "[]". ranText hands over the lines and empties the list.
        openEngine(R"(
            ran = {}
            local function note(name)
              return function(p, m)
                local msg = type(m) == "table"
                  and table.concat({ m.device, m.type, m.channel, m.data1, m.data2 }, " ") or "-"
                ran[#ran + 1] = name .. " [" .. tostring(p) .. "] " .. msg
              end
            end
            actions = { { name = "Play", callFunction = note("Play") },
                        { name = "Next page", callFunction = note("Next page") },
                        { name = "Goto", callFunction = note("Goto") } }
            function onMidiIn(d, t, c, a, b) ran[#ran + 1] = "onMidiIn " .. table.concat({ d, t, c, a, b }, " ") end
            function ranText() local t = table.concat(ran, "\n"); ran = {}; return t end
        )");
    }
    // Writes the texts as they are, without normalising keys, under the column's key and the row's
    // position. Rows beyond the new count are not removed, so storing an empty list sets the count
    // to 0 and leaves older rows behind.
    void store(const std::vector<ShortcutRow> &rows) {
        store_->writeInt("/shortcut/selectornb", static_cast<int>(rows.size()));
        for (size_t p = 0; p < rows.size(); ++p)
            for (int c = 0; c < kShortcutColumns; ++c)
                store_->writeText(kShortcutColumnInfo[c].key, rows[p][c], false, std::to_string(p));
    }
    // Builds the model on what is stored at this moment and sends its rows to the engine. Later
    // changes to the store need a new model.
    std::unique_ptr<midishortcut_model> model() {
        auto m = std::make_unique<midishortcut_model>(engine_, *store_, testLists());
        m->send();
        return m;
    }
    // Reading also clears, so a check sees what ran since the check before it. If the call fails
    // the list is empty, and a test that expects lines fails.
    std::vector<std::string> ran() {
        CallResult r = engine_.call("_G", "ranText", ">s");
        return r.ok ? splitLines(r.texts[0]) : std::vector<std::string>{};
    }
    // The search text also matches lines that start with "MIDI shortcuts:", so the remarks about a
    // wrong count are found here too.
    std::vector<std::string> skipLines() {
        std::vector<std::string> out;
        for (const std::string &line : logLines())
            if (line.find("MIDI shortcut") != std::string::npos) out.push_back(line);
        return out;
    }
};

TEST_F(ShortcutModelTest, TheEngineRunsTheActionsOfTheSentRowsStopOrContinue) {
    // Order decides. A control change 64 on input 1 matches all three rows: the first continues,
    // the second stops, and the third is not reached. The first row has no max, so it matches 64
    // alone.
    store({row("pedal:out", "channel#1", "control", "64", "", "Next page", "continue", "turn"),
           row("all Midi-In", "All channels", "control", "60", "70", "Goto", "stop", "12"),
           row("all Midi-In", "All channels", "control", "64", "", "Play")});
    auto m = model();
    engine_.inputReplay(1, 11, 0, 64, 127);
    EXPECT_THAT(ran(), ElementsAre("Next page [turn] 1 11 0 64 127", "Goto [12] 1 11 0 64 127"))
        << "the first goes on, the second stops";
    engine_.inputReplay(0, 11, 0, 64, 127);
    EXPECT_THAT(ran(), ElementsAre("Goto [12] 0 11 0 64 127")) << "another input";
    engine_.inputReplay(1, 11, 1, 71, 127);
    EXPECT_THAT(ran(), ElementsAre("onMidiIn 1 11 1 71 127")) << "outside every range";

    // Once the stopping row goes, the last one is reached, and then the script.
    m->remove({1});
    EXPECT_TRUE(m->changed());
    engine_.inputReplay(1, 11, 0, 64, 0);
    EXPECT_THAT(ran(), ElementsAre("Next page [turn] 1 11 0 64 0", "Play [] 1 11 0 64 0"));
    EXPECT_EQ(store_->readInt("/shortcut/selectornb", 0), 2);
    EXPECT_EQ(store_->readText("/shortcut/action", "", false, "1"), "Play");
}

TEST_F(ShortcutModelTest, MenuTriggerEndsThePreviousNoteFirst) {
    // The action gets the whole parameter "90 loud", while the message takes just its number, 90.
    store({row("keys:out", "channel#3", "note-on&off", "60", "", "Play", "stop", "90 loud", "p", "Key"),
           row("all Midi-In", "All channels", "control", "67", "", "Next page", "stop", "", "n", "Page")});
    auto m = model();
    EXPECT_THAT(m->menuEntries(), ElementsAre("Key\tALT+P", "Page\tALT+N"));
    m->trigger(0);
    m->trigger(0);
    m->trigger(1);
    // Three triggers make five calls, because the second and the third end the sounding note
    // first. The note-off has data2 0 and runs the same action, as the row listens to note-on&off.
    // In the last call the input stays -1, but the channel reaches the script as 15, the low four
    // bits of -1.
    EXPECT_THAT(ran(), ElementsAre("Play [90 loud] 0 9 2 60 90", "Play [90 loud] 0 8 2 60 0",
                                   "Play [90 loud] 0 9 2 60 90", "Play [90 loud] 0 8 2 60 0",
                                   "Next page [] -1 11 15 67 64"));
}

TEST_F(ShortcutModelTest, KeysAreNormalisedWhenLoadedAndStored) {
    // "b" is a letter in lower case, "1" is no letter at all.
    store({row("all Midi-In", "All channels", "control", "1", "", "Play", "stop", "", "b"),
           row("all Midi-In", "All channels", "control", "2", "", "Play", "stop", "", "1")});
    auto m = model();
    EXPECT_EQ(m->rows()[0][kShortcutKey], "B");
    EXPECT_EQ(m->rows()[1][kShortcutKey], "");
    EXPECT_EQ(store_->readText("/shortcut/key", "?", false, "0"), "B");
    EXPECT_EQ(store_->readText("/shortcut/key", "?", false, "1"), "");
    // The corrected keys were written back to the store, yet this does not count as a change by
    // the user.
    EXPECT_FALSE(m->changed());
}

TEST_F(ShortcutModelTest, BadRowsAreSkippedWithOneLogLineEachAndTheRestWorks) {
    // The last row has a bad event, min and max, but gets a single log line that names the event,
    // the first thing found wrong.
    std::vector<ShortcutRow> rows = {
        row("all Midi-In", "All channels", "control", "64", "", "Tempo up"),
        row("all Midi-In", "channel#17", "control", "64", ""),
        row("all Midi-In", "All channels", "control", "90", "80"),
        row("all Midi-In", "All channels", "garbage = x", "abc", "zz"),
    };
    // Gives each row a channel and note of its own. Row 495 gets channel 495 / 128 + 1 = 4 and
    // note 495 % 128 = 111. With the four bad rows that makes 500.
    for (int i = 0; i < 496; ++i)
        rows.push_back(row("all Midi-In", "channel#" + std::to_string(i / 128 + 1), "note-on",
                           std::to_string(i % 128), "", "Goto", "stop", std::to_string(i)));
    store(rows);
    store_->writeInt("/mixer/volume", 77);
    store_->flush();
    // The settings as they are on disk, without the lines that start with "[shortcut". It reads
    // the file and not the store, so flush() has to come first.
    auto others = [&] {
        std::string text;
        for (const std::string &line : splitLines(readFile(store_->configFile())))
            if (line.rfind("[shortcut", 0) != 0) text += line + "\n";
        return text;
    };
    auto m = model();
    EXPECT_EQ(m->rows().size(), 500u) << "bad rows stay in the list, to be mended";
    EXPECT_THAT(skipLines(),
                ElementsAre("MIDI shortcut #0 \"s\" skipped : unknown action \"Tempo up\"",
                            "MIDI shortcut #1 \"s\" skipped : channel \"channel#17\" is not one of 1 to 16",
                            "MIDI shortcut #2 \"s\" skipped : min 90 above max 80",
                            "MIDI shortcut #3 \"s\" skipped : unknown event \"garbage = x\""));
    // The last of the 500 works: channel 4, note 111.
    engine_.inputReplay(0, 9, 3, 495 % 128, 100);
    EXPECT_THAT(ran(), ElementsAre("Goto [495] 0 9 3 111 100"));
    // The skipped stopping rows do not swallow what they would have matched.
    engine_.inputReplay(0, 11, 0, 64, 100);
    EXPECT_THAT(ran(), ElementsAre("onMidiIn 0 11 0 64 100"));
    store_->flush();
    const std::string before = others();
    // The first model goes before the second one loads the same rows, so that two models do not
    // work on the store at once.
    m.reset();
    model();
    store_->flush();
    EXPECT_EQ(others(), before) << "nothing outside the shortcuts changed";
    EXPECT_EQ(store_->readInt("/mixer/volume", 0), 77);
}

TEST_F(ShortcutModelTest, CountsOutOfBoundsAndMissingRows) {
    store({row("all Midi-In", "All channels", "control", "1", "")});
    store_->writeInt("/shortcut/selectornb", 3);  // rows 1 and 2 were never stored
    EXPECT_EQ(model()->rows().size(), 1u);
    EXPECT_FALSE(store_->hasKey("/shortcut/name", "2")) << "no defaults written for missing rows";
    store_->writeInt("/shortcut/selectornb", -4);
    EXPECT_TRUE(model()->rows().empty());
    // Row 0 is still stored after the negative count, so one row is found. The count is then put
    // right to 1, while the log tells how many were claimed and how many were read.
    store_->writeInt("/shortcut/selectornb", 2000000000);
    EXPECT_EQ(model()->rows().size(), 1u);
    EXPECT_EQ(store_->readInt("/shortcut/selectornb", 0), 1);
    EXPECT_THAT(skipLines(), ::testing::Contains("MIDI shortcuts: 2 of the 3 counted are not stored"));
    EXPECT_THAT(skipLines(), ::testing::Contains("MIDI shortcuts: 2000000000 stored, 1000 read"));
}

TEST_F(ShortcutModelTest, AddEditMoveAndACancelledAdd) {
    auto m = model();
    const int first = m->add(0);
    // A new row has no event, min or action yet. It listens to all inputs and channels and stops
    // on a match.
    EXPECT_EQ(m->rows()[first], (ShortcutRow{"trigger#0", "", "all Midi-In", "All channels", "", "",
                                              "", "", "", "stop"}));
    // The editor works on a copy. The row in the list changes with setRow(), and commit() then
    // stores and sends the list.
    ShortcutRow r = m->rowForEditor(first);
    EXPECT_EQ(r[kShortcutAction], "Play") << "an empty action becomes the first";
    r[kShortcutEvent] = "control";
    r[kShortcutMin] = "64";
    m->setRow(first, r);
    m->commit();
    m->add(1);
    m->remove({1});  // its editor was cancelled: nothing left, but stored and sent
    EXPECT_EQ(m->rows().size(), 1u);
    EXPECT_EQ(store_->readInt("/shortcut/selectornb", 0), 1);
    engine_.inputReplay(0, 11, 0, 64, 1);
    EXPECT_THAT(ran(), ElementsAre("Play [] 0 11 0 64 1"));

    const int second = m->add(1);
    ShortcutRow g = m->rowForEditor(second);
    g[kShortcutAction] = "Goto";
    g[kShortcutEvent] = "control";
    g[kShortcutMin] = "64";
    m->setRow(second, g);
    m->commit();
    // Position 1 is the last row and 0 the first, so neither can move further and both calls
    // return false.
    EXPECT_FALSE(m->moveDown(1));
    EXPECT_FALSE(m->moveUp(0));
    // Both rows match control 64 and stop, so whichever comes first runs. Moving "Goto" up makes
    // it run instead of "Play", without a commit().
    EXPECT_TRUE(m->moveUp(1));
    EXPECT_EQ(store_->readText("/shortcut/action", "", false, "0"), "Goto");
    engine_.inputReplay(0, 11, 0, 64, 1);
    EXPECT_THAT(ran(), ElementsAre("Goto [] 0 11 0 64 1"));
}

TEST_F(ShortcutModelTest, SettingsFileSectionRoundTrip) {
    store({row("pedal:out", "channel#2", "control", "64", "", "Next page", "continue", "x=1", "n", "Page"),
           row("all Midi-In", "All channels", "note-on", "60", "72", "Play")});
    std::vector<std::string> lines;
    SettingsLines out(*store_, lines);
    exportShortcutSection(out);
    // One line for the count and ten for each of the two rows.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "/shortcut/selectornb=2");
    // The key goes out as "n", since no model has loaded these rows yet. It becomes "N" when the
    // model is built after the import.
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.begin() + 11),
                ElementsAre("/shortcut/name/0=Page", "/shortcut/action/0=Next page", "/shortcut/key/0=n",
                            "/shortcut/devicename/0=pedal:out", "/shortcut/channel/0=channel#2",
                            "/shortcut/event/0=control", "/shortcut/min/0=64", "/shortcut/max/0=",
                            "/shortcut/stoponmatch/0=continue", "/shortcut/param/0=x=1"));

    store({});
    const std::vector<std::string> none = {"/mixer/volume=3"};
    SettingsLines noSection(*store_, none);
    EXPECT_FALSE(importShortcutSection(noSection, *store_));
    // The default 9 would show up if the key were gone. Reading 0 means that a file without this
    // section leaves the stored count alone.
    EXPECT_EQ(store_->readInt("/shortcut/selectornb", 9), 0);
    // The cast picks the constructor for reading, which takes a const list. Passed as it is, lines
    // would pick the one used for writing above.
    SettingsLines in(*store_, static_cast<const std::vector<std::string> &>(lines));
    EXPECT_TRUE(importShortcutSection(in, *store_));
    auto m = model();
    ASSERT_EQ(m->rows().size(), 2u);
    EXPECT_EQ(m->rows()[0][kShortcutParam], "x=1");
    EXPECT_EQ(m->rows()[0][kShortcutKey], "N");
    EXPECT_EQ(m->rows()[1][kShortcutMax], "72");

    // A count far too large is cut to the limit when it is imported, although the file holds one
    // row.
    const std::vector<std::string> huge = {"/shortcut/selectornb=99999999", "/shortcut/name/0=a"};
    SettingsLines big(*store_, huge);
    EXPECT_TRUE(importShortcutSection(big, *store_));
    EXPECT_EQ(store_->readInt("/shortcut/selectornb", 0), kMaxShortcuts);
}

class LuaFileTest : public DeviceTest {};

TEST_F(LuaFileTest, ScriptsOfBothFoldersAndTheChangedFlag) {
    const fs::path program = store_->programFolder(), own = store_->resourcesFolder();
    for (const char *name : {"cantorello.lua", "b.lua", "notes.txt"}) writeFile(program / name, "");
    for (const char *name : {"cantorello.lua", "mine.lua", "Mine.LUA"}) writeFile(own / name, "");
    fs::create_directories(own / "folder.lua");
    store_->writeText("/script/luascript", "mine.lua");
    store_->writeText("/script/luaparameter", "fast");

    luafile_model m(*store_);
    // The scripts of the program folder come first, then those of the user's folder, sorted within
    // each. The same name in both is listed twice. The text file, the folder named like a script
    // and the ending in capitals are left out.
    EXPECT_THAT(m.scripts(), ElementsAre("b.lua", "cantorello.lua", "cantorello.lua", "mine.lua"));
    EXPECT_EQ(m.selected(), 3);
    EXPECT_FALSE(m.changed());
    m.setParameter("fas");
    m.setParameter("fast");
    EXPECT_TRUE(m.changed()) << "typed and restored still counts";
    m.chooseScript(0);
    EXPECT_EQ(store_->readText("/script/luascript", ""), "b.lua");
    // There are four scripts, so 9 is out of range and the stored choice stays.
    m.chooseScript(9);
    EXPECT_EQ(store_->readText("/script/luascript", ""), "b.lua");

    store_->writeText("/script/luascript", "MINE.lua");
    luafile_model other(*store_);
    EXPECT_EQ(other.selected(), -1) << "case counts";
    EXPECT_EQ(store_->readText("/script/luascript", ""), "MINE.lua") << "kept until another is chosen";
}

}  // namespace
}  // namespace cantorello::test
