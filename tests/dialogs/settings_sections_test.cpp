// Every section of a settings file through a real file and back, over the
// dialogs' models and the engine (null devices): written on one machine,
// read on another with other MIDI outputs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "dialogs/settings_sections.h"
#include "files/text_file.h"
#include "settings/settings_file.h"

namespace cantorello::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

// Takes one set-up through an export and an import. The test fills the store, builds the models
// and their sections on it, and exports through a scripted prompt. It then swaps the store for a
// new one with folders of its own, builds models and sections again and imports the same file.
// makeModels() has to run after the store is filled or replaced, because the models take their
// values from the store they are given. The engine stays open throughout, so the store alone
// stands for the machine.
const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

class SettingsSectionsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // Written before the engine opens, since the script below names this sound font.
        writeFile(resources() / "default_piano.sf2", "RIFF");
        // The defaults 90 and 20 differ from the 12 and 99 stored later, so a default cannot pass
        // for a value that came through the file. As vol is also the beginning of volume, mixing
        // up the two keys would show.
        openEngine(R"(fake.programs = { ["default_piano.sf2"] = 128 }
            tracks = { { name = "bass", help = "" }, { name = "chord", help = "" } }
            values = { { name = "volume", defaultValue = 90 }, { name = "vol", defaultValue = 20 } })");
    }
    // The models as a reset makes them, and their sections.
    void makeModels() {
        mixer_ = std::make_unique<mixer_model>(engine_, *store_, std::vector<std::string>{"Piano"},
                                               std::vector<std::string>{"Synth"},
                                               std::vector<std::string>{"Synth"});
        expression_ = std::make_unique<expression_model>(engine_, *store_);
        mixerSection_ = std::make_unique<MixerSection>(*mixer_);
        expressionSection_ = std::make_unique<ExpressionSection>(*expression_);
        shortcutSection_ = std::make_unique<ShortcutSection>(*store_);
        luaSection_ = std::make_unique<LuaFilesSection>();
        // Positions count here: the reply to the export prompt picks sections by their place in
        // this list, from 0. The pointers are borrowed from the unique_ptr members and must be set
        // again when those are replaced.
        sections_ = {mixerSection_.get(), expressionSection_.get(), shortcutSection_.get(),
                     luaSection_.get()};
    }
    // Stores five of the ten columns of a row. The export still writes ten lines for it, which the
    // fixed line positions in the test rely on.
    void storeShortcut(int position, const std::string &name, const std::string &param) {
        const std::string p = std::to_string(position);
        store_->writeText("/shortcut/name", name, false, p);
        store_->writeText("/shortcut/action", "Next page", false, p);
        store_->writeText("/shortcut/event", "control", false, p);
        store_->writeText("/shortcut/min", "64", false, p);
        store_->writeText("/shortcut/param", param, false, p);
    }

    // Members are destroyed in reverse order, so the sections go before the models they were built
    // on.
    std::unique_ptr<mixer_model> mixer_;
    std::unique_ptr<expression_model> expression_;
    std::unique_ptr<MixerSection> mixerSection_;
    std::unique_ptr<ExpressionSection> expressionSection_;
    std::unique_ptr<ShortcutSection> shortcutSection_;
    std::unique_ptr<LuaFilesSection> luaSection_;
    SettingsSections sections_{};
    ScriptedPrompt prompt_;
};

