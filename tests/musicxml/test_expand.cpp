// The expansion into played order: marks found in the score, the default
// play list, the measure sequence, the performed measures, the generated
// part and the bar-marks file.
#include "test_expand_fixture.h"
#include "musicxmlwrite.h"

#include <gtest/gtest.h>

using namespace compile_fixture;
using musicxml::mark;
using musicxml::measure;
using musicxml::musicxmlcompile;

namespace {

const std::string ending_start1 = "<barline location=\"left\"><ending number=\"1\" type=\"start\"/></barline>";
const std::string ending_stop1_backward =
    "<barline location=\"right\"><bar-style>light-heavy</bar-style><ending number=\"1\" type=\"stop\"/>"
    "<repeat direction=\"backward\"/></barline>";
const std::string ending_start2 = "<barline location=\"left\"><ending number=\"2\" type=\"start\"/></barline>";
std::string ending_start(const std::string& number) {
    return cat("<barline location=\"left\"><ending number=\"", number, "\" type=\"start\"/></barline>");
}
// The end of an ending at the right of its last measure, with a backward
// repeat (played `times` times when given) or without one (discontinue).
std::string ending_stop(const std::string& number, bool backward, const std::string& times = "") {
    return cat("<barline location=\"right\"><bar-style>light-heavy</bar-style><ending number=\"", number, "\" type=\"",
               backward ? "stop" : "discontinue", "\"/>",
               backward ? cat("<repeat direction=\"backward\"", times.empty() ? "" : cat(" times=\"", times, "\""), "/>") : "",
               "</barline>");
}
std::string backward_times(const std::string& times) {
    return cat("<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\" times=\"",
               times, "\"/></barline>");
}
// Navigation written as words only, or as a sign only (no sound).
std::string words(const std::string& text) {
    return cat("<direction><direction-type><words>", text, "</words></direction-type></direction>");
}
std::string sign(const std::string& name) {
    return cat("<direction><direction-type><", name, "/></direction-type></direction>");
}

struct play_case {
    const char* what;
    int measures;
    std::vector<std::pair<int, std::string>> before;  // 1-based measure, XML before its note
    std::vector<std::pair<int, std::string>> after;
    const char* marks;
    const char* play_list;
    const char* sequence;
};

class DefaultPlayList : public ::testing::TestWithParam<play_case> {};

TEST_P(DefaultPlayList, FromTheScore) {
    const play_case& t = GetParam();
    auto bars = plain_bars(t.measures);
    for (const auto& [k, x] : t.before) bars[static_cast<size_t>(k - 1)].before += x;
    for (const auto& [k, x] : t.after) bars[static_cast<size_t>(k - 1)].after += x;
    compiled s(score_xml(bars));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.marks_text(), t.marks);
    EXPECT_EQ(s.play_list_text(), t.play_list);
    EXPECT_EQ(s.sequence_text(), t.sequence);
    EXPECT_FALSE(s.logged("assertion failed"));
    // The performed score has the measures in that order, numbered anew.
    const auto& performed = s.c.performed()->parts.at(0).measures;
    ASSERT_EQ(performed.size(), s.c.measure_sequence.size());
    for (size_t k = 0; k < performed.size(); ++k) {
        EXPECT_EQ(performed[k].number, static_cast<int>(k) + 1);
        EXPECT_EQ(performed[k].sequence, s.c.measure_sequence[k]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scores, DefaultPlayList,
    ::testing::Values(
        play_case{"no_repeats", 4, {}, {}, "", "", "1 2 3 4"},
        play_case{"final_bar_only", 4, {}, {{4, final_bar}}, "1:M1 5:END_OF_THE_SCORE", "M1 END_OF_THE_SCORE",
                  "1 2 3 4"},
        play_case{"simple_repeat", 8, {{1, forward_repeat}}, {{4, backward_repeat}}, "1:M1 5:M5", "M1 M1 M5",
                  "1 2 3 4 1 2 3 4 5 6 7 8"},
        play_case{"repeat_from_the_start", 4, {}, {{2, backward_repeat}}, "1:M1 3:M3", "M1 M1 M3", "1 2 1 2 3 4"},
        play_case{"repeat_after_a_repeat", 6, {{1, forward_repeat}}, {{2, backward_repeat}, {4, backward_repeat}},
                  "1:M1 3:M3 5:M5", "M1 M1 M3 M3 M5", "1 2 1 2 3 4 3 4 5 6"},
        play_case{"later_repeat", 6, {{3, forward_repeat}}, {{4, backward_repeat}}, "1:M1 3:M3 5:M5", "M1 M3 M3 M5",
                  "1 2 3 4 3 4 5 6"},
        play_case{"first_and_second_ending",
                  8,
                  {{1, forward_repeat}, {4, ending_start1}, {5, ending_start2}},
                  {{4, ending_stop1_backward}},
                  "1:M1 4:M4 5:M5",
                  "M1 M4 M1 M5",
                  "1 2 3 4 1 2 3 5 6 7 8"},
        play_case{"repeat_then_repeat_sharing_a_bar", 6, {{3, forward_repeat}}, {{2, backward_repeat}, {4, backward_repeat}},
                  "1:M1 3:M3 5:M5", "M1 M1 M3 M3 M5", "1 2 1 2 3 4 3 4 5 6"},
        play_case{"da_capo_al_fine", 8, {}, {{4, sound("fine")}, {8, sound("dacapo") + final_bar}}, "1:M1 5:M5 9:M9",
                  "M1 M5 M1", "1 2 3 4 5 6 7 8 1 2 3 4"},
        play_case{"dal_segno_al_coda",
                  10,
                  {{3, sound("segno", "segno")}, {9, sound("coda", "coda")}},
                  {{6, sound("tocoda", "coda")}, {8, sound("dalsegno", "segno")}},
                  "1:M1 3:segno 7:M7 9:M9",
                  "M1 segno M7 segno M9",
                  "1 2 3 4 5 6 7 8 3 4 5 6 9 10"},
        play_case{"repeat_times", 4, {{2, forward_repeat}}, {{2, backward_times("5")}}, "1:M1 2:M2 3:M3",
                  "M1 M2 M2 M2 M2 M2 M3", "1 2 2 2 2 2 3 4"},
        play_case{"ending_for_two_passes_then_a_third",
                  5,
                  {{3, ending_start("1, 2")}, {4, ending_start("3")}},
                  {{3, ending_stop("1, 2", true)}, {4, ending_stop("3", false)}},
                  "1:M1 3:M3 4:M4 5:M5",
                  "M1 M3 M1 M3 M1 M4 M5",
                  "1 2 3 1 2 3 1 2 4 5"},
        play_case{"endings_of_odd_and_even_passes",
                  5,
                  {{1, forward_repeat}, {2, ending_start("1,3,5,7")}, {3, ending_start("2, 4, 6")}, {4, ending_start("8")}},
                  {{2, ending_stop("1,3,5,7", true)}, {3, ending_stop("2, 4, 6", true)}, {4, ending_stop("8", false)}},
                  "1:M1 2:M2 3:M3 4:M4 5:M5",
                  "M1 M2 M1 M3 M1 M2 M1 M3 M1 M2 M1 M3 M1 M2 M1 M4 M5",
                  "1 2 1 3 1 2 1 3 1 2 1 3 1 2 1 4 5"},
        play_case{"three_endings",
                  5,
                  {{2, ending_start("1")}, {3, ending_start("2")}, {4, ending_start("3")}},
                  {{2, ending_stop("1", true)}, {3, ending_stop("2", true)}, {4, ending_stop("3", false)}},
                  "1:M1 2:M2 3:M3 4:M4 5:M5",
                  "M1 M2 M1 M3 M1 M4 M5",
                  "1 2 1 3 1 4 5"},
        play_case{"times_beyond_the_endings_numbers",
                  4,
                  {{2, ending_start("1-3")}, {3, ending_start("4")}},
                  {{2, ending_stop("1-3", true, "4")}, {3, ending_stop("4", false)}},
                  "1:M1 2:M2 3:M3 4:M4",
                  "M1 M2 M1 M2 M1 M2 M1 M3 M4",
                  "1 2 1 2 1 2 1 3 4"},
        play_case{"after_da_capo_the_last_ending_only",
                  6,
                  {{1, forward_repeat}, {3, ending_start("1")}, {4, ending_start("2")}},
                  {{3, ending_stop("1", true)}, {4, ending_stop("2", false) + sound("fine")}, {5, sound("dacapo")}},
                  "1:M1 3:M3 4:M4 5:M5 6:M6",
                  "M1 M3 M1 M4 M5 M1 M4",
                  "1 2 3 1 2 4 5 1 2 4"},
        play_case{"after_a_jump_the_ending_of_the_last_pass",
                  5,
                  {{2, ending_start("1, 3")}, {3, ending_start("2")}},
                  {{2, ending_stop("1, 3", true)}, {3, ending_stop("2", false)}, {4, words("D.C. al Fine") + words("Fine")}},
                  "1:M1 2:M2 3:M3 4:M4 5:M5",
                  "M1 M2 M1 M3 M4 M1 M2 M4",
                  "1 2 1 3 4 1 2 4"},
        play_case{"jumps_as_words_and_signs",
                  8,
                  {{2, sign("segno")}, {7, sign("coda")}},
                  {{4, words("To Coda")}, {6, words("D.S. al Coda")}},
                  "1:M1 2:segno 5:M5 7:M7",
                  "M1 segno M5 segno M7",
                  "1 2 3 4 5 6 2 3 4 7 8"},
        play_case{"coda_signs_alone",
                  8,
                  {{2, sign("segno")}, {7, sign("coda")}},
                  {{4, sign("coda")}, {6, words("dal segno")}},
                  "1:M1 2:segno 5:M5 7:M7",
                  "M1 segno M5 segno M7",
                  "1 2 3 4 5 6 2 3 4 7 8"},
        play_case{"da_capo_al_coda_passes_the_fine",
                  6,
                  {{6, words("CODA")}},
                  {{3, words("Fine")}, {4, words("to coda")}, {5, words("Da Capo al Coda")}},
                  "1:M1 4:M4 5:M5 6:M6",
                  "M1 M4 M5 M1 M4 M6",
                  "1 2 3 4 5 1 2 3 4 6"},
        play_case{"da_capo_al_fine_passes_the_to_coda",
                  5,
                  {{5, words("Coda")}},
                  {{2, words("To Coda")}, {3, words("FINE")}, {4, words("D.C. al Fine")}},
                  "1:M1 3:M3 4:M4 5:M5",
                  "M1 M3 M4 M1 M3",
                  "1 2 3 4 1 2 3"},
        play_case{"rehearsal_names_win", 4, {{3, rehearsal("Bridge")}}, {{2, backward_repeat}}, "1:M1 3:Bridge",
                  "M1 M1 Bridge", "1 2 1 2 3 4"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Marks, JumpWordsInTheirUsualSpellings) {
    struct {
        const char* words;
        const char* reads;  // the flags set: C da capo, S dal segno, f al Fine, c al Coda, F Fine, T To Coda, O coda, G segno
    } cases[] = {
        {"D.C.", "C"}, {"D. C.", "C"}, {"Da Capo", "C"}, {"da capo", "C"}, {"D.C. al Fine", "Cf"},
        {"DA CAPO AL FINE", "Cf"}, {"D.C. al Coda", "Cc"}, {"Da capo al coda", "Cc"}, {"D.S.", "S"},
        {"Dal Segno", "S"}, {"D.S. al Fine", "Sf"}, {"D. S. al Coda", "Sc"}, {"dal segno al coda", "Sc"},
        {"Fine", "F"}, {"FINE", "F"}, {"To Coda", "T"}, {"to coda \xE2\x8A\x95", "T"}, {"Alla Coda", "T"},
        {"Vai alla coda", "T"}, {"Coda", "O"}, {"\xF0\x9D\x84\x8C Coda", "O"}, {"Segno", "G"},
        // other words
        {"dolce", ""}, {"Codetta", ""}, {"fine e dolce", ""}, {"D.C. senza repliche", ""}, {"dim.", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        const musicxml::jump_words j = musicxml::read_jump_words(c.words);
        std::string flags;
        if (j.dacapo) flags += 'C';
        if (j.dalsegno) flags += 'S';
        if (j.al_fine) flags += 'f';
        if (j.al_coda) flags += 'c';
        if (j.fine) flags += 'F';
        if (j.tocoda) flags += 'T';
        if (j.coda) flags += 'O';
        if (j.segno) flags += 'G';
        EXPECT_EQ(flags, c.reads) << c.words;
        EXPECT_EQ(j.any(), *c.reads != 0) << c.words;
    }
}

TEST(Marks, EveryNumberOfAnEnding) {
    struct {
        const char* number;
        std::vector<int> passes;
    } cases[] = {
        {"1", {1}},         {"2", {2}},         {"1, 2", {1, 2}},   {"1,3,5,7", {1, 3, 5, 7}},
        {"2, 4, 6", {2, 4, 6}}, {"1 2", {1, 2}}, {"1-3", {1, 2, 3}}, {"1.", {1}},
        {"1., 2.", {1, 2}}, {"", {}},          {"-9999", {}},      {"x", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(musicxml::ending_passes(c.number), c.passes) << c.number;
}

TEST(DefaultPlayList, AJumpCycleStops) {
    musicxmlcompile c;
    mark a, coda, to, dc;
    a.measure = 1;
    coda.measure = 3;
    coda.coda = true;
    to.measure = 5;
    to.tocoda = true;
    dc.measure = 7;
    dc.dacapo = true;
    c.marks = {a, coda, to, dc};
    c.default_play_list();
    EXPECT_EQ(c.log_lines, std::vector<std::string>{"assertion failed: analyseList"});
    EXPECT_GT(c.play_list.size(), 100u);
    EXPECT_LE(c.play_list.size(), static_cast<size_t>(musicxmlcompile::play_list_step_bound));
}

TEST(Marks, SortAndMergeKeepsRehearsalNamesAndRemapsThePlayList) {
    musicxmlcompile c;
    mark m5, a, b, seg;
    m5.measure = 5;
    m5.name = "M5";
    m5.backward_repeat = true;
    a.measure = 1;
    a.name = "M1";
    b.measure = 5;
    b.name = "B";
    b.named = true;
    seg.measure = 5;
    seg.name = "segno";
    seg.segno = true;
    c.marks = {m5, a, b, seg};
    c.play_list = {1, 0, 2};
    c.sort_and_merge_marks();
    ASSERT_EQ(c.marks.size(), 2u);
    EXPECT_EQ(c.marks[0].name, "M1");
    EXPECT_EQ(c.marks[1].name, "B");
    EXPECT_TRUE(c.marks[1].backward_repeat);
    EXPECT_TRUE(c.marks[1].segno);
    EXPECT_TRUE(c.marks[1].named);
    EXPECT_EQ(c.play_list, (std::vector<int>{0, 1, 1}));
}

TEST(Expand, DescriptionOrderOverridesTheScore) {
    auto bars = plain_bars(8);
    bars[0].before = forward_repeat;
    bars[3].after = backward_repeat;
    compiled s(score_xml(bars, {"Piano", "Violin"}), "SET MARKS :\n1:A\n5:B\n7:C\nPLAY MARKS :\nC\nA\nC\n");
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.sequence_text(), "7 8 1 2 3 4 7 8");
    // Each pass counts: the source measure's repetition goes up, the copy
    // keeps the count from before.
    const auto& p = s.c.performed()->parts.at(1).measures;
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0].repetition, 0);
    EXPECT_EQ(p[6].repetition, 1);
    EXPECT_EQ(p[7].repetition, 1);
    EXPECT_EQ(p[2].repetition, 0);
}

TEST(Expand, MeasuresBeyondTheScoreStopEachPartWhereTheyStart) {
    compiled s(score_xml(plain_bars(8), {"Piano", "Violin"}), "SET MARKS :\n1:A\n20:B\nPLAY MARKS :\nA\nB\nA\n");
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.sequence_text(), "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9");
    EXPECT_TRUE(s.logged("assertion failed: buildMeasures"));
    const auto& parts = s.c.performed()->parts;
    ASSERT_EQ(parts.size(), 3u);
    for (const auto& p : parts) EXPECT_EQ(p.measures.size(), 7u) << p.id;
}

std::string lyric(int number, const std::string& text) {
    return "<lyric number=\"" + std::to_string(number) + "\"><syllabic>single</syllabic><text>" + text +
           "</text></lyric>";
}

std::string sung_note(const std::string& lyrics) {
    return "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type>" + lyrics +
           "</note>";
}

std::vector<std::pair<int, std::string>> present_lyrics(const measure& m) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& e : m.elements)
        for (const auto& l : e.note->lyrics)
            if (l.present) out.emplace_back(l.number, l.text);
    return out;
}

TEST(Expand, LyricsByPass) {
    auto bars = plain_bars(3);
    bars[0].notes = sung_note(lyric(1, "one") + lyric(2, "two"));
    bars[1].notes = sung_note(lyric(2, "a") + lyric(3, "b") + lyric(4, "c"));
    bars[1].after = backward_repeat;
    bars[2].notes = sung_note("<lyric><text>only</text></lyric>");
    compiled s(score_xml(bars), "SET MARKS :\n1:A\n3:B\nPLAY MARKS :\nA\nA\nA\nB\n");
    ASSERT_TRUE(s.ok);
    const auto& p = s.c.performed()->parts.at(0).measures;
    ASSERT_EQ(p.size(), 7u);
    using L = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(present_lyrics(p[0]), (L{{1, "one"}}));
    EXPECT_EQ(present_lyrics(p[2]), (L{{1, "two"}}));
    EXPECT_EQ(present_lyrics(p[4]), (L{{1, "one"}})) << "verses wrap around";
    EXPECT_EQ(present_lyrics(p[1]), (L{{1, "a"}}));
    EXPECT_EQ(present_lyrics(p[3]), (L{{1, "b"}}));
    EXPECT_EQ(present_lyrics(p[5]), (L{{1, "c"}}));
    EXPECT_EQ(present_lyrics(p[6]), (L{{1, "only"}}));
    // The loaded score keeps its verses.
    EXPECT_EQ(s.c.loaded()->parts[0].measures[0].elements.back().note->lyrics[1].number, 2);
}

TEST(Expand, NavigationSignsAreRemovedAndSectionsEndWithABar) {
    auto bars = plain_bars(4);
    bars[0].before = forward_repeat + rehearsal("A") +
                     "<direction><direction-type><words>dolce</words></direction-type>"
                     "<direction-type><segno/></direction-type>"
                     "<direction-type><words>To Coda</words></direction-type>"
                     "<direction-type><words>FINE</words></direction-type>"
                     "<direction-type><words>D.S. al Segno</words></direction-type></direction>";
    bars[1].after = backward_repeat;
    compiled s(score_xml(bars));
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.sequence_text(), "1 2 1 2 3 4");
    const auto& p = s.c.performed()->parts.at(0).measures;
    std::vector<std::string> words;
    for (const auto& e : p[0].elements)
        for (const auto& dt : e.direction->direction_types) {
            EXPECT_FALSE(dt.segno);
            EXPECT_FALSE(dt.rehearsal.present);
            if (dt.words.present) words.push_back(dt.words.text);
        }
    EXPECT_EQ(words, std::vector<std::string>{"dolce"});
    // Barlines: only the section ends, an empty bar at the end of the measure.
    const bool ends[] = {false, true, false, true, false, true};
    for (size_t k = 0; k < p.size(); ++k) {
        int bars_seen = 0;
        for (const auto& e : p[k].elements)
            if (e.barline->present) {
                ++bars_seen;
                EXPECT_EQ(e.barline->location, "");
                EXPECT_EQ(e.barline->bar_style, "");
                EXPECT_FALSE(e.barline->repeat.present);
            }
        EXPECT_EQ(bars_seen, ends[k] ? 1 : 0) << "measure " << k + 1;
        if (ends[k]) {
            EXPECT_TRUE(p[k].elements.back().barline->present);
        }
    }
}

