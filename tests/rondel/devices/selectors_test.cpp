/*
 * Checks how an input message is matched, first against one selector and then against an indexed
 * table of them. The table is searched in index order, collecting matches until one with its stop
 * flag set ends the search. Each match carries its selector and its table index.
 */
#include "devices/selectors.h"

#include <gtest/gtest.h>

namespace rondel {
namespace {

// Takes the event by name, so the cases also cover the name lookup, including a name it doesn't
// know.
Selector make(int device, int channel, const char *event, int min, int max, bool stop = true,
              int action = 0)
{
    Selector s;
    s.action = action;
    s.device = device;
    s.channel = channel;
    s.kind = eventKindFromName(event);
    s.min = min;
    s.max = max;
    s.stop = stop;
    return s;
}

TEST(Selectors, MatchByDeviceChannelKindAndRange)
{
    struct Case {
        const char *what;
        Selector selector;
        InputMessage message;
        bool matches;
    };
    // Message fields are device, message type (the upper half of a MIDI status byte: 8 note-off, 9
    // note-on, 11 control, 12 program), channel and two data bytes. The range applies to the first
    // data byte and includes both ends, so 60..70 takes 70. In a selector -1 stands for any device
    // or channel, while device -2 matches nothing, not even device 0. A note-on with velocity 0
    // counts as a release, as MIDI defines it.
    const Case cases[] = {
        {"any device, any channel", make(-1, -1, "note-on", 60, 60), {3, 9, 7, 60, 100}, true},
        {"other device", make(1, -1, "note-on", 0, 127), {2, 9, 0, 60, 100}, false},
        {"same device", make(2, -1, "note-on", 0, 127), {2, 9, 0, 60, 100}, true},
        {"other channel", make(-1, 4, "note-on", 0, 127), {0, 9, 5, 60, 100}, false},
        {"same channel", make(-1, 5, "note-on", 0, 127), {0, 9, 5, 60, 100}, true},
        {"below range", make(-1, -1, "note-on", 61, 70), {0, 9, 0, 60, 100}, false},
        {"above range", make(-1, -1, "note-on", 50, 59), {0, 9, 0, 60, 100}, false},
        {"range bounds", make(-1, -1, "note-on", 60, 70), {0, 9, 0, 70, 100}, true},
        {"note-on ignores note-off", make(-1, -1, "note-on", 0, 127), {0, 8, 0, 60, 0}, false},
        {"note-on ignores velocity 0", make(-1, -1, "note-on", 0, 127), {0, 9, 0, 60, 0}, false},
        {"note-on&off takes note-off", make(-1, -1, "note-on&off", 0, 127), {0, 8, 0, 60, 0}, true},
        {"note-on&off takes note-on", make(-1, -1, "note-on&off", 0, 127), {0, 9, 0, 60, 9}, true},
        {"control", make(-1, -1, "control", 64, 64), {0, 11, 0, 64, 127}, true},
        {"control is not a note", make(-1, -1, "control", 0, 127), {0, 9, 0, 64, 127}, false},
        {"program", make(-1, -1, "program", 0, 10), {0, 12, 0, 5, 0}, true},
        {"program is not a control", make(-1, -1, "program", 0, 127), {0, 11, 0, 5, 0}, false},
        {"unknown event", make(-1, -1, "(none)", 0, 127), {0, 9, 0, 60, 100}, false},
        {"unknown device number", make(-2, -1, "note-on", 0, 127), {0, 9, 0, 60, 100}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(selectorMatches(c.selector, c.message), c.matches) << c.what;
}

TEST(Selectors, StopEndsTheSearchContinueGoesOn)
{
    SelectorTable table;
    table.set(0, make(-1, -1, "note-on", 0, 127, false, 10));  // continue
    table.set(1, make(-1, -1, "control", 0, 127, true, 11));   // does not match notes
    table.set(2, make(-1, -1, "note-on", 60, 72, true, 12));   // stop
    table.set(3, make(-1, -1, "note-on", 0, 127, true, 13));   // never reached for 60..72

    bool stopped = false;
    // Note 64 matches entry 0, which lets the search go on, skips the control entry and stops at
    // entry 2, giving actions 10 and 12.
    auto matched = table.match({0, 9, 0, 64, 100}, stopped);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[0].selector.action, 10);
    EXPECT_EQ(matched[1].selector.action, 12);
    EXPECT_TRUE(stopped);

    // Note 40 lies outside 60..72, so the search passes entry 2 and ends at entry 3. The index is
    // the place in the table, not in the result.
    matched = table.match({0, 9, 0, 40, 100}, stopped);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[1].index, 3);
    EXPECT_TRUE(stopped);

    // Replaces entry 3 with one that doesn't stop. The flag is still true from the previous call,
    // so match has to reset it.
    table.set(3, make(-1, -1, "note-on", 0, 127, false, 13));
    matched = table.match({0, 9, 0, 40, 100}, stopped);
    EXPECT_EQ(matched.size(), 2u);
    EXPECT_FALSE(stopped);

    table.clear();
    EXPECT_TRUE(table.match({0, 9, 0, 64, 100}, stopped).empty());
    EXPECT_FALSE(stopped);
}

TEST(Selectors, HolesAndBadIndexesNeverMatch)
{
    SelectorTable table;
    EXPECT_FALSE(table.set(-1, make(-1, -1, "note-on", 0, 127)));
    EXPECT_FALSE(table.set(1 << 20, make(-1, -1, "note-on", 0, 127)));
    // Setting entry 5 of an empty table leaves 0 to 4 as holes: match passes over them and get
    // refuses them.
    ASSERT_TRUE(table.set(5, make(-1, -1, "note-on", 0, 127)));
    bool stopped = false;
    const auto matched = table.match({0, 9, 0, 1, 1}, stopped);
    ASSERT_EQ(matched.size(), 1u);
    EXPECT_EQ(matched[0].index, 5);
    Selector s;
    EXPECT_FALSE(table.get(2, s));
    EXPECT_TRUE(table.get(5, s));
}

}  // namespace
}  // namespace rondel
