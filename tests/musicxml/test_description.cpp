// The score description: sections, marks, play marks, parts, ornaments,
// playback, errors written back, the default text and its round trip.
#include "test_expand_fixture.h"

#include <gtest/gtest.h>

using namespace compile_fixture;
using musicxml::musicxmlcompile;
using musicxml::ornament;

namespace {

// Score used by most tests here: Piano is part 0 and Violin part 1, under the fixture's title
// "Fixture". The default of 12 bars leaves room for marks on measures 9 and 10 and for ornaments
// on measure 12; tests that place something there must not shorten it.
std::string two_parts(int bars = 12) { return score_xml(plain_bars(bars), {"Piano", "Violin"}); }

// No description is passed in, so the text compared is the one generated for the score. The match
// is exact, down to the blank lines and the trailing space after "A and B :". The generated third
// part gets no line under PARTS.
TEST(Description, DefaultTextForANewScore) {
    compiled s(two_parts(4));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.description(),
              "MUSICXML : score.xml\n"
              "\n"
              "TITLE : Fixture\n"
              "\n"
              "SET MARKS :\n"
              "-- nothing defined.\n"
              "-- Example with \"A\" on measure 1, and \"B\" on measure 9 :\n"
              "--   1:A\n"
              "--   9:B\n"
              "\n"
              "PLAY MARKS :\n"
              "-- Nothing defined.\n"
              "-- Example to organize MARKS A and B : \n"
              "--  A\n"
              "--  B\n"
              "--  A\n"
              "\n"
              "PARTS :\n"
              "P1_Piano:played/visible\n"
              "P2_Violin:played/visible\n"
              "\n"
              "ORNAMENTS :\n");
}

TEST(Description, TitleFallsBackToTheFileNameAndMarksSkipTheEnd) {
    auto bars = plain_bars(4);
    // The repeat encloses measures 1 and 2, so M1 is set on 1 and played twice, and M3 starts on
    // the first measure after it.
    bars[0].before = forward_repeat;
    bars[1].after = backward_repeat;
    bars[3].after = final_bar;
    // The empty title forces the fallback to the file name.
    compiled s(score_xml(bars, {"Piano"}, ""));
    ASSERT_TRUE(s.ok);
    const std::string d = s.description();
    EXPECT_NE(d.find("TITLE : score.xml\n"), std::string::npos) << d;
    EXPECT_NE(d.find("SET MARKS :\n1:M1\n3:M3\n\nPLAY MARKS :\nM1\nM1\nM3\n\n"), std::string::npos) << d;
    EXPECT_EQ(d.find("END_OF_THE_SCORE"), std::string::npos) << d;
}

// One description and what must be known after reading it. The marks are expected in measure
// order, whatever their order in the text.
struct section_case {
    const char* what;
    const char* description;
    const char* marks;      // measure:name, blank-separated
    const char* play_list;  // names
    const char* title;
    const char* error_line;  // a line the file must hold after reading, or ""
};

class DescriptionSections : public ::testing::TestWithParam<section_case> {};

// Runs once per section_case against the 12-bar score. It checks the marks, the play list and the
// title, then the file itself, since reading may rewrite lines it could not use.
TEST_P(DescriptionSections, Read) {
    const section_case& t = GetParam();
    compiled s(two_parts(), t.description);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.marks_text(), t.marks);
    EXPECT_EQ(s.play_list_text(), t.play_list);
    EXPECT_EQ(s.c.performed()->work_title, t.title);
    // An empty error_line selects the stricter check: the file must be byte for byte what was
    // supplied. Otherwise the named line has to appear somewhere, and the rest of the file is not
    // compared.
    if (*t.error_line) {
        EXPECT_NE(s.description().find(t.error_line), std::string::npos) << s.description();
    } else {
        EXPECT_EQ(s.description(), t.description) << "a description without errors is left as it is";
    }
}

