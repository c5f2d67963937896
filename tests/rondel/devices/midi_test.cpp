/*
 * Runs the MIDI system without a JACK server and then against a real one. The first tests need no
 * server: calls on a closed system must return harmlessly, and device names lose their sequencer
 * address. The fixture's tests share one server, and each opens its own system and reaches it from
 * the far side through a probe or keyboard client. Ports show up with a delay and the first
 * messages after connecting may be lost, so these tests look the port up first, and those that
 * compare messages also ping until one gets through.
 */
#include "midi/midi_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "devices/router.h"
#include "jack_server.h"
#include "midi_port.h"

namespace rondel {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(MidiNoSystem, ListsNothingAndEveryCallReturns)
{
    // A server name with the process id in it matches no server that happens to run on the
    // machine, so the JACK calls below find none.
    setenv("JACK_DEFAULT_SERVER", ("rondel-absent-" + std::to_string(getpid())).c_str(), 1);
    EXPECT_FALSE(jackServerRunning());
    // Where the sequencer device exists the choice depends on the machine, so it is checked only
    // where it does not.
    if (!std::filesystem::exists("/dev/snd/seq")) {
        EXPECT_EQ(chooseMidiApi(), MidiApi::None);
    }

    for (MidiApi api : {MidiApi::None, MidiApi::Jack}) {
        MidiSystem midi;
        EXPECT_FALSE(midi.open(api));
        EXPECT_EQ(midi.api(), MidiApi::None);
        EXPECT_TRUE(midi.inputNames().empty());
        EXPECT_TRUE(midi.outputNames().empty());
        EXPECT_EQ(midi.openOutput(0), nullptr);
        const int first[] = {0};
        EXPECT_FALSE(midi.openInputs(first, [](int, double, const std::uint8_t *, std::size_t) {}));
        // Opening an empty list succeeds even on a closed system and with no handler, unlike the
        // request for input 0 above.
        EXPECT_TRUE(midi.openInputs({}, {}));
    }
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST(MidiNames, TheDeviceIsNamedWithoutItsSequencerNumbers)
{
    // Only a complete number pair after a name is cut off: "Pedal 12:" lacks the second number and
    // " 20:0" has no name in front, so both stay whole.
    const std::pair<const char *, const char *> cases[] = {
        {"Keys:Keys MIDI 1 24:0", "Keys:Keys MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"keys:out", "keys:out"},          // JACK: as it is
        {"Synth 2:3", "Synth 2:3"},        // numbers that are not a sequencer address
        {"Pedal 12:", "Pedal 12:"},
        {" 20:0", " 20:0"},
        {"", ""},
    };
    for (const auto &[name, base] : cases)
        EXPECT_EQ(deviceBaseName(name), base) << name;
}

// One JACK server for the suite: servers started side by side are slow to come up.
class MidiJack : public ::testing::Test {
protected:
    // When the server does not start, the reason is kept and the pointer goes back to null, which
    // SetUp takes as the sign to skip each test.
    static void SetUpTestSuite()
    {
        server = new test::JackServer;
        if (!server->start("rondel-midi")) {
            failure = server->failure();
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // The skip leaves SetUp here, but TearDown still runs, so close() is also called on a
        // system that was never opened.
        if (!server)
            GTEST_SKIP() << failure;
        ASSERT_TRUE(jackServerRunning());
        ASSERT_EQ(chooseMidiApi(), MidiApi::Jack);
        ASSERT_TRUE(midi.open(MidiApi::Jack, "engine"));
    }
    void TearDown() override { midi.close(); }

    static inline test::JackServer *server = nullptr;
    static inline std::string failure;
    MidiSystem midi;
};

TEST_F(MidiJack, TracksPlayThroughAnOutputPort)
{
    test::ProbeIn probe("probe");
    const int index = test::waitForPort([&] { return midi.outputNames(); }, "probe:in");
    ASSERT_GE(index, 0);
    OutputDevice *out = midi.openOutput(index);
    ASSERT_NE(out, nullptr);
    // Asking for an open output again gives the same device, not a second connection.
    EXPECT_EQ(midi.openOutput(index), out);
    EXPECT_EQ(out->name(), "probe:in");
    EXPECT_EQ(midi.openOutput(999), nullptr);

    // The first message after the connection can be lost: probe until one arrives.
    const std::uint8_t ping[] = {0xBF, 119, 0};
    // At most 100 tries of 20 ms, about two seconds. The ping uses channel 15, away from channel 3
    // that the track plays on.
    for (int i = 0; i < 100 && probe.waitFor(1, 20).empty(); ++i)
        out->send(ping, 3);
    // take() also empties the probe, so the pings are not counted among the six messages awaited
    // below.
    ASSERT_FALSE(probe.take().empty());

    Router router;
    router.addDevice(1, out);
    TrackSetup setup;
    setup.track = 1;
    setup.device = 1;
    setup.channel = 3;
    setup.instrument = "Strings : 1/2/48";
    ASSERT_TRUE(router.openTrack(setup));
    router.noteOn(1, 60, 100);
    router.noteOn(1, 64, 90);
    router.noteOff(1, 60);
    // Opening the track gives three messages, bank 1/2 and program 48, and the note calls give
    // three more. The velocities arrive unchanged because both volumes are still at their neutral
    // 64.
    auto got = probe.waitFor(6);
    EXPECT_EQ(got, (std::vector<Bytes>{{0xB3, 0, 1},
                                       {0xB3, 32, 2},
                                       {0xC3, 48},
                                       {0x93, 60, 100},
                                       {0x93, 64, 90},
                                       {0x83, 60, 0}}));
    probe.take();

    // Note 64 was left on: the panic ends it before the controls.
    router.allNoteOff('a');
    // One note-off, then three controls on each of the 16 channels: 1 + 3 * 16 = 49.
    got = probe.waitFor(1 + 48);
    ASSERT_EQ(got.size(), 49u);
    EXPECT_EQ(got[0], (Bytes{0x83, 64, 0}));
    // Index 11 skips the note-off and the nine controls of channels 0 to 2, then the first control
    // of channel 3.
    EXPECT_EQ(got[1 + 3 * 3 + 1], (Bytes{0xB3, 120, 0}));
    EXPECT_EQ(got[1 + 3 * 3 + 2], (Bytes{0xB3, 123, 0}));
}

TEST_F(MidiJack, InputsArriveInOrderOnTheInputThread)
{
    test::ProbeOut keyboard("keys");
    const int index = test::waitForPort([&] { return midi.inputNames(); }, "keys:out");
    ASSERT_GE(index, 0);

    std::mutex m;
    std::condition_variable wake;
    std::vector<std::pair<int, Bytes>> got;
    const auto caller = std::this_thread::get_id();
    // Starts true and is cleared by any call of the handler on the test's own thread, so one wrong
    // call is enough to fail the test.
    std::atomic<bool> otherThread{true};
    const int which[] = {index};
    ASSERT_TRUE(midi.openInputs(which, [&](int device, double, const std::uint8_t *b, std::size_t n) {
        if (std::this_thread::get_id() == caller)
            otherThread = false;
        std::lock_guard lock(m);
        got.emplace_back(device, Bytes(b, b + n));
        wake.notify_all();
    }));
    EXPECT_EQ(midi.openInputCount(), 1);

    // Returns the count even after a timeout, so a failed check shows how many messages did
    // arrive.
    const auto waitFor = [&](size_t n, int ms = 3000) {
        std::unique_lock lock(m);
        wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return got.size() >= n; });
        return got.size();
    };
    for (int i = 0; i < 100 && waitFor(1, 20) == 0; ++i)
        keyboard.send({0xBF, 119, 0});
    ASSERT_GT(waitFor(1), 0u);
    {
        // The pings are dropped so that the index in the list equals the number of the message
        // sent below.
        std::lock_guard lock(m);
        got.clear();
    }
    // Each message differs, so a lost or swapped one shows at its index: i = 17 sends 0x91, 17,
    // 18.
    for (int i = 0; i < 100; ++i)
        keyboard.send({static_cast<unsigned char>(0x90 | (i % 16)), static_cast<unsigned char>(i),
                       static_cast<unsigned char>(1 + i)});
    // A two-byte message at the end shows that the length is passed on and not taken as three.
    keyboard.send({0xC2, 7});
    ASSERT_EQ(waitFor(101), 101u);
    std::lock_guard lock(m);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i].first, index);
        EXPECT_EQ(got[i].second, (Bytes{static_cast<unsigned char>(0x90 | (i % 16)),
                                        static_cast<unsigned char>(i),
                                        static_cast<unsigned char>(1 + i)}));
    }
    EXPECT_EQ(got[100].second, (Bytes{0xC2, 7}));
    EXPECT_TRUE(otherThread.load());
    // The handler's state goes with this function: the dispatcher first.
    midi.stop();
}

