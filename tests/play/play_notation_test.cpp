// Scores played as a musician reads them, through `cantoscore play`: the
// order the notes come in, their pitches and when they end, for the
// notation that decides them (divisions, repeats and jumps, ties, percussion,
// cue notes, ornaments, articulations).
#include "play_fixture.h"

namespace playtest {
namespace {

using Groups = std::vector<std::vector<int>>;

std::string backup(int duration) { return "<backup><duration>" + std::to_string(duration) + "</duration></backup>"; }

// A note of `duration` divisions: "C4", "F#3", "Bb4"; `extra` goes inside
// <note> after <type> (notations, staff), `first` before the pitch
// (<grace/>, <chord/>, <cue/>).
std::string n(const std::string &name, int duration, const std::string &type = "quarter",
              const std::string &extra = "", const std::string &first = "", int voice = 1)
{
    int alter = 0;
    std::size_t i = 1;
    if (name[i] == '#' || name[i] == 'b') {
        alter = name[i] == '#' ? 1 : -1;
        ++i;
    }
    std::string xml = "<note>" + first + "<pitch><step>" + name.substr(0, 1) + "</step>";
    if (alter)
        xml += "<alter>" + std::to_string(alter) + "</alter>";
    xml += "<octave>" + name.substr(i) + "</octave></pitch>";
    if (duration > 0)
        xml += "<duration>" + std::to_string(duration) + "</duration>";
    return xml + "<voice>" + std::to_string(voice) + "</voice><type>" + type + "</type>" + extra + "</note>";
}

struct Part {
    Part(std::vector<std::string> m, int d = 1) : measures(std::move(m)), divisions(d) {}
    std::vector<std::string> measures;
    int divisions = 1;
    std::string attributes;  // more children of the first attributes (transpose, clef)
    std::string scorePart;   // more children of the score-part (score-instrument, midi-instrument)
};

// A part-wise score in 4/4, C major; part k is "P<k>" named "Part<k>".
std::string scoreOf(const std::vector<Part> &parts)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.0\"><part-list>";
    for (std::size_t k = 0; k < parts.size(); ++k)
        xml += "<score-part id=\"P" + std::to_string(k + 1) + "\"><part-name>Part" + std::to_string(k + 1) +
               "</part-name>" + parts[k].scorePart + "</score-part>";
    xml += "</part-list>";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        xml += "<part id=\"P" + std::to_string(k + 1) + "\">";
        for (std::size_t m = 0; m < parts[k].measures.size(); ++m) {
            xml += "<measure number=\"" + std::to_string(m + 1) + "\">";
            if (m == 0)
                xml += "<attributes><divisions>" + std::to_string(parts[k].divisions) +
                       "</divisions><key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type>"
                       "</time>" + parts[k].attributes + "</attributes>";
            xml += parts[k].measures[m] + "</measure>";
        }
        xml += "</part>";
    }
    return xml + "</score-partwise>\n";
}

// `count` presses, one every `every` ms, each held `hold` ms.
std::vector<Key> presses(int count, double every = 100, double hold = 50)
{
    std::vector<Key> keys;
    for (int k = 0; k < count; ++k) {
        keys.push_back(down(k * every, 60 + k % 12));
        keys.push_back(up(k * every + hold, 60 + k % 12));
    }
    return keys;
}

std::string whole(const std::string &name) { return n(name, 4, "whole"); }
std::string barline(const std::string &location, const std::string &children)
{
    return "<barline location=\"" + location + "\">" + children + "</barline>";
}
std::string words(const std::string &text)
{
    return "<direction placement=\"above\"><direction-type><words>" + text + "</words></direction-type></direction>";
}
std::string sign(const std::string &name)
{
    return "<direction placement=\"above\"><direction-type><" + name + "/></direction-type></direction>";
}
const std::string forwardRepeat = barline("left", "<bar-style>heavy-light</bar-style><repeat direction=\"forward\"/>");
std::string endingStart(const std::string &number)
{
    return barline("left", "<ending number=\"" + number + "\" type=\"start\"/>");
}
std::string endingStop(const std::string &number, bool backward)
{
    return barline("right", "<bar-style>light-heavy</bar-style><ending number=\"" + number + "\" type=\"" +
                                (backward ? "stop\"/><repeat direction=\"backward\"/>" : "discontinue\"/>"));
}

// The first note of each group, in order.
std::vector<int> melody(const Played &p)
{
    std::vector<int> out;
    for (const auto &g : p.groups())
        out.push_back(g.front());
    return out;
}