TEST_F(SettingsSectionsTest, EverySectionGoesThroughAFileAndBackOnAnotherMachine) {
    store_->setHardwarePrefix({"Synth"});
    store_->writeText("/mixer/devicename", "MIDI:Synth", true, "score:Piano");
    store_->writeInt("/mixer/channel", 3, true, "score:Piano");
    store_->writeInt("/mixer/volume", 101, true, "bass");
    store_->writeText("/mixer/instrument", "Choir : 52", true, "chord");
    store_->writeInt("/mixer/main", 77, true);
    store_->writeInt("/expression/value_", 12, false, "volume");
    store_->writeInt("/expression/value_", 99, false, "vol");
    store_->writeInt("/shortcut/selectornb", 2);
    // The value holds the same = that parts key and value in the file, so a line has to be split
    // at its first one.
    storeShortcut(0, "Page", "x=1");
    storeShortcut(1, "Back", "");
    store_->writeText("/script/luascript", "mine.lua");
    store_->writeText("/script/luaparameter", "-v");
    makeModels();

    const fs::path file = root_ / "everything.txt";
    // The replies are used in the order queued: the file, the order of the sections, and the
    // description that ends up as the line --All of it.
    prompt_.reply(0, file.string());
    prompt_.reply(0, "2,1,0,3");
    prompt_.reply(1, "All of it");
    std::string settingsFile;
    ASSERT_TRUE(exportSettings(settingsFile, root_.string(), base::PlayMode::score, sections_, *store_));
    const std::vector<std::string> lines = readLines(file.string()).value();
    // The sections in the order chosen: shortcuts, expression, mixer, Lua.
    ASSERT_GT(lines.size(), 30u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 4),
                ElementsAre("Configuration CantorelloV3", "--mode score", "--All of it",
                            "/shortcut/selectornb=2"));
    // Three heading lines, the shortcut count and two rows of ten lines fill positions 0 to 23, so
    // the expression values start at 24.
    EXPECT_EQ(lines[24], "/expression/value_/volume=12");
    EXPECT_EQ(lines[25], "/expression/value_/vol=99");
    EXPECT_EQ(lines[26], "/mixer/main=77");
    EXPECT_EQ(lines[lines.size() - 3], "/script/luascript=mine.lua");
    EXPECT_THAT(lines, IsSupersetOf({"/mixer/devicename/score:Piano=MIDI:Synth",
                                     "/mixer/channel/score:Piano=3", "/mixer/volume/bass=101",
                                     "/mixer/instrument/chord=Choir : 52", "/shortcut/param/0=x=1"}));

    // Another machine, with nothing of this set-up stored.
    fs::path otherRoot = root_ / "other";
    // The assignment destroys the first store, so the models built on it are made anew before the
    // import.
    store_ = std::make_unique<SettingsStore>(SettingsPaths{(otherRoot / "c.conf").string(),
                                                           (otherRoot / "program").string(),
                                                           (otherRoot / "docs").string()});
    store_->setHardwarePrefix({"2 - Other"});
    makeModels();
    prompt_.reply(0);
    ASSERT_EQ(importSettings(file.string(), sections_, *store_, {}), ImportResult::imported);
    EXPECT_EQ(store_->readInt("/midi_setting", 0), 1);
    EXPECT_EQ(store_->readInt("/mixer/main", 0, true), 77);
    EXPECT_EQ(store_->readText("/mixer/devicename", "", true, "score:Piano"), "MIDI:Synth");
    EXPECT_EQ(store_->readInt("/mixer/channel", 0, true, "score:Piano"), 3);
    EXPECT_EQ(store_->readInt("/mixer/volume", 0, true, "bass"), 101);
    EXPECT_EQ(store_->readText("/mixer/instrument", "", true, "chord"), "Choir : 52");
    EXPECT_EQ(store_->readInt("/expression/value_", 0, false, "volume"), 12);
    EXPECT_EQ(store_->readInt("/expression/value_", 0, false, "vol"), 99);
    EXPECT_EQ(store_->readInt("/shortcut/selectornb", 0), 2);
    EXPECT_EQ(store_->readText("/shortcut/name", "", false, "1"), "Back");
    EXPECT_EQ(store_->readText("/shortcut/param", "", false, "0"), "x=1");
    EXPECT_EQ(store_->readText("/script/luascript", ""), "mine.lua");
    EXPECT_EQ(store_->readText("/script/luaparameter", ""), "-v");
    // The models made anew read what came in.
    makeModels();
    // Position 0 is volume, the first entry of values in the script.
    EXPECT_EQ(expression_->values()[0].value, 12);
    EXPECT_EQ(mixer_->mainVolume(), 77);
}

}  // namespace
}  // namespace cantorello::test
