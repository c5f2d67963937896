// The command-line tool: exit statuses, the summary line and the written file.
#include <fstream>

#include <gtest/gtest.h>

#include "fixture.h"
#include "musicxmlwrite.h"
#include "process.h"
#include "support/archive_bomb.h"

using namespace musicxml;

namespace {

// The directory comes in as a compile-time macro, so the tests start the built program itself and
// not one found through the search path.
const std::string tool = std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore";

// GoogleTest builds a new fixture object for each test, so each test gets its own scratch member
// and the files of one are not handed to the next.
class Cantoscore : public ::testing::Test {
protected:
    // Binary mode keeps the bytes as given, line ends and zero bytes included. The stream is a
    // temporary that closes at the end of its statement, so the whole text is written before the
    // path is passed to the tool.
    std::string file(const std::string& name, const std::string& text) {
        auto path = (scratch.path / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Takes the arguments by value because the program's path is put in front of them; callers
    // pass only what follows the program name.
    process_result run(std::vector<std::string> args) {
        args.insert(args.begin(), tool);
        return run_program(args, scratch.path);
    }
    scratch_dir scratch;
};

// The parts differ in divisions, 2 and 4, so normalisation has to find a common unit. The three
// notes include a chord note and a rest, and the second measure of each part is empty.
const std::string two_parts =
    "<score-partwise><part-list><score-part id=\"A\"/><score-part id=\"B\"/></part-list>"
    "<part id=\"A\"><measure number=\"1\"><attributes><divisions>2</divisions></attributes>"
    "<note><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration></note>"
    "<note><chord/><pitch><step>E</step><octave>4</octave></pitch><duration>2</duration></note></measure>"
    "<measure number=\"2\"/></part>"
    "<part id=\"B\"><measure number=\"1\"><attributes><divisions>4</divisions></attributes>"
    "<note><rest/><duration>4</duration></note></measure><measure number=\"2\"/></part></score-partwise>";

}  // namespace

TEST_F(Cantoscore, ReadsNormalisesAndWrites) {
    std::string in = file("in.xml", two_parts);
    std::string out = (scratch.path / "out.xml").string();
    process_result r = run({"read", in, "--write", out});
    EXPECT_EQ(r.status, 0) << r.err;
    // The chord note and the rest both count as notes, and measures are counted per part, so 2 and
    // not 4. The least common multiple of 2 and 4 is 4, which is no multiple of 12, hence 4 * 12 =
    // 48.
    EXPECT_EQ(r.out, "parts 2, measures 2, notes 3, max divisions 48\n");
    EXPECT_EQ(r.err, "");

    // The same steps done in-process give the expected text, so the tool must write byte for byte
    // what the library does.
    load_result expected = load_score(in);
    ASSERT_TRUE(expected.score);
    normalise(*expected.score);
    std::ifstream written(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, score_text(*expected.score));

    // The written score is normalised already: read and written again, it
    // keeps every byte.
    std::string again = (scratch.path / "again.xml").string();
    r = run({"read", out, "--write", again});
    EXPECT_EQ(r.status, 0) << r.err;
    // 48 is already a multiple of 12, so a second normalisation must not multiply it again.
    EXPECT_EQ(r.out, "parts 2, measures 2, notes 3, max divisions 48\n");
    std::ifstream rewritten(again, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(rewritten)), std::istreambuf_iterator<char>()), text);
}

TEST_F(Cantoscore, ExitStatusesAndOneLineReasons) {
    std::string good = file("good.xml", two_parts);
    // An entry that unpacks past the size a score may have, headers lying.
    std::string bomb = file("bomb.mxl", cantorello::testing::declaringSize(
                                            cantorello::testing::inflatingArchive(max_score_bytes + 1), 1000u));
    // Divisions 10007 and 10009: no common unit within bounds.
    std::string too_fine = two_parts;
    // The 13 characters replaced are the tag, its one digit and the next "<". The two numbers are
    // odd and differ by 2, so they share no factor and their least common multiple is their
    // product, 100160063.
    too_fine.replace(too_fine.find("<divisions>2<"), 13, "<divisions>10007<");
    too_fine.replace(too_fine.find("<divisions>4<"), 13, "<divisions>10009<");
    // From here on the variable holds the file's path, no longer the XML text.
    too_fine = file("fine.xml", too_fine);
    // Status 2 is for a command line that cannot be understood, 1 for a file that cannot be read,
    // used or written. The binary row gives its length explicitly because a plain C string would
    // end at the zero byte.
    struct {
        std::vector<std::string> args;
        int status;
        const char* reason;  // part of the one line on standard error
    } cases[] = {
        {{}, 2, "usage"},
        {{"frobnicate"}, 2, "unknown subcommand"},
        {{"read"}, 2, "no input file"},
        {{"read", good, "--bogus"}, 2, "unexpected argument"},
        {{"read", good, "--write"}, 2, "unexpected argument"},
        {{"read", (scratch.path / "missing.xml").string()}, 1, "cannot open"},
        {{"read", file("timewise.xml", "<score-timewise/>")}, 1, "Only musicXML score-partwise is accepted"},
        {{"read", file("broken.xml", "<score-partwise><part-list>")}, 1, "not well-formed XML"},
        {{"read", file("binary.mxl", std::string("PK\x03\x04\x14\x00garbage", 14))}, 1, "archive"},
        {{"read", bomb}, 1, "too large"},
        {{"compile", bomb, "--out", (scratch.path / "out").string()}, 1, "too large"},
        {{"read", file("noparts.xml", "<score-partwise><part-list/></score-partwise>")}, 1, "no part"},
        {{"read", good, "--write", (scratch.path / "no" / "such" / "dir.xml").string()}, 1, "cannot write"},
        {{"read", too_fine}, 1, "no common unit"},
        {{"compile", too_fine, "--out", (scratch.path / "out").string()}, 1, "no common unit"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        process_result r = run(c.args);
        EXPECT_FALSE(r.signalled);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // Exactly one line end is wanted, so a reason without one fails too. Usage errors are not
        // held to this.
        if (c.status == 1) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    // Help that is asked for goes to standard output with status 0, while a call without arguments
    // is an error with status 2.
    process_result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("cantoscore read"), std::string::npos);
}