// A measure without a name gets M and its number, so "9" gives 9:M9. A second line for a measure
// already marked adds nothing: "5:B" followed by "5" leaves 5:B. The comment sign cuts a line even
// without a blank before it, so "3:C--x" is mark C. Section names match in any case but must start
// in the first column.
INSTANTIATE_TEST_SUITE_P(
    Lines, DescriptionSections,
    ::testing::Values(
        section_case{"marks and order", "SET MARKS :\n1:A\n5:B\nPLAY MARKS :\nB\nA\n", "1:A 5:B", "B A", "Fixture", ""},
        section_case{"measure alone and comments", "set marks :\n9\n10:B -- the bridge\n3:C--x\n", "3:C 9:M9 10:B", "", "Fixture", ""},
        section_case{"lower-case title keeps its case", "title : lower Case \n", "", "", "lower Case", ""},
        section_case{"indented title is not a section", "  TITLE : Indented\nSET MARKS :\n1:A\n", "1:A", "", "Fixture", ""},
        section_case{"indented title inside a section is an error", "SET MARKS :\n  TITLE : x\n", "", "", "Fixture",
                     "-- error :   TITLE : x\n"},
        section_case{"measure not a number", "SET MARKS :\nx:B\n2:C\n", "2:C", "", "Fixture", "-- error : x:B\n"},
        section_case{"play mark defined further down", "SET MARKS :\n1:A\nPLAY MARKS :\nA\nB\n", "1:A", "A", "Fixture",
                     "-- error : B\n"},
        section_case{"play mark names are case-sensitive", "SET MARKS :\n1:A\nPLAY MARKS :\na -- no\n", "1:A", "",
                     "Fixture", "-- error : a \n"},
        section_case{"marks sharing a measure merge", "SET MARKS :\n5:B\n1:A\n5\nPLAY MARKS :\nA\nB\n", "1:A 5:B", "A B",
                     "Fixture", ""},
        section_case{"lines after MUSICXML are ignored", "MUSICXML : score.xml\nwhatever\nSET MARKS :\n2\n", "2:M2", "",
                     "Fixture", ""},
        section_case{"only colons", "SET MARKS :\n:\n:::\nPLAY MARKS :\n:\nPARTS :\n:\nORNAMENTS :\n::\n", "", "",
                     "Fixture", "-- error : :::\n"},
        section_case{"only @", "SET MARKS :\n@\nPARTS :\n@\nORNAMENTS :\n@\n@@:@\n", "", "", "Fixture",
                     "-- error : @@:@\n"}),
    [](const auto& info) {
        // gtest accepts letters, digits and underscores in a parameter name, so the rest is
        // replaced: "only @" becomes "only__". The results must stay distinct, or the suite cannot
        // be registered.
        std::string n = info.param.what;
        // The cast matters because std::isalnum is undefined for a negative char.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A refused line is replaced where it stood, so its neighbours keep their order. Its trailing
// comment is dropped but the blank before it stays, hence "x:B " with a space. The accepted
// "Staccato" keeps its spelling in the file, although its name is matched without regard to case.
TEST(Description, ErrorsAreWrittenBackInPlace) {
    const std::string text = "SET MARKS :\n1:A\nx:B -- why\nORNAMENTS :\n12.2:legato\n12.2:Staccato\n";
    compiled s(two_parts(), text);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.description(),
              "SET MARKS :\n1:A\n-- error : x:B \nORNAMENTS :\n-- error : 12.2:legato\n12.2:Staccato\n");
    ASSERT_EQ(s.c.ornaments.size(), 1u);
    EXPECT_EQ(s.c.ornaments[0].type, 16);
}

// A part can be given by name, by number, or by both joined with an underscore. Numbers start at
// 1, and P3 is refused even though score_parts holds three entries, because the third is the
// generated part. A setting that is not mentioned keeps its default: "not visible" leaves Piano
// played.
TEST(Description, PartsSection) {
    compiled s(two_parts(),
               "PARTS :\nPiano:not visible\nP2_Violin:played/not visible,alias=Solo/S\nP3:played\nP0:played\n");
    ASSERT_TRUE(s.ok);
    const auto& parts = s.c.performed()->score_parts;
    ASSERT_EQ(parts.size(), 3u);  // with the generated part
    EXPECT_FALSE(parts[0].visible);
    EXPECT_TRUE(parts[0].played);
    EXPECT_TRUE(parts[1].played);
    EXPECT_FALSE(parts[1].visible);
    EXPECT_EQ(parts[1].alias_name, "Solo");
    EXPECT_EQ(parts[1].alias_abbreviation, "S");
    // The alias takes the place of the part's own name for the track.
    EXPECT_EQ(s.c.track_name(1), "Solo");
    const std::string d = s.description();
    EXPECT_NE(d.find("-- error : P3:played\n"), std::string::npos) << d;
    EXPECT_NE(d.find("-- error : P0:played\n"), std::string::npos) << d;

    // The opposite combination, on the second part, to show that the two flags are independent and
    // that the other part is untouched.
    compiled t(two_parts(), "PARTS :\nP2:not played/visible\n");
    ASSERT_TRUE(t.ok);
    EXPECT_FALSE(t.c.performed()->score_parts[1].played);
    EXPECT_TRUE(t.c.performed()->score_parts[1].visible);
    EXPECT_TRUE(t.c.performed()->score_parts[0].played);
}

// Lookups must also answer before a score is compiled: -1, 0 and an empty name rather than a
// failure.
TEST(Description, FindPartAndTracks) {
    musicxmlcompile empty;
    EXPECT_EQ(empty.find_part("P1"), -1);
    EXPECT_EQ(empty.track_count(), 0);
    EXPECT_EQ(empty.track_name(0), "");

    compiled s(two_parts());
    ASSERT_TRUE(s.ok);
    // The P is accepted in either case, but names are case-sensitive. When number and name are
    // both given they must agree, so "P1_Violin" finds nothing. Text from the colon on is ignored,
    // which lets a whole PARTS line be passed in.
    const std::pair<const char*, int> cases[] = {
        {"P1", 0}, {"p2", 1}, {"P4", -1}, {"P0", -1}, {"P2_Violin", 1}, {"P1_Violin", -1},
        {"Violin", 1}, {"Violin:not played", 1}, {"violin", -1}, {"", -1}, {"P", -1},
    };
    for (const auto& [text, want] : cases) {
        // Reset for each text, so that the count is shown to be filled in even when the part is
        // not found.
        int count = 0;
        EXPECT_EQ(s.c.find_part(text, &count), want) << text;
        EXPECT_EQ(count, 3) << "the generated part is a score part too";
    }
    // Tracks leave out the generated part: two here against three score parts. An index outside 0
    // to 1 gives an empty name.
    EXPECT_EQ(s.c.track_count(), 2);
    EXPECT_EQ(s.c.track_name(0), "Piano");
    EXPECT_EQ(s.c.track_name(1), "Violin");
    EXPECT_EQ(s.c.track_name(2), "");
    EXPECT_EQ(s.c.track_name(-1), "");
}

// Expected fields of one parsed line. The defaults stand for what a line leaves out: 0 for beat
// and tick, -1 for note, repetition, part, staff and mark. Refused lines need no more than ok =
// false.
struct ornament_case {
    const char* line = "";
    bool ok = false;
    int type = 0, measure = 0, beat = 0, tick = 0, note = -1, repetition = -1, part = -1, staff = -1, mark = -1;
    bool before = false, played_measure = false;
    const char* value = "";
};

TEST(Description, OrnamentPositions) {
    compiled s(two_parts(), "SET MARKS :\n1:A\n5:B\n");
    ASSERT_TRUE(s.ok);
    const ornament_case cases[] = {
        {"12.2:staccato=1/2", true, 16, 12, 2, 0, -1, -1, -1, -1, -1, false, false, "1/2"},
        {"A.3.1.120*2@P1_Piano.2:accent=30", true, 19, 3, 1, 1440, -1, 1, 0, 2, 0, false, false, "30"},
        {"12.2:Staccato", true, 16, 12, 2, 0, -1, -1, -1, -1, -1, false, false, ""},
        {"12.2.1.3:accent", true, 19, 12, 2, 12, 2, -1, -1, -1, -1, false, false, ""},
        {"!7.1*3<@Violin:tenuto", true, 15, 7, 1, 0, -1, 2, 1, -1, -1, true, true, ""},
        {"B.2<:breath_mark", true, 17, 2, 0, 0, -1, -1, -1, -1, 1, true, false, ""},
        {"C.2:fermata", false},  // C is no mark, so "C" is the measure
        {"4:lua=trackvolume 1 80  ", true, 5, 4, 0, 0, -1, -1, -1, -1, -1, false, false, "trackvolume 1 80"},
        {"4@p2:FORTE  ", true, 11, 4, 0, 0, -1, -1, 1, -1, -1, false, false, ""},
        {"12.2:legato", false},
        {"x.2:staccato", false},
        {"12*z:accent", false},
        {"12@P9:accent", false},
        {"12@P1.x:accent", false},
        {"12", false},
        {":", false},
        {"@", false},
        {"@:accent", false},
        {"1.1.999999999:accent", false},  // a tick beyond what the times can hold
        {"1*-2147483648:accent", false},
        {"1.1.0.-2147483648:accent", true, 19, 1, 1, 0, -1, -1, -1, -1, -1, false, false, ""},
    };
    for (const auto& t : cases) {
        // A fresh ornament per line, so values from the line before cannot hide a field the parser
        // failed to set.
        ornament o;
        ASSERT_EQ(s.c.parse_ornament_line(t.line, o), t.ok) << t.line;
        if (!t.ok) continue;
        EXPECT_EQ(o.type, t.type) << t.line;
        EXPECT_EQ(o.measure, t.measure) << t.line;
        EXPECT_EQ(o.beat, t.beat) << t.line;
        EXPECT_EQ(o.tick, t.tick) << t.line;
        EXPECT_EQ(o.note, t.note) << t.line;
        EXPECT_EQ(o.repetition, t.repetition) << t.line;
        EXPECT_EQ(o.part, t.part) << t.line;
        EXPECT_EQ(o.staff, t.staff) << t.line;
        EXPECT_EQ(o.mark, t.mark) << t.line;
        EXPECT_EQ(o.before, t.before) << t.line;
        EXPECT_EQ(o.played_measure, t.played_measure) << t.line;
        EXPECT_EQ(o.value, t.value) << t.line;
        // Parsing fills in the written position but leaves time at -9999, its unset value.
        EXPECT_EQ(o.time, -9999) << t.line;
    }
}

TEST(Description, OrnamentLinesFromPlacedTimes) {
    // 2/2: a beat is a half note, 24 units; a tick is 12 units.
    compiled s(score_xml(plain_bars(4), {"Piano", "Violin"}, "Fixture", "2/2"), "SET MARKS :\n1:A\n3:B\n");
    ASSERT_TRUE(s.ok);
    // Here the position is given as a time from the start of the measure, and ornament_line must
    // work out beat and tick from it.
    struct row {
        int time, note, part, staff, repetition, mark;
        bool before, played;
        int measure;
        const char* line;
    };
    const row rows[] = {
        {0, -1, -1, -1, -1, -1, false, false, 3, "3.1:accent"},
        {36, -1, -1, -1, -1, -1, false, false, 3, "3.2.1:accent"},
        {24, 0, -1, -1, -1, -1, false, false, 3, "3.2.0.1:accent"},
        {36, 2, -1, -1, -1, -1, false, false, 3, "3.2.1.3:accent"},
        {0, -1, 0, -9999, -1, -1, false, false, 3, "3.1@P1_Piano:accent"},
        {0, -1, 1, 2, 1, -1, true, false, 3, "3.1*2<@P2_Violin.2:accent"},
        {24, -1, -1, -1, -1, -1, false, true, 2, "!2.2:accent"},
        {24, -1, -1, -1, -1, 1, false, false, 2, "B.2.2:accent"},
        {24, -1, -1, -1, -1, -1, false, false, 50, "50:accent"},  // no such measure: no beat length
    };
    for (const auto& r : rows) {
        ornament o;
        o.type = 19;
        o.time = r.time;
        o.note = r.note;
        o.part = r.part;
        o.staff = r.staff;
        o.repetition = r.repetition;
        o.mark = r.mark;
        o.before = r.before;
        o.played_measure = r.played;
        o.measure = r.measure;
        EXPECT_EQ(s.c.ornament_line(o), r.line);
        // Reading the line back checks the fields that do not depend on time. A missing staff
        // returns as -1, whichever of the two unset values was written.
        ornament back;
        ASSERT_TRUE(s.c.parse_ornament_line(r.line, back)) << r.line;
        EXPECT_EQ(back.note, r.note) << r.line;
        EXPECT_EQ(back.part, r.part) << r.line;
        EXPECT_EQ(back.staff, r.staff == -9999 ? -1 : r.staff) << r.line;
        EXPECT_EQ(back.before, r.before) << r.line;
    }
}

// A "v" and a number after the note restrict it to one voice. Note 0 then means any note of that
// voice and is stored as -1. The voice must be a number and not negative, so "v", "vx" and "v-2"
// refuse the whole line.
TEST(Description, OrnamentLinesNameTheVoiceOfTheirNote) {
    compiled s(score_xml(plain_bars(4), {"Piano", "Violin"}));
    ASSERT_TRUE(s.ok);
    const struct {
        const char* line;
        bool ok;
        int note, voice;
    } cases[] = {
        {"3.2.0.2v2@P1_Piano:trill", true, 1, 2},  // the second note of voice 2
        {"3.1.0.0v1:staccato", true, -1, 1},       // any note of voice 1
        {"3.1.0.1V3:accent", true, 0, 3},
        {"3.1.0.1:accent", true, 0, -1},           // as before: the first note, any voice
        {"3.1.0.1v:accent", false, 0, 0},
        {"3.1.0.1vx:accent", false, 0, 0},
        {"3.1.0.1v-2:accent", false, 0, 0},
    };
    for (const auto& c : cases) {
        musicxml::ornament o;
        ASSERT_EQ(s.c.parse_ornament_line(c.line, o), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(o.note, c.note) << c.line;
        EXPECT_EQ(o.voice, c.voice) << c.line;
        const std::string line = c.line;
        // The ornament comes straight from the parser with no time set, so its line has to be
        // built from the parsed beat and tick. Capital V is read but written back as a small one.
        EXPECT_EQ(s.c.ornament_line(o), line == "3.1.0.1V3:accent" ? "3.1.0.1v3:accent" : line);
    }
}

// Six ornament lines go in, one of them with type 0 and one a repeat. Writing sorts them, drops
// the repeat and names the violin by its alias, P2_Solo. The rewritten names must still be
// understood when read again.
TEST(Description, OrnamentLinesReadBackAsWritten) {
    compiled s(two_parts(),
               "SET MARKS :\n1:A\n5:B\nPARTS :\nP2:played/visible,alias=Solo/S\nORNAMENTS :\n"
               "12.2:staccato=1/2\nA.3.1.10*2@P1_Piano.2:accent=30\n!7.1*3<@Violin:tenuto\n3.2.0.1:accent\n"
               "3:divisions_per_quarter\n3.2.0.1:accent\n");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.c.ornaments.size(), 5u) << "type 0 is not stored";
    s.c.write_description();
    const std::string first = s.description();
    EXPECT_NE(first.find("ORNAMENTS :\n3.2.0.1:accent\n12.2:staccato=1/2\nA.3.1.10*2@P1_Piano.2:accent=30\n"
                         "!7.1*3<@P2_Solo:tenuto\n"),
              std::string::npos)
        << first;
    EXPECT_EQ(s.c.ornaments.size(), 4u) << "exact duplicates are removed";
    // After another compile a second write must reproduce the first text exactly; otherwise a
    // description would drift each time it is saved.
    s.c.compile(true);
    s.c.write_description();
    EXPECT_EQ(s.description(), first);
}

// Event times are given as gaps and scaled by the speed: at 50, each 10 lasts 20, so the events
// fall at 20 and 40. Writing uses speed 100 and starts from the first event, giving gaps 0 and 20.
// Lines with the wrong shape, or with numbers too large to hold, are skipped and do not move the
// events around them.
TEST(Description, Playback) {
    compiled s(two_parts(), "~PLAYBACK :\nspeed=50\n10:1,2,3,4,5\n10:6,7,8,9,10\n1:2:3\nx:1,2,3,4,5\n"
                            "9223372036854775807:1,2,3,4,5\n1:1,2,3,4,99999999999\n");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.c.playback.size(), 2u);
    EXPECT_EQ(s.c.speed, 50);
    EXPECT_EQ(s.c.playback[0].time, 20);
    EXPECT_EQ(s.c.playback[1].time, 40);
    EXPECT_EQ(s.c.playback[1].value1, 6);
    EXPECT_EQ(s.c.playback[1].value5, 10);
    EXPECT_EQ(s.c.playback_text(), "~PLAYBACK :\nspeed=100\n0:1,2,3,4,5\n20:6,7,8,9,10\n");

    // A speed that is out of range or not a number leaves 100 in force, so the second event falls
    // at 10 + 10 = 20.
    for (const char* bad : {"speed=20", "speed=400", "speed=x"}) {
        compiled t(two_parts(), std::string("~PLAYBACK :\n") + bad + "\n10:1,2,3,4,5\n10:1,2,3,4,5\n");
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.c.speed, 100) << bad;
        ASSERT_EQ(t.c.playback.size(), 2u) << bad;
        EXPECT_EQ(t.c.playback[1].time, 20) << bad;
    }
    EXPECT_EQ(musicxmlcompile().playback_text(), "");
}

