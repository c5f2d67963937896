/*
 * Checks the small rules beside the mixer: the extended channel count, the name and reading of
 * instrument lists, the stored place of a dialog and the import of settings lines. The first two
 * are plain functions tried on tables of cases. Instrument lists are written as raw bytes to a
 * temporary folder and read back, and the store tests write settings and compare what comes back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "dialogs/dialog_place.h"
#include "dialogs/mixer_model.h"
#include "settings/settings_lines.h"

namespace cantorello::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

TEST(MixerRules, ExtendedChannelCountByChannelsUsed) {
    // Indexed by the number of channels used, 0 to 16. No channel counts like one (8), and from
    // seven on the result is 0.
    const int expected[17] = {8, 8, 5, 4, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int n = 0; n <= 16; ++n) EXPECT_EQ(extendedChannelCount(n), expected[n]) << n;
}

TEST(MixerRules, InstrumentListNameOfADevice) {
    // One digit followed by "- " is removed in front, and the text from the first "@" on is cut.
    // Two digits are not such a prefix, so "12- Synth" stays whole.
    const std::pair<const char *, const char *> cases[] = {
        {"2- Synth", "Synth"}, {"Synth@usb-1", "Synth"}, {"3- Piano@x@y", "Piano"},
        {"12- Synth", "12- Synth"}, {"default_piano", "default_piano"}, {"a-", "a-"}, {"", ""}};
    for (const auto &[device, name] : cases) EXPECT_EQ(instrumentListName(device), name) << device;
}

class InstrumentFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test programs running at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("cantorello-instruments-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Takes raw bytes, so a test decides the encoding and the line ends itself.
    std::vector<std::string> read(const std::string &bytes) {
        writeFile(dir_ / "list.txt", bytes);
        return readInstrumentLines((dir_ / "list.txt").string());
    }
    fs::path dir_;
};

TEST_F(InstrumentFileTest, EncodingsAndLineEnds) {
    // UTF-8 with and without a byte-order mark, CRLF, blank lines.
    EXPECT_THAT(read("\xEF\xBB\xBFPi\xC3\xA9no : 0\r\n\r\n  \r\nOrgue : 19\r\n"),
                ElementsAre("Pi\xC3\xA9no : 0", "Orgue : 19"));
    EXPECT_THAT(read("Fl\xC3\xBBte : 73\nCor : 60"), ElementsAre("Fl\xC3\xBBte : 73", "Cor : 60"));
    // Not UTF-8: Windows-1252.
    EXPECT_THAT(read("Pi\xE9no : 0\r\nFl\xFBte : 73\r\n"),
                ElementsAre("Pi\xC3\xA9no : 0", "Fl\xC3\xBBte : 73"));
    // UTF-16 little endian with its mark.
    const std::string utf16("\xFF\xFE" "A\0 \0:\0 \0" "1\0\r\0\n\0\xE9\0 \0:\0 \0" "2\0", 26);
    EXPECT_THAT(read(utf16), ElementsAre("A : 1", "\xC3\xA9 : 2"));
    EXPECT_THAT(read(""), IsEmpty());
    // A file that does not exist gives an empty list, the same as an empty file.
    EXPECT_THAT(readInstrumentLines((dir_ / "missing.txt").string()), IsEmpty());
}

class StoreTest : public DeviceTest {};

TEST_F(StoreTest, DialogPlaceIsUsedOnlyWhenPlausible) {
    struct Case {
        int x, y, width, height;
        bool apply;
    };
    // Both sides of the limits: x = 0 and y = -1 are refused, width 100 is refused and 101
    // accepted, height 60 is refused and 61 accepted.
    const Case cases[] = {{30, 30, 500, 350, true}, {0, 30, 500, 350, false},
                          {30, -1, 500, 350, false}, {30, 30, 100, 350, false},
                          {30, 30, 101, 61, true}, {30, 30, 500, 60, false}};
    for (const Case &c : cases) {
        storeDialogPlace(*store_, kMixerPlace, c.x, c.y, c.width, c.height);
        const DialogPlace p = readDialogPlace(*store_, kMixerPlace);
        EXPECT_EQ(p.apply, c.apply) << c.x << " " << c.y << " " << c.width << " " << c.height;
        // The stored size is still returned when it is not to be applied.
        EXPECT_EQ(p.width, c.width);
    }
    // Nothing was stored for this dialog, so its own defaults come back, and they count as
    // plausible.
    const DialogPlace fresh = readDialogPlace(*store_, kExpressionPlace);
    EXPECT_EQ(fresh.x, 80);
    EXPECT_EQ(fresh.height, 250);
    EXPECT_TRUE(fresh.apply);
    EXPECT_FALSE(fresh.visible);
    store_->writeInt("/expression/visible", 1);
    EXPECT_TRUE(readDialogPlace(*store_, kExpressionPlace).visible);
}

TEST_F(StoreTest, SettingsLinesFindTheFirstLineOfTheirOwnKey) {
    // "ab" stands before "a" to show that the whole key is compared, and "a" comes twice to show
    // that the first line wins. The last number is too large for a 32-bit int.
    const std::vector<std::string> lines = {"/mixer/volume/ab=5", "/mixer/volume/a=4",
                                            "/mixer/volume/a=6", "/mixer/main= 12",
                                            "/mixer/channel/a=", "/mixer/x=99999999999"};
    SettingsLines in(*store_, lines);
    EXPECT_TRUE(in.importInt("/mixer/volume", false, "a"));
    EXPECT_EQ(store_->readInt("/mixer/volume", 0, false, "a"), 4);
    EXPECT_TRUE(in.importInt("/mixer/main", false));
    EXPECT_EQ(store_->readInt("/mixer/main", 0), 12);
    store_->writeInt("/mixer/channel", 2, false, "a");
    // An empty value is no number, so the stored 2 remains; read as text further down, the same
    // line is valid and stores an empty string.
    EXPECT_FALSE(in.importInt("/mixer/channel", false, "a"));
    EXPECT_FALSE(in.importInt("/mixer/x", false));
    EXPECT_FALSE(in.importText("/mixer/instrument", false, "a"));
    EXPECT_EQ(store_->readInt("/mixer/channel", 0, false, "a"), 2);
    EXPECT_TRUE(in.importText("/mixer/channel", false, "a"));
    EXPECT_EQ(store_->readText("/mixer/channel", "x", false, "a"), "");
}

}  // namespace
}  // namespace cantorello::test
