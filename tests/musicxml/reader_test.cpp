// The reader: text and number rules, and what each record takes from its element.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace musicxml;

// Blanks around the number and a leading sign are allowed, but the rest of the text must be one
// decimal number: "12a" does not give 12, nor "0x10" 16. A value one past either end of the int
// range is unset rather than clamped or wrapped.
TEST(ReaderNumbers, WholeNumbersInBaseTenOrUnset) {
    struct {
        const char* text;
        int value;
    } cases[] = {
        {"12", 12},       {" 4\n", 4},      {"-3", -3},      {"+5", 5},           {"0", 0},
        {"0.5", unset_int}, {"12a", unset_int}, {"", unset_int}, {"  ", unset_int}, {"1 2", unset_int},
        {"2147483647", 2147483647}, {"2147483648", unset_int}, {"-2147483649", unset_int}, {"0x10", unset_int},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_int(c.text), c.value) << '"' << c.text << '"';
}

// A missing attribute and one that is no number read alike as unset through attribute_int; only
// attribute_text can tell them apart.
TEST(ReaderNumbers, AttributeAndContentFunctions) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<e a=\"7\" b=\"x\">42</e>"));
    pugi::xml_node e = doc.child("e");
    EXPECT_EQ(attribute_text(e, "b"), "x");
    EXPECT_EQ(attribute_text(e, "missing"), unset_text);
    EXPECT_EQ(attribute_int(e, "a"), 7);
    EXPECT_EQ(attribute_int(e, "b"), unset_int);
    EXPECT_EQ(attribute_int(e, "missing"), unset_int);
    EXPECT_EQ(content_int(e), 42);
}

// Filtering works on the bytes of the decoded text, so a letter outside ASCII vanishes whole and
// an entity counts as the character it stands for.
TEST(ReaderNames, PartNamesKeepOnlyLettersDigitsAndUnderscore) {
    struct {
        const char* name;
        const char* kept;
    } cases[] = {
        {"Piano 1 (right)", "Piano1right"}, {"Pno.", "Pno"}, {"Violin_II", "Violin_II"},
        {"Fl\xC3\xBBte &amp; co", "Flteco"}, {"", ""},
    };
    for (const auto& c : cases) {
        std::string xml = std::string("<score-partwise><part-list><score-part id=\"P1\"><part-name>") + c.name +
                          "</part-name><part-abbreviation>" + c.name +
                          "</part-abbreviation></score-part></part-list><part id=\"P1\"><measure/></part>"
                          "</score-partwise>";
        score_partwise s = load_text(xml);
        ASSERT_EQ(s.score_parts.size(), 1u);
        const score_part& sp = s.score_parts[0];
        EXPECT_EQ(sp.part_name, c.kept);
        EXPECT_EQ(sp.part_abbreviation, c.kept);
        // The alias names start as copies of the filtered names, and a caller may change them
        // later.
        EXPECT_EQ(sp.alias_name, c.kept);
        EXPECT_EQ(sp.alias_abbreviation, c.kept);
        EXPECT_EQ(sp.id, "P1");
        EXPECT_TRUE(sp.played && sp.visible && sp.present);
    }
}

// An element the reader does not know is passed over without failing the load, and the parts keep
// the order of the file.
TEST(ReaderScore, WorkPartListAndPartsInFileOrder) {
    score_partwise s = load_text(
        "<score-partwise><work><work-title>Suite &amp; Fugue</work-title></work>"
        "<part-list><score-part id=\"A\"/><score-part id=\"B\"/></part-list>"
        "<part id=\"A\"><measure number=\"1\"/><measure number=\"3a\"/><measure number=\"12\"/></part>"
        "<part id=\"B\"><measure/></part><unknown/></score-partwise>");
    EXPECT_TRUE(s.work_present);
    EXPECT_EQ(s.work_title, "Suite & Fugue");
    EXPECT_TRUE(s.part_list_present);
    ASSERT_EQ(s.score_parts.size(), 2u);
    EXPECT_EQ(s.score_parts[1].id, "B");
    EXPECT_EQ(s.score_parts[1].part_name, "");  // no part-name: empty, not unset
    ASSERT_EQ(s.parts.size(), 2u);
    EXPECT_EQ(s.parts[1].id, "B");
    const auto& m = s.parts[0].measures;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].number, 1);
    EXPECT_EQ(m[1].number, unset_int);  // "3a" is not a whole number
    EXPECT_EQ(m[2].number, 12);
    EXPECT_EQ(m[2].sequence, 12);  // as the number until normalisation
    EXPECT_FALSE(s.normalised);
}

