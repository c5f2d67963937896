// The writer's layout, byte for byte.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture.h"
#include "musicxmlwrite.h"

using namespace musicxml;

namespace {

// Runs one of the writer's functions on a single record and returns what it appended. The function
// is a parameter, so a pitch or a lyric can be checked alone, without a score around it.
template <typename Record, typename Writer>
std::string text_of(const Record& r, Writer write) {
    std::string out;
    write(r, out);
    return out;
}

}  // namespace

// The ampersand has to be replaced first, because the replacements for quotes and brackets contain
// ampersands that would otherwise be escaped again. Text that already looks escaped is treated as
// plain text, so its ampersand is escaped once more.
TEST(WriterEscape, AmpersandFirstThenQuotesAndBrackets) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"Suite & Fugue", "Suite &amp; Fugue"},
        {"&amp;", "&amp;amp;"},
        {"\"a\" 'b' <c>", "&quot;a&quot; &apos;b&apos; &lt;c&gt;"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_xml(c.in), c.out);
}

// The expected text follows the writer's own order, not the order of the assignments. Spaces count
// too: the doubled ones inside some tags belong to the layout.
TEST(WriterNote, EveryPieceInOrder) {
    note n;
    n.present = true;
    n.grace = true;
    n.chord = true;
    // The -1 is the alteration, written between step and octave. The last value marks the pitch as
    // present; most small records below end with the same flag.
    n.pitch = pitch{"C", 4, -1, false, 0, true};
    n.duration = 12;
    // The values are start, stop and present. With both directions set, the stop is written before
    // the start, as for a note in the middle of a tied chain.
    n.tie = tie{true, true, true};
    n.voice = 1;
    n.type = "quarter";
    // A count, written as that many separate dot elements.
    n.dots = 2;
    n.accidental = "flat";
    n.time_modification = time_modification{3, 2, true};
    n.stem = "up";
    n.notehead = "x";
    n.notehead_color = "#00FF00";
    n.staff = 1;
    // The first beam has no number, so the attribute is left out; the third is not present, so
    // nothing is written for it.
    n.beams = {beam{unset_int, "begin", true}, beam{2, "end", true}, beam{3, "hidden", false}};
    // edit() gives a writable reference into the note, so the changes made through marks appear in
    // the note's text.
    notations& marks = n.notations.edit();
    marks.present = true;
    marks.articulations.present = true;
    // These four lists run in parallel: the same index in each describes one articulation, so they
    // need equal lengths. An unset position leaves its attribute out.
    marks.articulations.names = {"staccato"};
    marks.articulations.placements = {"below"};
    marks.articulations.default_x = {unset_int};
    marks.articulations.default_y = {unset_int};
    lyric l;
    l.present = true;
    l.number = 2;
    // Empty text is written as a dash, and the syllabic comes out as "single" although "begin" is
    // set below.
    l.text = "";
    l.syllabic = "begin";
    n.lyrics = {l};
    EXPECT_EQ(text_of(n, write_note),
              "<note>\n<grace/>\n<chord/>\n<pitch>\n<step>C</step>\n<alter>-1</alter>\n<octave>4</octave>\n</pitch>\n"
              "<duration>12</duration>\n<tie type=\"stop\" />\n<tie type=\"start\" />\n<voice>1</voice>\n"
              "<type>quarter</type>\n<dot/>\n<dot/>\n<accidental>flat</accidental>\n"
              "<time-modification>\n<actual-notes>3</actual-notes>\n<normal-notes>2</normal-notes>\n"
              "</time-modification>\n<stem>up</stem>\n<notehead color=\"#00FF00\">x</notehead>\n<staff>1</staff>\n"
              "<beam>begin</beam>\n<beam number=\"2\">end</beam>\n"
              "<notations>\n<articulations>\n<staccato  placement=\"below\"  />\n</articulations>\n</notations>\n"
              "<lyric  number=\"2\" >\n<syllabic>single</syllabic>\n<text>-</text>\n</lyric>\n</note>\n");
}

