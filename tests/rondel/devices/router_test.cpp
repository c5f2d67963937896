/*
 * Checks the router that turns track calls into MIDI messages for devices. Recording outputs take
 * the place of the devices, so a test makes a few calls and compares the exact bytes and their
 * order, usually emptying the recorder between steps. The fixture's router has no scheduler and
 * sends at once; the timed tests at the end add one, whose thread then sends the delayed notes and
 * note-offs. Much of the checking is about the notes the router remembers as sounding, since each
 * of them is owed a note-off.
 */
#include "devices/router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "recording_output.h"
#include "sched/scheduler.h"

namespace rondel {
namespace {

using test::Bytes;
using test::RecordingOutput;

// The defaults give a track that sends nothing when it opens: no instrument, no borrowed channels
// and no local-off message.
TrackSetup setup(int track, int device, int channel, const char *instrument = "", int extended = 0,
               bool localOff = false)
{
    TrackSetup s;
    s.track = track;
    s.device = device;
    s.channel = channel;
    s.instrument = instrument;
    s.extended = extended;
    s.localOff = localOff;
    return s;
}

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        router.addDevice(1, &out1);
        router.addDevice(2, &out2);
    }

    // The router is given pointers to these outputs. They are declared before it, so they are
    // destroyed after it.
    RecordingOutput out1, out2;
    Router router;
};

TEST_F(RouterTest, OpeningATrackSelectsItsInstrument)
{
    ASSERT_TRUE(router.openTrack(setup(1, 1, 2, "Organ : 0/2/19 7/100", 0, true)));
    // Local control off (122, 0) comes first, then bank, program and controls. Channel 2 gives
    // 0xB2 and 0xC2.
    const std::vector<Bytes> expected = {
        {0xB2, 122, 0}, {0xB2, 0, 0}, {0xB2, 32, 2}, {0xC2, 19}, {0xB2, 7, 100}};
    EXPECT_EQ(out1.take(), expected);
    EXPECT_TRUE(out2.sent().empty());

    ASSERT_TRUE(router.setInstrument(1, "Flute : 73"));
    // Changing the instrument sends only what the new text names: no bank, and local off is not
    // repeated.
    EXPECT_EQ(out1.take(), (std::vector<Bytes>{{0xC2, 73}}));
}

TEST_F(RouterTest, RefusesBadTracksAndValues)
{
    EXPECT_FALSE(router.openTrack(setup(1, 7, 0)));   // unknown device
    EXPECT_FALSE(router.openTrack(setup(1, 1, 16)));  // channel out of range
    EXPECT_FALSE(router.openTrack(setup(1, 1, -1)));
    EXPECT_FALSE(router.openTrack(setup(0, 1, 0)));   // tracks count from 1
    EXPECT_EQ(router.noteOn(5, 60, 100), 0);          // not open
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0)));
    EXPECT_EQ(router.noteOn(1, 128, 100), 0);
    EXPECT_EQ(router.noteOn(1, -1, 100), 0);
    EXPECT_FALSE(router.control(1, 7, 128));
    // Pitch bend is a signed 14-bit value that ends at 8191, so 8192 is the first one refused.
    EXPECT_FALSE(router.pitchBend(1, 8192));
    EXPECT_FALSE(router.setVolume(128));
    EXPECT_FALSE(router.setVolume(-1));
    // Refused values leave the volume at its starting 64.
    EXPECT_EQ(router.volume(), 64);
    EXPECT_FALSE(router.setTrackVolume(200, 1));
    EXPECT_EQ(router.trackVolume(1), 64);
    EXPECT_FALSE(router.allNoteOff('x'));
    // No refused call may send even part of its messages, and opening track 1 sent nothing either,
    // as it has no instrument.
    EXPECT_TRUE(out1.sent().empty());
}

TEST_F(RouterTest, NotesGoToTheTrackDeviceAndChannel)
{
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0)));
    ASSERT_TRUE(router.openTrack(setup(2, 2, 9)));
    const int a = router.noteOn(1, 60, 100);
    const int b = router.noteOn(2, 36, 90);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    // Ids are positive, since 0 means no note, and they differ between tracks because noteOffId()
    // gets no track to tell them apart.
    EXPECT_NE(a, b);
    EXPECT_TRUE(router.noteOff(1, 60));
    EXPECT_TRUE(router.noteOffId(b));
    EXPECT_FALSE(router.noteOffId(b));  // already ended
    EXPECT_EQ(out1.take(), (std::vector<Bytes>{{0x90, 60, 100}, {0x80, 60, 0}}));
    EXPECT_EQ(out2.take(), (std::vector<Bytes>{{0x99, 36, 90}, {0x89, 36, 0}}));
    EXPECT_FALSE(router.anySounding());
}