TEST(Expand, JumpsWrittenAsWordsAndSignsAreRemovedLikeTheirSounds) {
    auto bars = plain_bars(3);
    bars[0].before = sign("segno") + words("dolce");
    bars[0].after = words("Fine");
    bars[1].before = sign("coda") + words("To Coda");
    bars[2].after = words("D.S. al Fine");
    compiled s(score_xml(bars));
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.sequence_text(), "1 2 3 1");
    std::vector<std::string> left;
    for (const auto& m : s.c.performed()->parts.at(0).measures)
        for (const auto& e : m.elements)
            for (const auto& dt : e.direction->direction_types) {
                EXPECT_FALSE(dt.segno || dt.coda);
                if (dt.words.present) left.push_back(dt.words.text);
            }
    EXPECT_EQ(left, (std::vector<std::string>{"dolce", "dolce"}));
}

TEST(Expand, CueNotesAreWrittenForTheEngraving) {
    auto bars = plain_bars(1);
    bars[0].notes = "<note><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration><voice>1</voice>"
                    "<type>half</type></note><note><cue/><pitch><step>E</step><octave>4</octave></pitch>"
                    "<duration>2</duration><voice>1</voice><type>half</type></note>";
    compiled s(score_xml(bars));
    ASSERT_TRUE(s.ok);
    const std::string out = s.folder.file("out.xml");
    ASSERT_TRUE(musicxml::write_score(*s.c.performed(), out));
    const std::string written = read_file(out);
    EXPECT_NE(written.find("<note>\n<cue/>\n<pitch>\n<step>E</step>"), std::string::npos) << written;
    int notes = 0;
    for (const auto& e : s.c.events) notes += e.is_note;
    EXPECT_EQ(notes, 1) << "the cue note is not played";
}