// Closing an output while its port is busy: the port's JACK thread may be in
// the middle of a cycle when the output goes, and must not touch what the
// output freed. Many short-lived outputs with messages still queued make the
// overlap likely.
TEST_F(MidiJack, OutputsClosedWhileTheirPortIsBusyEndCleanly)
{
    test::ProbeIn probe("probe");
    const int index = test::waitForPort([&] { return midi.outputNames(); }, "probe:in");
    ASSERT_GE(index, 0);
    // The rounds below open systems of their own under the same client name, so the fixture's
    // gives it up first. The index found above is used again.
    midi.close();
    const std::uint8_t note[] = {0x90, 60, 100};
    int rounds = 0;
    for (int round = 0; round < 60; ++round) {
        MidiSystem system;
        // A loaded machine can keep the server from answering in time.
        if (!system.open(MidiApi::Jack, "engine"))
            continue;
        OutputDevice *out = system.openOutput(index);
        if (!out)
            continue;
        // Counts only the rounds that got an output, so the check at the end fails if every round
        // was passed over.
        ++rounds;
        for (int i = 0; i < 200; ++i)
            out->send(note, 3);
        system.close();
    }
    EXPECT_GT(rounds, 0);
    EXPECT_FALSE(probe.take().empty()) << "the outputs sent nothing";
}

