// cantoscore compile: the files it writes, the three lines it prints, and
// its exit status for scores, descriptions, archives and bad input.
#include "test_expand_fixture.h"
#include "process.h"

#include <gtest/gtest.h>
#include <zip.h>

using namespace compile_fixture;

namespace {

// Points at the program in the configured directory, so that a copy installed elsewhere on the
// path is not tested by mistake.
const std::string tool = std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore";

// Six measures: 1 and 2 are repeated, Trio starts at 4 and the piece ends at 6. The expected lines
// below depend on these places.
std::string repeated_score() {
    auto bars = plain_bars(6);
    bars[0].before = forward_repeat;
    bars[1].after = backward_repeat;
    bars[3].before = rehearsal("Trio");
    bars[5].after = final_bar;
    return score_xml(bars, {"Piano", "Flute"});
}

// M1 covers measures 1 and 2 and is played twice, M3 covers measure 3 up to Trio, and Trio covers
// 4 to 6, which makes eight played measures. The end mark stands at 7, one past the last measure,
// and adds none.
const char* const expected_lines =
    "marks: 1:M1 3:M3 4:Trio 7:END_OF_THE_SCORE\n"
    "play_list: M1 M1 M3 Trio END_OF_THE_SCORE\n"
    "measures: 1 2 1 2 3 4 5 6\n";

TEST(CantoscoreCompile, ScoreThenItsDescription) {
    temp_folder f;
    write_file(f.file("song.xml"), repeated_score());
    auto r = run_program({tool, "compile", f.file("song.xml"), "--out", f.file("out")}, f.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_lines);
    EXPECT_EQ(r.err, "");
    for (const char* name : {"out/cantorello_out.xml", "out/cantorello_out_bars.ly", "song.txt"})
        EXPECT_TRUE(std::filesystem::exists(f.file(name))) << name;
    const auto performed = musicxml::load_score(f.file("out/cantorello_out.xml"));
    ASSERT_TRUE(performed.score) << performed.reason;
    // Piano and Flute plus one generated part make three, and each repeat is written out, so the
    // first part has eight measures and not six.
    EXPECT_EQ(performed.score->parts.size(), 3u);
    EXPECT_EQ(performed.score->parts[0].measures.size(), 8u);
    EXPECT_NE(read_file(f.file("song.txt")).find("MUSICXML : song.xml\n"), std::string::npos);

    // Now the description exists: it is read, not written again.
    write_file(f.file("song.txt"),
               "MUSICXML : song.xml\nSET MARKS :\n1:A\n4:B\nPLAY MARKS :\nB\nA\nPARTS :\nP2:not played/not visible\n");
    r = run_program({tool, "compile", f.file("song.xml"), "--out", f.file("out")}, f.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // A covers measures 1 to 3 and B covers 4 to 6, so playing B then A gives this order. The
    // repeat in the score is not played twice, because the play list now comes from the
    // description.
    EXPECT_EQ(r.out, "marks: 1:A 4:B\nplay_list: B A\nmeasures: 4 5 6 1 2 3\n");
    const auto hidden = musicxml::load_score(f.file("out/cantorello_out.xml"));
    ASSERT_TRUE(hidden.score);
    // Three parts less the hidden P2.
    EXPECT_EQ(hidden.score->score_parts.size(), 2u) << "an invisible part is not written";

    // Opening the description gives the same.
    const auto via_text = run_program({tool, "compile", f.file("song.txt"), "--out", f.file("out2")}, f.path());
    // The tool gets the description itself here and finds the score through its MUSICXML line.
    ASSERT_EQ(via_text.status, 0) << via_text.err;
    EXPECT_EQ(via_text.out, r.out);
}

// libzip does not copy the buffer; it reads it when the archive is closed, so text must live until
// then. That is why the callers' strings are named locals. A failed ASSERT leaves this helper but
// not the calling test.
void add_entry(zip_t* z, const std::string& name, const std::string& text) {
    zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
    ASSERT_NE(src, nullptr);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
}

TEST(CantoscoreCompile, ArchiveRootFileFromItsContainer) {
    temp_folder f;
    const std::string path = f.file("song.mxl");
    // A valid one-measure score, added first. A tool that took the first XML entry instead of the
    // one named by the container would print different lines.
    const std::string decoy = score_xml(plain_bars(1));
    const std::string score = repeated_score();
    const std::string container =
        "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"music/song.xml\"/></rootfiles></container>";
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    add_entry(z, "decoy.xml", decoy);
    add_entry(z, "META-INF/container.xml", container);
    add_entry(z, "music/song.xml", score);
    // The entries are actually written here, so this must come before the tool runs.
    ASSERT_EQ(zip_close(z), 0);

    const auto r = run_program({tool, "compile", path, "--out", f.file("out")}, f.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_lines);
    // The description names the archive, not the entry inside it, so that it can be opened again
    // later.
    EXPECT_NE(read_file(f.file("song.txt")).find("MUSICXML : song.mxl\n"), std::string::npos);
}

// Status 2 stands for wrong arguments: no output folder, no input, or one argument too many.
// Status 1 stands for input that cannot be compiled: a missing file, a timewise score, a
// description whose score is gone, or one that names no score.
TEST(CantoscoreCompile, ExitStatus) {
    temp_folder f;
    write_file(f.file("song.xml"), repeated_score());
    write_file(f.file("timewise.xml"), "<score-timewise/>");
    write_file(f.file("orphan.txt"), "MUSICXML : gone.xml\n");
    write_file(f.file("nameless.txt"), "SET MARKS :\n1:A\n");
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"compile", f.file("song.xml")}, 2},
        {{"compile", "--out", f.file("o")}, 2},
        {{"compile", f.file("song.xml"), "--out", f.file("o"), "extra"}, 2},
        {{"compile", f.file("missing.xml"), "--out", f.file("o")}, 1},
        {{"compile", f.file("timewise.xml"), "--out", f.file("o")}, 1},
        {{"compile", f.file("orphan.txt"), "--out", f.file("o")}, 1},
        {{"compile", f.file("nameless.txt"), "--out", f.file("o")}, 1},
    };
    for (const auto& t : cases) {
        std::vector<std::string> argv{tool};
        argv.insert(argv.end(), t.args.begin(), t.args.end());
        const auto r = run_program(argv, f.path());
        // The second argument labels the failure, so a new case needs at least two.
        EXPECT_EQ(r.status, t.status) << t.args.at(1) << "\n" << r.err;
        // A refused run prints nothing on standard output; a script reading the three lines never
        // sees part of them.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("cantoscore: "), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(f.file("timewise.txt"))) << "no description for a refused score";
}

}  // namespace