TEST(Expand, GeneratedPart) {
    auto bars = plain_bars(3);
    bars[1].after = backward_repeat;
    compiled s(score_xml(bars, {"Piano", "Violin"}, "Fixture", "3/4"));
    ASSERT_TRUE(s.ok);
    const auto& performed = *s.c.performed();
    ASSERT_EQ(performed.score_parts.size(), 3u);
    ASSERT_EQ(performed.parts.size(), 3u);
    const auto& sp = performed.score_parts.back();
    EXPECT_EQ(sp.id, "CantorelloMusicXMLPartId");
    EXPECT_EQ(sp.part_name, "_X_");
    EXPECT_EQ(sp.part_abbreviation, "_X_");
    const auto& gen = performed.parts.back();
    EXPECT_EQ(gen.id, "CantorelloMusicXMLPartId");
    ASSERT_EQ(gen.measures.size(), 5u);
    const musicxml::attributes& a = gen.measures[0].elements.at(0).attributes;
    ASSERT_TRUE(a.present);
    ASSERT_EQ(a.clefs.size(), 1u);
    EXPECT_EQ(a.clefs[0].sign, "percussion");
    EXPECT_EQ(a.clefs[0].line, 1);
    EXPECT_TRUE(a.staff_details.present);
    EXPECT_EQ(a.staff_details.staff_lines, 2);
    EXPECT_EQ(a.staves, 1);
    EXPECT_TRUE(a.key.present);
    EXPECT_EQ(a.time.beats, 3);
    EXPECT_EQ(a.divisions, 12) << "the rhythm copy keeps the normalised divisions";
    EXPECT_EQ(gen.measures[2].sequence, 1);
    EXPECT_EQ(gen.measures[2].division_measure, 36);
    // The expansion leaves the rhythm staff empty of the parts' own notes: all
    // it holds afterwards are the event stage's unpitched rhythm notes.
    for (const auto& m : gen.measures)
        for (const auto& e : m.elements)
            if (e.note->present) {
                EXPECT_TRUE(e.note->pitch.unpitched);
            }

    // Compiling again replaces the generated part instead of adding one;
    // tracks never count it.
    s.c.compile(true);
    EXPECT_EQ(s.c.loaded()->parts.size(), 3u);
    EXPECT_EQ(s.c.performed()->parts.size(), 3u);
    EXPECT_EQ(s.c.track_count(), 2);
}

