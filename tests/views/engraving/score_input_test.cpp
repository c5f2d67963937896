// Copying the score into the cache folder and rewriting the tracks of the
// score description.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <zip.h>

#include "musicxmlarchive.h"
#include "support/archive_bomb.h"
#include "support/corpus.h"
#include "views/engraving/score_input.h"
#include "views/engraving/text_files.h"

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

// Builds small scores, archives and descriptions and checks what copyScoreInput, rewriteTracks and
// setTracks make of them. The copy tests share a folder named after the process and the running
// test, so parallel runs do not meet; SetUp empties it first, since an aborted run may have left
// files there. A test writes a source, copies it to the path in, and compares the ok flag, the
// message and the copied bytes. The Tracks tests need no fixture: they pass a fixed description
// through findPart and compare the rewritten lines.
struct input_fixture : ::testing::Test {
    fs::path dir;
    fs::path in;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("score-input-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        in = dir / "cantorello_in.xml";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Entries are written in the order given, which matters because the copy can fall back on the
    // first root entry. zip_source_buffer does not take over the bytes (last argument 0) and
    // libzip reads them in zip_close, so entries must stay alive and unchanged until then.
    fs::path zipOf(const std::string &name, const std::vector<std::pair<std::string, std::string>> &entries) {
        const fs::path p = dir / name;
        int error = 0;
        zip_t *z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(z, nullptr);
        for (const auto &[entry, content] : entries) {
            // A name such as META-INF/ becomes a directory entry; the slash is cut off because
            // zip_dir_add appends its own.
            if (entry.ends_with("/")) {
                zip_dir_add(z, entry.substr(0, entry.size() - 1).c_str(), 0);
                continue;
            }
            zip_source_t *s = zip_source_buffer(z, content.data(), content.size(), 0);
            zip_file_add(z, entry.c_str(), s, 0);
        }
        EXPECT_EQ(zip_close(z), 0);
        return p;
    }
};

const std::string scoreText = "<?xml version=\"1.0\"?><score-partwise/>";
const std::string container = "<container><rootfiles><rootfile full-path=\"s/score.xml\"/></rootfiles></container>";

}  // namespace

TEST_F(input_fixture, ArchivesGiveTheScoreTheirContainerNamesElseTheirFirstRootEntry) {
    struct archive_case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> entries;
        bool ok;
        std::string message;  // with %s for the archive path
    };
    // The container names s/score.xml. In root.mxl that entry is missing, so score.xml at the root
    // is taken; in decoy.mxl it is there and wins over the root entry before it. In nothing.mxl
    // the XML file lies in a folder and no container names it, which fails without a message. In
    // short.mxl the first root XML file, tiny.xml, has 4 bytes and is refused; score.xml after it
    // is not tried.
    const std::vector<archive_case> cases = {
        {"root.mxl", {{"META-INF/", ""}, {"META-INF/container.xml", container}, {"score.xml", scoreText}, {"x.pdf", "pdf"}}, true, ""},
        {"mimetype.mxl", {{"mimetype", "application/vnd.recordare.musicxml"}, {"score.xml", scoreText}}, true, ""},
        {"folder.mxl", {{"META-INF/container.xml", container}, {"s/score.xml", scoreText}}, true, ""},
        {"decoy.mxl", {{"META-INF/container.xml", container}, {"decoy.xml", "<score-partwise>decoy</score-partwise>"}, {"s/score.xml", scoreText}}, true, ""},
        {"nothing.mxl", {{"META-INF/", ""}, {"s/other.xml", scoreText}}, false, ""},
        {"short.mxl", {{"META-INF/container.xml", container}, {"tiny.xml", "<a/>"}, {"score.xml", scoreText}}, false,
         "Error content in zip entry tiny.xml of %s"},
    };
    for (const auto &c : cases) {
        // The good cases expect the same text, so a copy left by the case before could hide that
        // nothing was written.
        fs::remove(in);
        const fs::path archive = zipOf(c.name, c.entries);
        const input_copy copy = copyScoreInput(archive, in);
        EXPECT_EQ(copy.ok, c.ok) << c.name;
        std::string expected = c.message;
        if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, archive.string());
        EXPECT_EQ(copy.message, expected) << c.name;
        if (c.ok) {
            EXPECT_EQ(readBytes(in), scoreText) << c.name;
        }
    }

    // The extension in capitals still counts as an archive: the answer is a zip error, not the
    // silent refusal of other files.
    const fs::path notZip = dir / "broken.MXL";
    std::ofstream(notZip) << "this is not an archive at all";
    EXPECT_EQ(copyScoreInput(notZip, in).message, "Error reading zip structure of " + notZip.string());
}

