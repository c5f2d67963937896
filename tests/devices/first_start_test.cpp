// The first start of the program on a machine with a MIDI keyboard plugged
// in, on a JACK server of the test's own: the performer skips the set-up
// wizard and, without any setting written for them, the keys of the keyboard
// play the bundled example on the bundled sound font through our JACK output.
#include <gmock/gmock.h>

#include <wx/statusbr.h>

#include "app/frame_fixture.h"
#include "devices/device_opener.h"
#include "jack_fixture.h"
#include "midi_port.h"
#include "support/jack_audio_sink.h"

using namespace cantorello;
using namespace cantorello::testing;

namespace {

const auto *toolkit = ::testing::AddGlobalTestEnvironment(frameToolkit("first_start_test"));

// Far above the dummy backend's silence: a played note.
constexpr float kHeard = 0.001f;  // -60 dBFS

class FirstStartTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_TRUE(server_.start("cantorello-first")) << server_.failure();
        // The program's own main script, as installed.
        fs::remove(resources + "cantorello.lua");
        ASSERT_TRUE(sink_.open("listener"));
    }
    void TearDown() override {
        FrameTest::TearDown();
        server_.stop();
    }
    std::string log() { return readAll(resources + "tmp/cantorello_log.txt"); }

    test::OwnJackServer server_;
    JackAudioSink sink_;
};

TEST_F(FirstStartTest, AKeyboardPluggedInBeforehandPlaysTheExampleWithTheWizardSkipped) {
    rondel::test::ProbeOut keyboard("keyboard");
    bool cancelled = false;
    wizards.then([&](wizard &w) {
        EXPECT_EQ(w.GetTitle(), "Wizard Cantorello");
        // The keyboard is offered on its page, which the performer skips.
        pressNext(w);
        EXPECT_THAT(std::vector<std::string>{w.midiList(true)->GetString(0).utf8_string()},
                    ::testing::ElementsAre("keyboard:out"));
        pressCancel(w);
        cancelled = true;
    });
    start(true);
    ASSERT_TRUE(cancelled) << "the wizard did not show";
    ASSERT_EQ(frame->playMode(), base::PlayMode::score) << "the example opens in score mode\n" << log();
    EXPECT_THAT(frame->devices().lists().openedMidiIn, ::testing::ElementsAre("keyboard:out"));
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1).utf8_string(), everyValidInputText({"keyboard:out"}));
    EXPECT_FALSE(midiInputsChosen(settings())) << "the choice stays the performer's to make";

    // The keys, pressed until our JACK output is heard (its ports connect
    // to the listener once they exist).
    bool heard = false;
    for (int press = 0; press < 8 && !heard; ++press) {
        sink_.connectFrom("cantorello");
        keyboard.send({0x90, 60, 100});
        runEvents(300, [&] { return sink_.peak() >= kHeard; });
        keyboard.send({0x80, 60, 0});
        heard = sink_.peak() >= kHeard;
    }
    EXPECT_TRUE(heard) << "loudest " << JackAudioSink::dbfs(sink_.peak()) << " dBFS\n" << log();
}

// "TEST AUDIO" of the Setting menu's audio page plays the program's own
// test sound on the audio output chosen.
TEST_F(FirstStartTest, TestAudioIsHeardOnOurJackOutput) {
    skipFirstRun();
    start(true);
    bool heard = false;
    wizards.then([](wizard &w) {
        ASSERT_EQ(w.pageShown(), WizardPage::audio);
        EXPECT_EQ(w.audioList()->GetStringSelection(), "jack") << "the second device, none being stored";
        press(w.testAudioButton());
    });
    wizards.until([&](wizard &) {
        sink_.connectFrom("cantorello");
        return sink_.peak() >= kHeard;
    }, 5000, &heard);
    wizards.finish();
    wxCommandEvent audio(wxEVT_MENU, ids::audioConfig);
    frame->GetEventHandler()->ProcessEvent(audio);
    EXPECT_THAT(wizards.titles, ::testing::ElementsAre("Audio setting"));
    EXPECT_TRUE(heard) << "loudest " << JackAudioSink::dbfs(sink_.peak()) << " dBFS\n" << log();
}

}  // namespace
