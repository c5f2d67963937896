/*
 * Exercises the list of files from its text form to its use in a menu. Reading checks the header
 * line, decodes the text and makes each entry absolute from the list's own folder; writing turns
 * the entries back into relative paths, so a list can move along with its files. In memory the
 * list keeps order and duplicates, and a current position that is -1 until one is chosen. The
 * edits find an entry by its path and report whether they changed anything.
 */
#include <vector>

#include "files/file_list.h"
#include "files/text_file.h"
#include "files_fixture.h"

using namespace cantorello;
using namespace cantorello::testing;

namespace {

using FileListTest = TempFolder;

TEST_F(FileListTest, WritesRelativePathsWithCrlfAndReadsThemBackAfterTheFolderMoves) {
    const std::string a = write("set/songs/a.txt", "C G\n");
    const std::string b = write("set/b.xml", "<x/>");
    const std::string elsewhere = write("other/c.png", "png");
    file_list list;
    list.add(a);
    list.add(b);
    list.add(elsewhere);
    ASSERT_TRUE(list.write((root / "set" / "list.txt").string()));
    // The three adds had marked the list as modified; a successful write clears that.
    EXPECT_FALSE(list.modified());
    // Paths are relative to the folder of the list, not to the working directory, so a file beside
    // that folder is reached through "../".
    EXPECT_EQ(bytesOf(root / "set" / "list.txt"),
              "list of files CantorelloV3\r\nsongs/a.txt\r\nb.xml\r\n../other/c.png\r\n");

    // After these moves both folders lie under "deeper", in the same position to each other. The
    // absolute paths first added no longer exist, so only relative ones can lead to the files.
    fs::rename(root / "set", root / "moved");
    fs::create_directories(root / "deeper");
    fs::rename(root / "other", root / "deeper" / "other");
    fs::rename(root / "moved", root / "deeper" / "moved");
    file_list read;
    ASSERT_EQ(read.read((root / "deeper" / "moved" / "list.txt").string()), file_list::ReadResult::ok);
    const fs::path base = fs::canonical(root) / "deeper";
    // The "../" is folded away: the image is expected directly under "deeper", not as
    // "moved/../other".
    EXPECT_EQ(read.entries(), (std::vector<std::string>{(base / "moved/songs/a.txt").string(),
                                                        (base / "moved/b.xml").string(),
                                                        (base / "other/c.png").string()}));
    // Reading fills the list but chooses no entry.
    EXPECT_EQ(read.currentIndex(), -1);
}

TEST_F(FileListTest, ReadsAnyLineEndAndEncodingSkippingEmptyLinesAndKeepsPresentEntries) {
    struct Case {
        const char *what;
        std::string bytes;
        std::string name;  // of the one entry, as UTF-8
    };
    const std::string header = "list of files CantorelloV3";
    const Case cases[] = {
        {"LF", header + "\nchanson.txt\n\n", "chanson.txt"},
        {"CR", header + "\rchanson.txt\r", "chanson.txt"},
        {"CRLF, no final end", header + "\r\n\r\nchanson.txt", "chanson.txt"},
        {"Latin-1", header + "\r\nchans\xE9.txt\r\n", "chans\xC3\xA9.txt"},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + header + "\r\nchans\xC3\xA9.txt\r\n", "chans\xC3\xA9.txt"},
        {"UTF-16 LE with mark",
         std::string("\xFF\xFE", 2) + [&] {
             // UTF-16 LE is made by hand: each ASCII character is followed by a zero byte, and the
             // accented letter is E9 00. The explicit length 2 is needed because a plain literal
             // would stop at its zero byte.
             std::string wide;
             for (char c : header + "\r\nchans") wide += std::string{c, '\0'};
             wide += std::string("\xE9\0", 2);
             for (char c : std::string(".txt\r\n")) wide += std::string{c, '\0'};
             return wide;
         }(),
         "chans\xC3\xA9.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = write("lists/l.txt", c.bytes);
        file_list list;
        // This entry is there before the read and must still be first after it: reading appends
        // and does not replace.
        list.add((root / "first.txt").string());
        ASSERT_EQ(list.read(file), file_list::ReadResult::ok);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list.entries()[0], (root / "first.txt").string());
        // Whatever the encoding of the file, the entry is held as UTF-8.
        EXPECT_EQ(list.entries()[1], (fs::path(file).parent_path() / c.name).string());
    }
}

TEST_F(FileListTest, RefusesFilesThatAreNotListsAndListsMissingFilesAsTheyStand) {
    file_list list;
    // A file that cannot be opened and one that opens without the header give different results.
    EXPECT_EQ(list.read((root / "missing.txt").string()), file_list::ReadResult::unreadable);
    EXPECT_EQ(list.read(write("chords.txt", "C G Am F\n")), file_list::ReadResult::notAList);
    EXPECT_EQ(list.read(write("empty.txt", "")), file_list::ReadResult::notAList);
    // The header has to start at the very first character; one space before it is enough to refuse
    // the file.
    EXPECT_EQ(list.read(write("spaced.txt", " list of files CantorelloV3\n")),
              file_list::ReadResult::notAList);
    // None of the refused reads left an entry behind.
    EXPECT_TRUE(list.empty());
    // Entries that name missing files are kept: opening them is what fails.
    ASSERT_EQ(list.read(write("l.txt", "list of files CantorelloV3\nnot/there.xml\n")),
              file_list::ReadResult::ok);
    EXPECT_EQ(list.entries(), (std::vector<std::string>{(root / "not/there.xml").string()}));
}

