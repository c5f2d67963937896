// The event stage: notes to events, ornaments, links between presses, the
// rhythm part and the values sent to the engine, on tiny scores.
#include "test_events_fixture.h"

#include <gtest/gtest.h>

using namespace events_fixture;
using compile_fixture::compiled;
using musicxml::musicxmlevent;

namespace {

// ------------------------------------------------------------ notes to events

struct notes_case {
    // Becomes part of the test's name through the name generator below, so it must be unique in
    // the list and hold only letters, digits and underscores, or googletest refuses the suite.
    const char* what;
    std::vector<std::string> measures;
    // Expected events joined by "; ". "N 1.24/0-2.12/0 p72" reads as a note from measure 1, time
    // 24, order 0 to measure 2, time 12, order 0 at MIDI pitch 72. N marks a note, o an ornament
    // note and c a control. A quarter lasts 12 in these scores, so a 4/4 bar is 48 long.
    const char* events;
    // The default lets a case leave out the fourth value, as most of the scores need no attributes
    // of their own.
    std::string first_attributes = "";
};

// The parameterized tests run under the prefix "Scores/", so the plain TESTs below can use the
// same suite name without mixing two fixture classes in one suite.
class NotesToEvents : public ::testing::TestWithParam<notes_case> {};

// Compares the whole list as one string, so an extra event, a missing one or a changed order fails
// as surely as a wrong pitch. The log is checked as well, because a failed internal assertion is
// logged and need not stop the compile.
TEST_P(NotesToEvents, Compiled) {
    const notes_case& t = GetParam();
    score_options o;
    o.first_attributes = t.first_attributes;
    compiled s(score1(t.measures, o));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(brief_all(s.c), t.events);
    EXPECT_FALSE(s.logged("assertion failed"));
}

// Times follow from 12 per quarter. In tie_across_the_bar the half note starts after two quarters
// of rest (24), and its tied quarter ends at 2.12, so one event covers both. Notes with the same
// start are listed by their end: in chord_note_shorter_than_its_chord E ends at 12 and comes
// before C, which ends at 24. In alter_and_transposition F4 is 65, raised by 1 and transposed by
// -2, which gives 64.
INSTANTIATE_TEST_SUITE_P(
    Scores, NotesToEvents,
    ::testing::Values(
        notes_case{"tie_across_the_bar", {rest(2) + n("C", 5, 2, tie_start), n("C", 5, 1, tie_stop) + rest(3)},
                   "N 1.24/0-2.12/0 p72"},
        notes_case{"tie_inside_the_bar", {n("D", 4, 1, tie_start) + n("D", 4, 2, tie_stop) + rest(1)},
                   "N 1.0/0-1.36/0 p62"},
        notes_case{"tie_chain_over_three_bars",
                   {rest(3) + n("E", 4, 1, tie_start), n("E", 4, 4, tie_stop + tie_start), n("E", 4, 1, tie_stop) + rest(3)},
                   "N 1.36/0-3.12/0 p64"},
        // ... so the note it "stops" sounds as a note of its own.
        notes_case{"tie_to_another_pitch_is_no_tie", {n("C", 4, 2, tie_start) + n("D", 4, 2, tie_stop)},
                   "N 1.0/0-1.24/0 p60; N 1.24/0-2.0/0 p62"},
        notes_case{"a_tie_stop_reached_without_its_tie_sounds", {n("C", 4, 2) + n("C", 4, 2, tie_stop)},
                   "N 1.0/0-1.24/0 p60; N 1.24/0-2.0/0 p60"},
        notes_case{"tie_out_of_a_pickup", {n("G", 4, 1, tie_start), n("G", 4, 2, tie_stop) + n("A", 4, 2)},
                   "N 1.0/0-2.24/0 p67; N 2.24/0-3.0/0 p69"},
        notes_case{"chord_of_three", {n("C", 4, 4) + chord("E", 4, 4) + chord("G", 4, 4)},
                   "N 1.0/0-2.0/0 p60; N 1.0/0-2.0/0 p64; N 1.0/0-2.0/0 p67"},
        notes_case{"chord_note_shorter_than_its_chord", {n("C", 4, 2) + chord("E", 4, 1) + n("G", 4, 2)},
                   "N 1.0/0-1.12/0 p64; N 1.0/0-1.24/0 p60; N 1.24/0-2.0/0 p67"},
        notes_case{"alter_and_transposition", {n("F", 4, 4, "", "", 1)}, "N 1.0/0-2.0/0 p64",
                   "<transpose><chromatic>-2</chromatic></transpose>"},
        notes_case{"second_voice_after_backup",
                   {n("C", 5, 4) + backup(4) + n("E", 4, 2, "", "", 0, 2) + n("F", 4, 2, "", "", 0, 2)},
                   "N 1.0/0-1.24/0 p64; N 1.0/0-2.0/0 p72; N 1.24/0-2.0/0 p65"},
        notes_case{"rests_grace_and_cue_notes_make_none",
                   {rest(1) + n("D", 4, 0, "", "<grace/>") + n("C", 4, 1) + n("E", 4, 1, "", "<cue/>") + rest(1)},
                   // the score's grace note comes back as an ornament of C
                   "o 1.12/0-1.12/1 p62; N 1.12/2-1.24/0 p60"}),
    [](const auto& info) { return std::string(info.param.what); });

// Events carry two measure numbers: start_measure counts measures as performed, while
// score_measure names the written measure they come from.
TEST(NotesToEvents, MeasuresOfTheplayedOrder) {
    // Measures 1-2 repeated, then 3: five performed measures.
    compiled s(score1({compile_fixture::forward_repeat + n("C", 4, 4), n("D", 4, 4) + compile_fixture::backward_repeat,
                       n("E", 4, 4)}));
    ASSERT_TRUE(s.ok);
    // Five notes, one per performed measure, and the closing event.
    ASSERT_EQ(s.c.events.size(), 6u);
    // Written measure of each performed one: the pass through 1 and 2, the same again, then 3.
    const int score_measure[] = {1, 2, 1, 2, 3};
    for (int k = 0; k < 5; ++k) {
        const musicxmlevent& e = s.c.events[static_cast<size_t>(k)];
        EXPECT_EQ(e.start_measure, k + 1);
        EXPECT_EQ(e.score_measure, score_measure[k]);
        // Only the third and fourth performed measures belong to the second pass. Measure 3 stands
        // outside the repeat and is back at 0.
        EXPECT_EQ(e.repetition, k == 2 || k == 3 ? 1 : 0);
        // A whole note is 48 long, four times the 12 of division_beat below.
        EXPECT_EQ(e.duration, 48);
        EXPECT_EQ(e.division_beat, 12);
    }
    // The closing event starts the measure after the last end.
    EXPECT_FALSE(s.c.events.back().is_note);
    // The last note fills performed measure 5 and ends at 6.0, which puts the closing event at 7.
    EXPECT_EQ(s.c.events.back().start_measure, 7);
}

TEST(NotesToEvents, UnpitchedNotesPlayTheirDrum) {
    // Builds an instrument without going through XML. An empty name leaves the field unset, which
    // is a different case from an unknown name such as "Timpani".
    const auto instrument = [](const char* id, const char* name, int unpitched, int channel = 10) {
        musicxml::instrument i;
        i.id = id;
        if (*name) i.name = name;
        i.midi_unpitched = unpitched;
        i.midi_channel = channel;
        return i;
    };
    // -9999 stands for "no MIDI number". The four entries cover the steps of the choice: a usable
    // number, a name only, neither of them, and a number out of range together with a name that is
    // no drum.
    const std::vector<musicxml::instrument> kit = {instrument("I1", "Snare Drum", 39), instrument("I2", "Hi-Hat", -9999),
                                                   instrument("I3", "", -9999), instrument("I4", "Timpani", 200)};
    // The drum is looked for in order: the instrument's number, then its name, then the place on
    // the staff. midi-unpitched counts from 1 and MIDI pitches from 0, hence 39 for 38.
    const struct {
        const char* instrument;  // the note's, "" for none
        const char* display;     // step and octave
        int drum;
    } cases[] = {
        {"I1", "F4", 38},  // midi-unpitched 39: MIDI 38, wherever it is written
        {"I2", "G5", 42},  // no midi number: the name
        {"I3", "E5", 50},  // no name either: where it stands (high tom)
        {"I4", "E4", 35},  // a number outside 1-128 counts as none; no drum name: acoustic bass drum
        {"", "F4", 36},    // several instruments and none named: where it stands
        {"I9", "A5", 49},  // an id the part does not have: likewise
        {"", "C3", 38},    // a place standard notation gives no drum: the snare
    };
    for (const auto& c : cases) {
        musicxml::note n;
        // The note is made by hand, so the presence flags that reading a file would set have to be
        // set here.
        n.present = n.pitch.present = n.pitch.unpitched = true;
        n.pitch.step = std::string(1, c.display[0]);
        // Turns one digit into a number, so the cases can only use octaves 0 to 9.
        n.pitch.octave = c.display[1] - '0';
        // Left unset for "", to keep "names no instrument" apart from "names an unknown one" (I9).
        if (*c.instrument) n.instrument = c.instrument;
        EXPECT_EQ(musicxml::percussion_pitch(n, kit), c.drum) << c.instrument << " " << c.display;
    }
    // A part with one instrument plays it without naming it.
    musicxml::note alone;
    alone.pitch.step = "C";
    alone.pitch.octave = 5;
    // The note names no instrument, yet the result is the cowbell, 56: with a single instrument in
    // the part there is no doubt which one is meant.
    EXPECT_EQ(musicxml::percussion_pitch(alone, {instrument("X", "Cowbell", -9999)}), 56);

    // Percussion parts: unpitched notes, or an instrument on channel 10.
    compiled s(score({{n("C", 4, 4)},
                      {"<note><unpitched><display-step>C</display-step><display-octave>5</display-octave></unpitched>"
                       "<duration>4</duration><voice>1</voice></note>"}}));
    ASSERT_TRUE(s.ok);
    // Part 0 has a pitched note and no instrument on channel 10, so neither sign of percussion is
    // there.
    EXPECT_FALSE(s.c.track_is_percussion(0));
    EXPECT_TRUE(s.c.track_is_percussion(1));
    EXPECT_FALSE(s.c.track_is_percussion(2)) << "the generated part is no track";
    ASSERT_GE(s.c.events.size(), 2u);
    // Both parts start at 1.0, and the second event is the one from the percussion part. Parts
    // count from 0 here.
    EXPECT_EQ(s.c.events[1].part, 1);
    EXPECT_EQ(s.c.events[1].pitch, 38);
    // The loaded score is changed after compiling. The next check expects a new answer without a
    // second compile, so the question must be answered from the score's current instruments.
    s.c.loaded()->score_parts[0].instruments = {instrument("A", "Drum set", -9999, 10)};
    EXPECT_TRUE(s.c.track_is_percussion(0));
}

// The cross is recognised although it is written with a capital X. Another notehead shape, the
// diamond, keeps the normal velocity.
TEST(NotesToEvents, CrossNoteheadIsSentWithVelocityOne) {
    compiled s(score1({n("C", 4, 2, "<notehead>X</notehead>") + n("D", 4, 2, "<notehead>diamond</notehead>")}));
    ASSERT_TRUE(s.ok);
    const auto sent = s.c.exported_events();
    // Two notes and the closing event, which is sent too.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(s.c.events[0].cross_notehead);
    // values[4] is the velocity: 1 marks the crossed note for the receiver, against the default 64
    // of the next note.
    EXPECT_EQ(sent[0].values[4], 1);
    EXPECT_EQ(sent[1].values[4], 64);
}

// ------------------------------------------------------------------ ornaments

// m1: C4 quarter, E4 quarter, G4 half; m2: C5 whole (C major).
std::string ornament_score(int measures = 2) {
    // With 12 per quarter, C starts at 0, E at 12 and G at 24. The lines in the cases count beats
    // from 1, so "1.2" is E and "1.3" is G.
    std::vector<std::string> m = {n("C", 4, 1) + n("E", 4, 1) + n("G", 4, 2)};
    // Further measures are copies of measure 2, which gives tests a place to see an effect last
    // over several bars.
    for (int k = 1; k < measures; ++k) m.push_back(n("C", 5, 4));
    return score1(m);
}
// The events of ornament_score() with nothing applied. Cases whose lines must have no effect
// compare with this string.
const char* const plain_events = "N 1.0/0-1.12/0 p60; N 1.12/0-1.24/0 p64; N 1.24/0-2.0/0 p67; N 2.0/0-3.0/0 p72";

// A score is not part of the case: the same ornament_score() is used throughout, so the lines
// alone explain a difference in the events.
struct ornament_case {
    const char* what;
    const char* lines;
    const char* events;
};

class Ornaments : public ::testing::TestWithParam<ornament_case> {};

// As with the notes above, the full event list is compared, which also shows that notes the line
// doesn't name stay as they were.
TEST_P(Ornaments, Applied) {
    const ornament_case& t = GetParam();
    compiled s(ornament_score(), description(t.lines));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(brief_all(s.c), t.events);
    EXPECT_FALSE(s.logged("assertion failed"));
}

// Ornament notes share their note's time and are put in sequence by order, two steps per note.
// trill=4 uses orders 0 to 7 at 2.0 and its main note follows at 8. The grace list before the beat
// has two steps in time, C5 and then D5 with F5, so it starts at -4 and the main note keeps 0.
// Staccato scales the length: 2/3 of 24 is 16, so G ends at 40. A later transpose replaces the
// earlier one: C5 becomes 72 - 1 = 71, not 83. Controls take order -128 to come before the notes
// of their moment.
INSTANTIATE_TEST_SUITE_P(
    Lines, Ornaments,
    ::testing::Values(
        ornament_case{"staccato_half", "1.2:staccato=1/2\n",
                      "N 1.0/0-1.12/0 p60; N 1.12/0-1.18/0 p64; N 1.24/0-2.0/0 p67; N 2.0/0-3.0/0 p72"},
        ornament_case{"staccato_two_thirds_of_a_half_ending_on_the_bar", "1.3:staccato=2/3\n",
                      "N 1.0/0-1.12/0 p60; N 1.12/0-1.24/0 p64; N 1.24/0-1.40/0 p67; N 2.0/0-3.0/0 p72"},
        ornament_case{"staccato_three_quarters", "2.1:staccato=3/4\n",
                      "N 1.0/0-1.12/0 p60; N 1.12/0-1.24/0 p64; N 1.24/0-2.0/0 p67; N 2.0/0-2.36/0 p72"},
        ornament_case{"staccato_display_is_a_control", "1.2:staccato=display\n",
                      "N 1.0/0-1.12/0 p60; c 1.12/-128-1.12/-128 p64; N 1.12/0-1.24/0 p64; N 1.24/0-2.0/0 p67; "
                      "N 2.0/0-3.0/0 p72"},
        ornament_case{"grace_up_on_the_beat", "1.1:grace\n",
                      "o 1.0/0-1.0/1 p62; N 1.0/2-1.12/0 p60; N 1.12/0-1.24/0 p64; N 1.24/0-2.0/0 p67; "
                      "N 2.0/0-3.0/0 p72"},
        ornament_case{"grace_list_before_the_beat", "1.1<:grace=C5,D5+F5\n",
                      "o 1.0/-4-1.0/-3 p72; o 1.0/-2-1.0/-1 p74; o 1.0/-2-1.0/-1 p77; N 1.0/0-1.12/0 p60; "
                      "N 1.12/0-1.24/0 p64; N 1.24/0-2.0/0 p67; N 2.0/0-3.0/0 p72"},
        ornament_case{"mordent_inverted", "1.2:mordent=inverted\n",
                      "N 1.0/0-1.12/0 p60; o 1.12/0-1.12/1 p64; o 1.12/2-1.12/3 p62; N 1.12/4-1.24/0 p64; "
                      "N 1.24/0-2.0/0 p67; N 2.0/0-3.0/0 p72"},
        ornament_case{"turn", "1.3:turn\n",
                      "N 1.0/0-1.12/0 p60; N 1.12/0-1.24/0 p64; o 1.24/0-1.24/1 p69; o 1.24/2-1.24/3 p67; "
                      "o 1.24/4-1.24/5 p65; N 1.24/6-2.0/0 p67; N 2.0/0-3.0/0 p72"},
        ornament_case{"trill_of_four_ends_on_its_note", "2.1:trill=4\n",
                      "N 1.0/0-1.12/0 p60; N 1.12/0-1.24/0 p64; N 1.24/0-2.0/0 p67; o 2.0/0-2.0/1 p72; "
                      "o 2.0/2-2.0/3 p74; o 2.0/4-2.0/5 p72; o 2.0/6-2.0/7 p74; N 2.0/8-3.0/0 p72"},
        ornament_case{"btrill_of_six", "2.1:btrill=6\n",
                      "N 1.0/0-1.12/0 p60; N 1.12/0-1.24/0 p64; N 1.24/0-2.0/0 p67; o 2.0/0-2.0/1 p74; "
                      "o 2.0/2-2.0/3 p72; o 2.0/4-2.0/5 p74; o 2.0/6-2.0/7 p72; o 2.0/8-2.0/9 p74; "
                      "N 2.0/10-3.0/0 p72"},
        ornament_case{"trill_of_one_has_no_notes", "2.1:trill=1\n", plain_events},
        ornament_case{"before_and_after", "1.2:before\n2.1:after\n",
                      "N 1.0/0-1.12/0 p60; N 1.12/-2-1.24/0 p64; N 1.24/0-2.0/0 p67; N 2.0/2-3.0/0 p72"},
        ornament_case{"transpose_from_a_place_on", "1.2:transpose=12\n2.1:transpose=-1\n",
                      "N 1.0/0-1.12/0 p60; c 1.12/-128-1.24/0 p12; c 1.12/-128-1.24/0 p12; N 1.12/0-1.24/0 p76; "
                      "N 1.24/0-2.0/0 p79; c 2.0/-128-2.0/-128 p-1; c 2.0/-128-2.0/-128 p-1; N 2.0/0-3.0/0 p71"},
        ornament_case{"lines_that_match_nothing", "1.3.5:accent=30\n9.1:tenuto\n1.1*3:delay=5\n1.1.0.4:before\n",
                      plain_events}),
    [](const auto& info) { return std::string(info.param.what); });

// The grace note is the next step of the scale set by the key signature, not a fixed interval: E
// goes up one semitone in C major and two in D major.
TEST(Ornaments, ScaleNeighboursFollowTheKey) {
    struct neighbour_case {
        // Sharps are positive and flats negative, as in the score's key signature.
        int fifths;
        const char* step;
        int alter;
        int octave;
        // Direction of the neighbour. The cases show "inverted" and its short form "i" going down,
        // and a line without a direction going up.
        const char* value;
        int expected;
    };
    const neighbour_case cases[] = {
        {0, "E", 0, 4, "up", 65},      // E up to F in C major
        {0, "C", 0, 4, "inverted", 59}, // C down to B
        {2, "E", 0, 4, "", 66},         // E up to F# in D major
        {2, "C", 1, 5, "up", 74},       // C# up to D
        {2, "D", 0, 4, "i", 61},        // D down to C#
        {-3, "G", 0, 4, "up", 68},      // G up to Ab in E flat major
        {-3, "E", -1, 4, "i", 62},      // Eb down to D
        {0, "C", 1, 4, "up", 62},       // C#, outside the scale, up to D
    };
    for (const auto& t : cases) {
        score_options o;
        o.fifths = t.fifths;
        compiled s(score1({n(t.step, t.octave, 4, "", "", t.alter)}, o), description(std::string("1.1:grace=") + t.value + "\n"));
        ASSERT_TRUE(s.ok);
        // At least the grace note, its main note and the closing event. Without this check the
        // indexing below could run past the end.
        ASSERT_GE(s.c.events.size(), 3u) << t.fifths << t.step;
        // The grace is on the beat, so it takes order 0, pushes the main note to order 2 and comes
        // first. Ornament notes are not counted as is_note.
        EXPECT_FALSE(s.c.events[0].is_note);
        EXPECT_EQ(s.c.events[0].pitch, t.expected) << "fifths " << t.fifths << " " << t.step << " " << t.value;
    }
}

// Places in a description must not depend on the compiler's inner time unit, or lines written
// against a file's own divisions would miss their notes.
TEST(Ornaments, TicksCountTheDivisionsTheFileDeclares) {
    // 480 divisions a quarter, and 4: a tick is one of them (a quarter in
    // the score's unit is 480 and 48).
    for (int divisions : {480, 4}) {
        SCOPED_TRACE(divisions);
        score_options o;
        o.divisions = divisions;
        // An eighth in ticks of the file: 240 with 480 divisions and 2 with 4. It is both the
        // second note's position and its length.
        const int eighth = divisions / 2;
        compiled s(score1({n("C", 4, eighth) + n("D", 4, eighth, "<notations><articulations><staccato/></articulations>"
                                                                 "</notations>") +
                           n("E", 4, 3 * divisions)},
                          o));
        ASSERT_TRUE(s.ok);
        // The staccato the score marks is written at its tick ...
        const std::string line = "1.1." + std::to_string(eighth) + ".0v1@P1_Part1:staccato=display";
        EXPECT_NE(s.description().find(line), std::string::npos) << s.description();
        // ... and a line at that tick reaches the note.
        compiled t(score1({n("C", 4, eighth) + n("D", 4, eighth) + n("E", 4, 3 * divisions)}, o),
                   description("1.1." + std::to_string(eighth) + ":accent=30\n"));
        ASSERT_TRUE(t.ok);
        ASSERT_GE(t.c.events.size(), 3u);
        // Makes sure that events[1] is the D before its velocity is judged.
        EXPECT_EQ(t.c.events[1].pitch, 62);
        // The default 64 plus the accent of 30.
        EXPECT_EQ(t.c.events[1].velocity, 94);
        // The C on the same beat, but at tick 0, must not be caught by a line for a later tick.
        EXPECT_EQ(t.c.events[0].velocity, 64);
    }
}

// One note of an arpeggiated chord remains a note event and the others become ornament notes
// around it.
TEST(Ornaments, ArpeggioGroups) {
    struct arpeggio_case {
        const char* line;
        const char* events;
    };
    // On the beat the first note to sound stays at order 0 and the others follow at 1 and 2. With
    // "<" the last one holds order 0 and the others lead in at -2 and -1. Ends don't move: the
    // whole chord still stops at 2.0, so only the start is spread.
    const arpeggio_case cases[] = {
        {"1.1:arpeggiate=up\n", "N 1.0/0-2.0/0 p60; o 1.0/1-2.0/0 p64; o 1.0/2-2.0/0 p67"},
        {"1.1:arpeggiate=down\n", "N 1.0/0-2.0/0 p67; o 1.0/1-2.0/0 p64; o 1.0/2-2.0/0 p60"},
        {"1.1<:arpeggiate=up\n", "o 1.0/-2-2.0/0 p60; o 1.0/-1-2.0/0 p64; N 1.0/0-2.0/0 p67"},
        {"1.1<:arpeggiate=down\n", "o 1.0/-2-2.0/0 p67; o 1.0/-1-2.0/0 p64; N 1.0/0-2.0/0 p60"},
    };
    for (const auto& t : cases) {
        compiled s(score1({n("C", 4, 4) + chord("E", 4, 4) + chord("G", 4, 4)}), description(t.line));
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(brief_all(s.c), t.events) << t.line;
    }
    // Each pass through a repeated measure is a group of its own.
    compiled r(score1({compile_fixture::forward_repeat + n("C", 4, 4) + chord("E", 4, 4) + compile_fixture::backward_repeat}),
               description("1.1:arpeggiate\n"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(brief_all(r.c),
              "N 1.0/0-2.0/0 p60; o 1.0/1-2.0/0 p64; N 2.0/0-3.0/0 p60; o 2.0/1-3.0/0 p64");
}

// Ornament notes and controls also carry a velocity, so they are left out to give one value per
// written note in the order of events.
std::vector<int> note_velocities(const musicxml::musicxmlcompile& c) {
    std::vector<int> out;
    for (const auto& e : c.events)
        if (e.is_note) out.push_back(e.velocity);
    return out;
}

TEST(Ornaments, NuancesRampsAndAccents) {
    struct dynamics_case {
        const char* lines;
        // For C, E, G and the C5 of measure 2, in that order.
        std::vector<int> velocities;
    };
    // A dynamic lasts until the next one, while an accent adds to its own note only. The sum is
    // kept within 1 and 127: 64 + 100 gives 127, and 10 - 30 gives 1. In the diminuendo from 100
    // to 50, G lies 12 of 36 along the way. The change of -16.67 is cut to -16, hence 84 and not
    // 83.
    const dynamics_case cases[] = {
        {"", {64, 64, 64, 64}},
        {"1.2:forte\n", {64, 90, 90, 90}},
        {"1.2:accent=20\n2.1:accent=100\n", {64, 84, 64, 127}},
        {"1.1:pianissimo\n1.3:accent=-30\n", {10, 10, 1, 10}},
        // piano at 1.1, a crescendo from 1.2 to the forte at 2.1: E at the
        // ramp's start, G a third of the way in time from 1.2 (60) to 2.1
        // (96), rounded toward zero.
        {"1.1:piano\n1.2:crescendo\n2.1:forte\n", {30, 30, 50, 90}},
        {"1.1:fortissimo\n1.2:diminuendo\n2.1:mesopiano\n", {100, 100, 84, 50}},
        // A ramp closed at its own place spans nothing.
        {"1.1:piano\n1.2:crescendo\n1.2:forte\n", {30, 90, 90, 90}},
    };
    for (const auto& t : cases) {
        compiled s(ornament_score(), description(t.lines));
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(note_velocities(s.c), t.velocities) << t.lines;
    }
}

// Values such as dynamic, pedal or a Lua command travel on events of their own, while delay and
// tenuto are set on the notes. Both kinds are checked after one compile.
TEST(Ornaments, ControlsCarryTheirValues) {
    compiled s(ornament_score(),
               description("1.1:dynamic=80\n1.2@P1.1:pedal\n1.3:random_delay=20\n2.1:lua=mainvolume 65\n2.1:delay=25\n"
                           "1.2:tenuto\n1.1:text=la\n"));
    ASSERT_TRUE(s.ok);
    int dynamics = 0, pedals = 0, randoms = 0, commands = 0, texts = 0;
    for (const auto& e : s.c.events) {
        // Notes are checked in the last loop; here only the separate events count.
        if (e.is_note) continue;
        if (e.dynamic == 80) ++dynamics;
        // The line gives no value for the pedal, so 65 is the default.
        if (e.pedal == 65) {
            ++pedals;
            EXPECT_EQ(e.staff, 1);
        }
        if (e.random_delay == 20) ++randoms;
        if (e.lua == "mainvolume 65") ++commands;
        if (e.text == "la") ++texts;
        // The closing event is no note either, but it has order 0 and not -128, so it is left out.
        if (e.index + 1 < static_cast<int>(s.c.events.size())) {
            EXPECT_EQ(e.order, -128);
        }
    }
    EXPECT_EQ(dynamics, 2) << "one for each of staves 0 and 1";
    EXPECT_EQ(pedals, 1) << "the ornament names part and staff";
    // Like the dynamic, this line names no staff and gets an event for both staves. The Lua
    // command and the text below come once.
    EXPECT_EQ(randoms, 2);
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(texts, 1);
    const auto sent = s.c.exported_events();
    bool lua_sent = false;
    // Searches the whole list instead of one index, since the controls added before it shift the
    // positions.
    for (const auto& e : sent) lua_sent |= e.lua == "mainvolume 65";
    EXPECT_TRUE(lua_sent);
    for (const auto& e : s.c.events) {
        if (!e.is_note) continue;
        // The delay was given at 2.1, and the C5 there is the only note of measure 2.
        EXPECT_EQ(e.delay, e.start_measure == 2 ? 25 : 0);
        // Tenuto was given at 1.2, which is time 12, so the flag must be set on E and on no other
        // note.
        EXPECT_EQ(e.tenuto, e.start_measure == 1 && e.start_time == 12);
    }
}

// One pedal_bar line keeps working: it gives a pedal event at the start of its measure and of
// those after it, until another line takes over.
TEST(Ornaments, BarPedalOnTheFirstEventOfEachMeasure) {
    struct pedal_case {
        const char* lines;
        std::vector<std::pair<int, int>> pedals;  // (measure, value)
    };
    // A value of 0 is sent once and ends the series. In the last case measure 2 gets the 0 and
    // measure 3 gets nothing.
    const pedal_case cases[] = {
        {"1.1:pedal_bar=70\n", {{1, 70}, {2, 70}, {3, 70}}},
        {"1.1:pedal_bar\n3.1:pedal_bar=40\n", {{1, 65}, {2, 65}, {3, 40}}},
        {"2.1:pedal_bar=0\n", {{2, 0}}},
        {"1.1:pedal_bar=70\n2.1:pedal_bar=0\n", {{1, 70}, {2, 0}}},
    };
    for (const auto& t : cases) {
        compiled s(ornament_score(3), description(t.lines));
        ASSERT_TRUE(s.ok);
        std::vector<std::pair<int, int>> got;
        for (const auto& e : s.c.events)
            if (e.pedal >= 0) {
                // Events without a pedal hold -1, so the test for >= 0 keeps the real value 0.
                got.emplace_back(e.start_measure, e.pedal);
                EXPECT_EQ(e.start_time, 0);
                // The bar pedal is a control before the notes, not a value on the first note of
                // the bar.
                EXPECT_FALSE(e.is_note);
            }
        EXPECT_EQ(got, t.pedals) << t.lines;
    }
}

// -------------------------------------------------------------------- linking

struct link_view {
    // Entry i belongs to event i, and the values are event indices too. -1 in link or previous
    // means none.
    std::vector<int> next, link, previous;
    // Events that start together are listed in starts of the first of them, and those that end
    // together in stops of the first of those. The others have empty lists.
    std::vector<std::vector<int>> starts, stops;
};

// Turns the fields into columns, so a test can compare the links of the whole score at once and a
// failure prints them side by side.
link_view links_of(const musicxml::musicxmlcompile& c) {
    link_view v;
    for (const auto& e : c.events) {
        v.next.push_back(e.next);
        v.link.push_back(e.link);
        v.previous.push_back(e.previous);
        v.starts.push_back(e.starts);
        v.stops.push_back(e.stops);
    }
    return v;
}

TEST(Links, LegatoLine) {
    // C, D quarters and E half: each press releases what it started.
    compiled s(score1({n("C", 4, 1) + n("D", 4, 1) + n("E", 4, 2)}));
    ASSERT_TRUE(s.ok);
    const link_view v = links_of(s.c);
    // next is the event found where this one ends. After the closing event it wraps round to 0, so
    // it is a valid index even there.
    EXPECT_EQ(v.next, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(v.starts, (std::vector<std::vector<int>>{{0}, {1}, {2}, {3}}));
    EXPECT_EQ(v.stops, (std::vector<std::vector<int>>{{0}, {1}, {2}, {3}}));
    // The group of notes that ends is linked to the press that started it: releasing that key ends
    // them.
    EXPECT_EQ(v.link, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(v.previous, (std::vector<int>{-1, -1, -1, -1}));
}

// The same three notes as in LegatoLine, so the differences in link and previous come from the
// tenuto alone.
TEST(Links, TenutoIsNeverLinked) {
    compiled s(score1({n("C", 4, 1) + n("D", 4, 1) + n("E", 4, 2)}), description("1.1:tenuto\n"));
    ASSERT_TRUE(s.ok);
    const link_view v = links_of(s.c);
    // C's release is tied to no press, while D and E keep their own links.
    EXPECT_EQ(v.link, (std::vector<int>{-1, 1, 2, 3}));
    EXPECT_EQ(v.previous, (std::vector<int>{-1, 0, -1, -1})) << "C heads its group: D follows it";
}

TEST(Links, OverlappingVoices) {
    // A whole note over four quarters of a second voice.
    compiled s(score1({n("C", 5, 4) + backup(4) + n("E", 4, 1, "", "", 0, 2) + n("F", 4, 1, "", "", 0, 2) +
                       n("G", 4, 1, "", "", 0, 2) + n("A", 4, 1, "", "", 0, 2)}));
    ASSERT_TRUE(s.ok);
    // The numbers below are indices into this order, so they mean nothing if it changes. E is
    // event 0 and the whole note is event 1, since E ends first.
    ASSERT_EQ(brief_all(s.c), "N 1.0/0-1.12/0 p64; N 1.0/0-2.0/0 p72; N 1.12/0-1.24/0 p65; N 1.24/0-1.36/0 p67; "
                              "N 1.36/0-2.0/0 p69");
    const link_view v = links_of(s.c);
    // The whole note skips the quarters: it ends at 2.0, where the closing event 5 starts.
    EXPECT_EQ(v.next, (std::vector<int>{2, 5, 3, 4, 5, 0}));
    EXPECT_EQ(v.starts, (std::vector<std::vector<int>>{{0, 1}, {}, {2}, {3}, {4}, {5}}));
    // The whole note (1) and the last quarter (4) both end at 2.0 and form one group, listed at 1.
    // Event 4 is therefore empty.
    EXPECT_EQ(v.stops, (std::vector<std::vector<int>>{{0}, {1, 4}, {2}, {3}, {}, {5}}));
    // Releasing the last quarter ends the whole note's group too.
    EXPECT_EQ(v.link, (std::vector<int>{0, 4, 2, 3, -1, 5}));
    // The closing event points back to 1, the head of the group that ends where it starts.
    EXPECT_EQ(v.previous, (std::vector<int>{-1, -1, -1, -1, -1, 1}));
}

// Marks, dynamics and pedals may put control events between two notes, and a grace adds a press.
// Neither may take over the link of C's release.
TEST(Links, AMarkOnTheNextNoteLeavesTheReleaseOfTheNoteBefore) {
    // C D E quarters, a mark on D: C is still released by its own key.
    const std::string staccato = "<notations><articulations><staccato/></articulations></notations>";
    const struct {
        const char* what;
        std::string d;  // the D, with what stands before it
    } cases[] = {
        {"staccato", n("D", 4, 1, staccato)},
        {"fermata", n("D", 4, 1, "<notations><fermata/></notations>")},
        {"breath mark", n("D", 4, 1, "<notations><articulations><breath-mark/></articulations></notations>")},
        {"accent", n("D", 4, 1, "<notations><articulations><accent/></articulations></notations>")},
        {"dynamic", "<direction><direction-type><dynamics><p/></dynamics></direction-type></direction>" + n("D", 4, 1)},
        {"hairpin", "<direction><direction-type><wedge type=\"crescendo\"/></direction-type></direction>" + n("D", 4, 1)},
        {"pedal", "<direction><direction-type><pedal type=\"start\"/></direction-type></direction>" + n("D", 4, 1)},
        {"grace note", n("E", 4, 0, "", "<grace/>") + n("D", 4, 1)},
    };
    for (const auto& c : cases) {
        // C and E carry a staccato in each case, so there are marks on both sides of the D as
        // well.
        compiled s(score1({n("C", 4, 1, staccato) + c.d + n("E", 4, 2, staccato)}));
        ASSERT_TRUE(s.ok) << c.what;
        for (const musicxmlevent& e : s.c.events) {
            // Only the first note of a press has a filled starts list, so this visits one event
            // per press.
            if (!e.is_note || e.starts.empty()) continue;
            // The stop group that ends with this press's notes is linked to it.
            int linked = 0;
            // Counts the events linked to this press. 0 would leave notes without a release by
            // their key, and 2 would give one key two groups to end.
            for (const musicxmlevent& l : s.c.events) linked += l.link == e.index;
            EXPECT_EQ(linked, 1) << c.what << ": the note at " << e.start_time << " (" << brief_all(s.c) << ")";
        }
    }
}

TEST(Links, KeyPressCountsOfOneMoment) {
    // A grace before the beat is a press of its own at the note's moment.
    compiled s(score1({n("C", 4, 2) + n("D", 4, 2)}), description("1.1<:grace\n"));
    ASSERT_TRUE(s.ok);
    // The grace has a negative order but the same measure and time as C, which is what makes both
    // presses fall in one moment.
    ASSERT_EQ(brief_all(s.c), "o 1.0/-2-1.0/-1 p62; N 1.0/0-1.24/0 p60; N 1.24/0-2.0/0 p62");
    std::vector<std::pair<int, int>> counts;
    // Rank of the press among those at its moment, and the rank of the last of them, both from 0.
    // Grace and C are {0, 1} and {1, 1}; a press alone at its moment is {0, 0}.
    for (const auto& e : s.c.events) counts.emplace_back(e.press_group_rank, e.press_group_last);
    EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {0, 0}, {0, 0}}));
}

// ----------------------------------------------------------------- rhythm part

// The generated part's measures as "half quarter~ | r:quarter eighth:t3".
std::string rhythm_text(const musicxml::musicxmlcompile& c) {
    // Stays null if the part is not found. The text returned then shows up in the failed
    // comparison instead of a crash.
    const musicxml::part* gen = nullptr;
    for (const auto& p : c.performed()->parts)
        if (p.id == musicxml::musicxmlcompile::generated_part_id) gen = &p;
    if (!gen) return "no generated part";
    std::string out;
    for (const auto& m : gen->measures) {
        if (!out.empty()) out += " |";
        for (const auto& e : m.elements) {
            // Gaps written as forward elements are shown too. None of the expected strings has
            // one, so a gap where a rest belongs fails the test.
            if (e.forward->present) out += " fwd";
            if (!e.note->present) continue;
            const musicxml::note& x = e.note;
            out += x.rest.present ? " r:" : " ";
            out += x.type;
            for (int d = 0; d < x.dots; ++d) out += ".";
            // Only the count of notes played is shown, which is 3 for a triplet.
            if (x.time_modification.present) out += ":t" + std::to_string(x.time_modification.actual_notes);
            // Marks the start of a tie, so "eighth~ quarter" is one press written as two notes.
            if (x.tie.start) out += "~";
        }
    }
    // Drops the leading space. An empty text has none, and substr(1) on it would throw.
    return out.substr(out.empty() ? 0 : 1);
}

struct rhythm_case {
    const char* what;
    std::string time;
    // Divisions of a quarter, chosen so that the lengths are whole numbers: 2 for eighths, 3 for
    // triplets.
    int divisions;
    std::vector<std::string> measures;
    const char* rhythm;
};

class RhythmPart : public ::testing::TestWithParam<rhythm_case> {};

// Checks how the time between presses is split into note values that can be written down: rests,
// dots, ties and triplets.
TEST_P(RhythmPart, NoteValues) {
    const rhythm_case& t = GetParam();
    score_options o;
    o.time = t.time;
    o.divisions = t.divisions;
    compiled s(score1(t.measures, o));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(rhythm_text(s.c), t.rhythm);
    EXPECT_FALSE(s.logged("assertion failed"));
}

// Values are cut where the metre needs it. In off_the_beat_runs_to_the_beat C starts one eighth
// into the bar and lasts three: an eighth up to beat 2, tied to a quarter. In 6/8 a length of four
// eighths becomes a dotted quarter tied to an eighth, because the bar divides after three.
INSTANTIATE_TEST_SUITE_P(
    Scores, RhythmPart,
    ::testing::Values(
        rhythm_case{"four_four", "4/4", 1, {n("C", 4, 2) + n("D", 4, 1) + n("E", 4, 1), n("F", 4, 4)},
                    "half quarter quarter | whole"},
        rhythm_case{"rests_between_presses", "4/4", 1, {rest(1) + n("C", 4, 1) + rest(2)}, "r:quarter quarter r:half"},
        rhythm_case{"tied_across_the_bar", "4/4", 1,
                    {rest(2) + n("C", 4, 2, tie_start), n("C", 4, 1, tie_stop) + rest(3)},
                    "r:half half~ | quarter r:half."},
        rhythm_case{"dotted_values", "4/4", 2, {n("C", 4, 3) + n("D", 4, 1) + n("E", 4, 4)},
                    "quarter. eighth half"},
        rhythm_case{"off_the_beat_runs_to_the_beat", "4/4", 2, {rest(1) + n("C", 4, 3) + n("D", 4, 4)},
                    "r:eighth eighth~ quarter half"},
        rhythm_case{"three_four", "3/4", 1, {n("C", 4, 3), n("D", 4, 1) + n("E", 4, 2)},
                    "half. | quarter half"},
        rhythm_case{"six_eight", "6/8", 2, {n("C", 4, 3) + n("D", 4, 1) + n("E", 4, 1) + n("F", 4, 1), n("G", 4, 6)},
                    "quarter. eighth eighth eighth | half."},
        rhythm_case{"six_eight_no_plain_half", "6/8", 2, {n("C", 4, 4) + n("D", 4, 2)}, "quarter.~ eighth quarter"},
        rhythm_case{"triplets", "4/4", 3, {n("C", 4, 1) + n("D", 4, 1) + n("E", 4, 1) + n("F", 4, 9)},
                    "eighth:t3 eighth:t3 eighth:t3 half."},
        rhythm_case{"quarter_triplets", "4/4", 3, {n("C", 4, 2) + n("D", 4, 2) + n("E", 4, 2) + n("F", 4, 6)},
                    // the second starts off the beat: it runs to the beat first
                    "quarter:t3 eighth:t3~ eighth:t3 quarter:t3 half"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RhythmPart, PressesNumberTheirNotesAndCarryTextAndMarks) {
    score_options o;
    o.time = "6/8";
    o.divisions = 2;
    // In 6/8 a beat is a dotted quarter. Beat 2 starts at the fourth eighth, and with 2 divisions
    // a quarter one tick is an eighth, so 1.2.1 is the fifth eighth, where D starts.
    compiled s(score1({n("C", 4, 4) + n("D", 4, 2), n("E", 4, 6)}, o),
               description("1.1:text=la\n1.1:fermata\n1.2.1:staccato=display\n2.1:breath_mark\n"));
    ASSERT_TRUE(s.ok);
    std::vector<int> numbers;
    for (const auto& e : s.c.events)
        if (e.is_note) numbers.push_back(e.rhythm_note);
    // rhythm_note is the index of a press's first written note in the generated part. C takes 0
    // and 1, so D is 2 and E is 3.
    EXPECT_EQ(numbers, (std::vector<int>{0, 2, 3})) << "the first press is written as two tied notes";

    // The generated part is the last one of the performed score; the next check holds that order
    // down.
    const musicxml::part& gen = s.c.performed()->parts.back();
    ASSERT_EQ(gen.id, musicxml::musicxmlcompile::generated_part_id);
    // The pointers lead into the performed score inside s, so they are good only while s lives and
    // its score is unchanged.
    std::vector<const musicxml::note*> notes;
    for (const auto& m : gen.measures)
        for (const auto& e : m.elements)
            if (e.note->present && !e.note->rest.present) notes.push_back(&e.note.get());
    ASSERT_EQ(notes.size(), 4u);
    ASSERT_EQ(notes[0]->lyrics.size(), 1u);
    EXPECT_EQ(notes[0]->lyrics[0].text, "la");
    EXPECT_TRUE(notes[1]->lyrics.empty()) << "the tied continuation has no lyric";
    EXPECT_EQ(notes[0]->notations->fermata.type, "upright");
    EXPECT_EQ(notes[0]->notations->fermata.placement, "above");
    // Index 2 and not 1, since the tied second half of C stands in between.
    EXPECT_EQ(notes[2]->notations->articulations.names, (std::vector<std::string>{"staccato"}));
    // The name in a description has an underscore, the MusicXML element a hyphen.
    EXPECT_EQ(notes[3]->notations->articulations.names, (std::vector<std::string>{"breath-mark"}));
}

// ---------------------------------------------------------------------- export

TEST(Export, ValuesListedAsSent) {
    // Measures 1-2 repeated, then 3: sections start at the marks' measures.
    compiled s(score1({compile_fixture::forward_repeat + n("C", 4, 4), n("D", 4, 4) + compile_fixture::backward_repeat,
                       n("E", 4, 4)}));
    ASSERT_TRUE(s.ok);
    const std::string tsv = s.c.events_tsv();
    std::vector<std::string> lines;
    // Takes only lines closed by a newline. A last line without one would be lost and show up in
    // the count below.
    for (size_t a = 0, b; (b = tsv.find('\n', a)) != std::string::npos; a = b + 1) lines.push_back(tsv.substr(a, b - a));
    // The header, five notes and the closing event.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0],
              "index\tis_played\tis_note\tpart\tpitch\tvelocity\tdelay\tdynamic\trandom_delay\tpedal\tlua\tlink\t"
              "previous\tsection\tmeasure_counter\tdivision_measure\tstart_measure\tstart_time\torder\tend_measure\t"
              "end_time\tend_order\tstarts\tstops\tscore_measure\trepetition");
    // Part, link, starts and stops are written counting from 1, although the events store them
    // from 0. A previous of -1 therefore appears as 0. Unset controls keep their -1.
    EXPECT_EQ(lines[1], "1\t1\t1\t1\t60\t64\t0\t-1\t-1\t-1\t\t1\t0\t1\t1\t48\t1\t0\t0\t2\t0\t0\t1\t1\t1\t0");
    // The fourth note is D in the second pass: section 2, performed measure 4, score measure 2,
    // repetition 1.
    EXPECT_EQ(lines[4], "4\t1\t1\t1\t62\t64\t0\t-1\t-1\t-1\t\t4\t0\t2\t4\t48\t4\t0\t0\t5\t0\t0\t4\t4\t2\t1");
    // Section 3 begins after the repeat, and the repetition is back at 0.
    EXPECT_EQ(lines[5], "5\t1\t1\t1\t64\t64\t0\t-1\t-1\t-1\t\t5\t0\t3\t5\t48\t5\t0\t0\t6\t0\t0\t5\t5\t3\t0");
    // The closing event has no measure of the score: the counters restart.
    EXPECT_EQ(lines[6], "6\t1\t0\t1\t0\t64\t0\t-1\t-1\t-1\t\t6\t0\t1\t0\t-9999\t7\t0\t0\t7\t0\t0\t6\t6\t-9999\t0");
}

// ------------------------------------------------------------------- bad input

TEST(BadInput, CompiledWithoutHarm) {
    struct bad_case {
        const char* what;
        std::string xml;
        std::string description;
    };
    // One measure in each of seventy parts.
    std::vector<std::vector<std::string>> many(70, std::vector<std::string>{n("C", 4, 2) + n("D", 4, 2)});
    // With 3 divisions, 1 + 5 + 7 + 2 is 15, more than the 12 that a 4/4 bar holds, and the notes
    // cross beats at odd places.
    score_options thirds;
    thirds.divisions = 3;
    score_options no_time;
    // A beat type of 0 would be a division by zero if it were used to work out the length of a
    // bar.
    no_time.time = "4/0";
    // The descriptions go to extremes as well: places outside the score, broken pitch names, a
    // fraction over 0, a number too large for 32 bits and a long run of grace notes on one beat.
    const bad_case cases[] = {
        {"seventy_parts", score(many), description("1.1:forte\n1.2:crescendo\n2.1:piano\n1.1@P70:transpose=3\n", 70)},
        {"notes_without_durations",
         score1({"<note><pitch><step>C</step><octave>4</octave></pitch><voice>1</voice></note>" + n("D", 4, 4)}), ""},
        {"negative_and_huge_durations",
         score1({n("C", 4, -5) + n("D", 4, 2000000000) + backup(2000000000) + n("E", 4, 1)}), ""},
        {"backup_past_the_start", score1({n("C", 4, 1) + backup(3) + n("D", 4, 1) + rest(3)}), ""},
        {"odd_lengths", score1({n("C", 4, 1) + n("D", 4, 5) + n("E", 4, 7) + n("F", 4, 2)}, thirds), ""},
        {"no_beat_type", score1({n("C", 4, 1) + n("D", 4, 3)}, no_time), "1.2:accent\n1.1:crescendo\n1.2:forte\n"},
        {"ornaments_beyond_the_score", score1({n("C", 4, 4)}),
         description("99.1:pedal_bar=70\n!99.1:forte\n-3.1:trill=1000000\n1.99:grace=Z9,,+\n1.1:trill=999999999\n"
                     "1.1:grace=C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,"
                     "C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,C4,"
                     "C4,C4,C4,C4,C4,C4,C4,C4,C4,C4\n1.1:staccato=1/0\n1.1:accent=99999999999\n")},
        {"empty_parts", score({{""}, {n("C", 4, 4)}}), ""},
    };
    for (const auto& t : cases) {
        compiled s(t.xml, t.description);
        // Bad input is still compiled; it is not turned into a failure.
        ASSERT_TRUE(s.ok) << t.what;
        const auto& ev = s.c.events;
        ASSERT_FALSE(ev.empty()) << t.what;
        for (size_t i = 0; i < ev.size(); ++i) {
            const musicxmlevent& e = ev[i];
            // Links are stored as indices, so an event's index must match its position.
            EXPECT_EQ(e.index, static_cast<int>(i)) << t.what;
            EXPECT_GE(e.duration, 0) << t.what;
            EXPECT_GE(e.start_time, 0) << t.what;
            // Compares measure first and time second, so no event ends before it starts. The order
            // is left out of the comparison.
            EXPECT_LE(std::tie(e.start_measure, e.start_time), std::tie(e.end_measure, e.end_time)) << t.what;
            // next has no "none" value and must be a real index even on the last event, while link
            // below may be -1.
            EXPECT_TRUE(e.next >= 0 && e.next < static_cast<int>(ev.size())) << t.what;
            EXPECT_TRUE(e.link >= -1 && e.link < static_cast<int>(ev.size())) << t.what;
            for (int k : e.starts) EXPECT_TRUE(k >= 0 && k < static_cast<int>(ev.size())) << t.what;
            for (int k : e.stops) EXPECT_TRUE(k >= 0 && k < static_cast<int>(ev.size())) << t.what;
            // 1 to 127 is the range of a sounding MIDI note, as a velocity of 0 means note off.
            EXPECT_GE(e.velocity, 1) << t.what;
            EXPECT_LE(e.velocity, 127) << t.what;
            // Controls sit at -128. A lower order on an ornament note would sort it ahead of the
            // controls of its moment.
            if (!e.is_note && e.order != -128) {
                EXPECT_GT(e.order, -128) << t.what << ": ornament notes stay clear of controls";
            }
        }
        // The export walks over the same links, so it has to cope with these scores too.
        EXPECT_FALSE(s.c.events_tsv().empty());
    }
}

TEST(BadInput, BackupPastTheStartIsReported) {
    // C ends at 12 and the backup goes back 36, which would be 24 before the bar.
    compiled s(score1({n("C", 4, 1) + backup(3) + n("D", 4, 1) + rest(3)}));
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.logged("current_t >= 0"));
    // The position stops at the start of the bar, so D sounds together with C instead of at a
    // negative time.
    EXPECT_EQ(brief_all(s.c), "N 1.0/0-1.12/0 p60; N 1.0/0-1.12/0 p62");
}

// Both lines name a single part near the end of a long list, and the other parts must not pick up
// their values.
TEST(BadInput, SeventyPartsKeepTheirOwnDynamics) {
    std::vector<std::vector<std::string>> many(70, std::vector<std::string>{n("C", 4, 4)});
    // Part names count from 1 and e.part from 0, so P70 is part 69 and P69 is part 68 below.
    compiled s(score(many), description("1.1@P70:forte\n1.1@P69:transpose=2\n", 70));
    ASSERT_TRUE(s.ok);
    int seen = 0;
    for (const auto& e : s.c.events) {
        if (!e.is_note) continue;
        ++seen;
        // forte is 90; the other parts stay at the default 64.
        EXPECT_EQ(e.velocity, e.part == 69 ? 90 : 64) << e.part;
        EXPECT_EQ(e.pitch, e.part == 68 ? 62 : 60) << e.part;
    }
    // Makes sure the loop really saw one note per part. With no notes at all the checks above
    // would pass without testing anything.
    EXPECT_EQ(seen, 70);
}

}  // namespace
