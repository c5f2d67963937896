/*
 * Checks the decisions of the frame that need no window: how the two views share it, which size to
 * return to, which view a file gets, and how its texts and the configuration report are worded.
 * Plain values go in and the returned values are compared, so these tests need no display. The
 * size tracker and the scrollbar positions carry state from one call to the next, so the order of
 * the calls within their tests matters.
 */
#include <gtest/gtest.h>

#include "app/frame_state.h"

using namespace cantorello;

namespace {

// A vertical position of 50 puts the views side by side and lets the horizontal position share the
// width; at 30 or 70 they are stacked instead. Above 50 the score view comes first. Shares stay
// within 20 and 80, so 5 gives 20/80 and 95 gives 80/20.
TEST(SplitLayout, PositionDecidesOrientationOrderAndShares) {
    struct Case {
        int vertical, horizontal;
        SplitLayout expected;
    };
    for (const Case &c : std::vector<Case>{
             {50, 20, {true, false, 20, 80}},   // text on the left, 20 %
             {50, 50, {true, false, 50, 50}},
             {50, 51, {true, true, 51, 49}},    // score view first
             {50, 5, {true, false, 20, 80}},    // clamped
             {50, 95, {true, true, 80, 20}},
             {30, 50, {false, false, 30, 70}},  // stacked: text on top
             {70, 50, {false, true, 70, 30}},
         })
        EXPECT_EQ(splitLayout(c.vertical, c.horizontal), c.expected)
            << c.vertical << "/" << c.horizontal;
}

// 50 is the neutral position, so a thumb released exactly there is moved to 51 while the other bar
// goes back to 50. The bar touched last thus decides the layout: vertical 30 sets horizontal to
// 50, and a following vertical 50 becomes 51.
TEST(SplitLayout, ThumbReleasedOnOneBarResetsTheOther) {
    Sashes s;
    horizontalThumbReleased(s, 50);
    EXPECT_EQ(s.horizontal, 51);
    EXPECT_EQ(s.vertical, 50);
    EXPECT_EQ(splitLayout(s.vertical, s.horizontal), (SplitLayout{true, true, 51, 49}));
    verticalThumbReleased(s, 30);
    EXPECT_EQ(s.vertical, 30);
    EXPECT_EQ(s.horizontal, 50);
    verticalThumbReleased(s, 50);
    EXPECT_EQ(s.vertical, 51);
}

// While maximized, the first size event is taken as the maximize's own and the second as its end.
// The second answers with the remembered size whatever size it brings: 1280 x 1000 gives 1000 x
// 600, and later 1 x 1 gives 900 x 500.
TEST(SizeTracker, UnmaximizeRestoresTheNormalSize) {
    SizeTracker t;
    t.start(1000, 600, true);  // started maximized
    EXPECT_FALSE(t.onSize(1280, 1024));  // the maximize's own size event
    EXPECT_EQ(t.state(), 2);
    auto restore = t.onSize(1280, 1000);  // un-maximized
    ASSERT_TRUE(restore);
    EXPECT_EQ(*restore, std::make_pair(1000, 600));
    EXPECT_FALSE(t.onSize(900, 500));  // normal resizing is remembered
    EXPECT_EQ(t.normalWidth(), 900);
    t.onMaximize();
    t.onSize(1280, 1024);
    EXPECT_EQ(*t.onSize(1, 1), std::make_pair(900, 500));
    // Too small a start size is raised to 780 x 480; a larger one is left as it is.
    EXPECT_EQ(startSize(600, 400), std::make_pair(780, 480));
    EXPECT_EQ(startSize(1000, 600), std::make_pair(1000, 600));
}

// The comparison is case-sensitive, an unreadable file gets the empty view whatever its name, a
// dot in a folder name is no extension, and a name that is only ".txt" has none.
TEST(ViewChoice, ExtensionDecidesCaseIncluded) {
    struct Case {
        const char *path;
        bool readable;
        ViewChoice view;
    };
    for (const Case &c : std::vector<Case>{
             {"/a/song.xml", true, ViewChoice::musicxml},
             {"/a/song.mxl", true, ViewChoice::musicxml},
             {"/a/song.musicxml", true, ViewChoice::musicxml},
             {"/a/chords.png", true, ViewChoice::image},
             {"/a/song.txt", true, ViewChoice::description},
             {"/a/song.XML", true, ViewChoice::empty},
             {"/a/song.Mxl", true, ViewChoice::empty},
             {"/a/song.xml", false, ViewChoice::empty},
             {"/a.b/song", true, ViewChoice::empty},
             {"/a/.txt", true, ViewChoice::empty},
             {"", true, ViewChoice::empty},
         })
        EXPECT_EQ(viewForFile(c.path, c.readable), c.view) << c.path;
}

TEST(FrameTexts, TitleZoomAndOrnament) {
    EXPECT_EQ(frameTitle("/home/u/CantorelloV3/A_la_claire_fontaine.txt"),
              "CantorelloV3 - A_la_claire_fontaine.txt");
    std::vector<int> sizes;
    for (int level = -4; level <= 4; ++level) sizes.push_back(zoomFontSize(level));
    // Levels -3 to 3 give 12 + 2 * level, so 6 to 18. Levels outside are not clamped: -4 and 4
    // both fall back to 12.
    EXPECT_EQ(sizes, (std::vector<int>{12, 6, 8, 10, 12, 14, 16, 18, 12}));

    OrnamentPosition p{7, 3, 1, 2, 0};
    EXPECT_EQ(ornamentLine(true, p, "trill"), "!7.3:trill");
    EXPECT_EQ(ornamentLine(false, p, "trill"), "3*2.3:trill");
    // Parts that are zero are left out of the line: without a repetition the "*2" goes, and a tick
    // of 12 adds ".12".
    p.repetition = 0;
    p.tick = 12;
    EXPECT_EQ(ornamentLine(false, p, "mordent"), "3.3.12:mordent");
}

TEST(ConfigReport, ListsFailuresDevicesAndFolders) {
    ConfigCheckInput in;
    // The two flags tell whether the file exists and whether it can be read. Only files that fail
    // one of them are listed in the report.
    in.files = {{"/p/cantorello.lua", true, true}, {"/p/test.wav", false, false},
                {"/r/guitare.sf2", true, false}};
    in.midiIn = {{"Keys", true}, {"Pads", false}};
    in.audio = {{"pulse", true}, {"hw:0", false}};
    in.storeHint = "/c/CantorelloV3.conf";
    in.workingFolder = "/p/";
    in.programFolder = "/p/";
    in.userFolder = "/u/";
    in.tempFolder = "/u/ressources/tmp/";
    auto [report, ok] = configReport(in);
    EXPECT_FALSE(ok);
    EXPECT_EQ(report,
              "check files : FAIL\n"
              "/p/test.wav does not exist\n"
              "/r/guitare.sf2 exists but not readable\n"
              "\n"
              "2 valid Midi-in\n"
              "    - Keys : opened\n"
              "    - Pads : NOT opened (cf. MIDI configuration)\n"
              "\n"
              "No valid MIDI-out\n"
              "\n"
              "2 valid Audio output\n"
              "    - pulse : DEFAULT sound output\n"
              "    - hw:0\n"
              "\nConf=/c/CantorelloV3.conf\n"
              "Working directory=/p/\n"
              "App directory=/p/\n"
              "User directory=/u/\n"
              "Temp directory=/u/ressources/tmp/\n");
    // Only the readable file is left. The result is then OK although the input "Pads" is still not
    // opened: files alone decide it, devices are just reported.
    in.files.resize(1);
    EXPECT_TRUE(configReport(in).second);
    EXPECT_EQ(configReport(in).first.rfind("check files : OK\n\n", 0), 0u);
}

}  // namespace
