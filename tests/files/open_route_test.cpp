/*
 * Checks how a file to open is sent to its reader, and when a MIDI setting calls for a warning.
 * The extension decides first, and only a .txt is then opened, to look for one of two header
 * lines. Each case is a row of a table, with its file written to a temporary folder just before it
 * is routed.
 */
#include "files/open_route.h"
#include "files_fixture.h"

using namespace cantorello;
using namespace cantorello::testing;

namespace {

using OpenRouteTest = TempFolder;

TEST_F(OpenRouteTest, ByExtensionCaseIncludedAndByTheFirstLineOfATxt) {
    struct Case {
        const char *name;
        const char *content;  // nullptr: the file does not exist
        OpenRoute route;
    };
    // The first line must match in full, after a byte order mark if there is one: V2 in place of
    // V3 makes a plain text. Other extensions are judged by name alone, so "PK" is enough for an
    // .mxl, and capitals are not recognised.
    const Case cases[] = {
        {"settings.txt", "Configuration CantorelloV3\r\n/mixer/volume=3\r\n", OpenRoute::settings},
        {"list.txt", "list of files CantorelloV3\nsong.xml\n", OpenRoute::list},
        {"marked-list.txt", "\xEF\xBB\xBFlist of files CantorelloV3\r\n", OpenRoute::list},
        {"chords.txt", "C G Am F\n", OpenRoute::text},
        {"blank-first.txt", "\nlist of files CantorelloV3\n", OpenRoute::text},
        {"near-list.txt", "list of files CantorelloV2\n", OpenRoute::text},
        {"empty.txt", "", OpenRoute::none},
        {"missing.txt", nullptr, OpenRoute::none},
        {"song.xml", "<score-partwise/>", OpenRoute::musicxml},
        {"song.mxl", "PK", OpenRoute::musicxml},
        {"song.musicxml", "<score-partwise/>", OpenRoute::musicxml},
        {"page.png", "png", OpenRoute::image},
        {"missing.xml", nullptr, OpenRoute::musicxml},  // the view finds it missing
        {"SONG.XML", "<score-partwise/>", OpenRoute::none},
        {"chords.TXT", "C G\n", OpenRoute::none},
        {"picture.jpg", "jpg", OpenRoute::none},
        {"noextension", "C G\n", OpenRoute::none},
    };
    for (const Case &c : cases) {
        std::string path = (root / c.name).string();
        // A row without content skips the write, so its path names a file that is not there.
        if (c.content) write(c.name, c.content);
        EXPECT_EQ(openRoute(path), c.route) << c.name;
    }
}

TEST(MidiPurpose, WarnsWhenTheSettingDoesNotSuitTheMode) {
    using base::PlayMode;
    // Setting 1 suits a score and 2 suits improvisation, so each warning comes from the mode
    // paired with the other's number.
    EXPECT_EQ(midiPurposeWarning(PlayMode::score, 2),
              "MIDI setting seems not done for Score purpose (Menu Setting/MIDI presets)");
    EXPECT_EQ(midiPurposeWarning(PlayMode::improvisation, 1),
              "MIDI setting seems not done for Improvisation purpose (Menu Setting/MIDI presets)");
    // Only the first pair names its type; the others are deduced from it.
    for (auto [mode, setting] : {std::pair{PlayMode::score, 1}, {PlayMode::improvisation, 2}, {PlayMode::none, 1},
                                 {PlayMode::none, 2}, {PlayMode::score, 0}})
        EXPECT_EQ(midiPurposeWarning(mode, setting), "") << static_cast<int>(mode) << " " << setting;
}

}  // namespace
