// The sections of a score description and the replacement of its recorded
// playback, which must never take more of the user's text than that section.
#include <gtest/gtest.h>

#include "musicxmldescription.h"

using namespace musicxml;

// The keyword must stand at the very start of the line and be complete: a leading blank, a comment
// sign or the shortened "~PLAY" opens nothing. Blanks before the colon are optional, and whatever
// follows the colon, a "~" or a line end included, does not change the section.
TEST(DescriptionSections, ALineOpensASectionByItsFirstWordsCaseIgnored) {
    struct {
        const char* line;
        description_section section;
    } cases[] = {
        {"MUSICXML : a.xml", description_section::musicxml},
        {"title : Au clair ~ de la lune", description_section::title},
        {"Play Marks :", description_section::play_marks},
        {"SET MARKS:", description_section::set_marks},
        {"PARTS :   \r\n", description_section::parts},
        {"ORNAMENTS : -- the list", description_section::ornaments},
        {"~playback :", description_section::playback},
        {" PARTS :", description_section::none},  // a line that starts with blanks
        {"-- PARTS :", description_section::none},
        {"1:A -- ~PLAYBACK", description_section::none},
        {"~PLAY", description_section::none},
        {"", description_section::none},
    };
    for (const auto& c : cases) EXPECT_EQ(section_opened_by(c.line), c.section) << c.line;
}

// A playback section runs from its opening line to the next line that opens another section, or to
// the end of the text. The new one takes the place of the first found and further ones are
// dropped; with none found it goes at the end, after a line end if the last line lacks one.
TEST(DescriptionSections, SavingThePlaybackReplacesOnlyItsSection) {
    // Ends with a line end, so that a section following it, such as ORNAMENTS, still starts on a
    // line of its own.
    const std::string playback = "~PLAYBACK :\nspeed=100\n0:0,9,0,60,100\n";
    // Rows that leave out the last field get recorded = true; only the final row sets it to false.
    struct {
        const char* name;
        std::string text, expected;
        bool recorded = true;  // false: nothing was recorded
    } cases[] = {
        {"no section yet: appended", "MUSICXML : a.xml\n", "MUSICXML : a.xml\n" + playback},
        {"no final line end", "MUSICXML : a.xml", "MUSICXML : a.xml\n" + playback},
        {"empty text", "", playback},
        {"an older section is replaced", "MUSICXML : a.xml\n~PLAYBACK :\nspeed=50\n5:0,9,0,62,90\n",
         "MUSICXML : a.xml\n" + playback},
        {"a tilde in the title and in comments keeps the rest",
         "MUSICXML : a.xml\nTITLE : Suite ~ Prelude\n-- ~ marks below\nSET MARKS :\n1:A\n",
         "MUSICXML : a.xml\nTITLE : Suite ~ Prelude\n-- ~ marks below\nSET MARKS :\n1:A\n" + playback},
        {"a text that starts with the section gets no second one", "~PLAYBACK :\n5:0,9,0,62,90\n", playback},
        {"the sections after it stay", "PARTS :\nP1_Piano:played/visible\n~PLAYBACK :\n5:0,9,0,62,90\nORNAMENTS :\n1.1:fermata\n",
         "PARTS :\nP1_Piano:played/visible\n" + playback + "ORNAMENTS :\n1.1:fermata\n"},
        {"several sections become one", "~PLAYBACK :\n1:0,9,0,60,1\nPARTS :\n~playback :\n2:0,9,0,60,2\n",
         playback + "PARTS :\n"},
        {"CRLF line ends of the rest are kept", "MUSICXML : a.xml\r\n~PLAYBACK :\r\n5:0,9,0,62,90\r\n",
         "MUSICXML : a.xml\r\n" + playback},
        {"an empty playback takes the section out", "SET MARKS :\n~PLAYBACK :\n1:0,9,0,60,1\n", "SET MARKS :\n", false},
    };
    // The whole text is compared, so a changed line end or a lost comment outside the section
    // fails as well.
    for (const auto& c : cases)
        EXPECT_EQ(with_playback_section(c.text, c.recorded ? playback : ""), c.expected) << c.name;
}