class Notation : public PlayTest {
protected:
    // Plays `xml` with `count` presses and gives what sounded. The score's
    // description is written anew from it.
    Played playPresses(const std::string &xml, int count, double every = 100, double hold = 50)
    {
        std::error_code ec;
        fs::remove(dir_ / "score.txt", ec);
        Played p = play(xml, presses(count, every, hold), 150);
        EXPECT_EQ(p.status, 0) << p.output;
        EXPECT_EQ(pairingFault(p.messages), "");
        return p;
    }
};

TEST_F(Notation, PartsWithDifferentDivisionsKeepTogether)
{
    // Four quarters in each part: 3 divisions a quarter above, 4 below.
    const std::string upper = n("C4", 3) + n("D4", 3) + n("E4", 3) + n("F4", 3);
    const std::string lower = n("C3", 4) + n("D3", 4) + n("E3", 4) + n("F3", 4);
    const Played p = playPresses(scoreOf({Part({upper}, 3), Part({lower}, 4)}), 5);
    EXPECT_EQ(p.groups(), (Groups{{48, 60}, {50, 62}, {52, 64}, {53, 65}}));
}

TEST_F(Notation, AfterADaCapoOnlyTheLastEndingIsPlayed)
{
    // |: C D [1. E :|] [2. F Fine] G "D.C. al Fine"
    const std::string xml = scoreOf({Part({forwardRepeat + whole("C4"), whole("D4"),
                                           endingStart("1") + whole("E4") + endingStop("1", true),
                                           endingStart("2") + whole("F4") + endingStop("2", false) + words("Fine"),
                                           whole("G4") + words("D.C. al Fine")})});
    const Played p = playPresses(xml, 11);
    EXPECT_EQ(melody(p), (std::vector<int>{60, 62, 64, 60, 62, 65, 67, 60, 62, 65}));
}

TEST_F(Notation, RepeatTimesAndEveryNumberOfAnEnding)
{
    // C [1, 2. D :|] [3. E] F, then a bar repeated three times: G :|x3 A
    const std::string xml = scoreOf(
        {Part({whole("C4"), endingStart("1, 2") + whole("D4") + endingStop("1, 2", true),
               endingStart("3") + whole("E4") + endingStop("3", false),
               forwardRepeat + whole("F4") +
                   barline("right", "<bar-style>light-heavy</bar-style><repeat direction=\"backward\" times=\"3\"/>"),
               whole("G4")})});
    const Played p = playPresses(xml, 12);
    EXPECT_EQ(melody(p), (std::vector<int>{60, 62, 60, 62, 60, 64, 65, 65, 65, 67}));
}

TEST_F(Notation, JumpsWrittenAsWordsAndSigns)
{
    // C, segno D, E "To Coda", F "D.S. al Coda", coda G: no sound element says any of it.
    const std::string xml = scoreOf({Part({whole("C4"), sign("segno") + whole("D4"), whole("E4") + words("To Coda"),
                                           whole("F4") + words("D.S. al Coda"), sign("coda") + whole("G4")})});
    const Played p = playPresses(xml, 8);
    EXPECT_EQ(melody(p), (std::vector<int>{60, 62, 64, 65, 62, 64, 67}));
}