TEST_F(input_fixture, XmlFilesAreCopiedOtherFilesFailSilently) {
    const fs::path xml = dir / "score.XML";
    std::ofstream(xml) << scoreText;
    EXPECT_TRUE(copyScoreInput(xml, in).ok);
    EXPECT_EQ(readBytes(in), scoreText);

    const fs::path txt = dir / "score.txt";
    std::ofstream(txt) << "text";
    for (const fs::path &p : {txt, dir / "missing.xml", dir / "missing.mxl"}) {
        const input_copy copy = copyScoreInput(p, in);
        EXPECT_FALSE(copy.ok) << p;
        EXPECT_TRUE(copy.message.empty()) << p;
    }

    // The folder does not exist and the copy does not create it, so the source can be read but the
    // target cannot be written.
    const fs::path nowhere = dir / "no folder" / "cantorello_in.xml";
    EXPECT_EQ(copyScoreInput(xml, nowhere).message,
              "File " + xml.string() + " cannot be copy in " + nowhere.string());
    // The archive itself is good: a failed write is reported with the entry and the archive,
    // without the target path.
    EXPECT_EQ(copyScoreInput(zipOf("a.mxl", {{"score.xml", scoreText}}), nowhere).message,
              "Error reading zip entry score.xml of " + (dir / "a.mxl").string());
}

// The copy reads through the loader's reader with its cap: an entry that
// inflates past it (its headers claiming 1000 bytes) or a larger ".xml" is
// refused with a message, and nothing is written to the cache.
TEST_F(input_fixture, ScoresPastTheLoadersCapAreRefusedBeforeAnythingIsWritten) {
    const fs::path bomb = dir / "bomb.mxl";
    std::ofstream(bomb, std::ios::binary) << cantorello::testing::declaringSize(
        cantorello::testing::inflatingArchive(musicxml::max_score_bytes + 1), 1000u);
    const input_copy unpacked = copyScoreInput(bomb, in);
    EXPECT_FALSE(unpacked.ok);
    EXPECT_EQ(unpacked.message, "Error reading zip entry score.xml of " + bomb.string() +
                                    " (the archive entry is too large, more than 64 MB)");
    EXPECT_FALSE(fs::exists(in));

    const fs::path huge = dir / "huge.xml";
    std::ofstream(huge) << scoreText;
    // Growing the file puts it one byte over the cap without building that much text in memory.
    fs::resize_file(huge, musicxml::max_score_bytes + 1);
    const input_copy copied = copyScoreInput(huge, in);
    EXPECT_FALSE(copied.ok);
    EXPECT_EQ(copied.message, "File " + huge.string() + " cannot be copy in " + in.string() + " (larger than 64 MB)");
    EXPECT_FALSE(fs::exists(in));
}

TEST_F(input_fixture, CorpusArchiveIsCopied) {
    SKIP_WITHOUT_CORPUS();
    const fs::path archive = cantorello::testing::corpusDir() / "90a-Compressed-MusicXML.mxl";
    if (!fs::exists(archive)) GTEST_SKIP() << "corpus file absent: " << archive;
    ASSERT_TRUE(copyScoreInput(archive, in).ok);
    const std::string copied = readBytes(in).value_or("");
    EXPECT_EQ(copied.size(), 2494u) << "the score entry, not the PDF beside it";
    EXPECT_NE(copied.find("<score-partwise"), std::string::npos);
}

