// The progress of an engraving read from the converter's and LilyPond's
// output, as they write it: in pieces that cut lines anywhere, with the bar
// counts on one line and warnings in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/engraving/engraver_progress.h"

using namespace cantorello::engraving;

namespace {

struct step {
    const char *output;  // what the program wrote next
    int percent;         // the progress afterwards
};

// Feeds each piece in two halves, so that no line arrives whole.
std::vector<int> run(engraving_progress &p, const std::vector<step> &steps) {
    std::vector<int> seen;
    for (const step &s : steps) {
        const std::string text = s.output;
        p.feed(text.substr(0, text.size() / 2));
        p.feed(text.substr(text.size() / 2));
        seen.push_back(p.percent());
    }
    return seen;
}

std::vector<int> expected(const std::vector<step> &steps) {
    std::vector<int> out;
    for (const step &s : steps) out.push_back(s.percent);
    return out;
}

}  // namespace

TEST(EngravingProgress, FollowsTheConverterThenLilypond) {
    engraving_progress p(72);
    p.start(engraving_progress::stage::convert);
    const std::vector<step> converter = {
        {"musicxml2ly: Reading MusicXML from cantorello_out.xml ...\n", 1},
        {"musicxml2ly: warning: Negative skip -1 (from position 73 to 72)\n", 1},
        {"musicxml2ly: Converting to LilyPond expressions...\n", 10},
        {"musicxml2ly: Output to `cantorello_translated.ly'\n", 18},
        {"musicxml2ly: Converting to current version (2.24.1) notations ...\n", 19},
    };
    EXPECT_EQ(run(p, converter), expected(converter));
    p.finish();
    EXPECT_EQ(p.percent(), 20);

    p.start(engraving_progress::stage::engrave);
    const std::vector<step> lilypond = {
        {"Processing `cantorello_out.ly'\n", 30},
        {"Parsing...\n", 32},
        {"Interpreting music...", 32},  // the line ends only after the bar counts
        {"[8]", 36},
        {"\ncantorello_out.ly:553:12: warning: cannot find start of piano pedal: `Sustain'\n     e16 ]", 36},
        {" \n           \\sustainOff | % 2\n[36]", 42},
        {"[72]\n", 50},
        {"Preprocessing graphical objects...\n", 52},
        {"Finding the ideal number of pages...\nFitting music on 10 or 11 pages...\n", 56},
        {"Drawing systems...\n", 65},
        {"Layout output to `cantorello_out-1.eps'...\nConverting to `cantorello_out-1.pdf'...\n", 65},
        {"Converting to PNG...\nLayout output to `cantorello_out-6.eps'...\n", 81},
        {"Layout output to `cantorello_out-12.eps'...\n", 94},  // more pages than foreseen
        {"Success: compilation successfully completed\n", 98},
    };
    EXPECT_EQ(run(p, lilypond), expected(lilypond));
    p.finish();
    EXPECT_EQ(p.percent(), 100);
}

TEST(EngravingProgress, NeverGoesBackAndStaysBounded) {
    engraving_progress p;  // the measures are not known
    p.start(engraving_progress::stage::engrave);
    p.feed("Drawing systems...\n");
    EXPECT_EQ(p.percent(), 65);
    p.feed("Processing `x.ly'\nInterpreting music...[8][16]\n[999999999999]\n");
    EXPECT_EQ(p.percent(), 65);
    // A line without an end, however long, is cut rather than kept whole.
    p.feed(std::string(100000, '['));
    EXPECT_EQ(p.percent(), 65);
    p.feed("\nLayout output to `cantorello_out-2.eps'...\n");  // no page count was given
    EXPECT_EQ(p.percent(), 65);
}