TEST(WriterNote, SmallCases) {
    // A rest and nothing else: duration, voice and type are unset and leave no trace.
    note rest_note;
    rest_note.present = true;
    rest_note.rest.present = true;
    EXPECT_EQ(text_of(rest_note, write_note), "<note>\n<rest/>\n</note>\n");

    // The same note is changed here and copied further down, so the cue note's expected text also
    // contains the measure attribute and the display octave.
    rest_note.rest.measure = "yes";
    rest_note.rest.display_octave = 4;
    EXPECT_EQ(text_of(rest_note.rest, write_rest), "<rest measure=\"yes\">\n<display-octave>4</display-octave>\n</rest>\n");

    // The fourth value makes the pitch unpitched, which changes the element and gives step and
    // octave their display names.
    pitch drum{"E", 4, unset_int, true, 0, true};
    EXPECT_EQ(text_of(drum, write_pitch),
              "<unpitched>\n<display-step>E</display-step>\n<display-octave>4</display-octave>\n</unpitched>\n");

    // With both flags set, grace is written before cue.
    note cue = rest_note;
    cue.cue = true;
    cue.grace = true;
    EXPECT_EQ(text_of(cue, write_note),
              "<note>\n<grace/>\n<cue/>\n<rest measure=\"yes\">\n<display-octave>4</display-octave>\n</rest>\n</note>\n");
    // A new record is not present by default, and an absent record writes nothing, not even an
    // empty element.
    note absent;
    EXPECT_EQ(text_of(absent, write_note), "");

    note head;
    head.present = true;
    // With no colour set, the attribute is left out.
    head.notehead = "slash";
    EXPECT_EQ(text_of(head, write_note), "<note>\n<notehead>slash</notehead>\n</note>\n");

    // Text that was never set gives the same dash as empty text.
    lyric unset_text_lyric;
    unset_text_lyric.present = true;
    EXPECT_EQ(text_of(unset_text_lyric, write_lyric), "<lyric >\n<syllabic>single</syllabic>\n<text>-</text>\n</lyric>\n");
    lyric words = unset_text_lyric;
    words.text = "Rock & <roll>";
    EXPECT_EQ(text_of(words, write_lyric),
              "<lyric >\n<syllabic>single</syllabic>\n<text>Rock &amp; &lt;roll&gt;</text>\n</lyric>\n");
}

TEST(WriterNotations, MembersInOrder) {
    notations n;
    n.present = true;
    // The record holds the number first, while the element shows the direction first.
    n.arpeggiate = arpeggiate{2, "up", true};
    n.ornaments.present = true;
    // Read by index: trill-mark has a placement and no position, turn has no placement but the
    // position 5, -7.
    n.ornaments.names = {"trill-mark", "turn"};
    n.ornaments.placements = {"above", unset_text};
    n.ornaments.default_x = {unset_int, 5};
    n.ornaments.default_y = {unset_int, -7};
    n.articulations.present = true;  // no entries: not written
    n.dynamics = dynamics{"ff", unset_text, true};
    n.fermata = fermata{"upright", "above", true};
    // Glissando and slide share one record type; the member that holds the record decides the
    // element's name.
    n.glissando = glissando{"start", 1, true};
    // Every value is unset, yet the element is written, because presence alone decides that.
    n.slide = glissando{unset_text, unset_int, true};
    // Start is false and stop is true, so a single tied element of type stop is written.
    n.tied = tie{false, true, true};
    n.tuplet = tuplet{"start", 1, "above", true};
    // Each slur gets its own element. The second has no number, so the attribute is missing
    // instead of showing the unset value.
    n.slurs = {slur{"start", 1, unset_text, true}, slur{"stop", unset_int, "below", true}};
    EXPECT_EQ(text_of(n, write_notations),
              "<notations>\n<arpeggiate  direction=\"up\"  number=\"2\"  />\n"
              "<ornaments>\n<trill-mark  placement=\"above\"  />\n<turn  default-x=\"5\"  default-y=\"-7\"  />\n"
              "</ornaments>\n<dynamics  >\n<ff/>\n</dynamics>\n<fermata type=\"upright\" placement=\"above\"  />\n"
              "<glissando type=\"start\" number=\"1\"  />\n<slide  />\n<tied type=\"stop\" />\n"
              "<tuplet placement=\"above\" type=\"start\" number=\"1\"  />\n<slur type=\"start\" number=\"1\"  />\n"
              "<slur placement=\"below\" type=\"stop\"  />\n</notations>\n");
}