TEST_F(Notation, ATiedNoteSoundsOnThePassesItsTieDoesNotReach)
{
    const std::string tieStart = "<tie type=\"start\"/>", tieStop = "<tie type=\"stop\"/>";
    const std::string repeated = forwardRepeat + n("G4", 2, "half", tieStop) + n("A4", 2, "half");
    const std::string backward =
        barline("right", "<bar-style>light-heavy</bar-style><repeat direction=\"backward\"/>");
    const struct {
        const char *what;
        std::string first;  // the measure before the repeat, ending on a G tied into it
        bool pickup;
    } cases[] = {
        {"from a full bar", n("E4", 2, "half") + n("G4", 2, "half", tieStart), false},
        {"from a pickup", n("G4", 1, "quarter", tieStart), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = scoreOf({Part({c.first, repeated, whole("B4") + backward, whole("C5")})});
        const Played p = playPresses(xml, c.pickup ? 8 : 9);
        std::vector<int> expected = {67, 69, 71, 67, 69, 71, 72};
        if (!c.pickup)
            expected.insert(expected.begin(), 64);
        EXPECT_EQ(melody(p), expected) << "the second pass plays the G";
    }
}

std::string notations(const std::string &inside) { return "<notations>" + inside + "</notations>"; }
std::string ornament(const std::string &name) { return notations("<ornaments><" + name + "/></ornaments>"); }

// Every note-on's pitch, in order.
std::vector<int> pitches(const Played &p)
{
    std::vector<int> out;
    for (const Msg &m : p.ons())
        out.push_back(m.data1);
    return out;
}

TEST_F(Notation, AnOrnamentBelongsToTheNoteThatCarriesIt)
{
    // A trill mark on the top note of a chord, then one in voice 1 over a
    // note of voice 2: only the marked note trills (four alternations in a
    // quarter, ending on it), the others sound once.
    const std::string xml = scoreOf(
        {Part({n("C4", 1) + n("E4", 1, "quarter", "", "<chord/>") + n("G4", 1, "quarter", ornament("trill-mark"), "<chord/>") +
               n("C5", 1, "quarter", ornament("trill-mark")) + backup(1) + n("E4", 1, "quarter", "", "", 2) + n("F4", 2, "half") +
               backup(2) + n("A3", 2, "half", "", "", 2)})});
    const Played p = playPresses(xml, 4, 600, 550);
    const std::vector<int> ons = pitches(p);
    EXPECT_EQ(std::count(ons.begin(), ons.end(), 60), 1);
    EXPECT_EQ(std::count(ons.begin(), ons.end(), 64), 2) << "the chord's E and voice 2's E, once each";
    EXPECT_EQ(std::count(ons.begin(), ons.end(), 67), 3) << "G trilled: G A G A G";
    EXPECT_EQ(std::count(ons.begin(), ons.end(), 69), 2);
    EXPECT_EQ(std::count(ons.begin(), ons.end(), 72), 3) << "C5 trilled: C D C D C";
    EXPECT_EQ(std::count(ons.begin(), ons.end(), 74), 2);
    // Each trill ends on its note, which holds: the last note-on of a press's
    // trill is the marked note.
    std::vector<int> trill;
    for (int pitch : ons)
        if (pitch == 67 || pitch == 69)
            trill.push_back(pitch);
    EXPECT_EQ(trill, (std::vector<int>{67, 69, 67, 69, 67}));
}

TEST_F(Notation, MordentsGoWhereMusicXmlSays)
{
    const struct {
        const char *mark;
        std::vector<int> pitches;
    } cases[] = {
        {"mordent", {60, 59, 60}},           // principal, lower, principal
        {"inverted-mordent", {60, 62, 60}},  // principal, upper, principal
        {"turn", {62, 60, 59, 60}},
        {"inverted-turn", {59, 60, 62, 60}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mark);
        const Played p = playPresses(scoreOf({Part({n("C4", 2, "half", ornament(c.mark)) + n("D4", 2, "half")})}), 1, 100, 400);
        EXPECT_EQ(pitches(p), c.pitches);
    }
}

TEST_F(Notation, OrnamentNotesSoundInTheTranspositionOfTheirNote)
{
    // A B-flat instrument in written D major (concert C): a grace D5
    // before a C5, and a mordent on E5, all written pitches.
    Part clarinet({n("D5", 0, "eighth", "", "<grace/>") + n("C5", 2, "half") + n("E5", 2, "half", ornament("mordent"))});
    clarinet.attributes = "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose>";
    std::string xml = scoreOf({clarinet});
    xml.replace(xml.find("<fifths>0</fifths>"), 18, "<fifths>2</fifths>");
    const Played p = playPresses(xml, 2, 500, 450);
    // D5 → 72, C5 → 70; E5 → 74, its lower neighbour in D major (written
    // D5) → 72.
    EXPECT_EQ(pitches(p), (std::vector<int>{72, 70, 74, 72, 74}));
}

TEST_F(Notation, AGraceBeforeAChordPlaysOnce)
{
    const std::string xml = scoreOf({Part({n("G4", 0, "eighth", "", "<grace/>") + n("C4", 4, "whole") +
                                           n("E4", 4, "whole", "", "<chord/>") + n("G4", 4, "whole", "", "<chord/>") +
                                           n("C5", 4, "whole", "", "<chord/>")})});
    const Played p = playPresses(xml, 1, 100, 300);
    const std::vector<int> ons = pitches(p);
    ASSERT_EQ(ons.size(), 5u) << "one grace note, four chord notes";
    EXPECT_EQ(ons[0], 67);
    const auto groups = p.groups();
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups.back(), (std::vector<int>{60, 64, 67, 72})) << "the chord together, after the grace";
}