namespace {

// Parts are named "P<n>_<name>:" as the description writes them.
int findPart(const std::string &line) {
    // Asking for a digit from 1 to 9 after the P keeps out the heading "PARTS :"; a comment line
    // already fails on its first character.
    if (line.size() < 3 || line[0] != 'P' || line[1] < '1' || line[1] > '9') return -1;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return -1;
    // atoi stops at the underscore, so "P10_Tuba:" gives 10 and index 9. Indices start at 0, and
    // -1 means the line is no part.
    return std::atoi(line.substr(1).c_str()) - 1;
}

// The places of these lines matter: partsOf picks 3, 5, 6, 7 and 10, and the test looks at 4, the
// commented-out part. P1_Flute stands again under ORNAMENTS, where findPart alone would accept it,
// to show that rewriting stays within the parts.
const std::vector<std::string> description = {
    "MUSICXML : score.xml",
    "",
    "PARTS :",
    "P1_Flute:played/visible",
    "-- P2_Comment:played/visible",
    "P2_Oboe:not played/not visible",
    "P3_Horn:played/not visible",
    "P10_Tuba:played/visible",
    "",
    "ORNAMENTS :",
    "P1_Flute:played/visible",
};

std::vector<std::string> partsOf(const std::vector<std::string> &lines) {
    return {lines[3], lines[5], lines[6], lines[7], lines[10]};
}

}  // namespace

TEST(Tracks, TextsSetPlayingAndShowing) {
    struct tracks_case {
        const char *text;
        bool changed;
        std::vector<std::string> parts;  // P1, P2, P3, P10, the ORNAMENTS line
    };
    const std::string p10 = "P10_Tuba:played/visible", orn = "P1_Flute:played/visible";
    const std::vector<tracks_case> cases = {
        {"2", true, {"P1_Flute:not played/visible", "P2_Oboe:played/not visible", "P3_Horn:not played/not visible", p10, orn}},
        {"*", true, {"P1_Flute:played/visible", "P2_Oboe:played/not visible", "P3_Horn:played/not visible", p10, orn}},
        {"/*", true, {"P1_Flute:played/visible", "P2_Oboe:not played/visible", "P3_Horn:played/visible", p10, orn}},
        {"13/2", true, {"P1_Flute:played/not visible", "P2_Oboe:not played/visible", "P3_Horn:played/not visible", p10, orn}},
        {"3/", true, {"P1_Flute:not played/not visible", "P2_Oboe:not played/not visible", "P3_Horn:played/visible", p10, orn}},
        {"+2", true, {"P1_Flute:played/visible", "P2_Oboe:played/not visible", "P3_Horn:played/not visible", p10, orn}},
        {"-1", true, {"P1_Flute:not played/visible", "P2_Oboe:not played/not visible", "P3_Horn:played/not visible", p10, orn}},
        {"-2", false, {"P1_Flute:played/visible", "P2_Oboe:not played/not visible", "P3_Horn:played/not visible", p10, orn}},
        {"13", false, {"P1_Flute:played/visible", "P2_Oboe:not played/not visible", "P3_Horn:played/not visible", p10, orn}},
    };
    for (const auto &c : cases) {
        bool changed = false;
        auto out = rewriteTracks(description, c.text, findPart, changed);
        ASSERT_TRUE(out.has_value()) << c.text;
        EXPECT_EQ(changed, c.changed) << c.text;
        EXPECT_EQ(partsOf(*out), c.parts) << c.text;
        EXPECT_EQ((*out)[4], description[4]) << "comment lines are left alone";
    }
    bool changed = true;
    // No part digit follows the sign, so there is no result at all, unlike a valid text that
    // changes nothing.
    EXPECT_FALSE(rewriteTracks(description, "+x", findPart, changed).has_value());
    EXPECT_FALSE(rewriteTracks(description, "-", findPart, changed).has_value());
}

TEST(Tracks, DescriptionFileIsRewrittenOnlyWhenALineChanges) {
    const fs::path file = fs::temp_directory_path() / ("tracks-" + std::to_string(::getpid()) + ".txt");
    std::string text;
    for (const auto &l : description) text += l + "\r\n";
    // Binary mode writes the byte order mark and the CRLF endings as they are; the searches below
    // include the CRLF, so they fail if rewriting loses it.
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF" << text;
    // This must come before the call with 2: parts 1 and 3 play in the starting text, but
    // afterwards 13 would be a change.
    EXPECT_FALSE(setTracks(file, "13", findPart));
    EXPECT_TRUE(setTracks(file, "2", findPart));
    const std::string written = readBytes(file).value_or("");
    EXPECT_NE(written.find("P2_Oboe:played/not visible\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("P1_Flute:not played/visible\r\n"), std::string::npos);
    EXPECT_FALSE(setTracks(file.string() + ".missing", "2", findPart));
    fs::remove(file);
}