TEST(WriterAttributes, PiecesAndEmptyRecords) {
    attributes a;
    a.present = true;
    a.divisions = 24;
    a.key = key{-2, "minor", true};
    // Unlike the records around it, this one has its presence flag first. The symbol "-9999"
    // counts as unset, so the time element gets no symbol attribute.
    a.time = musicxml::time{true, 6, 8, "-9999"};
    a.staves = 2;
    // The number and the octave change are independent: the first clef has just the number, the
    // second just the change of -1.
    a.clefs = {clef{1, "G", 2, unset_int, true}, clef{unset_int, "F", 4, -1, true}};
    // The second value is unset, so the staff lines are all that is written.
    a.staff_details = staff_details{5, unset_int, true};
    a.transpose = transpose{-1, -2, -1, true};
    EXPECT_EQ(text_of(a, write_attributes),
              "<attributes>\n<divisions>24</divisions>\n<key>\n<fifths>-2</fifths>\n<mode>minor</mode>\n</key>\n"
              "<time>\n<beats>6</beats>\n<beat-type>8</beat-type>\n</time>\n<staves>2</staves>\n"
              "<clef number=\"1\" >\n<sign>G</sign>\n<line>2</line>\n</clef>\n"
              "<clef>\n<sign>F</sign>\n<line>4</line>\n<clef-octave-change>-1</clef-octave-change>\n</clef>\n"
              "<staff-details>\n<staff-lines>5</staff-lines>\n</staff-details>\n"
              "<transpose>\n<diatonic>-1</diatonic>\n<chromatic>-2</chromatic>\n<octave-change>-1</octave-change>\n"
              "</transpose>\n</attributes>\n");

    // Present without any values still gives an opening and a closing tag; the values decide the
    // content, not whether the element appears.
    key empty_key;
    empty_key.present = true;
    EXPECT_EQ(text_of(empty_key, write_key), "<key>\n</key>\n");
    // A symbol that is set becomes an attribute, while the beats are still written in full.
    musicxml::time common{true, 4, 4, "common"};
    EXPECT_EQ(text_of(common, write_time), "<time symbol=\"common\" >\n<beats>4</beats>\n<beat-type>4</beat-type>\n</time>\n");
}

TEST(WriterBarline, EndingsRepeatsAndSigns) {
    struct {
        const char* text;
        const char* tail;
    } endings[] = {{"1.", ">1.</ending>\n"}, {"", "/>\n"}, {"-9999", "/>\n"}};
    // Text such as "1." goes between an opening and a closing tag. Empty text and the unset text
    // both make the element close itself.
    for (const auto& c : endings) {
        ending e{unset_int, "1", "start", c.text, true};
        EXPECT_EQ(text_of(e, write_ending), std::string("<ending number=\"1\" type=\"start\"") + c.tail);
    }
    barline b;
    b.present = true;
    b.location = "right";
    b.bar_style = "light-heavy";
    // The three signs are written without line breaks, and the ending follows on the same line.
    b.segno = b.coda = b.fermata = true;
    // With the length set to 20, its attribute comes before number and type. The unset text makes
    // the element close itself.
    b.ending = ending{20, "2", "stop", unset_text, true};
    b.repeat = repeat{"backward", "3", true};
    EXPECT_EQ(text_of(b, write_barline),
              "<barline location=\"right\">\n<bar-style>light-heavy</bar-style>\n<segno/><coda/><fermata/>"
              "<ending end-length=\"20\" number=\"2\" type=\"stop\"/>\n<repeat direction=\"backward\" times=\"3\"/>\n"
              "</barline>\n");
}