// Inputs closed and opened again while a keyboard plays without pause: a
// message delivered while an input closes must not crash the program, and
// the input works again once reopened.
TEST_F(MidiJack, InputsClosedWhileMessagesArriveEndCleanly)
{
    test::ProbeOut keyboard("keys");
    const int index = test::waitForPort([&] { return midi.inputNames(); }, "keys:out");
    ASSERT_GE(index, 0);
    std::atomic<bool> playing{true};
    // Bursts of 20 notes with 200 microseconds between them keep messages coming while the main
    // thread opens and closes the input.
    std::thread player([&] {
        while (playing) {
            for (int i = 0; i < 20; ++i)
                keyboard.send({0x90, 60, 100});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::atomic<int> received{0};
    const int which[] = {index};
    for (int round = 0; round < 40; ++round) {
        EXPECT_TRUE(midi.openInputs(which, [&](int, double, const std::uint8_t *, std::size_t) {
            ++received;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        midi.closeInputs();
    }
    // Forgets what the rounds counted, so the final check is about the input opened next.
    received = 0;
    ASSERT_TRUE(midi.openInputs(which, [&](int, double, const std::uint8_t *, std::size_t) {
        ++received;
    }));
    for (int i = 0; i < 200 && received == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    playing = false;
    // The player uses the keyboard and the flag by reference, so it must end before they go out of
    // scope.
    player.join();
    // The handler counts into a local variable, so delivery stops before the function returns.
    midi.stop();
    EXPECT_GT(received.load(), 0) << "the reopened input hears nothing";
}

}  // namespace
}  // namespace rondel