TEST_F(RouterTest, VolumesScaleVelocity)
{
    struct Case {
        int main, track, velocity, sent;  // sent 0: no note at all
    };
    // Volume 64 is neutral, so the velocity sent is velocity * main / 64 * track / 64: with 32 and
    // 32, 100 becomes 25. Results are held to 1 to 127: main 127 turns 100 into 198 and sends 127,
    // while 1 and 1 give about 0.02 and send 1. Only a volume of 0 silences the note.
    const Case cases[] = {
        {64, 64, 100, 100}, {32, 64, 100, 50}, {64, 32, 100, 50}, {127, 64, 100, 127},
        {127, 127, 40, 127}, {32, 32, 100, 25}, {1, 1, 100, 1},
        {0, 64, 100, 0}, {64, 0, 100, 0},
    };
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0)));
    out1.take();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.main << " " << c.track << " " << c.velocity);
        ASSERT_TRUE(router.setVolume(c.main));
        ASSERT_TRUE(router.setTrackVolume(c.track, 1));
        EXPECT_EQ(router.volume(), c.main);
        EXPECT_EQ(router.trackVolume(1), c.track);
        router.noteOn(1, 60, c.velocity);
        // Ends the note in each round; otherwise the next round would begin with the note-off of a
        // restrike.
        router.noteOff(1, 60);
        const auto sent = out1.take();
        if (c.sent == 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0], (Bytes{0x90, 60, static_cast<unsigned char>(c.sent)}));
        }
    }
}

TEST_F(RouterTest, RestrikeEndsTheSoundingNoteFirst)
{
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0)));
    router.noteOn(1, 60, 100);
    router.noteOn(1, 60, 80);
    EXPECT_EQ(out1.take(), (std::vector<Bytes>{{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 60, 80}}));
    // However often the pitch is struck, one note is left sounding, so a single note-off ends it.
    EXPECT_EQ(router.soundingCount(1, 0, 60), 1);
}

TEST_F(RouterTest, ExtendedChannelsSpreadOverlappingNotesOfOnePitch)
{
    // Track 2 plays channel 1 of the same device, so the borrowed channels are
    // 2, 3, ... and never the percussion channel 9.
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0, "Piano : 5", 8)));
    // Takes channel 1 on the same device, so that track 1 has to pass over it when it borrows.
    ASSERT_TRUE(router.openTrack(setup(2, 1, 1)));
    out1.take();
    router.noteOn(1, 60, 100);
    const int second = router.noteOn(1, 60, 90);
    router.noteOn(1, 60, 80);
    // A borrowed channel gets the track's program before its first note, or the note would sound
    // with whatever that channel had before. The first note stays on the track's own channel 0 and
    // needs no program change.
    EXPECT_EQ(out1.take(), (std::vector<Bytes>{{0x90, 60, 100},
                                               {0xC2, 5},
                                               {0x92, 60, 90},
                                               {0xC3, 5},
                                               {0x93, 60, 80}}));
    router.noteOffId(second);
    router.noteOn(1, 60, 70);  // the freed borrowed channel is used again
    // Channel 2 still has program 5 from its first use, so only the note is sent.
    EXPECT_EQ(out1.take(), (std::vector<Bytes>{{0x82, 60, 0}, {0x92, 60, 70}}));
    router.control(1, 64, 127);  // controls follow the track onto its borrowed channels
    // Channel 1 gets no control, as it belongs to track 2.
    EXPECT_EQ(out1.take(), (std::vector<Bytes>{{0xB0, 64, 127}, {0xB2, 64, 127}, {0xB3, 64, 127}}));

    // Borrowing stops at the track's count, and skips channel 9.
    ASSERT_TRUE(router.openTrack(setup(3, 2, 0, "", 9)));
    // Eleven notes are one for the own channel, nine for the borrowed ones and one too many. The
    // nine are 1 to 8 and 10, and the last note falls back to channel 0.
    for (int i = 0; i < 11; ++i)
        router.noteOn(3, 40, 100);
    std::vector<int> channels;
    // Only note-ons are kept, so whatever else was sent does not disturb the list of channels.
    for (const auto &m : out2.take())
        if ((m[0] & 0xF0) == 0x90)
            channels.push_back(m[0] & 0x0F);
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 0}));
}

