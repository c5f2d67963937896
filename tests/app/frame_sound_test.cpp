// The frame with the machine's devices on a JACK server of the test's own:
// the program's main script, the example score's sound font, and what a
// performer hears and keeps when stepping through a list of scores.
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "frame_fixture.h"
#include "jack_fixture.h"
#include "support/jack_audio_sink.h"
#include "views/viewfactory.h"

using namespace cantorello;
using namespace cantorello::testing;
using base::PlayMode;

namespace {

const auto *toolkit = ::testing::AddGlobalTestEnvironment(frameToolkit("frame_sound_test"));

// Loud enough to be a played note, far above the dummy backend's silence.
constexpr float kHeard = 0.001f;  // -60 dBFS

class FrameSoundTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (!server_.start("cantorello-frame"))
            GTEST_SKIP() << server_.failure();
        // The program's own main script and sound font, as installed.
        fs::remove(resources + "cantorello.lua");
        const fs::path font = fs::path(CANTORELLO_PROGRAM_DIR) / "ressources" / "default_piano.sf2";
        if (!fs::exists(font)) GTEST_SKIP() << font << " is not there (timgm6mb-soundfont)";
        fs::create_symlink(fs::canonical(font), resources + "default_piano.sf2");
        ASSERT_TRUE(sink_.open("listener"));
    }
    void TearDown() override {
        FrameTest::TearDown();
        server_.stop();
    }

    // A key of the computer keyboard, pressed and released as the
    // application's key filter hands it to the frame.
    void press(int code, bool shift = false) {
        wxKeyEvent down(wxEVT_KEY_DOWN), up(wxEVT_KEY_UP);
        down.m_keyCode = up.m_keyCode = code;
        down.m_shiftDown = up.m_shiftDown = shift;
        frame->onKeyDown(down);
        runEvents(150);
        frame->onKeyUp(up);
    }
    // Presses the space bar until our JACK output is heard.
    bool heard() {
        sink_.reset();
        for (int i = 0; i < 6 && sink_.peak() < kHeard; ++i) {
            sink_.connectFrom("cantorello");
            press(' ');
            runEvents(400, [&] { return sink_.peak() >= kHeard; });
        }
        return sink_.peak() >= kHeard;
    }
    std::string log() { return readAll(resources + "tmp/cantorello_log.txt"); }

    test::OwnJackServer server_;
    JackAudioSink sink_;
};

// Two scores of a list, each with the performer's own description: the
// start-up opens the first, Shift+Page Down the second, and both sound and
// keep their descriptions to the byte.
TEST_F(FrameSoundTest, AListStepKeepsTheSoundAndEveryDescription) {
    skipFirstRun();
    const fs::path example = fs::path(CANTORELLO_PROGRAM_DIR) / "example" / "A_la_claire_fontaine.mxl";
    std::string descriptions[2];
    for (int n = 0; n < 2; ++n) {
        const std::string name = n == 0 ? "first" : "second";
        fs::copy_file(example, userFolder + name + ".mxl");
        descriptions[n] = "MUSICXML : " + name + ".mxl\n\n-- my marks\nSET MARKS :\n1:A\n5:B\n\nPLAY MARKS :\nA\nA\nB\n";
        writeFile(userFolder + name + ".txt", descriptions[n]);
    }
    writeFile(userFolder + "set.txt", "list of files CantorelloV3\r\nfirst.mxl\r\nsecond.mxl\r\n");
    SettingsStore &store = settings();
    store.writeText("/edit/listName", userFolder + "set.txt");
    store.writeText("/edit/fileName", userFolder + "first.mxl");
    // A window too small to engrave: this test is about sound and files.
    store.writeInt("/main/width", 780);
    store.writeInt("/main/height", 480);
    start(true);
    if (!scoreViewFactory().musicxml) GTEST_SKIP() << "no MusicXML view in this program";

    ASSERT_EQ(frame->currentFile(), userFolder + "first.mxl");
    ASSERT_EQ(frame->playMode(), PlayMode::score);
    EXPECT_EQ(readAll(userFolder + "first.txt"), descriptions[0]) << "the description read at start-up";
    ASSERT_TRUE(heard()) << log();

    const std::string opened = log();
    const std::vector<std::string> ports = sink_.outputs("cantorello");
    EXPECT_FALSE(ports.empty());
    press(WXK_PAGEDOWN, true);
    ASSERT_TRUE(runEvents(3000, [&] { return frame->currentFile() == userFolder + "second.mxl"; }))
        << frame->GetStatusBar()->GetStatusText(1);
    EXPECT_EQ(frame->playMode(), PlayMode::score);
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ids::listFileFirst + 1));
    EXPECT_TRUE(heard()) << "no sound after the list step\n" << log();
    EXPECT_EQ(sink_.outputs("cantorello"), ports) << "the same audio output, its connections kept";
    const std::string after = log().substr(opened.size());
    EXPECT_EQ(after.find("null devices"), std::string::npos) << after;
    EXPECT_NE(after.find("(devices kept)"), std::string::npos) << after;

    for (int n = 0; n < 2; ++n) EXPECT_EQ(readAll(userFolder + (n == 0 ? "first.txt" : "second.txt")), descriptions[n]);
}

}  // namespace