// The two kinds of instrument element are joined by their id: the midi data of D-I1 lands in the
// record that its score-instrument opened. An id met only in a midi-instrument opens a record of
// its own at the end, without a name.
TEST(ReaderScore, InstrumentsOfAPartAndOfItsNotes) {
    score_partwise s = load_text(
        "<score-partwise><part-list><score-part id=\"D\"><part-name>Drums</part-name>"
        "<score-instrument id=\"D-I1\"><instrument-name>Snare Drum</instrument-name></score-instrument>"
        "<score-instrument id=\"D-I2\"><instrument-name>Hi-Hat</instrument-name></score-instrument>"
        "<midi-instrument id=\"D-I1\"><midi-channel>10</midi-channel><midi-program>1</midi-program>"
        "<midi-unpitched>39</midi-unpitched></midi-instrument>"
        "<midi-instrument id=\"D-I3\"><midi-unpitched>x</midi-unpitched></midi-instrument></score-part></part-list>"
        "<part id=\"D\"><measure><note><unpitched><display-step>C</display-step><display-octave>5</display-octave>"
        "</unpitched><duration>1</duration><instrument id=\"D-I1\"/></note><note><rest/></note></measure></part>"
        "</score-partwise>");
    ASSERT_EQ(s.score_parts.size(), 1u);
    const auto& kit = s.score_parts[0].instruments;
    ASSERT_EQ(kit.size(), 3u) << "the midi instrument alone makes one too";
    EXPECT_EQ(kit[0].id, "D-I1");
    EXPECT_EQ(kit[0].name, "Snare Drum");
    EXPECT_EQ(kit[0].midi_channel, 10);
    EXPECT_EQ(kit[0].midi_program, 1);
    // The number is kept as the file has it, with no shift between counting from 0 and from 1.
    EXPECT_EQ(kit[0].midi_unpitched, 39);
    EXPECT_EQ(kit[1].name, "Hi-Hat");
    // This instrument has no midi-instrument, so its midi fields stay unset; the next one has a
    // midi-unpitched that is no number, and ends the same.
    EXPECT_EQ(kit[1].midi_unpitched, unset_int);
    EXPECT_EQ(kit[2].id, "D-I3");
    EXPECT_EQ(kit[2].name, unset_text);
    EXPECT_EQ(kit[2].midi_unpitched, unset_int);
    const auto& e = s.parts[0].measures[0].elements;
    EXPECT_EQ(e[0].note->instrument, "D-I1");
    EXPECT_EQ(e[1].note->instrument, unset_text);
    // The copied header takes the instruments along with the part list.
    EXPECT_EQ(copy_header(s).score_parts[0].instruments.size(), 3u);
}

// Ten children go in and seven elements come out: print, figured-bass and the sound that stands
// outside a direction leave no entry. The indices below therefore count kept children, not XML
// children.
TEST(ReaderScore, MeasureKeepsKnownChildrenInFileOrder) {
    auto e = elements_of(
        "<print/><attributes/><note/><backup><duration>2</duration></backup><sound tempo=\"60\"/>"
        "<forward><duration>1</duration></forward><direction/><harmony/><barline/><figured-bass/>");
    ASSERT_EQ(e.size(), 7u);
    EXPECT_TRUE(e[0].attributes->present);
    EXPECT_TRUE(e[1].note->present);
    // An element carries one record for each kind of child, and just the one that was read is
    // present.
    EXPECT_FALSE(e[1].attributes->present);
    EXPECT_TRUE(e[2].backup->present);
    EXPECT_EQ(e[2].backup->duration, 2);
    EXPECT_EQ(e[3].forward->duration, 1);
    EXPECT_TRUE(e[4].direction->present);
    EXPECT_TRUE(e[5].harmony->present);
    EXPECT_TRUE(e[6].barline->present);
}

