// The whole road with real MIDI ports on a JACK server of the test's own:
// the device opener opens the stored input and output, the mixer routes a
// score track to that output, and a key pressed on the input plays the
// score's note through the program's main script onto the output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "device_fixture.h"
#include "devices/device_opener.h"
#include "dialogs/mixer_model.h"
#include "jack_fixture.h"
#include "midi_port.h"
#ifdef CANTORELLO_HAVE_SCORE_EXPORT
#include "musicxmlcompile.h"
#include "score_export.h"
#endif

namespace cantorello::test {
namespace {

using Bytes = std::vector<unsigned char>;

const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// The start parameter as the program builds it: no user text, the default layout.
const char *kParameter =
    " -k 49|50|51|52|53|54|55|56|57|48|81|87|69|82|84|89|85|73|79|80|65|83|68|70|71|72|74|75|"
    "76|59|90|88|67|86|66|78|77|44|46|47|";

std::atomic<int> inputs{0};
void countInput(double, int, int, int, int, int, bool) { ++inputs; }

// Each input as it reaches the program: (device, data 1). The callback may
// run on an engine thread.
std::mutex arrivedLock;
std::vector<std::pair<int, int>> arrived;
void noteInput(double, int device, int, int, int data1, int, bool) {
    std::lock_guard hold(arrivedLock);
    arrived.emplace_back(device, data1);
}
std::vector<std::pair<int, int>> arrivedSoFar() {
    std::lock_guard hold(arrivedLock);
    return arrived;
}

class JackEndToEnd : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (!server_.start("cantorello-mixer"))
            GTEST_SKIP() << server_.failure();
    }
    void TearDown() override {
        DeviceTest::TearDown();
        server_.stop();
    }

    void openMainScript(rondel_input_callback callback = &countInput) {
        EngineOpenArgs args;
        args.script = std::string(CANTORELLO_PROGRAM_DIR) + "/cantorello.lua";
        args.parameter = kParameter;
        args.openDevices = true;
        args.callback = callback;
        args.logPath = (root_ / "log").string();
        args.luaPath = std::string(CANTORELLO_PROGRAM_DIR) + "/?.lua";
        ASSERT_TRUE(engine_.open(args)) << log();
    }

    // One C4 and the closing blank event, linked as the compiler links them.
    void sendScore() {
        struct Event {
            int note, pitch, link, sm, st, em, et, group;
        };
        const Event events[] = {{1, 60, 1, 1, 0, 1, 480, 1}, {0, 0, 2, 2, 0, 2, 0, 2}};
        ASSERT_TRUE(engine_.call("luascore", "initScore", "").ok);
        for (const Event &e : events) {
            ASSERT_TRUE(engine_.call("luascore", "addEvent", "iiiiiiiiisiiiiiiiiiii",
                                     {1, e.note, 1, e.pitch, 64, 0, -1, -1, -1, std::string(), e.link,
                                      0, 1, e.sm, 1920, e.sm, e.st, 0, e.em, e.et, 0})
                            .ok)
                << log();
            ASSERT_TRUE(engine_.call("luascore", "addEventStarts", "i", {e.group}).ok);
            ASSERT_TRUE(engine_.call("luascore", "addEventStops", "i", {e.group}).ok);
        }
        ASSERT_TRUE(engine_.call("luascore", "addTrack", "s", {std::string("piano")}).ok);
        ASSERT_TRUE(engine_.call("luascore", "finishScore", "").ok);
        engine_.setMode(1);
    }

