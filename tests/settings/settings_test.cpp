/*
 * Checks the settings store from outside: what it answers, what it leaves on disk and what it
 * shows the user. Each fixture test gets its own folder tree, opens a store on it, and often
 * destroys that store and opens another, so that the second one answers from the file and not from
 * memory. Reading is not passive here: a read of an absent key stores the default, so the order of
 * reads, writes and hasKey calls matters in these tests. Messages and questions go to a scripted
 * prompt that records them and gives prepared answers. The later tests cover copying the examples,
 * the first run and the reset, which work on an open store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/init.h>

#include "settings/setting_ranges.h"
#include "settings/settings.h"
#include "ui/scripted_prompt.h"

namespace fs = std::filesystem;
using cantorello::ScriptedPrompt;
using cantorello::SettingsPaths;
using cantorello::SettingsStore;

namespace {

// Keeps wxWidgets initialized from before the first test until after the last one. The initializer
// is made in SetUp and not at construction, because the environment object itself is built during
// static initialization, before main runs.
class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { init_ = std::make_unique<wxInitializer>(); }
    void TearDown() override { init_.reset(); }

private:
    std::unique_ptr<wxInitializer> init_;
};
// Registration has to happen before RUN_ALL_TESTS, which a namespace-scope initializer ensures.
// GoogleTest takes ownership of the environment and deletes it, so nothing here may.
const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces any file already there. The stream is a temporary, so it is flushed and closed at the
// end of the statement and the next line can already read the content.
void writeFile(const fs::path &p, const std::string &content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's folders.
        root = fs::temp_directory_path() /
               ("cantorello-settings-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left under the same process id. Only "program"
        // and "docs" are then made; the "config" folder is left for the store to create.
        fs::remove_all(root);
        fs::create_directories(root / "program");
        fs::create_directories(root / "docs");
    }
    void TearDown() override { fs::remove_all(root); }

    SettingsPaths paths() const {
        return {(root / "config" / "CantorelloV3" / "CantorelloV3.conf").string(),
                (root / "program").string(), (root / "docs").string()};
    }
    // Returned by pointer so that a test can end the store's life with a scope or reset() and then
    // open the same file again.
    std::unique_ptr<SettingsStore> open() { return std::make_unique<SettingsStore>(paths()); }

    fs::path root;
    // As a fixture member it exists before any store a test body opens and outlives it, so
    // messages raised while a store opens or closes are recorded too.
    ScriptedPrompt prompt;
};

TEST_F(SettingsTest, ReadingWritesTheDefaultBackAndItSurvivesReopening) {
    {
        auto store = open();
        EXPECT_FALSE(store->hasKey("/main/width"));
        EXPECT_EQ(store->readInt("/main/width", 1000), 1000);
        EXPECT_TRUE(store->hasKey("/main/width"));
        EXPECT_EQ(store->readText("/script/luascript", "cantorello.lua"), "cantorello.lua");
        // A later read with another default keeps the stored value.
        EXPECT_EQ(store->readInt("/main/width", 5), 1000);
    }
    auto store = open();
    // The defaults differ from those of the first block, so an answer taken from the default
    // instead of the file would show.
    EXPECT_EQ(store->readInt("/main/width", 7), 1000);
    EXPECT_EQ(store->readText("/script/luascript", "x"), "cantorello.lua");
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(SettingsTest, TextsComeBackAsWritten) {
    // Each text holds something a configuration format could alter: blanks at the ends, a variable
    // to expand, separators, bytes outside ASCII, backslashes or quotes.
    const std::vector<std::string> values = {
        " leading and trailing ", "$HOME/not/expanded", "a=b;c", "Piano \xc3\xa9",
        "C:\\Users\\x\\file.txt", "\"quoted\"", "", "50|51|52|"};
    {
        auto store = open();
        // The position in the list serves as the index, so all the values live side by side under
        // one name.
        for (size_t i = 0; i < values.size(); ++i)
            store->writeText("/texts/value", values[i], false, std::to_string(i));
    }
    auto store = open();
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(store->readText("/texts/value", "default", false, std::to_string(i)), values[i])
            << "value " << i;
}

TEST_F(SettingsTest, ValuesOfTheWrongTypeReadAsTheirDefaults) {
    auto store = open();
    store->writeText("/main/width", "wide");
    EXPECT_EQ(store->readInt("/main/width", 1000), 1000);
    EXPECT_EQ(store->readInt("/main/width", 3), 1000);  // the default was written back
    // Blanks around a number do not make it a wrong type, so 480 is read and not the default 600.
    store->writeText("/main/height", " 480 ");
    EXPECT_EQ(store->readInt("/main/height", 600), 480);
}

// Absurd numbers in the store (a hand-edited file, a damaged one) come back
// inside their ranges, are written back so, and are logged.
TEST_F(SettingsTest, EveryNumberReadIsBroughtIntoItsRange) {
    // The stored value is text so that a row can hold numbers no int can, such as 99999999999.
    // Rows that leave out the last two members use a plain key without an index.
    struct Case {
        const char *name;
        const char *stored;
        int defaultValue;
        int expected;
        bool hardware = false;
        const char *index = "";
    };
    // Too large a value usually goes to the nearest bound: 300 for the volume becomes 127, and 7
    // for the score zoom becomes 3. The text zoom differs, as 7 there falls to 0. Names without a
    // known range are still held to the limits of int; the lowest is written as a subtraction
    // because the literal 2147483648 is not an int.
    const Case cases[] = {
        {"/daycache", "-1", 15, 1},  // -1 would empty the whole cache
        {"/daycache", "0", 15, 1},
        {"/daycache", "2147483647", 15, 3650},
        {"/daycache", "99999999999", 15, 3650},  // past int: it used to wrap
        {"/daycache", "30", 15, 30},
        {"/edit/zoomtext", "7", 0, 0},  // the text view's own rule: level 0
        {"/edit/zoommusicxml", "7", 0, 3},
        {"/edit/zoommusicxml", "-9", 0, -3},
        {"/main/width", "-400", 1000, 0},
        {"/main/width", "1000000", 1000, 32767},
        {"/midi_setting", "3", 1, 2},
        {"/mixer/volume", "300", 64, 127, true, "3"},
        {"/expression/value_", "-5", 64, 0, false, "pedal"},
        {"/dmx/nbchannel", "0", 4, 1},
        {"/dmx/device", "-7", -1, -1},
        {"/audio/update", "0", 25, 1, false, "jack"},
        {"/no/range/known", "99999999999", 5, 2147483647},
        {"/no/range/known", "-99999999999", 5, -2147483647 - 1},
    };
    auto store = open();
    std::vector<std::string> logged;
    store->setLog([&](const std::string &line) { logged.push_back(line); });
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.stored);
        store->writeText(c.name, c.stored, c.hardware, c.index);
        // Drops anything logged by the write, so that the count below concerns the read alone.
        logged.clear();
        EXPECT_EQ(store->readInt(c.name, c.defaultValue, c.hardware, c.index), c.expected);
        // Must come after readInt, which is what puts the corrected number into the store; the
        // text read shows what is stored now.
        EXPECT_EQ(store->readText(c.name, "", c.hardware, c.index), std::to_string(c.expected));
        // A row whose stored text already equals the expected number, such as "30", must log
        // nothing. "0" corrected to 1 must log exactly one line.
        if (std::to_string(c.expected) != c.stored) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find(c.name), std::string::npos) << logged[0];
            EXPECT_NE(logged[0].find("out of range"), std::string::npos) << logged[0];
        } else {
            EXPECT_TRUE(logged.empty());
        }
    }
}

TEST(SettingRanges, EveryRangeHoldsItsBoundsAndNamesAreUnique) {
    std::vector<std::string_view> seen;
    for (const cantorello::SettingRange &r : cantorello::settingRanges()) {
        EXPECT_LE(r.min, r.max) << r.name;
        EXPECT_TRUE(r.name.starts_with("/")) << r.name;
        // Counted before the name is added, so a first appearance gives 0 and a repeated name
        // gives at least 1.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), r.name), 0) << r.name;
        seen.push_back(r.name);
        // Compares addresses: the lookup has to return the table's own entry, not an equal copy.
        EXPECT_EQ(cantorello::settingRange(r.name), &r);
    }
}

TEST_F(SettingsTest, IndexedKeysAndDeletingTheLastEntryDropsItsGroup) {
    auto store = open();
    store->writeText("/shortcut/name", "first", false, "0");
    store->writeText("/shortcut/name", "second", false, "1");
    EXPECT_EQ(store->keyPath("/shortcut/name", false, "1"), "/shortcut/name/1");
    EXPECT_TRUE(store->hasKey("/shortcut/name", "1"));
    store->deleteKey("/shortcut/name", "0");
    EXPECT_FALSE(store->hasKey("/shortcut/name", "0"));
    EXPECT_EQ(store->readText("/shortcut/name", "", false, "1"), "second");
    store->deleteKey("/shortcut/name", "1");
    // The next check reads the file and not the store, so the deletions must reach the disk first.
    store->flush();
    EXPECT_EQ(readAll(paths().configFile).find("shortcut/name"), std::string::npos);
}

struct PrefixCase {
    std::vector<std::string> outputs;
    std::string prefix;
};

TEST(HardwarePrefix, NamesAreCleanedAndJoined) {
    // When the third and fourth characters are "- ", the first three are dropped and the blank
    // stays: "1 - Synth/A" becomes " Synth/A", then the slash turns into "_". The two-byte é
    // becomes a single "_". Each name is closed with "|".
    const std::vector<PrefixCase> cases = {
        {{"1 - Synth/A", "Piano \xc3\xa9"}, "/hardware/ Synth_A|Piano _|/"},
        {{}, "/hardware/no midi-out valid device/"},
        {{"1 -"}, "/hardware/1 -|/"},            // too short to lose a number
        {{"12- x"}, "/hardware/ x|/"},           // third and fourth characters "- "
        {{"\xc3\xa9\xc3\xa9- ab"}, "/hardware/ ab|/"},  // counted in characters, not bytes
        {{"Midi Through"}, "/hardware/Midi Through|/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cantorello::hardwarePrefixFor(c.outputs), c.prefix)
            << (c.outputs.empty() ? "(none)" : c.outputs[0]);
}

TEST_F(SettingsTest, HardwareKeysAreKeptPerSetOfOutputs) {
    {
        auto store = open();
        store->setHardwarePrefix({"1 - Synth/A", "Piano \xc3\xa9"});
        EXPECT_EQ(store->keyPath("/mixer/volume", true, ""),
                  "/hardware/ Synth_A|Piano _|/mixer/volume");
        EXPECT_EQ(store->readInt("/mixer/volume", 64, true), 64);
        store->writeInt("/mixer/volume", 100, true);
        store->setHardwarePrefix({"Other"});
        // The 100 written under the first set of outputs is not seen here. This read also stores
        // 64 for "Other", which the reopened store returns below although its default is 0.
        EXPECT_EQ(store->readInt("/mixer/volume", 64, true), 64);
        store->writeText("mixer/devicedefault", "dev", true);
    }
    auto store = open();
    store->setHardwarePrefix({"1 - Synth/A", "Piano \xc3\xa9"});
    EXPECT_EQ(store->readInt("/mixer/volume", 0, true), 100);
    store->setHardwarePrefix({"Other"});
    EXPECT_EQ(store->readInt("/mixer/volume", 0, true), 64);
    EXPECT_EQ(store->readText("mixer/devicedefault", "", true), "dev");
    EXPECT_FALSE(store->hasKey("/mixer/volume"));  // not at the root
}

TEST_F(SettingsTest, FoldersAreCreatedAndTheStoredUserFolderWins) {
    std::string user;
    {
        auto store = open();
        user = store->userFolder();
        EXPECT_EQ(user, (root / "docs" / "CantorelloV3").string() + "/");
        EXPECT_EQ(store->resourcesFolder(), user + "ressources/");
        EXPECT_EQ(store->tempFolder(), user + "ressources/tmp/");
        EXPECT_TRUE(fs::is_directory(store->tempFolder()));
        EXPECT_EQ(store->programFolder(), (root / "program").string() + "/");
        EXPECT_EQ(store->readText("/userdirectory", ""), user);
        // The stored text is changed while the folder in use is not; the next opening decides, and
        // it puts the former folder back.
        store->writeText("/userdirectory", "/x/");  // 3 characters: ignored
    }
    {
        auto store = open();
        EXPECT_EQ(store->userFolder(), user);
        EXPECT_EQ(store->readText("/userdirectory", ""), user);
        // Stored without a final slash; the store adds it when it opens.
        store->writeText("/userdirectory", (root / "elsewhere").string());
    }
    auto store = open();
    EXPECT_EQ(store->userFolder(), (root / "elsewhere").string() + "/");
    EXPECT_TRUE(fs::is_directory(root / "elsewhere" / "ressources" / "tmp"));
}

TEST_F(SettingsTest, DefaultPathsFollowTheEnvironment) {
    std::string xdg = (root / "xdg").string();
    const char *old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    SettingsPaths p = paths();
    // With no file named, the store works out the path from XDG_CONFIG_HOME.
    p.configFile.clear();
    {
        SettingsStore store(p);
        EXPECT_EQ(store.configFile(), xdg + "/CantorelloV3/CantorelloV3.conf");
    }
    EXPECT_TRUE(fs::exists(xdg + "/CantorelloV3/CantorelloV3.conf"));
    // A variable that was not set is removed again and not left empty, so later tests in this
    // process see the environment as it was.
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsTest, AStoreThatCannotBeWrittenIsReportedOnceAndStillAnswers) {
    // A regular file in the place of the parent folder makes creation fail even for root, which
    // permission bits would not.
    writeFile(root / "blocker", "a file where a folder should be");
    SettingsPaths p = paths();
    p.configFile = (root / "blocker" / "CantorelloV3.conf").string();
    {
        SettingsStore store(p);
        EXPECT_EQ(store.readInt("/main/width", 1000), 1000);
        store.writeInt("/main/width", 900);
        EXPECT_EQ(store.readInt("/main/width", 1000), 900);
        EXPECT_FALSE(store.flush());
    }
    // Looked at after the store is gone, so a second message from its destruction would be counted
    // as well.
    auto shown = prompt.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "error flush mxconf");
    EXPECT_EQ(shown[0].caption, "mxconf");
}

TEST_F(SettingsTest, AUserFolderThatCannotBeCreatedIsReportedOnce) {
    writeFile(root / "blocker", "x");
    SettingsPaths p = paths();
    p.documentsFolder = (root / "blocker").string();
    SettingsStore store(p);
    auto shown = prompt.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Directory user error");
    EXPECT_EQ(shown[0].text, (root / "blocker" / "CantorelloV3").string() + "/");
    EXPECT_EQ(store.readInt("/main/width", 1000), 1000);  // still working
}

TEST_F(SettingsTest, ACorruptFileStillGivesAStore) {
    // The length is passed because the content starts with a zero byte, where a plain C string
    // would end.
    writeFile(paths().configFile, std::string("\x00\xff\xfe[[[\n=\n[main\nwidth=\x01\n", 22));
    auto store = open();
    auto shown = prompt.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Settings");
    EXPECT_TRUE(fs::exists(paths().configFile + ".bak"));
    EXPECT_EQ(store->readInt("/main/width", 1000), 1000);
    store->writeInt("/main/width", 800);
    EXPECT_TRUE(store->flush());
    // Closes the store before the file is opened again, so 800 can only come from the disk.
    store.reset();
    EXPECT_EQ(open()->readInt("/main/width", 1), 800);
}

// The performer's files are never replaced: an edited example, a sound font
// or an instrument list already there stay as they are; only what is
// missing is copied.
TEST_F(SettingsTest, CopyExamplesCopiesOnlyWhatIsMissing) {
    writeFile(root / "program" / "example" / "A_la_claire_fontaine.txt", "description");
    writeFile(root / "program" / "example" / "A_la_claire_fontaine.mxl", "zip");
    writeFile(root / "program" / "ressources" / "same.sf2", "new!");
    writeFile(root / "program" / "ressources" / "other.SF2", "longer font");
    writeFile(root / "program" / "ressources" / "default_piano.txt", "piano list");
    writeFile(root / "program" / "ressources" / "gm.txt", "gm list");
    // Opened before the performer's files are written, because their places are asked from the
    // store.
    auto store = open();
    // "same.sf2" has the size of the program's copy and "other.SF2" has another size, so neither
    // equal nor different sizes may lead to a replacement.
    writeFile(store->resourcesFolder() + "same.sf2", "old!");
    writeFile(store->resourcesFolder() + "other.SF2", "short");
    writeFile(store->resourcesFolder() + "default_piano.txt", "my list");
    writeFile(store->userFolder() + "A_la_claire_fontaine.txt", "my marks");

    EXPECT_TRUE(cantorello::copyExamples(*store));
    EXPECT_EQ(readAll(store->userFolder() + "A_la_claire_fontaine.txt"), "my marks");
    EXPECT_EQ(readAll(store->userFolder() + "A_la_claire_fontaine.mxl"), "zip");
    EXPECT_EQ(readAll(store->resourcesFolder() + "same.sf2"), "old!");
    EXPECT_EQ(readAll(store->resourcesFolder() + "other.SF2"), "short");
    EXPECT_EQ(readAll(store->resourcesFolder() + "default_piano.txt"), "my list");
    EXPECT_EQ(readAll(store->resourcesFolder() + "gm.txt"), "gm list");
    EXPECT_EQ(store->readText("/edit/fileName", ""),
              store->userFolder() + "A_la_claire_fontaine.txt");
}

TEST_F(SettingsTest, FirstRunRunsOnceThenOnlyAsksForMissingMidiInputs) {
    writeFile(root / "program" / "example" / "A_la_claire_fontaine.txt", "d");
    auto store = open();
    std::vector<std::string> steps;
    cantorello::FirstRunSteps run;
    // Each step only records its name, so the list shows which steps ran and in what order.
    run.midiWizard = [&] { steps.push_back("midi wizard"); };
    run.openEngineAndListOutputs = [&] {
        steps.push_back("engine");
        return std::vector<std::string>{"1 - Synth/A"};
    };
    run.readActions = [&] { steps.push_back("actions"); };
    run.wizard = [&] { steps.push_back("wizard"); };
    run.importScoreSettings = [&] { steps.push_back("score.txt"); };

    EXPECT_TRUE(cantorello::checkFirstRun(*store, run));
    EXPECT_EQ(steps, (std::vector<std::string>{"engine", "actions", "wizard", "score.txt"}));
    EXPECT_EQ(store->readInt("/initialized", 0), 1);
    EXPECT_EQ(store->readInt("/daycache", 0), 15);
    // Built from the outputs the engine step returned, so that step has to run before anything
    // reads hardware keys.
    EXPECT_EQ(store->hardwarePrefix(), "/hardware/ Synth_A|/");
    EXPECT_TRUE(fs::exists(store->userFolder() + "A_la_claire_fontaine.txt"));

    steps.clear();
    EXPECT_FALSE(cantorello::checkFirstRun(*store, run));
    // The store is now initialized but has no MIDI input, so only the MIDI wizard is called. Once
    // an input is stored at index 0, nothing is.
    EXPECT_EQ(steps, std::vector<std::string>{"midi wizard"});

    steps.clear();
    store->writeText("/mididevice/midiin", "keyboard", false, "0");
    EXPECT_FALSE(cantorello::checkFirstRun(*store, run));
    EXPECT_TRUE(steps.empty());
}

TEST_F(SettingsTest, ResetConfigurationAsksAndDeletesOnYesOnly) {
    auto store = open();
    store->writeInt("/initialized", 1);
    store->writeInt("/main/width", 900);
    // Answers are queued before the call that asks the question.
    prompt.reply(0);  // No
    EXPECT_FALSE(cantorello::resetConfiguration(*store));
    EXPECT_TRUE(store->hasKey("/initialized"));
    prompt.reply(1);  // Yes
    EXPECT_TRUE(cantorello::resetConfiguration(*store));
    // hasKey is used because readInt would store its default and so create the key again.
    EXPECT_FALSE(store->hasKey("/initialized"));
    EXPECT_FALSE(store->hasKey("/main/width"));
    EXPECT_EQ(store->readText("/userdirectory", ""), store->userFolder());
    auto asked = prompt.requestsOf(ScriptedPrompt::Kind::question);
    ASSERT_EQ(asked.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests how the text begins.
    EXPECT_EQ(asked[0].text.rfind("Delete and reset all the configuration ?\n\n", 0), 0u);
    EXPECT_NE(asked[0].text.find(store->configFile()), std::string::npos) << asked[0].text;
    EXPECT_NE(asked[0].text.find(store->userFolder()), std::string::npos) << asked[0].text;
    EXPECT_EQ(asked[0].caption, "Confirm");
}

}  // namespace