// Each tie adds its flag to what the earlier ones set, so a note in the middle of a tied run has
// both. A type that is neither start nor stop still marks the tie as present but sets no flag.
TEST(ReaderNote, TiesCollectStartAndStopWithoutRegardToCase) {
    struct {
        const char* ties;
        bool present, start, stop;
    } cases[] = {
        {"", false, false, false},
        {"<tie type=\"start\"/>", true, true, false},
        {"<tie type=\"stop\"/><tie type=\"START\"/>", true, true, true},
        {"<tie type=\"Stop\"/>", true, false, true},
        {"<tie type=\"continue\"/>", true, false, false},
    };
    for (const auto& c : cases) {
        note n = note_of(std::string("<pitch><step>C</step><octave>4</octave></pitch>") + c.ties +
                         "<notations/>");
        EXPECT_EQ(n.tie.present, c.present) << c.ties;
        EXPECT_EQ(n.tie.start, c.start) << c.ties;
        EXPECT_EQ(n.tie.stop, c.stop) << c.ties;
    }
    // The tied marks in the notations are a record apart from the tie elements of the note, and
    // reading one does not fill in the other.
    note n = note_of("<notations><tied type=\"stop\"/><tied type=\"start\"/></notations>");
    EXPECT_TRUE(n.notations->tied.present && n.notations->tied.start && n.notations->tied.stop);
    EXPECT_FALSE(n.tie.present);
}

// One note with nearly every child at once, more than a real score would put together, to show
// that no field disturbs another.
TEST(ReaderNote, FieldsOfANote) {
    note n = note_of(
        "<grace/><chord/><cue/><pitch><step>F</step><alter>1</alter><octave>5</octave></pitch>"
        "<duration>3</duration><voice>2</voice><type>eighth</type><dot/><dot/><accidental>sharp</accidental>"
        "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>"
        "<stem>down</stem><notehead color=\"#FF0000\">diamond</notehead><staff>2</staff>"
        "<beam number=\"1\">begin</beam><beam number=\"2\">forward hook</beam>"
        "<lyric number=\"1\" name=\"v\" placement=\"below\"><syllabic>begin</syllabic><text>Ky</text><extend/></lyric>"
        "<lyric number=\"x\"><text>A</text><extend type=\"stop\"/></lyric><lyric/>");
    EXPECT_TRUE(n.present && n.grace && n.chord && n.cue);
    EXPECT_TRUE(n.pitch.present);
    EXPECT_FALSE(n.pitch.unpitched);
    EXPECT_EQ(n.pitch.step, "F");
    EXPECT_EQ(n.pitch.alter, 1);
    EXPECT_EQ(n.pitch.octave, 5);
    EXPECT_FALSE(n.rest.present);
    EXPECT_EQ(n.duration, 3);
    EXPECT_EQ(n.voice, 2);
    EXPECT_EQ(n.type, "eighth");
    // The dots are counted, one for each dot element.
    EXPECT_EQ(n.dots, 2);
    EXPECT_EQ(n.accidental, "sharp");
    EXPECT_EQ(n.time_modification.actual_notes, 3);
    EXPECT_EQ(n.time_modification.normal_notes, 2);
    EXPECT_EQ(n.stem, "down");
    EXPECT_EQ(n.notehead, "diamond");
    EXPECT_EQ(n.notehead_color, "#FF0000");
    EXPECT_EQ(n.staff, 2);
    // Beams and lyrics collect in file order, one record for each element, even for an empty
    // lyric.
    ASSERT_EQ(n.beams.size(), 2u);
    EXPECT_EQ(n.beams[1].number, 2);
    EXPECT_EQ(n.beams[1].value, "forward hook");
    ASSERT_EQ(n.lyrics.size(), 3u);
    EXPECT_EQ(n.lyrics[0].number, 1);
    EXPECT_EQ(n.lyrics[0].name, "v");
    EXPECT_EQ(n.lyrics[0].placement, "below");
    EXPECT_EQ(n.lyrics[0].syllabic, "begin");
    EXPECT_EQ(n.lyrics[0].text, "Ky");
    // An empty extend type and an unset one differ: the empty text says that an extend was there
    // without a type, the unset text that there was none, as in the third lyric.
    EXPECT_EQ(n.lyrics[0].extend_type, "");  // "extend" without a type
    EXPECT_EQ(n.lyrics[1].number, unset_int);
    EXPECT_EQ(n.lyrics[1].extend_type, "stop");
    EXPECT_EQ(n.lyrics[2].text, unset_text);
    EXPECT_EQ(n.lyrics[2].extend_type, unset_text);
    // The note carries a chord mark, yet its order stays 0, because the reader does not look at
    // the notes before it.
    EXPECT_EQ(n.chord_order, 0);  // derived later
}

