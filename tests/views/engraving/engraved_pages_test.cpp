// Small scores through the whole pipeline (compiler, converter, adaptation,
// LilyPond), looked at on the page: two multi-staff parts keep their notes
// on their own staves, and a grace note before the first beat leaves one
// time signature on each staff, with the staff names in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engraved_pages.h"
#include "views/musicxmlscore/score_fixture.h"

namespace fs = std::filesystem;

namespace {

class EngravedPages : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scoretest::lilypondInstalled()) GTEST_SKIP() << "LilyPond and musicxml2ly are not installed";
        root = scoretest::testFolder("engraved-pages");
    }
    void TearDown() override {
        if (!root.empty() && !std::getenv("CANTORELLO_KEEP_SHOTS")) fs::remove_all(root);
    }
    // Engraves a fixture and checks what every layout must give.
    engravedtest::page_check engrave(const std::string &fixture) {
        const fs::path score = root / fixture;
        fs::copy_file(fs::path(CANTORELLO_SOURCE_DIR) / "tests/views/engraving/fixtures" / fixture, score);
        cache = root / "tmp";
        engravedtest::page_check check = engravedtest::engraveAndCheck(score, cache);
        EXPECT_TRUE(check.loaded) << check.log;
        EXPECT_GE(check.pages, 1) << check.log;
        EXPECT_TRUE(check.messages.empty()) << check.messages.front() << "\n" << check.log;
        EXPECT_TRUE(check.inkAtEdge.empty()) << "a system runs off page " << check.inkAtEdge.front();
        EXPECT_TRUE(check.shared.empty()) << "two staves named " << check.shared.front();
        return check;
    }
    fs::path root, cache;
};

}  // namespace

TEST_F(EngravedPages, TwoMultiStaffPartsKeepTheirNotesOnTheirOwnStaves) {
    // An organ whose voice starts on its upper staff and a piano whose
    // voice starts on its lower one (so its upper staff holds no voice and
    // gets all its notes by \change Staff); each crosses to the other staff
    // every quarter: the organ's high notes are C5, its low ones C3, the
    // piano's G5 and G2.
    engrave("two_pianos.xml");
    std::map<std::string, std::set<std::string>> staffOf;  // part and pitch -> staff contexts
    std::map<std::string, int> count;
    for (const std::string &line : engravedtest::probeStaves(cache)) {
        std::istringstream in(line);
        std::string what, staff, part, pitch;
        std::getline(in, what, '|');
        std::getline(in, staff, '|');
        std::getline(in, part, '|');
        std::getline(in, pitch);
        if (what != "note" || part == "keys") continue;
        staffOf[part + " " + pitch].insert(staff);
        ++count[part + " " + pitch];
    }
    const std::map<std::string, int> expected = {{"Organ 12", 4}, {"Organ -12", 4}, {"Piano 19", 4}, {"Piano -17", 4}};
    EXPECT_EQ(count, expected) << "every note on a staff of its own part";
    std::set<std::string> staves;
    for (const auto &[note, contexts] : staffOf) {
        EXPECT_EQ(contexts.size(), 1u) << note << " is drawn on more than one staff";
        staves.insert(contexts.begin(), contexts.end());
    }
    EXPECT_EQ(staves.size(), 4u) << "four staves, one for each hand of each part";
}

TEST_F(EngravedPages, AGraceNoteBeforeTheFirstBeatLeavesOneTimeSignatureOnEachStaff) {
    // A flute opening on a grace note, a cello and the rhythm staff.
    engrave("opening_grace.xml");
    std::multiset<std::string> times;
    for (const std::string &line : engravedtest::probeStaves(cache))
        if (line.starts_with("time|")) times.insert(line);
    // Each staff has its name when its time signature is drawn: the names
    // are there on the first system.
    EXPECT_EQ(times, (std::multiset<std::string>{"time||Flute", "time||Cello", "time||keys"}));
}
