/*
 * Checks how an instrument text is parsed into a name, bank, program and controls, and which MIDI
 * messages come out of the result. A table covers the parser, including texts it accepts only in
 * part, and a second test passes parsed texts on to the message builder.
 */
#include "devices/instrument.h"

#include <gtest/gtest.h>

namespace rondel {
namespace {

struct InstrumentCase {
    const char *text;
    const char *name;
    // -1 marks a value the text does not give: "Strings : 1/48" sets lsb 1 and program 48 and
    // leaves msb at -1.
    int msb, lsb, program;
    std::vector<std::pair<int, int>> controls;
    // How many pieces were set aside: of "7/200 91/40" only 91/40 is kept, as 200 exceeds 127.
    size_t ignored;
};

TEST(Instrument, ParsesBankProgramAndControls)
{
    const InstrumentCase cases[] = {
        {"Piano : 5", "Piano", -1, -1, 5, {}, 0},
        {"Strings : 1/48", "Strings", -1, 1, 48, {}, 0},
        {"Organ : 0/2/19 7/100  10/64", "Organ", 0, 2, 19, {{7, 100}, {10, 64}}, 0},
        {"  12  ", "", -1, -1, 12, {}, 0},
        {"Choir", "Choir", -1, -1, -1, {}, 0},
        {"Strings 2", "Strings 2", -1, -1, -1, {}, 0},
        {"Bell : 128", "Bell", -1, -1, -1, {}, 1},
        {"Pad : 1/2/3/4", "Pad", -1, -1, -1, {}, 1},
        {"Harp : 46 7/200 91/40", "Harp", -1, -1, 46, {{91, 40}}, 1},
        {"Lead : 80 7", "Lead", -1, -1, 80, {}, 1},
        {"a:b : 3", "a:b", -1, -1, 3, {}, 0},
        {"", "", -1, -1, -1, {}, 0},
        {"Flute :", "Flute", -1, -1, -1, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Instrument i = parseInstrument(c.text);
        EXPECT_EQ(i.name, c.name);
        EXPECT_EQ(i.bankMsb, c.msb);
        EXPECT_EQ(i.bankLsb, c.lsb);
        EXPECT_EQ(i.program, c.program);
        EXPECT_EQ(i.controls, c.controls);
        EXPECT_EQ(i.ignored.size(), c.ignored);
    }
}

TEST(Instrument, MessagesSelectBankThenProgramThenControls)
{
    const auto messages = instrumentMessages(parseInstrument("Organ : 0/2/19 7/100"), 3);
    // The channel is the low half of each status byte: 0xB0 | 3 = 0xB3.
    const std::vector<std::vector<unsigned char>> expected = {
        {0xB3, 0, 0}, {0xB3, 32, 2}, {0xC3, 19}, {0xB3, 7, 100}};
    EXPECT_EQ(messages, expected);
    EXPECT_TRUE(instrumentMessages(parseInstrument("Choir"), 0).empty());
}

}  // namespace
}  // namespace rondel