TEST(Expand, PartsGeneratedByAnEarlierRunAreDropped) {
    const std::string xml = score_xml(plain_bars(2), {"Piano", "_X_"});
    std::string renamed = xml;
    for (size_t p; (p = renamed.find("\"P2\"")) != std::string::npos;) renamed.replace(p, 4, "\"CantorelloMusicXMLPartId\"");
    compiled s(renamed);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.c.performed()->parts.size(), 2u);
    EXPECT_EQ(s.c.performed()->parts[0].id, "P1");
    EXPECT_EQ(s.c.performed()->parts[0].measures.size(), 2u);
    EXPECT_EQ(s.c.track_count(), 1);
    EXPECT_EQ(s.description().find("_X_"), std::string::npos);
}

TEST(Expand, OrnamentsFromTheScore) {
    auto bars = plain_bars(2);
    bars[0].notes =
        "<direction><direction-type><dynamics><p/></dynamics></direction-type></direction>"
        "<direction><direction-type><wedge type=\"crescendo\"/></direction-type></direction>"
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>"
        "<notations><articulations><staccato/><strong-accent/></articulations></notations></note>"
        "<note><grace/><pitch><step>D</step><octave>4</octave></pitch><type>eighth</type></note>"
        "<note><grace/><pitch><step>F</step><alter>1</alter><octave>4</octave></pitch><type>eighth</type></note>"
        "<note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>"
        "<notations><ornaments><trill-mark/></ornaments></notations></note>"
        "<direction><direction-type><pedal type=\"start\"/></direction-type></direction>"
        "<note><pitch><step>A</step><octave>4</octave></pitch><duration>2</duration><type>half</type><staff>2</staff>"
        "<notations><fermata/><arpeggiate direction=\"down\"/></notations></note>"
        "<note><chord/><pitch><step>C</step><octave>5</octave></pitch><duration>2</duration><type>half</type>"
        "<dot/><staff>2</staff><notations><ornaments><trill-mark/></ornaments></notations></note>";
    compiled s(score_xml(bars));
    ASSERT_TRUE(s.ok);
    const std::string d = s.description();
    const std::string want = "ORNAMENTS :\n"
                             "1.1@P1_Piano:piano\n"
                             "1.1@P1_Piano:crescendo\n"
                             "1.1@P1_Piano:staccato=display\n"
                             "1.1@P1_Piano:accent\n"
                             // grace notes and ornaments name their note
                             "1.2.0.1@P1_Piano:grace=D4,F#4\n"
                             "1.2.0.1@P1_Piano:trill=4\n"
                             "1.3@P1_Piano:pedal\n"
                             "1.3@P1_Piano.2:fermata\n"
                             "1.3@P1_Piano.2:arpeggiate=down\n"
                             "1.3.0.2@P1_Piano.2:trill=12\n";
    EXPECT_NE(d.find(want), std::string::npos) << d;

    // Read back, the same lines come out again.
    s.c.compile(true);
    s.c.write_description();
    EXPECT_EQ(s.description(), d);
}