// An unpitched note stores its display step and octave in the same fields as a pitch, and the flag
// unpitched tells them apart. A rest keeps its display position in its own record, so that a rest
// never looks like a note with a pitch.
TEST(ReaderNote, PitchRestAndUnsetNumbers) {
    note u = note_of("<unpitched><display-step>E</display-step><display-octave>4</display-octave></unpitched>");
    EXPECT_TRUE(u.pitch.present && u.pitch.unpitched);
    EXPECT_EQ(u.pitch.step, "E");
    EXPECT_EQ(u.pitch.octave, 4);

    note q = note_of("<pitch><step>G</step><alter>0.5</alter><octave>x</octave></pitch><duration>-4</duration>");
    EXPECT_EQ(q.pitch.alter, unset_int);  // a quarter tone is not a whole number
    EXPECT_EQ(q.pitch.octave, unset_int);
    // The text "-4" is a whole number and would be kept as an alteration; the rule against
    // negative values belongs to the duration.
    EXPECT_EQ(q.duration, unset_int);     // a negative duration is not kept
    EXPECT_EQ(q.voice, unset_int);
    EXPECT_EQ(q.type, unset_text);

    note r = note_of("<rest measure=\"yes\"><display-step>B</display-step><display-octave>4</display-octave></rest>");
    EXPECT_TRUE(r.rest.present);
    EXPECT_FALSE(r.pitch.present);
    EXPECT_EQ(r.rest.measure, "yes");
    EXPECT_EQ(r.rest.display_step, "B");
    EXPECT_EQ(r.rest.display_octave, 4);
}

// Repeated slurs collect in a list, while marks such as the fermata, the glissando and the tuplet
// have a single record.
TEST(ReaderNotations, MarksDynamicsAndSpanners) {
    note n = note_of(
        "<notations><ornaments><trill-mark placement=\"above\"/><turn default-x=\"12.5\" default-y=\"-30\"/>"
        "</ornaments><articulations><staccato placement=\"below\">text</staccato></articulations>"
        "<dynamics placement=\"below\"><p/><f/></dynamics><fermata type=\"upright\"/>"
        "<glissando type=\"start\" number=\"1\"/><slide type=\"stop\"/><arpeggiate direction=\"up\"/>"
        "<slur type=\"start\" number=\"1\" placement=\"above\"/><slur type=\"stop\" number=\"2\"/>"
        "<tuplet type=\"start\" number=\"1\"/><technical/></notations>");
    const notations& t = n.notations;
    EXPECT_TRUE(t.present);
    EXPECT_TRUE(t.ornaments.present);
    // Names, placements and the default positions are parallel lists with one entry for each mark.
    // A missing value is filled with an unset one, since leaving it out would shift the later
    // entries onto the wrong mark.
    EXPECT_EQ(t.ornaments.names, (std::vector<std::string>{"trill-mark", "turn"}));
    EXPECT_EQ(t.ornaments.placements, (std::vector<std::string>{"above", unset_text}));
    // The first mark has no position at all and the second has 12.5, which is not a whole number;
    // both come out unset.
    EXPECT_EQ(t.ornaments.default_x, (std::vector<int>{unset_int, unset_int}));
    EXPECT_EQ(t.ornaments.default_y, (std::vector<int>{unset_int, -30}));
    EXPECT_EQ(t.articulations.names, (std::vector<std::string>{"staccato"}));
    EXPECT_EQ(t.dynamics.value, "f");  // the last child
    EXPECT_EQ(t.dynamics.placement, "below");
    EXPECT_EQ(t.fermata.type, "upright");
    EXPECT_EQ(t.fermata.placement, unset_text);
    EXPECT_EQ(t.glissando.type, "start");
    EXPECT_EQ(t.glissando.number, 1);
    EXPECT_TRUE(t.slide.present);
    EXPECT_EQ(t.slide.type, "stop");
    EXPECT_EQ(t.arpeggiate.direction, "up");
    EXPECT_EQ(t.arpeggiate.number, unset_int);
    ASSERT_EQ(t.slurs.size(), 2u);
    EXPECT_EQ(t.slurs[0].placement, "above");
    EXPECT_EQ(t.slurs[1].number, 2);
    EXPECT_EQ(t.tuplet.type, "start");
}