TEST_F(RouterTest, PanicEndsEverythingOnEveryDevice)
{
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0)));
    ASSERT_TRUE(router.openTrack(setup(2, 2, 5)));
    router.noteOn(1, 60, 100);
    router.noteOn(2, 62, 100);
    const std::uint8_t raw[] = {0x93, 70, 90};  // a note not started through a track
    // Raw messages are watched as well: this note-on makes the router owe a note-off for pitch 70
    // on channel 3, which the panic must send.
    ASSERT_TRUE(router.send(1, raw, 3));
    out1.take();
    out2.take();

    ASSERT_TRUE(router.allNoteOff('a'));
    for (auto *out : {&out1, &out2}) {
        const auto sent = out->take();
        std::vector<Bytes> offs, controls;
        // Sorts by status byte: 0x80 to 0x8F are note-offs, and the rest must be the controls.
        for (const auto &m : sent)
            ((m[0] & 0xF0) == 0x80 ? offs : controls).push_back(m);
        EXPECT_EQ(controls.size(), 48u);
        for (int ch = 0; ch < 16; ++ch) {
            const auto status = static_cast<unsigned char>(0xB0 | ch);
            // Three controls per channel, in channel order: sustain off (64), all sound off (120),
            // all notes off (123). Those of channel 5 are at index 15 to 17.
            EXPECT_EQ(controls[ch * 3 + 0], (Bytes{status, 64, 0}));
            EXPECT_EQ(controls[ch * 3 + 1], (Bytes{status, 120, 0}));
            EXPECT_EQ(controls[ch * 3 + 2], (Bytes{status, 123, 0}));
        }
        // note-offs come before the controls
        ASSERT_FALSE(offs.empty());
        EXPECT_EQ((sent.front()[0] & 0xF0), 0x80);
        if (out == &out1)
            EXPECT_EQ(offs, (std::vector<Bytes>{{0x80, 60, 0}, {0x83, 70, 0}}));
        else
            EXPECT_EQ(offs, (std::vector<Bytes>{{0x85, 62, 0}}));
    }
    EXPECT_FALSE(router.anySounding());
    EXPECT_FALSE(router.noteOff(1, 60));  // nothing owed any more
}

TEST_F(RouterTest, NoteOffModeEndsOnlyStartedNotes)
{
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0)));
    ASSERT_TRUE(router.openTrack(setup(2, 1, 1)));
    router.noteOn(1, 60, 100);
    router.noteOn(2, 64, 100);
    out1.take();
    ASSERT_TRUE(router.allNoteOff('n', 2));
    // With a track number only that track's notes end, and mode 'n' sends none of the controls of
    // the panic.
    EXPECT_EQ(out1.take(), (std::vector<Bytes>{{0x81, 64, 0}}));
    ASSERT_TRUE(router.allNoteOff('n'));
    EXPECT_EQ(out1.take(), (std::vector<Bytes>{{0x80, 60, 0}}));
    // All notes have ended by now, so a repeated call finds nothing to send.
    ASSERT_TRUE(router.allNoteOff('n'));
    EXPECT_TRUE(out1.take().empty());
}

TEST_F(RouterTest, ClosingTracksAndDevicesLeavesNothingSounding)
{
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0)));
    ASSERT_TRUE(router.openTrack(setup(2, 2, 0)));
    router.noteOn(1, 60, 100);
    router.noteOn(2, 61, 100);
    out1.take();
    out2.take();
    ASSERT_TRUE(router.closeTrack(1));
    EXPECT_EQ(out1.take(), (std::vector<Bytes>{{0x80, 60, 0}}));
    // A closed track starts no note and returns 0, like one that was never opened.
    EXPECT_EQ(router.noteOn(1, 60, 100), 0);

    // Removing a device ends its notes while it can still be reached, then closes the tracks that
    // play on it, here track 2.
    router.removeDevice(2);
    const auto sent = out2.take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), (Bytes{0x80, 61, 0}));
    EXPECT_FALSE(router.isOpen(2));
    EXPECT_FALSE(router.anySounding());

    // A refused message still counts as sounding: the note-off is still owed.
    ASSERT_TRUE(router.openTrack(setup(3, 1, 4)));
    out1.refuse();
    router.noteOn(3, 50, 100);
    EXPECT_EQ(router.soundingCount(1, 4, 50), 1);
    // Closing the tracks clears the note although the device still refuses messages, so the count
    // cannot get stuck.
    router.closeTracks();
    EXPECT_EQ(router.soundingCount(1, 4, 50), 0);
}

