// The frame and the set-up wizard: when each variant shows (first start, a
// start without a chosen keyboard, the Setting menu, a reset of the
// configuration), what follows it, and the configuration check of a fresh
// install.
#include <gmock/gmock.h>

#include "frame_fixture.h"

using namespace cantorello;
using namespace cantorello::testing;
using base::PlayMode;

namespace {

void command(Cantorello *frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->GetEventHandler()->ProcessEvent(event);
}

TEST_F(FrameTest, AFreshInstallRunsTheWholeWizardAndPassesTheConfigCheck) {
    bool editing = false;
    wizards.then([&](wizard &w) {
        editing = frame->editMode();
        pressCancel(w);
    });
    start();
    EXPECT_THAT(wizards.titles, ::testing::ElementsAre("Wizard Cantorello"));
    EXPECT_TRUE(editing) << "keys typed in the wizard do not reach the script";
    EXPECT_FALSE(frame->editMode());
    EXPECT_EQ(settings().readInt("/initialized", 0), 1);
    EXPECT_EQ(frame->currentFile(), userFolder + "A_la_claire_fontaine.txt");

    prompt.clear();
    command(frame, ids::checkConfig);
    const auto shown = prompt.requestsOf(ScriptedPrompt::Kind::message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.rfind("check files : OK\n", 0), 0u) << shown[0].text;
}

TEST_F(FrameTest, AStartWithoutAChosenKeyboardShowsTheMidiPages) {
    settings().writeInt("/initialized", 1);
    start();
    EXPECT_THAT(wizards.titles, ::testing::ElementsAre("Midi setting"));
    // Cancelled, so still unchosen: the next start asks again.
    delete frame;
    frame = nullptr;
    start();
    EXPECT_THAT(wizards.titles, ::testing::ElementsAre("Midi setting", "Midi setting"));
}

TEST_F(FrameTest, TheSettingMenuOpensEachDevicePageAndResetsAfterIt) {
    skipFirstRun();
    settings().writeText("/shortcut/keyboardconfig", "65|66|");
    writeFile(userFolder + "chords.txt", "C G\n");
    settings().writeText("/edit/fileName", userFolder + "chords.txt");
    start();
    ASSERT_NE(scriptText("parameter").find("-k 65|66|"), std::string::npos);

    // Cancelled: the layout the pages put back is taken back too.
    command(frame, ids::midiConfig);
    EXPECT_NE(scriptText("parameter").find("-k 65|66|"), std::string::npos);
    // Finished: the engine opens anew with the default layout.
    wizards.finish();
    command(frame, ids::audioConfig);
    EXPECT_NE(scriptText("parameter").find(std::string("-k ") + kDefaultKeyboardLayout), std::string::npos)
        << scriptText("parameter");
    EXPECT_EQ(frame->playMode(), PlayMode::improvisation) << "the reset opened the file again";
    command(frame, ids::dmxConfig);
    EXPECT_THAT(wizards.titles, ::testing::ElementsAre("Midi setting", "Audio setting", "DMX setting"));
    EXPECT_TRUE(frame->unavailableCommands().empty());
}

TEST_F(FrameTest, ResetConfigurationRunsTheWholeWizardAgain) {
    skipFirstRun();
    start();
    EXPECT_TRUE(wizards.titles.empty());
    prompt.reply(1);
    command(frame, ids::resetConfiguration);
    EXPECT_THAT(wizards.titles, ::testing::ElementsAre("Wizard Cantorello"));
    EXPECT_EQ(frame->currentFile(), userFolder + "A_la_claire_fontaine.txt");
}

}  // namespace