    // Lists the engine's MIDI ports until it reports every one named (JACK
    // registers ports asynchronously; a loaded machine can take seconds).
    // The server and the probes are up: a port missing is the fault.
    void waitForPorts(DeviceOpener &opener, const std::vector<std::string> &ins,
                      const std::vector<std::string> &outs) {
        auto all = [](const std::vector<std::string> &list, const std::vector<std::string> &names) {
            return std::all_of(names.begin(), names.end(), [&](const std::string &n) { return has(list, n); });
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            opener.listMidiIn();
            opener.listMidiOut();
            if (all(opener.lists().allMidiIn, ins) && all(opener.lists().allMidiOut, outs)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "the engine does not list every MIDI port of the server\n" << log();
    }

    // Opens the engine on the main script with the probe's ports stored in
    // the first slots, as resetAll opens them.
    void openPorts(DeviceOpener &opener) {
        openMainScript();
        waitForPorts(opener, {"keys:out"}, {"probe:in"});
        if (HasFailure()) return;
        store_->writeText("/mididevice/midiout", "probe:in", false, "0");
        store_->writeText("/mididevice/midiin", "keys:out", false, "0");
        opener.openAll(true);
        store_->setHardwarePrefix(opener.lists().openedMidiOut);
    }

    // The first messages of a new connection can be lost: probe until one arrives.
    void connect(rondel::test::ProbeOut &keys) {
        inputs = 0;
        for (int i = 0; i < 200 && inputs == 0; ++i) {
            keys.send({0xBF, 119, 0});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(inputs.load(), 0) << "no input arrived from keys:out";
    }

    static bool has(const std::vector<std::string> &list, const std::string &name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    }

    OwnJackServer server_;
};

TEST_F(JackEndToEnd, AKeyOnTheStoredInputPlaysTheScoreOnTheMixersOutput) {
    rondel::test::ProbeIn synth("probe");
    rondel::test::ProbeOut keys("keys");
    DeviceOpener opener(engine_, *store_);
    openPorts(opener);
    if (IsSkipped() || HasFailure()) return;
    const DeviceLists &lists = opener.lists();
    EXPECT_THAT(lists.openedMidiOut, ::testing::ElementsAre("probe:in"));
    EXPECT_THAT(lists.openedMidiIn, ::testing::ElementsAre("keys:out"));

    store_->writeText("/mixer/devicename", "MIDI:probe:in", true, "score:piano");
    store_->writeInt("/mixer/channel", 2, true, "score:piano");
    store_->writeText("/mixer/instrument", "Strings : 48", true, "score:piano");
    mixer_model mixer(engine_, *store_, {"piano"}, lists.allMidiOut, lists.openedMidiOut);
    mixer.reset(true, true);

    connect(keys);
    const auto opened = synth.waitFor(2);
    EXPECT_THAT(opened, ::testing::Contains(Bytes{0xB2, 122, 0})) << "local off on channel 3\n" << log();
    EXPECT_THAT(opened, ::testing::Contains(Bytes{0xC2, 48})) << "the track's instrument";
    synth.take();

    sendScore();
    keys.send({0x90, 30, 100});
    bool played = false;
    for (int i = 0; i < 100 && !played; ++i) {
        for (const Bytes &m : synth.waitFor(1, 30))
            played = played || (m.size() == 3 && m[0] == 0x92 && m[1] == 60 && m[2] > 0);
    }
    EXPECT_TRUE(played) << "no C4 on channel 3 of probe:in\n" << log();
}

// Which inputs the engine opens, seen where it matters: a message on each
// port reaches the program only from the inputs the stored slots name,
// numbered by their place in the list of inputs; a slot whose port is gone
// and a port no slot names stay shut, and with no slot filled nothing opens.
TEST_F(JackEndToEnd, TheStoredInputsOpenAndOnlyThey) {
    rondel::test::ProbeOut keys("keys"), other("other"), pedal("pedal");
    DeviceOpener opener(engine_, *store_);
    openMainScript(&noteInput);
    waitForPorts(opener, {"keys:out", "other:out", "pedal:out"}, {});
    if (HasFailure()) return;
    store_->writeText("/mididevice/midiin", "pedal:out", false, "0");
    store_->writeText("/mididevice/midiin", "keys:out", false, "3");
    store_->writeText("/mididevice/midiin", "unplugged:out", false, "4");
    opener.openMidiIn();
    EXPECT_THAT(opener.lists().openedMidiIn, ::testing::ElementsAre("pedal:out", "keys:out"));

    const auto &all = opener.lists().allMidiIn;
    const int keysAt = rondel::test::indexOf(all, "keys:out"), pedalAt = rondel::test::indexOf(all, "pedal:out");
    {
        std::lock_guard hold(arrivedLock);
        arrived.clear();
    }
    // A new connection can lose its first messages: each port sends its own
    // controller number until both opened ones were heard (or 4 s passed).
    auto heard = [](int device, int data1) {
        const auto got = arrivedSoFar();
        return std::find(got.begin(), got.end(), std::make_pair(device, data1)) != got.end();
    };
    for (int i = 0; i < 200 && !(heard(keysAt, 21) && heard(pedalAt, 23)); ++i) {
        keys.send({0xB0, 21, 1});
        other.send({0xB0, 22, 1});
        pedal.send({0xB0, 23, 1});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(heard(keysAt, 21)) << "keys:out is not open\n" << log();
    EXPECT_TRUE(heard(pedalAt, 23)) << "pedal:out is not open\n" << log();
    for (const auto &[device, data1] : arrivedSoFar()) {
        EXPECT_NE(data1, 22) << "other:out is open";
        EXPECT_TRUE((device == keysAt && data1 == 21) || (device == pedalAt && data1 == 23))
            << "device " << device << " data1 " << data1;
    }

    // The next reset opens the engine afresh, with no slot filled.
    for (const char *slot : {"0", "3", "4"}) store_->writeText("/mididevice/midiin", "", false, slot);
    openMainScript(&noteInput);
    opener.openMidiIn();
    EXPECT_TRUE(opener.lists().openedMidiIn.empty());
    {
        std::lock_guard hold(arrivedLock);
        arrived.clear();
    }
    for (int i = 0; i < 10; ++i) {
        keys.send({0xB0, 21, 1});
        pedal.send({0xB0, 23, 1});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(arrivedSoFar().empty()) << "an input is still open with no slot naming it";
}

#ifdef CANTORELLO_HAVE_SCORE_EXPORT
// The bundled example, compiled as the MusicXML view compiles it, with every
// part routed by the mixer to the probe on its own channel.
TEST_F(JackEndToEnd, TheExampleScorePlaysThroughTheMixersRouting) {
    rondel::test::ProbeIn synth("probe");
    rondel::test::ProbeOut keys("keys");
    DeviceOpener opener(engine_, *store_);
    openPorts(opener);
    if (IsSkipped() || HasFailure()) return;

    const fs::path example = fs::path(CANTORELLO_SOURCE_DIR) / "data" / "example";
    const fs::path work = root_ / "score";
    fs::create_directories(work / "cache");
    for (const char *f : {"A_la_claire_fontaine.mxl", "A_la_claire_fontaine.txt"})
        fs::copy_file(example / f, work / f);
    EngineScoreReceiver receiver(engine_);
    musicxml::musicxmlcompile score;
    score.receiver = &receiver;
    score.input_path = (work / "cache" / "cantorello_in.xml").string();
    score.set_files((work / "A_la_claire_fontaine.txt").string(),
                    (work / "A_la_claire_fontaine.mxl").string());
    ASSERT_TRUE(score.load_and_compile((work / "A_la_claire_fontaine.mxl").string(), true))
        << score.load_reason;
    engine_.setMode(1);

    std::vector<std::string> parts;
    for (int i = 0; i < score.track_count(); ++i) parts.push_back(score.track_name(i));
    ASSERT_FALSE(parts.empty());
    for (size_t i = 0; i < parts.size(); ++i) {
        store_->writeText("/mixer/devicename", "MIDI:probe:in", true, "score:" + parts[i]);
        store_->writeInt("/mixer/channel", static_cast<int>(i), true, "score:" + parts[i]);
    }
    const DeviceLists &lists = opener.lists();
    mixer_model mixer(engine_, *store_, parts, lists.allMidiOut, lists.openedMidiOut);
    mixer.reset(true, true);
    connect(keys);
    synth.waitFor(1, 200);
    synth.take();

    // A few presses: notes come out on the parts' channels.
    std::vector<Bytes> got;
    for (int press = 0; press < 4; ++press) {
        keys.send({0x90, 60, 90});
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        keys.send({0x80, 60, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    for (int i = 0; i < 50; ++i) {
        got = synth.waitFor(8, 20);
        if (got.size() >= 8) break;
    }
    int noteOns = 0;
    for (const Bytes &m : got)
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0 &&
            static_cast<size_t>(m[0] & 0x0F) < parts.size())
            ++noteOns;
    EXPECT_GE(noteOns, 4) << "notes of the example on the probe\n" << log();
}
#endif

}  // namespace
}  // namespace cantorello::test