// read_description(false) takes the MUSICXML line and leaves the rest alone: the bad mark is
// neither stored nor written back as an error.
TEST(Description, PartialReadOnlyLearnsTheScoreFile) {
    temp_folder f;
    const std::string path = f.file("piece.txt");
    const std::string text = "MUSICXML : ../elsewhere/other.xml\nSET MARKS :\nx:bad\n";
    write_file(path, text);
    musicxmlcompile c;
    c.set_files(path, "");
    c.read_description(false);
    EXPECT_EQ(c.score_path, f.file("other.xml")) << "only the file name counts, in the description's folder";
    EXPECT_TRUE(c.marks.empty());
    EXPECT_EQ(read_file(path), text) << "a partial read changes nothing";

    // With no description file to read, even a full read keeps the score path passed to set_files.
    c.set_files(f.file("missing.txt"), "kept.xml");
    c.read_description(true);
    EXPECT_EQ(c.score_path, "kept.xml");
}

TEST(Description, WriteFailureIsLogged) {
    compiled s(two_parts());
    ASSERT_TRUE(s.ok);
    // The path is changed after compiling, so that the failure comes from this write alone. The
    // folders do not exist, so the file cannot be opened.
    s.c.description_path = s.folder.file("no/such/folder/score.txt");
    s.c.write_description();
    EXPECT_TRUE(s.logged("writeMarks : Error on file " + s.c.description_path));
}