// The records are not merged: the slur and the fermata of the first notations are lost, though the
// second says nothing about either.
TEST(ReaderNotations, ASecondNotationsReplacesTheFirstWhole) {
    note n = note_of("<notations><slur type=\"start\"/><fermata/></notations><notations><tuplet type=\"stop\"/></notations>");
    EXPECT_TRUE(n.notations->tuplet.present);
    EXPECT_TRUE(n.notations->slurs.empty());
    EXPECT_FALSE(n.notations->fermata.present);
}

// Clefs are a list, so a second one is added, whereas a second key replaces the first.
TEST(ReaderAttributes, FieldsAndRepeatedChildren) {
    auto e = elements_of(
        "<attributes><divisions>4</divisions><key><fifths>-2</fifths><mode>minor</mode></key>"
        "<key><fifths>3</fifths></key><time symbol=\"common\"><beats>4</beats><beat-type>4</beat-type></time>"
        "<staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line></clef>"
        "<clef number=\"2\"><sign>F</sign><line>4</line><clef-octave-change>-1</clef-octave-change></clef>"
        "<staff-details><staff-lines>5</staff-lines></staff-details>"
        "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic><octave-change>-1</octave-change></transpose>"
        "</attributes>");
    ASSERT_EQ(e.size(), 1u);
    const attributes& a = e[0].attributes;
    EXPECT_EQ(a.divisions, 4);
    EXPECT_EQ(a.key.fifths, 3);         // the later key wins
    EXPECT_EQ(a.key.mode, unset_text);  // whole: the earlier mode is gone
    EXPECT_EQ(a.time.symbol, "common");
    EXPECT_EQ(a.time.beats, 4);
    EXPECT_EQ(a.staves, 2);
    ASSERT_EQ(a.clefs.size(), 2u);
    EXPECT_EQ(a.clefs[1].sign, "F");
    EXPECT_EQ(a.clefs[1].clef_octave_change, -1);
    // A clef without an octave change reads as unset rather than 0, so code that adds the value up
    // has to test for it first.
    EXPECT_EQ(a.clefs[0].clef_octave_change, unset_int);
    EXPECT_EQ(a.staff_details.staff_lines, 5);
    EXPECT_EQ(a.staff_details.staff_size, unset_int);
    EXPECT_EQ(a.transpose.chromatic, -2);
    EXPECT_EQ(a.transpose.octave_change, -1);

    // The copy keeps the divisions and the time signature, which timing depends on, and returns
    // what concerns the look or the pitch to unset.
    attributes rhythm = a.rhythm_only_copy();
    EXPECT_TRUE(rhythm.present);
    EXPECT_EQ(rhythm.divisions, 4);
    EXPECT_EQ(rhythm.time.beats, 4);
    EXPECT_FALSE(rhythm.key.present);
    EXPECT_TRUE(rhythm.clefs.empty());
    EXPECT_EQ(rhythm.staves, unset_int);
    EXPECT_FALSE(rhythm.staff_details.present);
    EXPECT_FALSE(rhythm.transpose.present);
}

// Later steps scale by the divisions, so zero, a negative number, a fraction and a number past the
// int range are all refused here. The attributes element itself is still kept.
TEST(ReaderAttributes, DivisionsThatCannotTimeAnythingAreUnset) {
    for (const char* d : {"0", "-4", "2147483648", "1.5"}) {
        auto e = elements_of(std::string("<attributes><divisions>") + d + "</divisions></attributes>");
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].attributes->divisions, unset_int) << d;
    }
}

// The alteration of a root or bass is unset when its element is missing, not 0; the root has -1
// here and the bass none.
TEST(ReaderHarmony, RootBassAndKind) {
    auto e = elements_of(
        "<harmony><root><root-step>B</root-step><root-alter>-1</root-alter></root>"
        "<function>V</function><kind use-symbols=\"yes\" text=\"7\">\n  dominant\n</kind><inversion>1</inversion>"
        "<bass><bass-step>F</bass-step></bass></harmony>");
    // The list has a name, so the reference into it stays valid to the end of the test, and at()
    // throws if the reader returned nothing.
    const harmony& h = e.at(0).harmony;
    EXPECT_EQ(h.root.step, "B");
    EXPECT_EQ(h.root.alter, -1);
    EXPECT_EQ(h.function, "V");
    EXPECT_EQ(h.inversion, 1);
    EXPECT_EQ(h.kind.value, "dominant");  // a token: blanks around it dropped
    EXPECT_EQ(h.kind.use_symbols, "yes");
    EXPECT_EQ(h.kind.text, "7");
    EXPECT_EQ(h.bass.step, "F");
    EXPECT_EQ(h.bass.alter, unset_int);
}

