/*
 * Exercises writing settings to a text file, reading one back and scanning a folder of them as
 * presets, against a real store kept in a scratch folder. The answers to the dialogs are queued
 * beforehand in a scripted prompt, so a test has to queue them in the order in which the code will
 * ask. Two sections take part, one with keys kept per hardware and one with the Lua script
 * settings. Results are checked through the text of the written file, the requests the prompt
 * recorded, the log lines, and dumps of the store taken before and after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>
#include <wx/fileconf.h>

#include "files/actions.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_lines.h"
#include "support/wx_environment.h"
#include "ui/scripted_prompt.h"

namespace cantorello {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = ScriptedPrompt::Kind;

// Registered while the program's static objects are built, before any test runs; googletest takes
// ownership, so nothing here deletes it. The variable exists to make that call happen.
const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new testing::WxBaseEnvironment);

// Binary mode keeps the \r\n pairs that the export test compares; a file that cannot be opened
// reads as empty.
std::string readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path &p, const std::string &bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A section of hardware-specific keys, as the mixer has them.
class HardwareSection final : public SettingsSection {
public:
    // The flag true files a key under the hardware prefix, and "bass" becomes a last path part, as
    // in /mixer/devicename/bass. The 64 and "(no output)" are what is exported when the store has
    // no value.
    void exportSection(SettingsLines &lines) override {
        lines.exportInt("/mixer/main", 64, true);
        lines.exportText("/mixer/devicename", "(no output)", true, "bass");
    }
    void importSection(SettingsLines &lines) override {
        lines.importInt("/mixer/main", true);
        lines.importText("/mixer/devicename", true, "bass");
    }
};

// Every entry of the store, by its full path.
std::map<std::string, std::string> dump(wxFileConfig &config, const wxString &group = "/") {
    std::map<std::string, std::string> out;
    // Entries are read relative to the current path and the recursion moves it, so the caller's
    // path is put back at the end.
    const wxString old = config.GetPath();
    config.SetPath(group);
    wxString name;
    long cookie = 0;
    for (bool more = config.GetFirstEntry(name, cookie); more; more = config.GetNextEntry(name, cookie))
        out[(config.GetPath() + "/" + name).utf8_string()] = config.Read(name, "").utf8_string();
    // Subgroups are gathered first and entered later: entering one changes the current path, which
    // would upset an enumeration still running on this group.
    std::vector<wxString> groups;
    for (bool more = config.GetFirstGroup(name, cookie); more; more = config.GetNextGroup(name, cookie))
        groups.push_back(config.GetPath() + "/" + name);
    for (const wxString &g : groups) out.merge(dump(config, g));
    config.SetPath(old);
    return out;
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart, and a folder left by an earlier run
        // is removed first.
        root_ = fs::temp_directory_path() /
                ("cantorello-settings-file-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "program");
        store_ = std::make_unique<SettingsStore>(SettingsPaths{
            (root_ / "config" / "CantorelloV3.conf").string(), (root_ / "program").string(),
            (root_ / "docs").string()});
        // The device name holds a slash, the character wxFileConfig splits paths at. It is set
        // before any test touches a hardware key.
        store_->setHardwarePrefix({"1 - Synth/A"});
        sections_[kMixerSection] = &hardware_;
        sections_[kLuaSection] = &lua_;
    }
    void TearDown() override {
        // wxFileConfig writes pending changes when destroyed, so the store goes before the folder
        // it would write to.
        store_.reset();
        fs::remove_all(root_);
    }

    // Export through the dialogs: the file, the sections, the description.
    bool exportTo(const fs::path &file, const std::string &order, const std::string &description,
                  base::PlayMode playMode) {
        // Replies are used in the order queued: file, sections, description. An empty text cancels
        // the first two, while the description box tells OK from Cancel by the number, 1 or 0.
        prompt_.reply(0, file.string());
        prompt_.reply(0, order);
        prompt_.reply(1, description);
        return exportSettings(settingsFile_, root_.string(), playMode, sections_, *store_);
    }
    ImportResult importFrom(const fs::path &file, bool ok = true) {
        prompt_.reply(ok ? 0 : 1);
        return importSettings(file.string(), sections_, *store_,
                              [this](const std::string &line) { log_.push_back(line); });
    }

    fs::path root_;
    std::unique_ptr<SettingsStore> store_;
    ScriptedPrompt prompt_;
    HardwareSection hardware_;
    LuaFilesSection lua_;
    SettingsSections sections_{};
    // Set by the export to the path really written, with .txt added when it was lacking.
    std::string settingsFile_;
    std::vector<std::string> log_;
};

TEST_F(SettingsFileTest, ExportWritesTheChosenSectionsInTheirOrderWithoutTheHardwarePrefix) {
    store_->writeInt("/mixer/main", 90, true);
    store_->writeText("/script/luascript", "mine.lua");
    store_->writeText("/script/luaparameter", "-x 1");
    // The choice 3,0 puts the Lua lines ahead of the mixer lines; the empty line in the
    // description does not reach the file.
    ASSERT_TRUE(exportTo(root_ / "stage", "3,0", "For the stage\n\nsecond line\n", base::PlayMode::score));
    EXPECT_EQ(settingsFile_, (root_ / "stage.txt").string());
    EXPECT_EQ(prompt_.requestsOf(Kind::multiChoice).at(0).caption, "Savec setting");
    EXPECT_EQ(readAll(root_ / "stage.txt"),
              "Configuration CantorelloV3\r\n--mode score\r\n--For the stage\r\n--second line\r\n"
              "/script/luascript=mine.lua\r\n/script/luaparameter=-x 1\r\n"
              "/shortcut/keyboardconfig=" + std::string(kDefaultKeyboardLayout) + "\r\n"
              "/mixer/main=90\r\n/mixer/devicename/bass=(no output)\r\n");

    // Over the same file in another mode: the old description is offered,
    // its mode line with it, and the file keeps one mode line, the new one.
    prompt_.clear();
    ASSERT_TRUE(exportTo(root_ / "stage.txt", "0", "mode score\nFor the stage\nsecond line\n",
                         base::PlayMode::improvisation));
    EXPECT_EQ(prompt_.requestsOf(Kind::textEntry).at(0).value, "mode score\nFor the stage\nsecond line\n");
    EXPECT_EQ(readAll(root_ / "stage.txt"),
              "Configuration CantorelloV3\r\n--mode improvisation\r\n--For the stage\r\n--second line\r\n"
              "/mixer/main=90\r\n/mixer/devicename/bass=(no output)\r\n");
    EXPECT_EQ(importFrom(root_ / "stage.txt"), ImportResult::imported);
    EXPECT_EQ(store_->readInt("/midi_setting", 0), 2);
}

TEST_F(SettingsFileTest, AnExportCancelledAtAnyStepLeavesNoFile) {
    const fs::path file = root_ / "never.txt";
    // Each list answers one dialog more than the one before and then cancels, so each step is
    // cancelled once.
    for (const std::vector<ScriptedPrompt::Reply> &replies :
         {std::vector<ScriptedPrompt::Reply>{{0, ""}},                                  // no file
          std::vector<ScriptedPrompt::Reply>{{0, file.string()}, {0, ""}},              // no section
          std::vector<ScriptedPrompt::Reply>{{0, file.string()}, {0, "1"}, {0, ""}}}) { // no description
        for (const auto &r : replies) prompt_.reply(r.number, r.text);
        EXPECT_FALSE(exportSettings(settingsFile_, root_.string(), base::PlayMode::score, sections_, *store_));
        EXPECT_FALSE(fs::exists(file));
    }
    prompt_.clear();
    // The folder is absent, so the file cannot be created, and the export has to say so in a
    // single message box.
    prompt_.reply(0, (root_ / "no-such-folder" / "x.txt").string());
    prompt_.reply(0, "3");
    EXPECT_FALSE(exportSettings(settingsFile_, root_.string(), base::PlayMode::score, sections_, *store_));
    ASSERT_EQ(prompt_.requestsOf(Kind::message).size(), 1u);
    EXPECT_EQ(prompt_.requestsOf(Kind::message)[0].text, "error opening file for write");
}

TEST_F(SettingsFileTest, ImportTakesTheModeTheFirstLineOfEachKeyAndAsksFirst) {
    struct Case {
        const char *modeLine;
        bool ok;
        int midiSetting;  // -1: never written
        int main;
    };
    // The mixer key stands in the file twice and the first value counts, 70 and not 71. With
    // Cancel the stored 64 stays and no mode is written.
    for (const Case &c : {Case{"--mode na", true, -1, 70}, Case{"--mode score", true, 1, 70},
                          Case{"--mode improvisation", true, 2, 70},
                          Case{"--mode improvisation", false, -1, 64}}) {
        SCOPED_TRACE(std::string(c.modeLine) + (c.ok ? " OK" : " Cancel"));
        // Put back each round; otherwise a mode written by an earlier case would pass for one
        // written by this.
        store_->deleteKey("/midi_setting");
        store_->writeInt("/mixer/main", 64, true);
        writeFile(root_ / "a.txt", std::string("Configuration CantorelloV3\r\n") + c.modeLine +
                                       "\r\n--hello\r\n/mixer/main=70\r\n/mixer/main=71\r\n");
        prompt_.clear();
        EXPECT_EQ(importFrom(root_ / "a.txt", c.ok), c.ok ? ImportResult::imported : ImportResult::cancelled);
        const auto boxes = prompt_.requestsOf(Kind::buttons);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "a");
        // The question shows the description with the two dashes cut off: "mode na", then "hello".
        EXPECT_EQ(boxes[0].text, std::string(c.modeLine).substr(2) + "\nhello\n");
        EXPECT_EQ(store_->hasKey("/midi_setting"), c.midiSetting != -1);
        if (c.midiSetting != -1) {
            EXPECT_EQ(store_->readInt("/midi_setting", 0), c.midiSetting);
        }
        // Written under this machine's prefix.
        EXPECT_EQ(store_->readInt("/mixer/main", 0, true), c.main);
    }
}

TEST_F(SettingsFileTest, AFileWithAnotherFirstLineIsRefusedAndChangesNothing) {
    for (const char *first : {"Configuration CantorelloV2", "list of files CantorelloV3", ""}) {
        writeFile(root_ / "b.txt", std::string(first) + "\r\n--mode score\r\n/mixer/main=1\r\n");
        const auto before = dump(store_->config());
        prompt_.clear();
        EXPECT_EQ(importFrom(root_ / "b.txt"), ImportResult::refused);
        ASSERT_EQ(prompt_.requestsOf(Kind::message).size(), 1u);
        EXPECT_EQ(prompt_.requestsOf(Kind::message)[0].caption, "read setting error");
        EXPECT_EQ(prompt_.requestsOf(Kind::message)[0].text,
                  "This setting file does start with the expected first line Configuration CantorelloV3");
        EXPECT_EQ(dump(store_->config()), before);
    }
    EXPECT_EQ(importFrom(root_ / "missing.txt"), ImportResult::unreadable);
}

TEST_F(SettingsFileTest, BadLinesAreSkippedOneLogLineEachAndNothingElseChanges) {
    store_->writeInt("/initialized", 1);
    store_->writeText("/script/luascript", "cantorello.lua");
    // One over the limit: 4097 characters against 4096.
    const std::string longText(kMaxSettingValue + 1, 'x');
    writeFile(root_ / "bad.txt",
              "Configuration CantorelloV3\r\n"
              "--mode na\r\n"
              "garbage without equals\r\n"                   // 3
              "/mixer/main=loud\r\n"                         // 4 wrong type
              "/mixer/main=99999999999\r\n"                  // 5 repeats the key
              "/initialized=0\r\n"                           // 6 no section reads it
              "/userdirectory=/etc\r\n"                      // 7
              "/script/luascript=../../tmp/evil.lua\r\n"     // 8 not a bare script name
              "/script/luaparameter=" + longText + "\r\n"    // 9 absurd size
              "=7\r\n"                                       // 10
              "\r\n"
              "/shortcut/keyboardconfig=ok\r\n");
    const auto before = dump(store_->config());
    EXPECT_EQ(importFrom(root_ / "bad.txt"), ImportResult::imported);
    EXPECT_THAT(log_, ElementsAre(HasSubstr("line 3 skipped: not a key=value line"),
                                  HasSubstr("line 4 skipped: not a whole number: loud"),
                                  HasSubstr("line 5 skipped: an earlier line gives /mixer/main"),
                                  HasSubstr("line 6 skipped: no setting read here is named /initialized"),
                                  HasSubstr("line 7 skipped: no setting read here is named /userdirectory"),
                                  HasSubstr("line 8 skipped: not a value this setting takes"),
                                  HasSubstr("line 9 skipped: a value of 4097 characters"),
                                  HasSubstr("line 10 skipped: not a key=value line")));
    auto after = dump(store_->config());
    EXPECT_EQ(after["/shortcut/keyboardconfig"], "ok");
    // Once the one good line is taken out, the store must equal the earlier dump: refused lines
    // leave no default behind either.
    after.erase("/shortcut/keyboardconfig");
    EXPECT_EQ(after, before);
}

TEST_F(SettingsFileTest, OtherEncodingsAndAHundredThousandLinesAreRead) {
    // UTF-16 with its mark, and Latin-1: the values arrive as UTF-8.
    std::string utf16 = "\xFF\xFE";
    // Each ASCII character becomes its byte and a zero, UTF-16 with the low byte first. Braces
    // build a two-character string; parentheses would take c as a count.
    for (char c : std::string("Configuration CantorelloV3\r\n--mode score\r\n/script/luaparameter=caf"))
        utf16 += std::string{c, '\0'};
    // The length 6 is needed because the literal contains zeros, at the first of which the string
    // would otherwise end.
    utf16 += std::string("\xE9\0\r\0\n\0", 6);
    writeFile(root_ / "utf16.txt", utf16);
    EXPECT_EQ(importFrom(root_ / "utf16.txt"), ImportResult::imported);
    EXPECT_EQ(store_->readText("/script/luaparameter", ""), "caf\xC3\xA9");
    // 0xEF opens a three-byte sequence in UTF-8 but a plain v follows, so the file cannot be
    // UTF-8.
    writeFile(root_ / "latin1.txt", "Configuration CantorelloV3\r\n/script/luaparameter=na\xEFve\r\n");
    EXPECT_EQ(importFrom(root_ / "latin1.txt"), ImportResult::imported);
    EXPECT_EQ(store_->readText("/script/luaparameter", ""), "na\xC3\xAFve");

    std::string big = "Configuration CantorelloV3\n";
    for (int i = 0; i < 100000; ++i) big += "/nothing/" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    big += "/mixer/main=33\n";
    writeFile(root_ / "big.txt", big);
    log_.clear();
    EXPECT_EQ(importFrom(root_ / "big.txt"), ImportResult::imported);
    EXPECT_EQ(store_->readInt("/mixer/main", 0, true), 33);
    // The first 100 skipped lines are logged singly and the rest counted in one last line: 100000
    // - 100 = 99900. Logging stops there but reading goes on, since the 33 from the file's last
    // line arrives.
    ASSERT_EQ(log_.size(), 101u);
    EXPECT_THAT(log_.back(), HasSubstr("99900 more lines skipped"));
}

TEST_F(SettingsFileTest, PresetsAreTheSettingsFilesWithADescription) {
    const fs::path folder = root_ / "presets";
    writeFile(folder / "score.txt", "Configuration CantorelloV3\r\n--mode score\r\n--Score on the piano\r\n");
    writeFile(folder / "plain.txt", "Configuration CantorelloV3\n--No mode line\n/mixer/main=3\n");
    writeFile(folder / "nada.txt", "Configuration CantorelloV3\r\n--mode na\r\n--Written outside a mode\r\n");
    writeFile(folder / "bare.txt", "Configuration CantorelloV3\r\n--mode improvisation\r\n/mixer/main=3\r\n");
    writeFile(folder / "nothing.txt", "Configuration CantorelloV3\r\n/mixer/main=3\r\n");
    writeFile(folder / "list.txt", "list of files CantorelloV3\r\n--x\r\n");
    writeFile(folder / "gm.txt", "Acoustic Grand Piano : 0\r\n");
    writeFile(folder / "other.TXT", "Configuration CantorelloV3\r\n--upper case\r\n");
    const std::vector<SettingsPreset> presets = scanPresets(folder.string());
    std::vector<std::string> entries;
    for (const auto &p : presets) entries.push_back(p.name + "|" + p.help);
    // Left out are bare, whose mode line is no description, nothing, which has no such line at
    // all, list and gm, whose first lines differ, and other.TXT, whose extension is in capitals.
    // The three kept come back in name order, not the order written, and without their mode line.
    EXPECT_THAT(entries, ElementsAre("nada|Written outside a mode", "plain|No mode line",
                                     "score|Score on the piano"));
    EXPECT_TRUE(scanPresets((root_ / "no-folder").string()).empty());
}

}  // namespace
}  // namespace cantorello