// Whatever a list file holds, the list written from it reads back the same
// (a line of slashes alone once came back as "/", the list's own folder
// with a final "/").
TEST_F(FileListTest, OddEntriesReadBackAsTheyWereWritten) {
    // Slashes alone, doubled and trailing slashes, a climb above the root, the folder itself as a
    // dot and as an absolute path: each can change its form when it is made absolute and then
    // relative again.
    const std::string file = write("lists/odd.txt", "list of files CantorelloV3\n////////\n/\nx//y/\n"
                                                    "../../../../../../../../up.txt\n./.\n" +
                                                        (root / "lists").string() + "\n");
    file_list list;
    ASSERT_EQ(list.read(file), file_list::ReadResult::ok);
    EXPECT_EQ(list.entries()[0], "/");
    // The copy goes to the same folder, so its relative paths start from the same place.
    ASSERT_TRUE(list.write((root / "lists" / "copy.txt").string()));
    file_list back;
    ASSERT_EQ(back.read((root / "lists" / "copy.txt").string()), file_list::ReadResult::ok);
    // Compared with the entries of the first read, not with the text of the file: the first read
    // may tidy a path, but a second round must change nothing more.
    EXPECT_EQ(back.entries(), list.entries());
}

TEST(FileListLabels, TwentyFiveEntriesGetTheirAccelerators) {
    // Places count from 0 in menuLabel and from 1 in the keys: place 9 is the tenth entry and gets
    // CTRL+0, place 19 gets SHIFT+CTRL+0, and from place 20 on there is only the file name.
    std::vector<std::string> expected;
    for (int n = 1; n <= 9; ++n) expected.push_back("f.txt\tCTRL+" + std::to_string(n));
    expected.push_back("f.txt\tCTRL+0");
    for (int n = 1; n <= 9; ++n) expected.push_back("f.txt\tSHIFT+CTRL+" + std::to_string(n));
    expected.push_back("f.txt\tSHIFT+CTRL+0");
    for (int n = 21; n <= 25; ++n) expected.push_back("f.txt");
    for (size_t n = 0; n < 25; ++n) EXPECT_EQ(file_list::menuLabel(n, "/a/b/f.txt"), expected[n]) << n;
}

TEST(FileListSteps, PreviousAndNextWrapAround) {
    file_list list;
    // With no entries there is nothing to step to, so both give -1 instead of wrapping.
    EXPECT_EQ(list.next(), -1);
    EXPECT_EQ(list.previous(), -1);
    for (const char *f : {"/s/a.txt", "/s/b.txt", "/s/c.txt"}) list.add(f);
    struct Case {
        int current, previous, next;
    };
    // With no current entry, next starts at the first and previous at the last.
    const Case cases[] = {{-1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
    for (const Case &c : cases) {
        list.setCurrent(c.current);
        // previous and next only compute a place. If previous moved the position, the next line
        // would start from the wrong one.
        EXPECT_EQ(list.previous(), c.previous) << c.current;
        EXPECT_EQ(list.next(), c.next) << c.current;
    }
    // This is not a remainder, which would make 7 into 1 for three entries: anything past the end
    // goes to the first, anything below 0 to the last.
    EXPECT_EQ(list.wrap(7), 0);
    EXPECT_EQ(list.wrap(-4), 2);
}

TEST(FileListEdits, AddTwiceRemoveFirstAndMoveUpAndDown) {
    file_list list;
    EXPECT_FALSE(list.add(""));
    // A refused add leaves the list unmodified.
    EXPECT_FALSE(list.modified());
    list.add("/s/a.txt");
    list.add("/s/b.txt");
    // The path is tidied to "/s/a.txt" before it is stored, and a second entry for one file is
    // allowed.
    list.add("/s/./a.txt");  // the same file again
    list.add("/s/c.txt");
    EXPECT_TRUE(list.modified());
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"/s/a.txt", "/s/b.txt", "/s/a.txt", "/s/c.txt"}));
    EXPECT_EQ(list.markCurrent("/s/a.txt"), 2);  // the last match is current

    struct Step {
        const char *what;
        bool (file_list::*edit)(const std::string &);
        const char *file;
        bool changed;
        std::vector<std::string> after;
    };
    // Each step works on the list left by the one before, so their order matters. Moves stop at
    // the ends and do not wrap as previous and next do.
    const Step steps[] = {
        {"remove first a", &file_list::remove, "/s/a.txt", true, {"/s/b.txt", "/s/a.txt", "/s/c.txt"}},
        {"up c", &file_list::up, "/s/c.txt", true, {"/s/b.txt", "/s/c.txt", "/s/a.txt"}},
        {"up the first", &file_list::up, "/s/b.txt", false, {"/s/b.txt", "/s/c.txt", "/s/a.txt"}},
        {"down b", &file_list::down, "/s/b.txt", true, {"/s/c.txt", "/s/b.txt", "/s/a.txt"}},
        {"down the last", &file_list::down, "/s/a.txt", false, {"/s/c.txt", "/s/b.txt", "/s/a.txt"}},
        {"remove absent", &file_list::remove, "/s/z.txt", false, {"/s/c.txt", "/s/b.txt", "/s/a.txt"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ((list.*s.edit)(s.file), s.changed);
        EXPECT_EQ(list.entries(), s.after);
    }
    list.setCurrent(1);
    EXPECT_EQ(list.markCurrent("/s/elsewhere.txt"), -1);
    EXPECT_EQ(list.currentIndex(), 1);  // a file outside the list leaves the position
}

TEST(TextFile, SplitsLinesAtEveryKindOfLineEnd) {
    // CR LF counts as one line end, so no empty line appears between a and b.
    EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A line end closes its line and opens none: the second one here makes one empty line, not
    // two.
    EXPECT_EQ(splitLines("a\n\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(splitLines("\r\n"), (std::vector<std::string>{""}));
    EXPECT_TRUE(splitLines("").empty());
}

}  // namespace