// Pins the sizes and some positions of both lists, so adding, removing or moving an ornament shows
// up here. The catalogue is shorter than the list of names, 27 against 31, so the two cannot be
// paired by index.
TEST(Description, CatalogueEntries) {
    const auto list = musicxmlcompile::ornament_catalogue();
    ASSERT_EQ(list.size(), 27u);
    EXPECT_EQ(list.front(), "dynamic=127 -- (=0 .. =127)");
    EXPECT_EQ(list[16], "breath_mark");
    EXPECT_EQ(list[23], "trill =2 -- =nb trills");
    EXPECT_EQ(list.back(), "delay=100 -- in ms");
    EXPECT_EQ(musicxmlcompile::ornament_names().size(), 31u);
}

// Feeds about 10 MB of mostly bad lines, with marks two billion measures either side of an 8-bar
// score. Such marks stay valid in the list and in the play order, but the measure sequence must be
// limited to what the score has.
TEST(Description, HugeAndHostileDescriptionsAreReadWithoutHarm) {
    std::string text = "SET MARKS :\n1:A\n-2000000000:Z\n2000000000:Y\nPLAY MARKS :\nZ\nA\nY\nORNAMENTS :\n";
    const char* junk[] = {":\n", "@\n", ":::::\n", "@@@@\n", "12.2:staccato\n", "99999999999999999999:accent\n",
                          "1.99999999999:accent\n"};
    // All but the last two are errors (a beat that does not parse counts as 0).
    size_t k = 0;
    size_t bad_lines = 0;
    while (text.size() < 10u * 1024 * 1024) {
        const size_t j = k++ % std::size(junk);
        text += junk[j];
        // Indexes 4 and 6 read as ornaments; the other five lines of a round must each come back
        // as an error.
        if (j != 4 && j != 6) ++bad_lines;
    }
    compiled s(two_parts(8), text);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.marks_text(), "-2000000000:Z 1:A 2000000000:Y");
    EXPECT_EQ(s.play_list_text(), "Z A Y");
    EXPECT_LE(s.c.measure_sequence.size(), 20u) << "marks outside the score do not blow the sequence up";
    EXPECT_TRUE(s.logged("buildMeasures"));
    const std::string d = s.description();
    EXPECT_NE(d.find("-- error : @@@@\n"), std::string::npos);
    EXPECT_NE(d.find("-- error : 99999999999999999999:accent\n"), std::string::npos);
    size_t errors = 0;
    // Counting the errors in the written file shows that neither the reading nor the writing back
    // stops early.
    for (size_t p = d.find("-- error : "); p != std::string::npos; p = d.find("-- error : ", p + 1)) ++errors;
    EXPECT_EQ(errors, bad_lines) << "every bad line to the end of the file";
    // A round of seven lines is under 80 bytes and yields two ornaments, so the text gives well
    // over 200,000. Repeats are kept at this stage.
    EXPECT_GT(s.c.ornaments.size(), 100000u);
}

// Titles must come out as UTF-8 whatever the file used: the single Latin-1 byte e9 becomes the
// pair c3 a9.
TEST(Description, EncodingIsDetected) {
    // Latin-1 and UTF-16 descriptions are read as their text.
    const std::string latin1 = "TITLE : Caf\xe9\n";
    compiled a(two_parts(), latin1);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.c.performed()->work_title, "Caf\xc3\xa9");

    // Starts with the little-endian byte order mark, so each character follows as its low byte and
    // then a zero. The zeros are appended one at a time because a string built from a literal
    // would end at the first.
    std::string utf16 = "\xff\xfe";
    for (char ch : std::string("TITLE : Hi\n")) {
        utf16 += ch;
        utf16 += '\0';
    }
    compiled b(two_parts(), utf16);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.c.performed()->work_title, "Hi");
}

}  // namespace