TEST_F(Notation, ANoteEndsOnTheReleaseOfItsKeyWhateverFollows)
{
    // Staccato quarters, then notes whose next one carries a mark: each is
    // pressed for 100 ms out of 300 and must sound no longer.
    const std::string staccato = notations("<articulations><staccato/></articulations>");
    const std::string m1 = n("C4", 1, "quarter", staccato) + n("D4", 1, "quarter", staccato) +
                           n("E4", 1, "quarter", staccato) + n("F4", 1, "quarter", staccato);
    const std::string m2 = n("G4", 1) + n("A4", 1, "quarter", notations("<fermata/>")) + n("G4", 1) +
                           n("A4", 1, "quarter", notations("<articulations><accent/></articulations>"));
    const std::string m3 = n("G4", 1) + "<direction><direction-type><dynamics><f/></dynamics></direction-type></direction>" +
                           n("A4", 1) + n("G4", 1) +
                           "<direction><direction-type><wedge type=\"diminuendo\"/></direction-type></direction>" + n("A4", 1);
    const Played p = playPresses(scoreOf({Part({m1, m2, m3, whole("C5")})}), 13, 300, 100);
    const auto ons = p.ons();
    ASSERT_EQ(ons.size(), 13u);
    for (std::size_t k = 0; k + 1 < ons.size(); ++k) {
        const std::int64_t off = p.offAfter(ons[k].data1, ons[k].tick);
        const double release = p.actual(300.0 * static_cast<double>(k) + 100);
        EXPECT_LE(static_cast<double>(off), release + 1.5) << "note " << k << " (" << ons[k].data1 << ") ends with its key";
    }
}

std::string drum(const std::string &display, int duration, const std::string &instrument = "")
{
    std::string xml = "<note><unpitched><display-step>" + display.substr(0, 1) + "</display-step><display-octave>" +
                      display.substr(1) + "</display-octave></unpitched><duration>" + std::to_string(duration) +
                      "</duration>";
    if (!instrument.empty())
        xml += "<instrument id=\"" + instrument + "\"/>";
    return xml + "<voice>1</voice><type>quarter</type><notehead>normal</notehead></note>";
}

TEST_F(Notation, DrumsPlayTheirInstrumentOnTheDrumChannel)
{
    // A kit that names its sounds (bass drum 36, snare 38 as MIDI numbers
    // + 1), a part of unpitched notes that names none (the General MIDI
    // drums of standard drum notation: G5 closed hi-hat, F4 bass drum), and
    // a piano.
    Part kit({drum("F4", 1, "P1-I36") + drum("C5", 1, "P1-I39") + drum("F4", 1, "P1-I36") + drum("C5", 1, "P1-I39")});
    kit.scorePart = "<score-instrument id=\"P1-I36\"><instrument-name>Bass Drum 1</instrument-name></score-instrument>"
                    "<score-instrument id=\"P1-I39\"><instrument-name>Acoustic Snare</instrument-name></score-instrument>"
                    "<midi-instrument id=\"P1-I36\"><midi-channel>10</midi-channel><midi-unpitched>37</midi-unpitched>"
                    "</midi-instrument><midi-instrument id=\"P1-I39\"><midi-channel>10</midi-channel>"
                    "<midi-unpitched>39</midi-unpitched></midi-instrument>";
    Part plain({drum("G5", 2) + drum("F4", 2)});
    plain.attributes = "<clef><sign>percussion</sign><line>2</line></clef>";
    const Played p = playPresses(scoreOf({kit, plain, Part({n("C4", 4, "whole")})}), 5);
    EXPECT_EQ(p.groups(), (Groups{{36, 42, 60}, {38}, {36, 36}, {38}}));
    for (const Msg &m : p.ons())
        EXPECT_EQ(m.channel == 9, m.data1 != 60) << "note " << m.data1 << " on channel " << m.channel + 1;
}

TEST_F(Notation, CueNotesAreNotPlayed)
{
    const std::string xml = scoreOf({Part({n("C4", 2, "half") + n("E4", 1, "quarter", "", "<cue/>") +
                                               n("F4", 1, "quarter", "", "<cue/>"),
                                           n("D4", 1, "quarter", "", "<cue/><grace/>") + whole("G4")})});
    const Played p = playPresses(xml, 3);
    EXPECT_EQ(pitches(p), (std::vector<int>{60, 67}));
}

}  // namespace
}  // namespace playtest