TEST_F(RouterTest, TapSeesEveryMessageWithItsTime)
{
    double now = 10.0;
    // No scheduler, and a clock that reads a local variable, so the test sets the exact time each
    // tap call reports.
    Router timed(nullptr, [&] { return now; });
    timed.addDevice(1, &out1);
    std::vector<std::pair<double, Bytes>> tapped;
    const int tap = timed.addTap([&](double ms, int device, const std::uint8_t *b, std::size_t n) {
        EXPECT_EQ(device, 1);
        tapped.emplace_back(ms, Bytes(b, b + n));
    });
    int second = 0;
    const int other = timed.addTap([&](double, int, const std::uint8_t *, std::size_t) { ++second; });
    ASSERT_TRUE(timed.openTrack(setup(1, 1, 0, "x : 3")));
    now = 12.5;
    timed.noteOn(1, 60, 100);
    // Opening the track sent the program at 10.0 and the note followed at 12.5.
    ASSERT_EQ(tapped.size(), 2u);
    EXPECT_EQ(tapped[0], (std::pair<double, Bytes>{10.0, {0xC0, 3}}));
    EXPECT_EQ(tapped[1], (std::pair<double, Bytes>{12.5, {0x90, 60, 100}}));
    EXPECT_EQ(out1.sent().size(), tapped.size());
    EXPECT_EQ(second, 2);
    timed.removeTap(other);
    timed.noteOff(1, 60);
    // The first tap still hears the note-off after the second was removed, which stays at two
    // calls.
    EXPECT_EQ(tapped.size(), 3u);
    EXPECT_EQ(second, 2);
    timed.removeTap(tap);
}

TEST(RouterTimed, DelaysAndDurationsUseTheScheduler)
{
    RecordingOutput out;
    // Declared before the router and so destroyed after it, which is why the test must close it by
    // hand.
    Scheduler scheduler;
    const auto start = std::chrono::steady_clock::now();
    const auto ms = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    Router router(&scheduler, ms);
    router.addDevice(1, &out);
    std::vector<std::pair<double, Bytes>> tapped;
    // Guards the list because the tap is called on the scheduler's thread for the delayed
    // messages.
    std::mutex m;
    router.addTap([&](double t, int, const std::uint8_t *b, std::size_t n) {
        std::lock_guard lock(m);
        tapped.emplace_back(t, Bytes(b, b + n));
    });
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0)));
    // The last two arguments are the delay and the duration. The id is returned at once, before
    // anything has been sent.
    ASSERT_GT(router.noteOn(1, 60, 100, 30, 40), 0);  // starts at 30 ms, ends at 70 ms
    const int cancelled = router.noteOn(1, 62, 100, 200);
    ASSERT_GT(cancelled, 0);
    EXPECT_TRUE(router.noteOffId(cancelled));  // ended before it started: never sent
    // Runs past 200 ms, when the cancelled note would have started, so its absence means
    // something.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Its thread stops before the router it works for goes.
    scheduler.close();
    std::lock_guard lock(m);
    ASSERT_EQ(tapped.size(), 2u);
    EXPECT_EQ(tapped[0].second, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(tapped[1].second, (Bytes{0x80, 60, 0}));
    // The lower bounds leave 1 ms of slack below the 30 ms delay and the 40 ms duration.
    EXPECT_GE(tapped[0].first, 29.0);
    EXPECT_GE(tapped[1].first - tapped[0].first, 39.0);
    // Generous upper bounds: only a scheduler that ignores times fails them.
    EXPECT_LT(tapped[0].first, 120.0);
    EXPECT_LT(tapped[1].first - tapped[0].first, 120.0);
}

TEST(RouterTimed, ClosingTheSchedulerFlushesPendingNoteOffs)
{
    RecordingOutput out;
    Scheduler scheduler;
    Router router(&scheduler);
    router.addDevice(1, &out);
    ASSERT_TRUE(router.openTrack(setup(1, 1, 0)));
    // The note would last ten seconds, so the note-off found below can only come from closing the
    // scheduler.
    const int id = router.noteOn(1, 60, 100, 0, 10000);
    ASSERT_GT(id, 0);
    router.noteOn(1, 72, 100, 10000);  // a note that has not started is simply dropped
    scheduler.close();
    // Read right after close(), so the flush must be complete when it returns. Pitch 72 appears in
    // neither form.
    EXPECT_EQ(out.sent(), (std::vector<Bytes>{{0x90, 60, 100}, {0x80, 60, 0}}));
    EXPECT_FALSE(router.anySounding());
}

}  // namespace
}  // namespace rondel