TEST(WriterHarmony, RootBassKind) {
    harmony h;
    h.present = true;
    h.function = "V";
    // Function and inversion share a line with the opening root tag; the first line break comes
    // after that tag.
    h.inversion = 1;
    // The alteration of -1 is written for the root; the bass has none set, so its alter element is
    // left out.
    h.root = harmony_pitch{"B", -1, true};
    h.bass = harmony_pitch{"F", unset_int, true};
    // The record holds text, use of symbols and value, but the element shows use-symbols before
    // text. The value follows on a new line.
    h.kind = kind{"7", "yes", "dominant", true};
    EXPECT_EQ(text_of(h, write_harmony),
              "<harmony  >\n<function>V</function><inversion>1</inversion><root>\n<root-step>B</root-step>\n"
              "<root-alter>-1</root-alter>\n</root>\n<bass>\n<bass-step>F</bass-step>\n</bass>\n"
              "<kind use-symbols=\"yes\" text=\"7\">\ndominant</kind>\n</harmony>\n");
    kind only_text{"m", unset_text, "minor", true};
    EXPECT_EQ(text_of(only_text, write_kind), "<kind text=\"m\">\nminor</kind>\n");
}

TEST(WriterDirection, EachDirectionTypeInItsOwnElement) {
    direction d;
    d.present = true;
    d.placement = "above";
    // Several marks in one direction type share one element, in the writer's fixed order: pedal,
    // octave shift, rehearsal, wedge, segno, coda, dynamics, words. Rehearsal text and words are
    // escaped.
    direction_type first;
    first.present = true;
    first.pedal = pedal{"start", "yes", unset_text, true};
    first.octave_shift = octave_shift{"down", unset_int, 8, true};
    first.rehearsal = text_mark{"A&B", true};
    first.wedge = wedge{"crescendo", unset_int, true};
    first.segno = first.coda = true;
    first.dynamics = dynamics{"p", "below", true};
    first.words = text_mark{"rit. & <dim>", true};
    // Present but without anything to write, so an empty direction-type element remains.
    direction_type second;
    second.present = true;
    second.words = text_mark{"", true};  // empty words are not written
    // Its words are set but present stays false, so the whole type is left out and "Fine" does not
    // appear.
    direction_type removed;
    removed.words = text_mark{"Fine", true};
    d.direction_types = {first, second, removed};
    // The expected text holds no sound element: the writer passes over this list.
    d.sounds = {sound{"tempo", "60", true}};
    EXPECT_EQ(text_of(d, write_direction),
              "<direction placement=\"above\">\n<direction-type>\n<pedal type=\"start\" line=\"yes\"  />\n"
              "<octave-shift type=\"down\" size=\"8\"  />\n<rehearsal>A&amp;B</rehearsal>\n"
              "<wedge type=\"crescendo\"  />\n<segno/><coda/><dynamics placement=\"below\"  >\n<p/>\n</dynamics>\n"
              "<words>rit. &amp; &lt;dim&gt;</words>\n</direction-type>\n<direction-type>\n</direction-type>\n"
              "</direction>\n");

    // The copy is still present and still has its sound, but without a present direction type
    // nothing is written at all. An empty list gives the same result.
    direction none = d;
    none.direction_types = {removed};
    EXPECT_EQ(text_of(none, write_direction), "");
    none.direction_types.clear();
    EXPECT_EQ(text_of(none, write_direction), "");
}