// The harmony is kept out of the element: copies and moves of elements (the
// performed score is built from copies) must carry it, and an element
// without one reads as an unset record.
TEST(ReaderHarmony, CarriedByCopiesAndMovesOfTheElement) {
    // The first three entries come from a copy, an assignment and a move of the element with a
    // harmony, the fourth from the element without one. As the vector grows, its entries are
    // relocated as well.
    std::vector<measure_element> copies;
    {
        auto e = elements_of("<harmony><root><root-step>D</root-step></root><kind>minor</kind></harmony><note/>");
        ASSERT_EQ(e.size(), 2u);
        copies.push_back(e[0]);
        // This starts from the note, which has no harmony, so the assignment has to bring one in
        // rather than overwrite one.
        measure_element assigned = e[1];
        assigned = e[0];
        copies.push_back(assigned);
        // The move comes after both copies because it leaves the source without its harmony.
        copies.push_back(std::move(e[0]));
        EXPECT_FALSE(e[0].harmony->present);  // moved from
        copies.push_back(e[1]);
    }  // the source elements are gone
    // The elements copied from no longer exist, so each copy must hold a harmony of its own and
    // not point into theirs.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const harmony& h = copies[i].harmony;
        EXPECT_TRUE(copies[i].harmony->present);
        EXPECT_TRUE(h.present);
        EXPECT_EQ(h.root.step, "D");
        EXPECT_EQ(h.kind.value, "minor");
    }
    // Reading the harmony of an element without one gives a record of unset values, so a reader of
    // it needs no test beforehand.
    const harmony& none = copies[3].harmony;
    EXPECT_FALSE(copies[3].harmony->present);
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.root.step, unset_text);
    copies[0] = copies[3];  // an element without a harmony replaces one with it
    EXPECT_FALSE(copies[0].harmony->present);
    // The cast asks for the record itself, which must be the unset one again and not a leftover of
    // the harmony that was replaced.
    EXPECT_EQ(static_cast<const harmony&>(copies[0].harmony).kind.value, unset_text);
}

// The ending number remains text because it may list several passes, as "1, 2" does. The repeat
// count is text as well, while the end length is read as a number.
TEST(ReaderBarline, RepeatEndingAndSigns) {
    auto e = elements_of(
        "<barline location=\"right\"><bar-style>light-heavy</bar-style><segno/><coda/><fermata/>"
        "<ending number=\"1, 2\" type=\"stop\" end-length=\"30\">1.</ending>"
        "<repeat direction=\"backward\" times=\"3\"/></barline>");
    const barline& b = e.at(0).barline;
    EXPECT_EQ(b.location, "right");
    EXPECT_EQ(b.bar_style, "light-heavy");
    EXPECT_TRUE(b.segno && b.coda && b.fermata);
    EXPECT_EQ(b.ending.number, "1, 2");
    EXPECT_EQ(b.ending.type, "stop");
    EXPECT_EQ(b.ending.end_length, 30);
    EXPECT_EQ(b.ending.text, "1.");
    EXPECT_EQ(b.repeat.direction, "backward");
    EXPECT_EQ(b.repeat.times, "3");
}

