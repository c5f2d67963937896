// Normalisation: one unit for all durations, and the derived fields.
#include <gtest/gtest.h>

#include "fixture.h"
#include "musicxmlwrite.h"

using namespace musicxml;

namespace {

// The measures go in as raw XML, so a caller must pass text that is already well formed and
// escaped.
std::string part_xml(const std::string& id, const std::string& measures) {
    return "<part id=\"" + id + "\">" + measures + "</part>";
}

// Part i gets the id "P" and i in both the part list and the body, so the two agree: two parts
// become P0 and P1.
std::string score_xml(const std::vector<std::string>& parts) {
    std::string xml = "<score-partwise><part-list>";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        xml += "<score-part id=\"P";
        xml += std::to_string(i);
        xml += "\"/>";
    }
    xml += "</part-list>";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string id = "P";
        id += std::to_string(i);
        xml += part_xml(id, parts[i]);
    }
    xml += "</score-partwise>";
    return xml;
}

// The tests below rely on the order here: in measure 1 element 0 is the attributes, 1 the note, 2
// the backup and 3 the forward, each of the last three a quarter long. Measure 2 has no
// attributes, so its divisions and time can only come from measure 1.
std::string quarter_measure(int divisions) {
    return "<measure number=\"1\"><attributes><divisions>" + std::to_string(divisions) +
           "</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>"
           "<note><duration>" + std::to_string(divisions) + "</duration></note>"
           "<backup><duration>" + std::to_string(divisions) + "</duration></backup>"
           "<forward><duration>" + std::to_string(divisions) + "</duration></forward></measure>"
           "<measure number=\"2\"><note><duration>" + std::to_string(divisions) + "</duration></note></measure>";
}

}  // namespace

// The beat is not always the written beat type. With 24 units to a quarter an eighth is 12, yet
// 6/8 counts in dotted quarters of 3 * 12 = 36, two to the measure of 72. In 2/2 the beat is a
// half note, 48, and in 3/1 a whole note, 96.
TEST(Normalise, BeatAndMeasureLengthsForEachBeatType) {
    struct {
        int beats, beat_type, division_beat, division_measure;
    } cases[] = {
        // 2 divisions scaled to 24 per quarter
        {6, 8, 36, 72}, {3, 4, 24, 72}, {2, 2, 48, 96}, {3, 1, 96, 288}, {5, 16, 24, 120},
    };
    for (const auto& c : cases) {
        score_partwise s = load_text(one_measure("<attributes><divisions>2</divisions><time><beats>" +
                                                 std::to_string(c.beats) + "</beats><beat-type>" +
                                                 std::to_string(c.beat_type) + "</beat-type></time></attributes>"));
        normalise(s);
        const measure& m = s.parts[0].measures[0];
        SCOPED_TRACE(std::to_string(c.beats) + "/" + std::to_string(c.beat_type));
        EXPECT_EQ(m.divisions, 24);
        EXPECT_EQ(m.divisions_in_effect, 24);
        EXPECT_EQ(m.beats, c.beats);
        EXPECT_EQ(m.beat_type, c.beat_type);
        EXPECT_EQ(m.division_beat, c.division_beat);
        EXPECT_EQ(m.division_measure, c.division_measure);
    }
}