TEST(WriterScore, DocumentHiddenPartsAndEscapedNames) {
    score_partwise s = load_text(
        "<score-partwise><work><work-title>Salt &amp; Pepper</work-title></work><part-list>"
        "<score-part id=\"P1\"><part-name>Voice</part-name></score-part>"
        "<score-part id=\"P2\"><part-name>Piano</part-name><part-abbreviation>Pno.</part-abbreviation></score-part>"
        "</part-list><part id=\"P1\"><measure number=\"1\"><backup><duration>2</duration></backup>"
        "<forward/></measure></part><part id=\"P2\"><measure number=\"1\"/></part></score-partwise>");
    // The alias takes the place of the part's name in the written part list, escaped like any
    // other text.
    s.score_parts[1].alias_name = "Left & right";
    // Kept apart because the next case, with the second part hidden, starts with the same text.
    // Voice has no abbreviation, yet its element is written empty.
    std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.0 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\" >\n<score-partwise>\n"
        "<work>\n<work-title>Salt &amp; Pepper</work-title>\n</work>\n<part-list>\n"
        "<score-part id=\"P1\"  >\n<part-name>Voice</part-name>\n<part-abbreviation></part-abbreviation>\n"
        "</score-part>\n";
    // Backup has a duration and forward has none; the forward element is still written, just
    // without content.
    std::string p1 =
        "<part  id=\"P1\"  >\n<measure number=\"1\">\n<backup>\n<duration>2</duration>\n</backup>\n"
        "<forward>\n</forward>\n</measure>\n</part>\n";
    // The abbreviation "Pno." comes out as "Pno", without its full stop.
    EXPECT_EQ(score_text(s), head +
                                 "<score-part id=\"P2\"  >\n<part-name>Left &amp; right</part-name>\n"
                                 "<part-abbreviation>Pno</part-abbreviation>\n</score-part>\n</part-list>\n" +
                                 p1 + "<part  id=\"P2\"  >\n<measure number=\"1\">\n</measure>\n</part>\n"
                                      "</score-partwise>\n");

    // Hiding a part drops both its entry in the part list and its measures, so no id is left
    // without its counterpart.
    s.score_parts[1].visible = false;
    EXPECT_EQ(score_text(s), head + "</part-list>\n" + p1 + "</score-partwise>\n");

    // With both parts hidden the part list remains as an empty element, and with work_present
    // false the title goes too.
    s.score_parts[0].visible = false;
    s.work_present = false;
    std::string all_hidden = score_text(s);
    EXPECT_NE(all_hidden.find("<score-partwise>\n<part-list>\n</part-list>\n</score-partwise>\n"), std::string::npos);
}

// The visible flag lives in the part list entry. A part without an entry has no flag to hide it,
// so its measures are written, and the result can be loaded again.
TEST(WriterScore, APartWithoutAScorePartIsKept) {
    score_partwise s = load_text("<score-partwise><part-list/><part id=\"P1\"><measure number=\"1\"/></part>"
                                 "</score-partwise>");
    std::string text = score_text(s);
    EXPECT_NE(text.find("<part-list>\n</part-list>\n<part  id=\"P1\"  >\n<measure number=\"1\">\n</measure>\n</part>\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(load_score_from_bytes(text).score);
}

TEST(WriterScore, MeasureWithoutAWholeNumberShowsItsPlace) {
    // "X1" is not a whole number, so the measure is written without a number attribute. After
    // normalise, which changes the score in place, it shows its place in the part, 1.
    score_partwise s = load_text(one_measure("", "X1"));
    EXPECT_NE(score_text(s).find("<measure>\n</measure>\n"), std::string::npos);
    normalise(s);
    EXPECT_NE(score_text(s).find("<measure number=\"1\">\n</measure>\n"), std::string::npos);
}

TEST(WriterScore, FileIsWrittenOnlyWhenWritableAndOpenable) {
    auto dir = std::filesystem::temp_directory_path() / ("cantorello_writer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    score_partwise s = load_text(one_measure("<note><rest/><duration>1</duration></note>"));

    auto path = (dir / "out.xml").string();
    {
        // The old file is far longer than the new text, so bytes left behind would show at the end
        // of the comparison. The inner block closes the stream, so the old content is on disk
        // before the score is written.
        std::ofstream old(path);
        old << std::string(100000, 'x');  // a longer old file is truncated
    }
    ASSERT_TRUE(write_score(s, path));
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), score_text(s));

    auto other = (dir / "other.xml").string();
    // The refusal comes before the file is opened, so no empty file is left behind.
    s.writable = false;
    EXPECT_FALSE(write_score(s, other));
    EXPECT_FALSE(std::filesystem::exists(other));
    // Set back to true so that the next failure can come only from the folder that does not exist.
    s.writable = true;
    EXPECT_FALSE(write_score(s, (dir / "missing" / "out.xml").string()));
    std::filesystem::remove_all(dir);
}
