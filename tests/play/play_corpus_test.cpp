// A long performance of a corpus score: every note-on gets its note-off.
#include "play_fixture.h"
#include "support/corpus.h"

namespace playtest {
namespace {

TEST_F(PlayTest, ALongPerformanceLeavesNothingSounding)
{
    SKIP_WITHOUT_CORPUS();
    const fs::path source = cantorello::testing::corpusDir() / "ScottJoplin_The_Entertainer.xml";
    if (!fs::exists(source))
        GTEST_SKIP() << source << " is not here (set CANTORELLO_CORPUS)";
    // A copy: the program writes the score's description beside it.
    fs::copy_file(source, dir_ / "score.xml");
    // 400 presses, 10 ms apart, overlapping keys (legato) and re-presses,
    // with the sustain pedal going up and down.
    std::vector<Key> keys;
    for (int i = 0; i < 400; ++i) {
        const double t = i * 10.0;
        const int pitch = 40 + i % 7;
        keys.push_back(down(t, pitch, 30 + (i * 37) % 97));
        if (i % 5 == 0)
            keys.push_back(down(t + 2, pitch, 64));  // a re-press of the held key
        keys.push_back(up(t + (i % 3 == 0 ? 15 : 6), pitch));
        if (i % 50 == 0)
            keys.push_back(control(t + 1, 64, i % 100 == 0 ? 127 : 0));
    }
    const Played p = playFile((dir_ / "score.xml").string(), keys, 200);
    ASSERT_EQ(p.status, 0) << p.output;
    const auto ons = p.ons();
    EXPECT_GT(ons.size(), 400u) << "the score has chords: more notes than presses";
    EXPECT_EQ(pairingFault(p.messages), "");
    EXPECT_LT(p.latencyMedian(), 1.0) << p.output;
}

}  // namespace
}  // namespace playtest