TEST(BarMarks, MarksOnEachPassAndSpacersPerBeat) {
    auto bars = plain_bars(4);
    bars[0].before = rehearsal("Intro") + forward_repeat;
    bars[1].after = backward_repeat;
    bars[2].before = rehearsal("A1");
    compiled s(score_xml(bars, {"Piano"}, "Fixture", "3/4"));
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.sequence_text(), "1 2 1 2 3 4");
    const std::string want = "barmarks = {\n"
                             "\\bar \".\"\n"
                             "\\mark \"Intro\"\n"
                             "s4 s4 s4 \n"
                             "s4 s4 s4 \n"
                             "\\bar \".\"\n"
                             "\\mark \"Intro*2\"\n"
                             "s4 s4 s4 \n"
                             "s4 s4 s4 \n"
                             "s4 s4 s4 \n"
                             "s4 s4 s4 \n"
                             "\\set Score.finalFineTextVisibility = ##t\n"
                             "\\fine\n"
                             "\\bar \"|.\"\n"
                             "}\n";
    EXPECT_EQ(read_file(s.folder.file("cache/cantorello_out_bars.ly")), want);
}

TEST(BarMarks, NamesAreQuotedForLilyPond) {
    musicxmlcompile c;
    mark m;
    m.measure = 1;
    m.name = "Verse \"2\\ #(system \"x\")";
    c.marks = {m};
    c.measure_sequence = {1, 1};
    const std::string text = c.bar_marks_text();
    EXPECT_NE(text.find("\\mark \"Verse \\\"2\\\\ #(system \\\"x\\\")\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\\mark \"Verse \\\"2\\\\ #(system \\\"x\\\")*2\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("s4 s4 s4 s4 \n"), std::string::npos) << "4/4 when the score says nothing";

    c.input_path = "/no/such/folder/cantorello_in.xml";
    c.write_bar_marks();
    EXPECT_EQ(c.log_lines.back(), "writeBars : Error on file /no/such/folder/cantorello_out_bars.ly");
}

TEST(Compile, ScoresThatDoNotLoad) {
    temp_folder f;
    write_file(f.file("bad.xml"), "<score-timewise/>");
    write_file(f.file("empty.xml"), "<score-partwise><part-list/></score-partwise>");
    musicxml::message_list messages;
    musicxmlcompile c;
    c.messages = &messages;
    c.set_files(f.file("bad.txt"), f.file("bad.xml"));
    EXPECT_FALSE(c.load_and_compile(f.file("bad.xml"), false));
    EXPECT_FALSE(c.is_compiled(false));
    EXPECT_EQ(messages.entries.size(), 1u);
    EXPECT_FALSE(c.load_and_compile(f.file("empty.xml"), false));
    EXPECT_FALSE(c.load_and_compile(f.file("missing.xml"), false));
    EXPECT_FALSE(std::filesystem::exists(f.file("bad.txt"))) << "no description for a score that did not load";

    compiled s(score_xml(plain_bars(2)));
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.c.is_compiled(true));
    EXPECT_TRUE(s.c.modified);
}

}  // namespace
