// MIDI files as the recorder writes them, read back with the reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "record/recorder.h"
#include "record/smf.h"

namespace {

using rondel::Recorder;
namespace smf = rondel::smf;

// ASSERT_* cannot be used in a function that returns a value, so a refused file is recorded as a
// non-fatal failure with the reader's reason and the caller goes on.
smf::File readBack(const std::string &bytes)
{
    smf::File f;
    std::string error;
    EXPECT_TRUE(smf::read(bytes, f, error)) << error;
    return f;
}

// The pointers lead into t.events, so the track must outlive the result and stay unchanged. Meta
// events (0xFF) and system messages are left out, so the sizes checked below count channel
// messages alone.
std::vector<const smf::Event *> channelEvents(const smf::Track &t)
{
    std::vector<const smf::Event *> out;
    for (const auto &e : t.events)
        if (e.status < 0xF0)
            out.push_back(&e);
    return out;
}

void send(Recorder &r, double ms, int device, std::initializer_list<std::uint8_t> bytes)
{
    const std::vector<std::uint8_t> b(bytes);
    r.add(ms, device, b.data(), b.size());
}

TEST(Recorder, OneTrackPerOutputAndChannelWithMillisecondTicks)
{
    Recorder r;
    send(r, 5, 1, {0x90, 60, 100});  // before the start: not recorded
    r.start(1000.0);
    send(r, 1000.4, 1, {0x90, 60, 100});
    // Ticks are milliseconds since the start, rounded to the nearest: 1250.6 - 1000 = 250.6
    // becomes 251, while the 0.4 above becomes 0.
    send(r, 1250.6, 1, {0x91, 64, 90});
    send(r, 1300, 1000, {0x90, 60, 80});  // another output, same channel
    send(r, 1400, 1, {0xC0, 5});
    send(r, 1500, 1, {0x80, 60, 0});
    send(r, 1600, 1, {0xF8});  // not a channel message
    const smf::File f = readBack(r.finish(2000.0, [](int d) { return d == 1 ? "out" : ""; }));
    EXPECT_EQ(f.format, 1);
    EXPECT_EQ(f.division, 500);
    EXPECT_EQ(f.tempo, 500000);  // 500 ticks a quarter at 0.5 s: one tick, one ms
    ASSERT_EQ(f.tracks.size(), 4u);  // tempo, out ch 1, out ch 2, output 1000 ch 1
    EXPECT_EQ(f.tracks[1].name, "out ch 1");
    EXPECT_EQ(f.tracks[2].name, "out ch 2");
    EXPECT_EQ(f.tracks[3].name, "output 1000 ch 1");
    // Ports number the outputs from 0, so device 1000 gets port 1; that tells tracks 1 and 3
    // apart, both on channel 1.
    EXPECT_EQ(f.tracks[1].port, 0);
    EXPECT_EQ(f.tracks[3].port, 1);

    const auto a = channelEvents(f.tracks[1]);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0]->tick, 0u);
    EXPECT_EQ(a[1]->tick, 400u);
    EXPECT_EQ(a[1]->status, 0xC0);
    EXPECT_EQ(a[1]->bytes.size(), 1u);
    EXPECT_EQ(a[2]->tick, 500u);
    EXPECT_TRUE(a[2]->isNoteOff());
    // Notes still sounding at the stop end there.
    const auto b = channelEvents(f.tracks[2]);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0]->tick, 251u);
    EXPECT_TRUE(b[1]->isNoteOff());
    EXPECT_EQ(b[1]->data1(), 64);
    EXPECT_EQ(b[1]->channel(), 1);
    EXPECT_EQ(b[1]->tick, 1000u);
    const auto c = channelEvents(f.tracks[3]);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1]->tick, 1000u);
    EXPECT_TRUE(c[1]->isNoteOff());
}

TEST(Recorder, NotesStruckTwiceEndTwiceAndNothingRecordsWhenStopped)
{
    Recorder r;
    EXPECT_EQ(r.finish(0), "");
    r.start(0);
    send(r, 10, 1, {0x90, 60, 100});
    send(r, 20, 1, {0x90, 60, 100});
    // Held notes are counted, not just flagged: of the two strikes this ends one, and finish at 40
    // adds the note-off for the other, giving events at 10, 20, 30 and 40.
    send(r, 30, 1, {0x90, 60, 0});  // a note-on of velocity 0 ends one
    const smf::File f = readBack(r.finish(40));
    // finish has stopped the recorder, so this note is dropped, and the three messages of the take
    // no longer count either.
    send(r, 50, 1, {0x90, 62, 100});
    EXPECT_EQ(r.messageCount(), 0u);
    const auto e = channelEvents(f.tracks.at(1));
    ASSERT_EQ(e.size(), 4u);
    EXPECT_TRUE(e[3]->isNoteOff());
    EXPECT_EQ(e[3]->tick, 40u);
}

