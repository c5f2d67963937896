// What a performance through `cantoscore play` must show, read back from the
// MIDI file it writes: groups in the score's order, their timing, releases,
// re-presses, re-strikes, velocity, pedal, nothing left sounding.
#include "play_fixture.h"

namespace playtest {
namespace {

using Groups = std::vector<std::vector<int>>;

// Times are compared with the moment each message really went in (as
// cantoscore play lists it), not with its time in the key file: a busy
// machine may wake the replay late, but a press must reach its output within
// 1 ms of going in. The file's ticks are whole milliseconds: half a tick more.
constexpr double kSlack = 1.5;

// `tick` lies within kSlack after the message of the key file at `keyMs`
// went in.
void expectNear(const Played &p, std::int64_t tick, double keyMs, const std::string &what)
{
    const double at = p.actual(keyMs);
    EXPECT_GE(static_cast<double>(tick) + 0.5, at) << what << " (went in at " << at << " ms)";
    EXPECT_LE(static_cast<double>(tick), at + kSlack) << what << " (went in at " << at << " ms)";
}

TEST_F(PlayTest, PressesPlayTheGroupsInOrderAndNothingPastTheEnd)
{
    // C4 D4 (E4+G4) F4 | C5 whole: five groups.
    const std::string xml = score({note("C4", 1) + note("D4", 1) + note("E4", 1) + chordNote("G4", 1) +
                                       note("F4", 1),
                                   note("C5", 4)});
    // The fourth press comes 3 ms after the third: two presses, two groups.
    const Played p = play(xml, {down(0, 60), up(150, 60), down(200, 61), up(350, 61), down(400, 62),
                                down(403, 63), up(500, 62), up(500, 63), down(600, 64), up(700, 64),
                                down(800, 65, 127), up(900, 65)});
    ASSERT_EQ(p.status, 0) << p.output;
    // Each press's notes, in order, each note near the moment its press went
    // in (a busy machine may bring the two close presses closer still: the
    // notes tell them apart by their order).
    const struct {
        double press;
        std::vector<int> pitches;
    } expected[] = {{0, {60}}, {200, {62}}, {400, {64, 67}}, {403, {65}}, {600, {72}}};
    const auto ons = p.ons();
    ASSERT_EQ(ons.size(), 5u + 1) << "five groups, six notes";
    std::size_t next = 0;
    for (const auto &group : expected) {
        std::vector<int> pitches;
        for (std::size_t k = 0; k < group.pitches.size(); ++k, ++next) {
            pitches.push_back(ons[next].data1);
            expectNear(p, ons[next].tick, group.press, "the press at " + std::to_string(group.press));
        }
        std::sort(pitches.begin(), pitches.end());
        EXPECT_EQ(pitches, group.pitches) << "the press at " << group.press;
    }
    // In the engine's own timing a press reaches its output well within 1 ms.
    EXPECT_LT(p.latencyMedian(), 1.0) << p.output;
    EXPECT_EQ(pairingFault(p.messages), "");
    // The press past the end plays nothing, and nothing is left for the
    // recording's stop to end: every note ended before the last release.
    for (const Msg &m : p.messages)
        EXPECT_LE(m.tick, p.actual(900) + kSlack) << "message " << m.kind << " " << m.data1 << " at " << m.tick;
}

TEST_F(PlayTest, ReleasesEndOnlyWhatReachedItsEnd)
{
    // Upper voice: E4 F4 G4 (tied to) G4; lower voice: C3 half, D3, E3.
    NoteOptions tieStart, tieStop;
    tieStart.tie = "start";
    tieStop.tie = "stop";
    const std::string xml = score({note("E4", 1) + note("F4", 1) + note("G4", 1, tieStart) + note("G4", 1, tieStop) +
                                   backup(4) + note("C3", 2, voice(2)) + note("D3", 1, voice(2)) +
                                   note("E3", 1, voice(2))});
    // Legato: the second key goes down before the first comes up.
    const Played p = play(xml, {down(0, 60), down(200, 62), up(300, 60), up(400, 62), down(500, 64), up(600, 64),
                                down(700, 65), up(800, 65)});
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_EQ(p.groups(), (Groups{{48, 64}, {65}, {50, 67}, {52}}));
    // E4 reached its end with the second press.
    expectNear(p, (p.offAfter(64, 0)), 200, "E4 ends at the legato press");
    // The half note under it does not end with the first key: it ends with
    // the last key of its length, with F4.
    expectNear(p, (p.offAfter(48, 0)), 400, "C3 ends at the last key-up");
    expectNear(p, (p.offAfter(65, 0)), 400, "F4 ends with its key");
    // D3 ends with its key; the tied G4 runs on to the end of its tie.
    expectNear(p, (p.offAfter(50, 0)), 600, "D3 ends with its key");
    expectNear(p, (p.offAfter(67, 0)), 800, "the tied G4 runs on");
    EXPECT_EQ(pairingFault(p.messages), "");
}

TEST_F(PlayTest, ATenutoNoteRunsOnToThePressAtItsEnd)
{
    // The score's description marks the first note tenuto.
    std::ofstream(dir_ / "score.txt") << "MUSICXML : score.xml\n\nPARTS :\nP1_Piano:played/visible\n\n"
                                         "ORNAMENTS :\n1.1@P1_Piano:tenuto\n";
    const std::string xml = score({note("C4", 1) + note("D4", 1) + note("E4", 1) + note("F4", 1)});
    const Played p = play(xml, {down(0, 60), up(100, 60), down(200, 61), up(300, 61), down(400, 62), up(500, 62)});
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_EQ(p.groups(), (Groups{{60}, {62}, {64}}));
    expectNear(p, (p.offAfter(60, 0)), 200, "the tenuto note ends with the next press");
    expectNear(p, (p.offAfter(62, 0)), 300, "the next note ends with its key");
    EXPECT_EQ(pairingFault(p.messages), "");
}

TEST_F(PlayTest, HeldKeysDoNotAdvanceAndVelocityZeroReleases)
{
    const std::string xml = score({note("C4", 1) + note("D4", 1) + note("E4", 1) + note("F4", 1)});
    const Played p = play(xml, {down(0, 60), down(100, 60), {200, 9, 0, 60, 0}, down(300, 60), up(400, 60),
                                down(500, 61), up(600, 61)});
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_EQ(p.groups(), (Groups{{60}, {62}, {64}}));
    expectNear(p, p.groupTicks()[1], 300, "the press after the release");
    expectNear(p, (p.offAfter(60, 0)), 200, "a note-on of velocity 0 is a release");
    EXPECT_EQ(pairingFault(p.messages), "");
}

TEST_F(PlayTest, ComputerKeysPlayByRowAndTheirAutoRepeatDoesNotAdvance)
{
    const std::string xml = score({note("C4", 1) + note("D4", 1) + note("E4", 1) + note("F4", 1)});
    // Q (row 2) held: the keyboard repeats it every 30 ms until it is released.
    std::vector<Key> keys = {keyDown(0, 'Q')};
    for (int t = 30; t < 150; t += 30)
        keys.push_back(keyDown(t, 'Q'));
    keys.insert(keys.end(), {keyUp(150, 'Q'), keyDown(200, 'A'), keyUp(300, 'A'), keyDown(400, 'Z'),
                             keyDown(430, 'Z'), keyUp(500, 'Z')});
    const Played p = play(xml, keys);
    ASSERT_EQ(p.status, 0) << p.output;
    EXPECT_EQ(p.groups(), (Groups{{60}, {62}, {64}}));
    const auto ons = p.ons();
    ASSERT_EQ(ons.size(), 3u);
    // The row sets the velocity: Q 96, A 80, Z 64.
    EXPECT_EQ(ons[0].data2, 96);
    EXPECT_EQ(ons[1].data2, 80);
    EXPECT_EQ(ons[2].data2, 64);
    expectNear(p, (p.offAfter(60, 0)), 150, "the held key's note ends at its release");
    EXPECT_EQ(pairingFault(p.messages), "");
    // The summary counts what was written, and times the key presses.
    EXPECT_NE(p.output.find("note-ons: 3\n"), std::string::npos) << p.output;
    EXPECT_GT(p.latencyMedian(), 0.0) << p.output;
}

TEST_F(PlayTest, MovesAndPanicLeaveNothingSoundingAndRestoreTheDynamicsAndPedal)
{
    const std::string four = note("C4", 1) + note("D4", 1) + note("E4", 1) + note("F4", 1);
    const std::string xml = score({four, direction("<dynamics><f/></dynamics>") + direction("<pedal type=\"start\"/>") +
                                             note("G4", 1) + note("A4", 1) + note("B4", 1) + note("C5", 1),
                                   four});
    std::vector<Key> keys;
    double t = 0;
    const auto press = [&](int pitch, double hold = 50) {
        keys.push_back(down(t, pitch, 80));
        keys.push_back(up(t + hold, pitch));
        t += 100;
    };
    for (int i = 0; i < 8; ++i)
        press(48 + i);                // both measures: 0 ... 700
    keys.push_back(down(t, 70, 80));  // measure 3's C4, held at 800
    keys.push_back(keyDown(850, kEscape));  // panic while it sounds
    keys.push_back(keyDown(900, kHome));    // restart
    t = 1000;
    press(71);  // C4 again, 1000
    keys.push_back(keyDown(1100, kRight));  // to measure 2
    keys.push_back(keyDown(1150, kRight));  // to measure 3: forte and the pedal in force there
    t = 1200;
    press(72);  // measure 3's C4, 1200
    keys.push_back(down(1300, 73, 80));  // D4, held
    keys.push_back(gotoEvent(1400, 1));  // a move back to the start while it sounds
    t = 1500;
    press(74);  // C4 at the start, 1500
    keys.push_back(up(1600, 70));
    keys.push_back(up(1600, 73));
    const Played p = play(xml, keys);
    ASSERT_EQ(p.status, 0) << p.output;

    const auto ons = p.ons();
    ASSERT_EQ(ons.size(), 13u) << p.output;
    const int neutral = ons[0].data2, forte = ons[4].data2;
    EXPECT_EQ(neutral, 80);
    EXPECT_GT(forte, neutral);
    EXPECT_EQ(ons[8].data1, 60) << "measure 3";
    EXPECT_EQ(ons[8].data2, forte) << "forte goes on into measure 3";
    EXPECT_EQ(ons[9].data1, 60) << "the restart";
    EXPECT_EQ(ons[9].data2, neutral) << "the restart plays without the forte";
    EXPECT_EQ(ons[10].data2, forte) << "moved to measure 3: the forte in force there";
    EXPECT_EQ(ons[11].data1, 62);
    EXPECT_EQ(ons[12].data1, 60) << "the move to the first event";
    EXPECT_EQ(ons[12].data2, neutral);

    // Nothing sounds after the panic and after each move.
    const auto silentAt = [&](double ms, const char *what) {
        std::map<int, int> sounding;
        for (const Msg &m : p.messages) {
            if (m.tick > p.actual(ms) + kSlack)
                break;
            if (m.on())
                ++sounding[m.data1];
            if (m.off())
                --sounding[m.data1];
        }
        for (const auto &[pitch, n] : sounding)
            EXPECT_EQ(n, 0) << what << ": pitch " << pitch << " still sounds";
    };
    silentAt(850, "the panic");
    silentAt(900, "the restart");
    silentAt(1400, "the move");
    EXPECT_EQ(pairingFault(p.messages), "");

    // The pedal: the score presses it in measure 2, the panic and the restart
    // lift it, the move into measure 3 presses it again, the move back lifts it.
    const auto pedalAt = [&](double from, double to) {
        int value = -1;
        for (const Msg &m : p.controls(64))
            if (m.tick + 1 >= p.actual(from) && m.tick <= p.actual(to) + kSlack)
                value = m.data2;
        return value;
    };
    EXPECT_GE(pedalAt(400, 400), 64) << "the score's pedal";
    EXPECT_EQ(pedalAt(850, 900), 0) << "lifted by the panic and the restart";
    EXPECT_GE(pedalAt(1100, 1150), 64) << "pressed again where the score holds it";
    EXPECT_EQ(pedalAt(1400, 1400), 0) << "lifted by the move back";
}

TEST_F(PlayTest, ASamePitchReStrikeEndsTheNoteFirst)
{
    const std::string xml = score({note("C4", 1) + note("C4", 1) + note("C4", 2)});
    const Played p = play(xml, {down(0, 60), down(200, 62), up(300, 60), up(400, 62), down(500, 64),
                                up(600, 64)});
    ASSERT_EQ(p.status, 0) << p.output;
    const auto c4 = p.only([](const Msg &m) { return (m.on() || m.off()) && m.data1 == 60; });
    // on off on off on off: each note-on finds the pitch silent.
    ASSERT_EQ(c4.size(), 6u);
    for (std::size_t i = 0; i < c4.size(); ++i)
        EXPECT_EQ(c4[i].on(), i % 2 == 0) << "message " << i << " at " << c4[i].tick;
    expectNear(p, c4[1].tick, 200, "the held note ends at the re-strike");
    // Sent back to back; a busy machine (or a sanitizer build) may put a
    // millisecond or two between them, but never the other order (above).
    EXPECT_LE(c4[2].tick - c4[1].tick, 3u) << "the new note at once";
}

TEST_F(PlayTest, VelocityFollowsTheKeyAndTheDynamics)
{
    const std::string four = note("C4", 1) + note("D4", 1) + note("E4", 1) + note("F4", 1);
    const std::string xml =
        score({four, direction("<dynamics><p/></dynamics>") + four, direction("<dynamics><f/></dynamics>") + four});
    const int keys[] = {40, 100, 127, 1, 80, 1, 80, 80, 80, 127, 80, 80};
    std::vector<Key> k;
    for (int i = 0; i < 12; ++i) {
        k.push_back(down(i * 100.0, 60 + i, keys[i]));
        k.push_back(up(i * 100.0 + 50, 60 + i));
    }
    const Played p = play(xml, k);
    ASSERT_EQ(p.status, 0) << p.output;
    const auto ons = p.ons();
    ASSERT_EQ(ons.size(), 12u);
    // Without dynamics the key's velocity is played as it is.
    EXPECT_EQ(ons[0].data2, 40);
    EXPECT_EQ(ons[1].data2, 100);
    EXPECT_EQ(ons[2].data2, 127);
    EXPECT_EQ(ons[3].data2, 1);
    // The same press is softer in piano, louder in forte; never out of 1-127.
    EXPECT_LT(ons[4].data2, 80);
    EXPECT_GT(ons[8].data2, 80);
    EXPECT_EQ(ons[5].data2, 1);
    EXPECT_EQ(ons[9].data2, 127);
    EXPECT_EQ(ons[4].data2, ons[6].data2);
    EXPECT_EQ(ons[8].data2, ons[10].data2);
}

TEST_F(PlayTest, ThePedalPassesThroughAndScorePedalMarksSendIt)
{
    const std::string xml = score({direction("<pedal type=\"start\"/>") + note("C4", 1) + note("D4", 1) +
                                   note("E4", 1) + note("F4", 1)});
    const Played p = play(xml, {down(0, 60), up(100, 60), control(150, 64, 127), down(200, 61), up(300, 61),
                                control(350, 64, 30), down(400, 62), up(500, 62), down(600, 63), up(700, 63),
                                down(800, 64)});
    ASSERT_EQ(p.status, 0) << p.output;
    const auto pedal = p.controls(64);
    ASSERT_GE(pedal.size(), 4u);
    // The score's mark, with the first press.
    expectNear(p, pedal[0].tick, 0, "the score's pedal");
    EXPECT_GE(pedal[0].data2, 64);
    // The performer's pedal, down then up (a value below 64), as played, on
    // the track's channel.
    const auto at = [&](double ms) {
        for (const Msg &m : pedal)
            if (m.tick + 1 >= p.actual(ms) && m.tick <= p.actual(ms) + kSlack)
                return m;
        ADD_FAILURE() << "no pedal at " << ms;
        return Msg{};
    };
    EXPECT_EQ(at(150).data2, 127);
    EXPECT_EQ(at(150).channel, p.ons()[0].channel);
    EXPECT_EQ(at(350).data2, 30);
    // The press past the end lifts the pedal the score pressed.
    expectNear(p, pedal.back().tick, 800, "the end lifts the pedal");
    EXPECT_EQ(pedal.back().data2, 0);
}

TEST_F(PlayTest, OrnamentNotesFollowThePressAtASteadySpacing)
{
    // Each ornament of C4, its notes in order, then the next note (D4); the
    // key comes up just when the last of them is due: that note still sounds.
    NoteOptions grace;
    grace.grace = true;
    const std::string plain = note("C4", 1) + note("D4", 1) + note("E4", 2);
    const struct {
        const char *name;
        std::string xml;
        const char *mark;  // the description's ornament, "" for none
        std::vector<int> pitches;
    } cases[] = {
        {"grace note", score({note("D4", 1, grace) + plain}), "", {62, 60}},
        {"mordent", score({plain}), "mordent", {60, 62, 60}},
        {"turn", score({plain}), "turn", {62, 60, 59, 60}},
        {"trill", score({plain}), "trill", {60, 62, 60, 62, 60}},
    };
    constexpr double kSpacing = 50;  // the ornament spacing's default
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(dir_ / "score.txt", ec);
        if (*c.mark)
            std::ofstream(dir_ / "score.txt") << "MUSICXML : score.xml\n\nPARTS :\nP1_Piano:played/visible\n\n"
                                                 "ORNAMENTS :\n1.1@P1_Piano:"
                                              << c.mark << "\n";
        const double last = kSpacing * static_cast<double>(c.pitches.size() - 1);
        const Played p = play(c.xml, {down(0, 60), up(last, 60), down(400, 61), up(500, 61)}, 200);
        ASSERT_EQ(p.status, 0) << p.output;
        const auto ons = p.ons();
        ASSERT_EQ(ons.size(), c.pitches.size() + 1) << "the ornament's notes and the next note";
        for (std::size_t i = 0; i < c.pitches.size(); ++i) {
            EXPECT_EQ(ons[i].data1, c.pitches[i]) << "note " << i;
            // The engine's timer thread keeps the spacing; a loaded machine
            // may hold one of its wake-ups by a few ms.
            EXPECT_NEAR(static_cast<double>(ons[i].tick) - ons[0].tick, kSpacing * static_cast<double>(i), 6)
                << "note " << i;
        }
        expectNear(p, ons[0].tick, 0, "the first note at the press");
        const Msg &main = ons[c.pitches.size() - 1];
        EXPECT_GE(p.offAfter(main.data1, main.tick) - static_cast<std::int64_t>(main.tick), 15)
            << "the note due at the release sounds briefly (30 ms)";
        EXPECT_EQ(ons.back().data1, 62);
        EXPECT_EQ(pairingFault(p.messages), "");
    }
}

TEST_F(PlayTest, KeysThatAreNotMessagesAreRefused)
{
    std::ofstream(dir_ / "score.xml") << score({note("C4", 4)});
    std::ofstream(dir_ / "bad.tsv") << "0\t9\t0\t60\t100\n100\t9\t16\t60\t100\n";
    int status = 0;
    const std::string out = run("'" + program() + "' play '" + (dir_ / "score.xml").string() + "' --keys '" +
                                    (dir_ / "bad.tsv").string() + "' --midi '" + (dir_ / "o.mid").string() + "'",
                                status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("bad.tsv:2"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir_ / "o.mid"));
}

}  // namespace
}  // namespace playtest