// The common unit is the least common multiple of the divisions, taken times 12 unless 12 divides
// it already. For 2 and 4 it is 4, so a quarter becomes 48 and a tick 12 units; for 6 and 8 it is
// 24, which stays, with a tick of 1.
TEST(Normalise, PartsShareTheLeastCommonMultipleOfTheirDivisions) {
    struct {
        int first, second;
        int quarter;    // a quarter note's duration in both parts after normalisation
        int tick_unit;  // units in one tick of the description: a quarter over the common divisions
    } cases[] = {
        {2, 4, 48, 12},
        {3, 4, 12, 1},  // 12 is a multiple of 12 already
        {4, 4, 48, 12},
        {8, 2, 96, 12},
        {6, 8, 24, 1},
        {5, 7, 420, 12},
        {480, 1, 480, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
        score_partwise s = load_text(score_xml({quarter_measure(c.first), quarter_measure(c.second)}));
        // An empty text means success; a refusal returns its message instead.
        EXPECT_EQ(normalise(s), "");
        EXPECT_EQ(s.tick_unit, c.tick_unit);
        for (int p = 0; p < 2; ++p) {
            const measure& m1 = s.parts[p].measures[0];
            const measure& m2 = s.parts[p].measures[1];
            EXPECT_EQ(m1.divisions, c.quarter);
            EXPECT_EQ(m1.elements[0].attributes->divisions, c.quarter);
            // In the row 2 and 4, the first part's duration 2 is multiplied by 24 and the second
            // part's 4 by 12, and both arrive at 48. Backup and forward must be scaled by the same
            // factor as the notes, or the voices of a measure would drift apart.
            EXPECT_EQ(m1.elements[1].note->duration, c.quarter);
            EXPECT_EQ(m1.elements[2].backup->duration, c.quarter);
            EXPECT_EQ(m1.elements[3].forward->duration, c.quarter);
            EXPECT_EQ(m1.division_measure, 4 * c.quarter);
            // carried into the next measure, whose own duration is scaled alike
            EXPECT_EQ(m2.divisions, unset_int);
            // The field divisions holds only what the measure itself states, while
            // divisions_in_effect holds the value that applies there, stated or carried.
            EXPECT_EQ(m2.divisions_in_effect, c.quarter);
            EXPECT_EQ(m2.division_beat, c.quarter);
            EXPECT_EQ(m2.elements[0].note->duration, c.quarter);
        }
    }
}

// The factor has to follow the divisions in force at each note, not one value for the part or the
// measure. The least common multiple of 4 and 32 is 32, times 12 gives 384, so notes of 4 are
// scaled by 96 and notes of 32 by 12.
TEST(Normalise, ADivisionsChangeInsideAPartKeepsEveryQuarterEqual) {
    // 4 divisions, then 32 from the third measure, then 4 again half-way
    // through the fourth: each note is a quarter.
    const auto quarters = [](int d, int n) {
        std::string out;
        for (int k = 0; k < n; ++k) out += "<note><duration>" + std::to_string(d) + "</duration></note>";
        return out;
    };
    score_partwise s = load_text(score_xml(
        {"<measure><attributes><divisions>4</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
         "</attributes>" + quarters(4, 4) + "</measure><measure>" +
         quarters(4, 4) + "</measure><measure><attributes><divisions>32</divisions></attributes>" + quarters(32, 4) +
         "</measure><measure>" + quarters(32, 2) + "<attributes><divisions>4</divisions></attributes>" +
         quarters(4, 2) + "</measure>"}));
    EXPECT_EQ(normalise(s), "");
    std::vector<int> durations;
    for (const measure& m : s.parts[0].measures) {
        // The last measure changes its divisions half-way, and its length still comes out as four
        // quarters, 1536.
        EXPECT_EQ(m.division_measure, 4 * 384);
        for (const measure_element& e : m.elements) {
            if (e.note->present) durations.push_back(e.note->duration);
            // The attributes in mid-measure are rewritten to the common unit too; a 4 left there
            // would mistime the notes after it when the score is read again.
            if (e.attributes->present) {
                EXPECT_EQ(e.attributes->divisions, 384);
            }
        }
    }
    // Four measures of four quarters make 16 notes.
    EXPECT_EQ(durations, std::vector<int>(16, 384));
}

// The common unit is a multiple of 12 after the first pass, so the second pass finds a factor of
// 1. For 2 and 3 the first pass makes 6 into 72, and 72 stays 72; for 480 and 256 the multiple
// 3840 needs no 12 at all.
TEST(Normalise, AScoreWrittenAfterNormalisationReadsBackUnchanged) {
    // The first pair is spelled out because the bare braces after it take their type from it.
    for (const auto& [first, second] : {std::pair{1, 1}, {2, 3}, {5, 7}, {480, 256}}) {
        SCOPED_TRACE(std::to_string(first) + " and " + std::to_string(second));
        score_partwise s = load_text(score_xml({quarter_measure(first), quarter_measure(second)}));
        EXPECT_EQ(normalise(s), "");
        const std::string written = score_text(s);
        score_partwise again = load_text(written);
        EXPECT_EQ(normalise(again), "");
        EXPECT_EQ(score_text(again), written);
    }
}

TEST(Normalise, PartsWithoutACommonUnitAreRefused) {
    // Two large primes: their least common multiple passes the largest unit.
    score_partwise s = load_text(score_xml({quarter_measure(10007), quarter_measure(10009)}));
    // The product is 100160063, and even twelve times that fits an int, so the refusal comes from
    // the normaliser's own limit. It must come before anything is scaled, as the untouched
    // duration below shows.
    EXPECT_EQ(normalise(s), too_fine_text);
    EXPECT_FALSE(s.normalised);
    EXPECT_EQ(s.parts[0].measures[0].elements[1].note->duration, 10007) << "left as read";
    // Here the multiple itself is only 200000000, but 12 does not divide it, and twelve times it
    // is 2400000000, beyond an int.
    score_partwise t = load_text(score_xml({quarter_measure(200000000), quarter_measure(1)}));
    EXPECT_EQ(normalise(t), too_fine_text);
}

TEST(Normalise, ScalesOnceOnlyAndANewLoadAgain) {
    std::string xml = score_xml({quarter_measure(2), quarter_measure(4)});
    score_partwise s = load_text(xml);
    normalise(s);
    EXPECT_TRUE(s.normalised);
    // The second call must leave a normalised score as it is; the values below are those of a
    // single pass.
    normalise(s);
    EXPECT_EQ(s.parts[0].measures[0].elements[1].note->duration, 48);
    EXPECT_EQ(s.parts[1].measures[0].divisions, 48);
    EXPECT_EQ(s.parts[0].measures[1].division_beat, 48);

    // The flag belongs to the loaded score, so the same text read again starts unscaled and gets
    // its own pass.
    score_partwise again = load_text(xml);
    EXPECT_FALSE(again.normalised);
    normalise(again);
    EXPECT_EQ(again.parts[0].measures[0].elements[1].note->duration, 48);

    // The generated part is normalised alone, without scaling.
    int largest = normalise_part(s.parts[1], 1, false);
    EXPECT_EQ(largest, 48);
    EXPECT_EQ(s.parts[1].measures[0].elements[1].note->duration, 48);
}

TEST(Normalise, DerivedFieldsOfMeasuresAndNotes) {
    score_partwise s = load_text(score_xml(
        {"<measure number=\"5\"><note/></measure>",
         "<measure number=\"0\"><attributes><key><fifths>-3</fifths></key>"
         "<transpose><chromatic>-2</chromatic><octave-change>-1</octave-change></transpose></attributes>"
         "<note/><note><chord/></note><note><chord/></note><note/><note><chord/></note></measure>"
         "<measure number=\"7\"><attributes><transpose><diatonic>3</diatonic></transpose></attributes>"
         "<note/></measure><measure number=\"7\"/>"}));
    // A stale value, to show that normalisation sets the repetition back to 0.
    s.parts[1].measures[0].repetition = 4;
    normalise(s);
    const part& p = s.parts[1];
    EXPECT_EQ(p.index, 1);
    EXPECT_EQ(s.parts[0].index, 0);
    EXPECT_EQ(s.parts[0].measures[0].sequence, 1);
    ASSERT_EQ(p.measures.size(), 3u);
    EXPECT_EQ(p.measures[0].sequence, 1);
    // The sequence counts from 1 within each part and ignores the written numbers, which here are
    // 0, 7 and 7 and could not tell the last two measures apart.
    EXPECT_EQ(p.measures[1].sequence, 2);
    EXPECT_EQ(p.measures[2].sequence, 3);
    EXPECT_EQ(p.measures[0].repetition, 0);
    EXPECT_EQ(p.measures[2].key_fifths, -3);  // carried
    std::vector<int> orders, transposition;
    for (const measure& m : p.measures)
        for (const measure_element& e : m.elements)
            if (e.note->present) {
                orders.push_back(e.note->chord_order);
                transposition.push_back(e.note->pitch.transpose_semitones);
                EXPECT_EQ(e.note->part_index, 1);
            }
    // A note without a chord mark starts again at 0, and each chord note after it counts one up.
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 0, 1, 0}));
    // octave change -1 and chromatic -2; then a transpose with only a diatonic step
    EXPECT_EQ(transposition, (std::vector<int>{-14, -14, -14, -14, -14, 0}));
}