TEST(Smf, FormatZeroMergesInTimeOrder)
{
    smf::Track a, b;
    a.events = {{0, 0x90, 0, {60, 1}}, {30, 0x80, 0, {60, 0}}};
    b.events = {{10, 0x91, 0, {62, 1}}, {30, 0x81, 0, {62, 0}}, {70000, 0xB1, 0, {64, 0}}};
    // Both tracks have a note-off at tick 30; the one from a must come first, as a is first in the
    // list.
    const smf::File f = readBack(smf::write({a, b}, 0));
    EXPECT_EQ(f.format, 0);
    ASSERT_EQ(f.tracks.size(), 1u);
    const auto e = channelEvents(f.tracks[0]);
    ASSERT_EQ(e.size(), 5u);
    // The last delta is 70000 - 30 = 69970, and two 7-bit groups reach only 16383.
    const std::uint32_t ticks[] = {0, 10, 30, 30, 70000};  // 70000 needs a three-byte delta
    const int statuses[] = {0x90, 0x91, 0x80, 0x81, 0xB1};
    for (std::size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i]->tick, ticks[i]) << i;
        EXPECT_EQ(e[i]->status, statuses[i]) << i;
    }
}

TEST(Smf, TheReaderRefusesBrokenFilesAndKnowsRunningStatus)
{
    // A hand-made file: one track, note-on with running status.
    const std::string good = std::string("MThd\0\0\0\6\0\0\0\1\x01\xF4", 14) +
                             std::string("MTrk\0\0\0\x0C\0\x90\x3C\x40\x81\x00\x3C\0\0\xFF\x2F\0", 20);
    smf::File f;
    std::string error;
    ASSERT_TRUE(smf::read(good, f, error)) << error;
    const auto e = channelEvents(f.tracks.at(0));
    ASSERT_EQ(e.size(), 2u);
    // The delta bytes 0x81 0x00 give (1 << 7) + 0 = 128. No status byte follows them, so 0x90
    // carries over, and velocity 0 makes the event a note-off.
    EXPECT_EQ(e[1]->tick, 128u);
    EXPECT_TRUE(e[1]->isNoteOff());

    // The cuts follow the layout of good: byte 11 is the low byte of the track count, and byte 18
    // starts the track's length, after the 14-byte header and the MTrk tag. Dropping the last 4
    // bytes leaves 8 of the 12 the track declares.
    const struct {
        const char *what;
        std::string bytes;
    } broken[] = {
        {"empty", ""},
        {"not a MIDI file", "RIFF" + good.substr(4)},
        {"cut in the track", good.substr(0, good.size() - 4)},
        {"no end of track", good.substr(0, 18) + std::string("\0\0\0\x04\0\x90\x3C\x40", 8)},
        {"a second track missing", good.substr(0, 11) + "\2" + good.substr(12)},
        {"running status first", good.substr(0, 18) + std::string("\0\0\0\x07\0\x3C\x40\0\xFF\x2F\0", 11)},
    };
    for (const auto &b : broken) {
        // Fresh for each case, so a reason left by an earlier one cannot pass for this one's.
        smf::File g;
        std::string why;
        EXPECT_FALSE(smf::read(b.bytes, g, why)) << b.what;
        EXPECT_FALSE(why.empty()) << b.what;
    }
}

TEST(Recorder, FinishToWritesTheFileOrSaysWhyNot)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "cantorello-record-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so dir can be built only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    Recorder r;
    std::string error;
    EXPECT_FALSE(r.finishTo((dir / "none.mid").string(), 0, {}, error));
    r.start(0);
    send(r, 1, 1, {0x90, 60, 100});
    EXPECT_FALSE(r.finishTo((dir / "no folder" / "x.mid").string(), 10, {}, error));
    EXPECT_FALSE(error.empty());
    r.start(0);
    send(r, 1, 1, {0x90, 60, 100});
    ASSERT_TRUE(r.finishTo((dir / "take.mid").string(), 10, {}, error)) << error;
    std::ifstream in(dir / "take.mid", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const smf::File f = readBack(bytes);
    EXPECT_EQ(channelEvents(f.tracks.at(1)).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir / "take.mid.part"));
    std::filesystem::remove_all(dir);
}

}  // namespace