// Each direction-type element makes its own record in file order, and the different marks inside
// one element share that record.
TEST(ReaderDirection, DirectionTypesAndSounds) {
    auto e = elements_of(
        "<direction placement=\"above\" directive=\"yes\">"
        "<direction-type><words>rit.</words><words>a tempo</words><segno/></direction-type>"
        "<direction-type><wedge type=\"crescendo\" spread=\"15\"/></direction-type>"
        "<direction-type><pedal type=\"start\" line=\"yes\"/><octave-shift type=\"down\" size=\"8\"/>"
        "<rehearsal>B</rehearsal><coda/><dynamics><mf/></dynamics></direction-type>"
        "<sound tempo=\"60\" dynamics=\"80\"/><sound/></direction>");
    const direction& d = e.at(0).direction;
    EXPECT_EQ(d.placement, "above");
    EXPECT_EQ(d.directive, "yes");
    ASSERT_EQ(d.direction_types.size(), 3u);
    // Words that have to survive side by side must therefore stand in direction-type elements of
    // their own.
    EXPECT_EQ(d.direction_types[0].words.text, "a tempo");  // the later words of one element win
    EXPECT_TRUE(d.direction_types[0].segno);
    EXPECT_FALSE(d.direction_types[0].wedge.present);
    EXPECT_EQ(d.direction_types[1].wedge.type, "crescendo");
    EXPECT_EQ(d.direction_types[1].wedge.spread, 15);
    const direction_type& t = d.direction_types[2];
    EXPECT_EQ(t.pedal.type, "start");
    EXPECT_EQ(t.pedal.line, "yes");
    EXPECT_EQ(t.pedal.sign, unset_text);
    EXPECT_EQ(t.octave_shift.type, "down");
    EXPECT_EQ(t.octave_shift.size, 8);
    EXPECT_EQ(t.octave_shift.number, unset_int);
    EXPECT_EQ(t.rehearsal.text, "B");
    EXPECT_TRUE(t.coda);
    EXPECT_EQ(t.dynamics.value, "mf");
    ASSERT_EQ(d.sounds.size(), 2u);
    // The sound also has dynamics="80", which is dropped, so the order of the attributes in the
    // file decides what is kept.
    EXPECT_EQ(d.sounds[0].attribute_name, "tempo");  // only the first attribute
    EXPECT_EQ(d.sounds[0].attribute_value, "60");
    // A sound without attributes still makes a record, with an empty name rather than an unset
    // one.
    EXPECT_EQ(d.sounds[1].attribute_name, "");
    EXPECT_TRUE(d.sounds[1].present);
}

// The copy has the same parts in the same order, each with its id but no measures, so it can be
// filled part by part from the same indices.
TEST(ReaderCopies, CopyHeaderKeepsThePartListAndEmptiesTheParts) {
    score_partwise s = load_text(
        "<score-partwise><work><work-title>T</work-title></work><part-list><score-part id=\"A\">"
        "<part-name>Alto</part-name></score-part><score-part id=\"B\"/></part-list>"
        "<part id=\"A\"><measure number=\"1\"><note/></measure></part><part id=\"B\"><measure/></part></score-partwise>");
    // These fields are changed by hand after loading, so the checks below show that the copy takes
    // them from the score in memory and does not return them to what a load gives.
    s.score_parts[1].visible = false;
    s.score_parts[0].alias_name = "Voice";
    s.normalised = true;
    s.writable = false;
    score_partwise h = copy_header(s);
    EXPECT_EQ(h.work_title, "T");
    EXPECT_TRUE(h.work_present);
    EXPECT_TRUE(h.part_list_present);
    ASSERT_EQ(h.score_parts.size(), 2u);
    EXPECT_EQ(h.score_parts[0].alias_name, "Voice");
    EXPECT_FALSE(h.score_parts[1].visible);
    EXPECT_TRUE(h.normalised);
    EXPECT_FALSE(h.writable);
    ASSERT_EQ(h.parts.size(), 2u);
    EXPECT_EQ(h.parts[1].id, "B");
    EXPECT_TRUE(h.parts[0].present);
    // The part of the source has a measure, so an empty list here means it was left out on purpose
    // of the copy.
    EXPECT_TRUE(h.parts[0].measures.empty());
}

// The plain numbers pin the value behind the unset names: -9999 for numbers and the same digits as
// text for strings.
TEST(ReaderCopies, DefaultRecordsAreUnsetAndNotPresent) {
    measure_element e;
    EXPECT_FALSE(e.note->present || e.attributes->present || e.direction->present || e.barline->present ||
                 e.harmony->present || e.backup->present || e.forward->present);
    EXPECT_EQ(e.note->duration, unset_int);
    EXPECT_EQ(e.note->pitch.step, "-9999");
    EXPECT_EQ(e.attributes->time.beats, -9999);
    measure m;
    // A measure differs from the records above in being present from the start, though its numbers
    // are still unset.
    EXPECT_TRUE(m.present);
    EXPECT_EQ(m.sequence, unset_int);
}