TEST(Normalise, AbsurdNumbersBecomeUnsetInsteadOfOverflowing) {
    // A duration that fits alone but not once brought to the largest divisions.
    score_partwise t = load_text(score_xml(
        {"<measure><attributes><divisions>1</divisions></attributes><note><duration>100000000</duration></note></measure>",
         "<measure><attributes><divisions>1000</divisions></attributes></measure>"}));
    // The common unit is 1000 * 12 = 12000, so the note would become 1200000000000, far beyond an
    // int. Only that duration is given up; the rest of the score is still scaled.
    normalise(t);
    EXPECT_EQ(t.parts[0].measures[0].elements[1].note->duration, unset_int);
    EXPECT_EQ(t.parts[0].measures[0].divisions, 12000);

    // Transpositions far outside any instrument's range count as none.
    score_partwise u = load_text(one_measure(
        "<attributes><transpose><octave-change>2000000000</octave-change></transpose></attributes><note/>"));
    normalise(u);
    EXPECT_EQ(u.parts[0].measures[0].elements[1].note->pitch.transpose_semitones, 0);
}

// The beat and measure lengths need divisions as well as a time signature, so they stay unset
// though 3/4 is known. The duration is scaled all the same, as if there were one division to a
// quarter: 2 * 12 = 24.
TEST(Normalise, WithoutDivisionsTheTimingStaysUnset) {
    score_partwise s = load_text(one_measure("<attributes><time><beats>3</beats><beat-type>4</beat-type></time>"
                                             "</attributes><note><duration>2</duration></note>"));
    normalise(s);
    const measure& m = s.parts[0].measures[0];
    EXPECT_EQ(m.beats, 3);
    EXPECT_EQ(m.divisions_in_effect, unset_int);
    EXPECT_EQ(m.division_beat, unset_int);
    EXPECT_EQ(m.division_measure, unset_int);
    EXPECT_EQ(m.elements[1].note->duration, 24);
}
