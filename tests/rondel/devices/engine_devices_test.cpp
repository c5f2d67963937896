// The device layer behind the engine's C interface: luabass as the program
// and the scripts call it, the input path, selectors, replay and trigger,
// against a JACK server of the test's own, and with no MIDI system at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "jack_server.h"
#include "midi_port.h"
#include "pty_pair.h"
#include "rondel.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
const char *const kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct Received {
    int device, type, channel, data1, data2;
};
std::mutex receivedMutex;
std::vector<Received> received;

void inputCallback(double time, int device, int type, int channel, int data1, int data2, bool)
{
    std::lock_guard lock(receivedMutex);
    if (time >= 0)
        received.push_back({device, type, channel, data1, data2});
}

size_t receivedCount()
{
    std::lock_guard lock(receivedMutex);
    return received.size();
}

class EngineDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("rondel-devices-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()
                                                ->current_test_info()
                                                ->name());
        fs::create_directories(dir_);
        std::lock_guard lock(receivedMutex);
        received.clear();
    }
    void TearDown() override
    {
        rondel_close();
        fs::remove_all(dir_);
    }
    bool open(const std::string &script)
    {
        const auto main = (dir_ / "main.lua").string();
        std::ofstream(main) << script;
        return rondel_open(main.c_str(), "", true, -1, inputCallback, (dir_ / "log").c_str(),
                           (dir_ / "?.lua").c_str(), true, 20);
    }
    std::string text(const char *function, const char *format, int n)
    {
        char buffer[2048] = "";
        rondel_call("luabass", function, format, n, buffer, sizeof buffer);
        return buffer;
    }
    std::string report()
    {
        char buffer[4096] = "";
        rondel_call("_G", "report", ">s", buffer, sizeof buffer);
        return buffer;
    }
    // Waits until the script's report contains `what`.
    bool reportHas(const std::string &what, int timeoutMs = 2000)
    {
        for (int i = 0; i < timeoutMs / 5; ++i) {
            if (report().find(what) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::string log()
    {
        std::ifstream in(dir_ / "log.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(EngineDevicesTest, WithoutMidiTheEngineOpensListsNothingAndPlaysSf2)
{
    setenv("JACK_DEFAULT_SERVER", ("rondel-absent-" + std::to_string(getpid())).c_str(), 1);
    setenv("RONDEL_MIDI_API", fs::exists("/dev/snd/seq") ? "none" : "", 1);
    ASSERT_TRUE(open(R"(
        function play()
            local id = luabass.outNoteOn(1, 60, 100)
            local missing = luabass.outNoteOn(9, 60, 100)
            return id ~= nil and missing == nil
        end
    )"));
    unsetenv("RONDEL_MIDI_API");
    EXPECT_EQ(text("inGetMidiName", "i>s", 1), "");
    EXPECT_EQ(text("outGetMidiName", "i>s", 1), "");
    const int first[] = {0};
    EXPECT_FALSE(rondel_midi_in_open(first, 1));
    bool ok = true;
    ASSERT_TRUE(rondel_call("luabass", "outOpenMidi", "i>b", 1, &ok));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(rondel_call("luabass", "outTrackOpenMidi", "iisiisi>b", 1, 1, "", 1, 0, "t", 0, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(text("getAudioName", "i>s", 1), "default");

    if (!fs::exists(kFont))
        GTEST_SKIP() << kFont << " is not installed";
    int programs = 0;
    ASSERT_TRUE(rondel_call("luabass", "outListProgramVi", "s>i", kFont, &programs));
    EXPECT_GT(programs, 100);
    ASSERT_TRUE(rondel_call("luabass", "outTrackOpenVi", "iissi>b", 1, 1, "Piano : 0", kFont, 0, &ok));
    EXPECT_TRUE(ok);
    ASSERT_TRUE(rondel_call("_G", "play", ">b", &ok));
    EXPECT_TRUE(ok);

    // Bad values give false results, never an error or a crash.
    const auto missing = (dir_ / "missing.sf2").string();
    ASSERT_TRUE(rondel_call("luabass", "outTrackOpenVi", "iissi>b", 2, 1, "", missing.c_str(), 0, &ok));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(rondel_call("luabass", "outTrackOpenVi", "iissi>b", 2, 17, "", kFont, 0, &ok));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(rondel_call("luabass", "outTrackOpenVi", "iissi>b", 2, 0, "", kFont, 0, &ok));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(rondel_call("luabass", "outSetVolume", "i>b", 200, &ok));
    EXPECT_FALSE(ok);
    int volume = -1;
    ASSERT_TRUE(rondel_call("luabass", "outGetVolume", ">i", &volume));
    EXPECT_EQ(volume, 64);
    ASSERT_TRUE(rondel_call("luabass", "outSetTrackVolume", "ii", 90, 1));
    ASSERT_TRUE(rondel_call("luabass", "outGetTrackVolume", "i>i", 1, &volume));
    EXPECT_EQ(volume, 90);
    int ports = 0;
    while (!text("outGetDmxName", "i>s", ports).empty())
        ++ports;
    EXPECT_TRUE(rondel_call("luabass", "outOpenDmx", "ii>b", ports, 4, &ok));  // past the last
    EXPECT_FALSE(ok);
    EXPECT_TRUE(rondel_call("luabass", "outOpenDmx", "ii>b", -1, 4, &ok));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(rondel_call("luabass", "outAllNoteOff", "si", "a", 0));
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST_F(EngineDevicesTest, WrongArgumentTypesAreLuaErrorsNotCrashes)
{
    ASSERT_TRUE(open(R"(
        function bad()
            local ok1 = pcall(luabass.outNoteOn, "one", 60, 100)
            local ok2 = pcall(luabass.outTrackOpenVi, 1, 1, "", nil)
            local ok3 = pcall(luabass.outDmx, {}, 1)
            return not ok1 and not ok2 and not ok3
        end
    )"));
    bool allFailed = false;
    ASSERT_TRUE(rondel_call("_G", "bad", ">b", &allFailed));
    EXPECT_TRUE(allFailed);
}

TEST_F(EngineDevicesTest, DmxFollowsTheNotesOfItsTracks)
{
    rondel::test::PtyPair pty;
    if (!pty.start("engine"))
        GTEST_SKIP() << "socat could not make a pseudo-terminal pair";
    if (!fs::exists(kFont))
        GTEST_SKIP() << kFont << " is not installed";
    setenv("RONDEL_DMX_PORTS", pty.port.c_str(), 1);
    ASSERT_TRUE(open(R"(
        function play(track, pitch) luabass.outNoteOn(track, pitch, 127) end
        function stop(track, pitch) luabass.outNoteOff(track, pitch) end
    )"));
    unsetenv("RONDEL_DMX_PORTS");
    int port = -1;
    for (int n = 0; n < 64; ++n) {
        const auto name = text("outGetDmxName", "i>s", n);
        if (name.empty())
            break;
        if (name == pty.port)
            port = n;
    }
    ASSERT_GE(port, 0);
    bool ok = false;
    ASSERT_TRUE(rondel_call("luabass", "outOpenDmx", "ii>b", port, 4, &ok));
    ASSERT_TRUE(ok);
    // No ramping, one frame of tenuto; track 1 followed, notes drive channels 1 to 4.
    ASSERT_TRUE(rondel_call("luabass", "outSetDmx", "iiss", 1, 0, "1", "1,2,3,4"));
    ASSERT_TRUE(rondel_call("luabass", "outTrackOpenVi", "iissi>b", 1, 1, "", kFont, 0, &ok));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(rondel_call("luabass", "outTrackOpenVi", "iissi>b", 2, 2, "", kFont, 0, &ok));
    ASSERT_TRUE(ok);

    ASSERT_TRUE(rondel_call("_G", "play", "ii", 1, 61));  // 61 % 4 = 1: DMX channel 2
    ASSERT_TRUE(rondel_call("_G", "play", "ii", 2, 62));  // track 2 is not followed
    ASSERT_TRUE(rondel_call("luabass", "outDmx", "ii", 3, 200));
    pty.read(60);
    EXPECT_TRUE(rondel::test::PtyPair::contains(pty.read(150), {0, 0, 255, 0, 200}));
    ASSERT_TRUE(rondel_call("_G", "stop", "ii", 1, 61));
    pty.read(100);
    EXPECT_TRUE(rondel::test::PtyPair::contains(pty.read(150), {0, 0, 0, 0, 200}));
    ASSERT_TRUE(rondel_call("luabass", "outDmx", "ii>b", 4, 10, &ok));  // past the last channel
    EXPECT_FALSE(ok);
}

TEST_F(EngineDevicesTest, ASelectorNamingNoActionIsLoggedOnceAndStillStops)
{
    ASSERT_TRUE(open(R"(
        seen = 0
        actions = { { name = "only", callFunction = function() end } }
        function onMidiIn() seen = seen + 1 end
        function count() return seen end
    )"));
    const int range[] = {0, 127};
    ASSERT_TRUE(rondel_selector_set(0, 3, 'b', -1, -1, "note-on", range, 2, true, ""));
    for (int i = 0; i < 3; ++i)
        rondel_input_replay(0, 9, 0, 60, 100);
    rondel_input_replay(0, 11, 0, 1, 2);  // not selected: reaches the script
    int seen = -1;
    ASSERT_TRUE(rondel_call("_G", "count", ">i", &seen));
    EXPECT_EQ(seen, 1);
    const auto text = log();
    const auto first = text.find("no action #3");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("no action #3", first + 1), std::string::npos);
}

// Looking up the action and the MIDI handler may itself raise: an action
// whose fields come from a raising __index, a script that makes undefined
// globals an error. The engine logs it and goes on; it must not abort.
TEST_F(EngineDevicesTest, LookupsThatRaiseAreLoggedErrorsNotAborts)
{
    ASSERT_TRUE(open(R"(
        seen, ran = 0, 0
        local function raising(_, key) error("no field " .. key) end
        actions = {
            setmetatable({ name = "broken" }, { __index = raising }),
            { name = "good", callFunction = function() ran = ran + 1 end },
        }
        function count() return seen .. " " .. ran end
        setmetatable(_G, { __index = function(_, key) error("undefined global " .. key) end })
    )"));
    const int notes[] = {0, 127};
    const int controls[] = {1, 1};
    ASSERT_TRUE(rondel_selector_set(0, 0, 'b', -1, -1, "note-on", notes, 2, false, ""));
    ASSERT_TRUE(rondel_selector_set(1, 1, 'b', -1, -1, "control", controls, 2, true, ""));
    rondel_input_replay(0, 9, 0, 60, 100);  // broken action, then no onMidiIn (raises)
    rondel_input_replay(0, 11, 0, 1, 5);    // the good action still runs
    EXPECT_TRUE(rondel_selector_trigger(0, 0, 0, 9, 61, 90));
    char result[64] = "";
    ASSERT_TRUE(rondel_call("_G", "count", ">s", result, sizeof result));
    EXPECT_STREQ(result, "0 1");
    const auto text = log();
    EXPECT_NE(text.find("no field callFunction"), std::string::npos) << text;
    EXPECT_NE(text.find("undefined global onMidiIn"), std::string::npos) << text;
    EXPECT_EQ(text.find("no action #0"), std::string::npos) << text;
}

class EngineJackTest : public EngineDevicesTest {
protected:
    void SetUp() override
    {
        EngineDevicesTest::SetUp();
        if (!server_.start("rondel-engine"))
            GTEST_SKIP() << server_.failure();
    }
    void TearDown() override
    {
        EngineDevicesTest::TearDown();
        server_.stop();
    }
    // The 1-based number of the named port in a luabass list, or 0.
    int find(const char *function, const std::string &name)
    {
        for (int tries = 0; tries < 200; ++tries) {
            for (int n = 1; n < 64; ++n) {
                const auto got = text(function, "i>s", n);
                if (got.empty())
                    break;
                if (got == name)
                    return n;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // Opens `script` with a MIDI track on "probe:in" and the input
    // "keys:out", and waits until that input is heard (the first messages
    // of a new connection can be lost). Sets out_ and in_ (1-based).
    void openWithProbes(rondel::test::ProbeOut &keys, const char *script, int channel,
                        const char *instrument, bool localOff)
    {
        ASSERT_TRUE(open(script)) << log();
        out_ = find("outGetMidiName", "probe:in");
        in_ = find("inGetMidiName", "keys:out");
        ASSERT_GT(out_, 0);
        ASSERT_GT(in_, 0);
        bool ok = false;
        ASSERT_TRUE(rondel_call("luabass", "outTrackOpenMidi", "iisiisi>b", 1, channel, instrument,
                                out_, 0, "strings", localOff ? 1 : 0, &ok));
        ASSERT_TRUE(ok);
        const int inputs[] = {in_ - 1};
        ASSERT_TRUE(rondel_midi_in_open(inputs, 1));
        for (int i = 0; i < 200 && receivedCount() == 0; ++i) {
            keys.send({0xBF, 119, 0});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(receivedCount(), 0u) << "no input arrived";
    }

    rondel::test::JackServer server_;
    int out_ = 0, in_ = 0;
};

const char *const kPlayingScript = R"(
    played, hits = {}, {}
    function onMidiIn(device, type, channel, d1, d2, time)
        played[#played + 1] = table.concat({device, type, channel, d1, d2}, " ")
        if type == 9 then luabass.outNoteOn(1, d1, d2)
        elseif type == 8 then luabass.outNoteOff(1, d1) end
    end
    local function hit(parameter, msg)
        hits[#hits + 1] = parameter .. ":" .. msg.type .. "/" .. msg[4] .. "/" .. msg.channel
    end
    actions = { { name = "a", callFunction = hit }, { name = "b", callFunction = hit } }
    function report()
        return "played[" .. table.concat(played, "|") .. "] hits[" .. table.concat(hits, "|") .. "]"
    end
    function clear() played, hits = {}, {} end
)";

TEST_F(EngineJackTest, InputPathSelectorsAndOutputs)
{
    rondel::test::ProbeIn synth("probe");
    rondel::test::ProbeOut keys("keys");
    openWithProbes(keys, kPlayingScript, 3, "Strings : 1/2/48", true);
    if (HasFatalFailure()) return;
    const int in = in_;
    auto got = synth.waitFor(4);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0], (Bytes{0xB2, 122, 0}));  // local off
    EXPECT_EQ(got[1], (Bytes{0xB2, 0, 1}));
    EXPECT_EQ(got[2], (Bytes{0xB2, 32, 2}));
    EXPECT_EQ(got[3], (Bytes{0xC2, 48}));
    synth.take();
    rondel_call("_G", "clear", "");
    {
        std::lock_guard lock(receivedMutex);
        received.clear();
    }

    // A key played by the script onto the track's channel.
    keys.send({0x90, 60, 100});
    got = synth.waitFor(1);
    ASSERT_EQ(got.size(), 1u) << log();
    EXPECT_EQ(got[0], (Bytes{0x92, 60, 100}));
    ASSERT_TRUE(reportHas("played[" + std::to_string(in - 1) + " 9 0 60 100]"));
    {
        std::lock_guard lock(receivedMutex);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].device, in - 1);
        EXPECT_EQ(received[0].type, 9);
        EXPECT_EQ(received[0].data1, 60);
        EXPECT_EQ(received[0].data2, 100);
    }
    synth.take();
    rondel_call("_G", "clear", "");

    // Selectors: 0 stops on channel 5 notes 70-72; 1 takes control 64 from
    // this input and goes on; 2 is for another input and never matches.
    const int notes[] = {70, 72}, pedal[] = {64, 64}, all[] = {0, 127};
    ASSERT_TRUE(rondel_selector_set(0, -1, 'x', 0, 0, nullptr, nullptr, 0, false, nullptr));
    ASSERT_TRUE(rondel_selector_set(0, 0, 'b', -1, 5, "note-on", notes, 2, true, "A"));
    ASSERT_TRUE(rondel_selector_set(1, 1, 'b', in - 1, -1, "control", pedal, 2, false, "B"));
    ASSERT_TRUE(rondel_selector_set(2, 0, 'b', in, -1, "note-on&off", all, 2, true, "C"));
    keys.send({0x95, 71, 90});  // stopped by selector 0
    keys.send({0x94, 71, 90});  // other channel: to the script
    keys.send({0x95, 73, 90});  // out of range: to the script
    keys.send({0xB0, 64, 127}); // selector 1, then the script
    ASSERT_TRUE(reportHas("played[" + std::to_string(in - 1) + " 9 4 71 90|" +
                          std::to_string(in - 1) + " 9 5 73 90|" + std::to_string(in - 1) +
                          " 11 0 64 127] hits[A:9/71/5|B:11/64/0]"))
        << report();
    // The two notes the script played reach the output.
    EXPECT_EQ(synth.waitFor(2), (std::vector<Bytes>{{0x92, 71, 90}, {0x92, 73, 90}}));

    // Replay and trigger go the same way, without reaching the program again.
    rondel_call("_G", "clear", "");
    const size_t before = receivedCount();
    rondel_input_replay(in - 1, 9, 5, 70, 80);
    EXPECT_TRUE(rondel_selector_trigger(1, 0, 0, 11, 64, 0));
    EXPECT_FALSE(rondel_selector_trigger(7, 0, 0, 9, 60, 1));  // no such selector
    EXPECT_EQ(report(), "played[0 11 0 64 0] hits[A:9/70/5|B:11/64/0]");
    EXPECT_EQ(receivedCount(), before);

    // Panic: the notes the script left on (60, 71, 73) end before the controls.
    synth.take();
    ASSERT_TRUE(rondel_call("luabass", "outAllNoteOff", "si", "a", 0));
    got = synth.waitFor(3 + 48);
    ASSERT_EQ(got.size(), 3u + 48u);
    EXPECT_EQ(got[0], (Bytes{0x82, 60, 0}));
    EXPECT_EQ(got[1], (Bytes{0x82, 71, 0}));
    EXPECT_EQ(got[2], (Bytes{0x82, 73, 0}));
    EXPECT_EQ(got[3 + 2 * 3], (Bytes{0xB2, 64, 0}));
    EXPECT_EQ(got[3 + 2 * 3 + 2], (Bytes{0xB2, 123, 0}));

    // Closing the engine ends what still sounds.
    synth.take();
    keys.send({0x94, 65, 70});
    ASSERT_EQ(synth.waitFor(1).size(), 1u);
    synth.take();
    rondel_close();
    got = synth.waitFor(1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], (Bytes{0x82, 65, 0}));
}

// A script run anew keeps the devices: the MIDI input and output go on
// without being opened again, and a note the old script left sounding is
// ended. (The audio output's JACK ports are followed by the frame's sound
// test.)
TEST_F(EngineJackTest, AReloadKeepsTheDevicesAndEndsTheOldScriptsNotes)
{
    rondel::test::ProbeIn synth("probe");
    rondel::test::ProbeOut keys("keys");
    openWithProbes(keys, kPlayingScript, 1, "", false);
    if (HasFatalFailure()) return;
    synth.take();
    keys.send({0x90, 60, 100});
    ASSERT_FALSE(synth.waitFor(1).empty());
    synth.take();

    // The new script plays an octave higher.
    const auto main = (dir_ / "main.lua").string();
    std::ofstream(main) << R"(
        function onMidiIn(device, type, channel, d1, d2, time)
            if type == 9 then luabass.outNoteOn(1, d1 + 12, d2) end
        end
    )";
    ASSERT_TRUE(rondel_reload(main.c_str(), "", -1, inputCallback, (dir_ / "log").c_str(),
                              (dir_ / "?.lua").c_str(), true, 20))
        << log();
    const auto ended = synth.waitFor(1);
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended[0], (Bytes{0x80, 60, 0})) << "the old script's note";
    synth.take();

    keys.send({0x90, 62, 90});
    const auto played = synth.waitFor(1);
    ASSERT_FALSE(played.empty()) << log();
    EXPECT_EQ(played[0], (Bytes{0x90, 74, 90}));
    const std::string text = log();
    EXPECT_NE(text.find("(devices kept)"), std::string::npos);
    EXPECT_EQ(text.find("null devices"), std::string::npos) << text;
    // The engine lets go of the probes' ports before they close.
    rondel_close();
}

// The audio list names devices after their driver; choosing one by its
// number opens it, and a period set for it reopens it with that timing.
TEST_F(EngineJackTest, AnAudioDeviceIsChosenByItsNumber)
{
    ASSERT_TRUE(open("function noop() end"));
    std::vector<std::string> names;
    for (int n = 1; n < 64; ++n) {
        const auto name = text("getAudioName", "i>s", n);
        if (name.empty())
            break;
        names.push_back(name);
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "default");
    const auto system = std::find(names.begin(), names.end(), "jack: system");
    ASSERT_NE(system, names.end());
    const int number = static_cast<int>(system - names.begin()) + 1;
    ASSERT_TRUE(rondel_call("luabass", "audioDefaultDevice", "i", number));
    EXPECT_NE(log().find("audio : jack: system opened"), std::string::npos) << log();
    ASSERT_TRUE(rondel_call("luabass", "audioSet", "iii", number, 10, 20));
    const auto text = log();
    const auto first = text.find("audio : jack: system opened");
    EXPECT_NE(text.find("audio : jack: system opened", first + 1), std::string::npos) << text;
}

// The next device event, waited for up to two seconds (the time a device
// that comes back may take to play again).
struct Event {
    int kind = RONDEL_DEVICE_NONE;
    int device = -1;
    std::string name;
};
Event nextDeviceEvent(int timeoutMs = 2000)
{
    Event event;
    char name[256] = "";
    for (int i = 0; i < timeoutMs / 5; ++i) {
        event.kind = rondel_device_event(&event.device, name, sizeof name);
        if (event.kind != RONDEL_DEVICE_NONE) {
            event.name = name;
            return event;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return event;
}

// A keyboard unplugged while a key is held: the key is released through the
// input path (the script ends its note), the program hears of it, and once a
// keyboard of the same name is back it plays again in the same slot,
// selectors included, without the engine being reset. The same for the
// output: its notes are ended when it goes; when it is back its track plays
// on it again, with its instrument selected again.
TEST_F(EngineJackTest, DevicesThatGoAndComeBackAreReopenedInTheirSlot)
{
    auto synth = std::make_unique<rondel::test::ProbeIn>("probe");
    auto keys = std::make_unique<rondel::test::ProbeOut>("keys");
    ASSERT_NO_FATAL_FAILURE(openWithProbes(*keys, kPlayingScript, 3, "Strings : 1/2/48", false));
    const int out = out_, in = in_;
    const int range[] = {70, 72};
    ASSERT_TRUE(rondel_selector_set(0, 0, 'b', in - 1, -1, "note-on", range, 2, true, "pedal"));
    ASSERT_EQ(nextDeviceEvent(0).kind, RONDEL_DEVICE_NONE);

    // A key held, then the keyboard goes.
    synth->waitFor(3);
    synth->take();
    keys->send({0x90, 60, 100});
    ASSERT_EQ(synth->waitFor(1), (std::vector<Bytes>{{0x92, 60, 100}}));
    synth->take();
    keys.reset();
    Event event = nextDeviceEvent();
    EXPECT_EQ(event.kind, RONDEL_DEVICE_INPUT_GONE);
    EXPECT_EQ(event.device, in - 1);
    EXPECT_EQ(event.name, "keys:out");
    EXPECT_EQ(synth->waitFor(1), (std::vector<Bytes>{{0x82, 60, 0}})) << "the held key still sounds";
    synth->take();

    // Back under the same name: plays again, and the selector naming the
    // input's slot takes its notes again.
    keys = std::make_unique<rondel::test::ProbeOut>("keys");
    event = nextDeviceEvent();
    EXPECT_EQ(event.kind, RONDEL_DEVICE_INPUT_BACK);
    EXPECT_EQ(event.device, in - 1);
    EXPECT_EQ(event.name, "keys:out");
    rondel_call("_G", "clear", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the new connection settles
    keys->send({0x90, 64, 90});
    keys->send({0x90, 71, 80});
    EXPECT_EQ(synth->waitFor(1), (std::vector<Bytes>{{0x92, 64, 90}}));
    EXPECT_TRUE(reportHas("hits[pedal:9/71/0]")) << report();

    // The output goes while note 64 sounds: the note is ended, so the panic
    // owes it nothing once the output is back.
    synth.reset();
    event = nextDeviceEvent();
    EXPECT_EQ(event.kind, RONDEL_DEVICE_OUTPUT_GONE);
    EXPECT_EQ(event.device, out);
    EXPECT_EQ(event.name, "probe:in");
    synth = std::make_unique<rondel::test::ProbeIn>("probe");
    event = nextDeviceEvent();
    EXPECT_EQ(event.kind, RONDEL_DEVICE_OUTPUT_BACK);
    EXPECT_EQ(event.device, out);
    // The track's instrument is selected again, then it plays.
    EXPECT_EQ(synth->waitFor(3), (std::vector<Bytes>{{0xB2, 0, 1}, {0xB2, 32, 2}, {0xC2, 48}}));
    synth->take();
    keys->send({0x90, 65, 70});
    EXPECT_EQ(synth->waitFor(1), (std::vector<Bytes>{{0x92, 65, 70}}));
    synth->take();
    ASSERT_TRUE(rondel_call("luabass", "outAllNoteOff", "si", "a", 0));
    const auto panic = synth->waitFor(1 + 48);
    ASSERT_EQ(panic.size(), 1u + 48u);
    EXPECT_EQ(panic[0], (Bytes{0x82, 65, 0}));
    EXPECT_EQ(panic[1], (Bytes{0xB0, 64, 0}));

    const auto text = log();
    for (const char *line : {"Midi-In : device keys:out gone", "Midi-In : device keys:out back",
                             "Midi-Out : device probe:in gone", "Midi-Out : device probe:in back"}) {
        const auto first = text.find(line);
        EXPECT_NE(first, std::string::npos) << line << "\n" << text;
        EXPECT_EQ(text.find(line, first + 1), std::string::npos) << line << " twice";
    }
}

// The program reopens the engine at every change of file. A keyboard that
// plays on meanwhile (5,000 messages a second) must not crash it, nor leave
// a note sounding: a message taken from the input just before the close must
// not play after the close's panic. Every note-on that reached the output is
// matched by a note-off.
TEST_F(EngineJackTest, ReopeningWhileAKeyboardPlaysLeavesNoNoteSounding)
{
    rondel::test::ProbeIn synth("probe");
    rondel::test::ProbeOut keys("keys");
    std::atomic<bool> playing{true};
    std::atomic<long> sent{0};
    std::thread player([&] {
        // Pairs of note-on and note-off on changing pitches, 5 every ms.
        auto next = std::chrono::steady_clock::now();
        for (long i = 0; playing; ++i) {
            for (int k = 0; k < 5; ++k, ++sent) {
                const auto pitch = static_cast<unsigned char>(36 + (sent / 2) % 48);
                keys.send(sent % 2 == 0 ? rondel::test::Message{0x90, pitch, 100}
                                        : rondel::test::Message{0x80, pitch, 0});
            }
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });
    const char *script = R"(
        function onMidiIn(device, type, channel, d1, d2)
            if type == 9 then luabass.outNoteOn(1, d1, d2)
            elseif type == 8 then luabass.outNoteOff(1, d1) end
        end
    )";
    const auto noteOn = [](const rondel::test::Message &m) {
        return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0;
    };
    int opened = 0, played = 0;
    for (int round = 0; round < 200; ++round) {
        const size_t before = synth.count();
        ASSERT_TRUE(open(script)) << log();
        const int out = find("outGetMidiName", "probe:in");
        const int in = find("inGetMidiName", "keys:out");
        bool ok = false;
        if (out > 0 && in > 0 &&
            rondel_call("luabass", "outTrackOpenMidi", "iisiisi>b", 1, 1, "", out, 0, "t", 0, &ok) &&
            ok) {
            const int inputs[] = {in - 1};
            if (rondel_midi_in_open(inputs, 1)) {
                ++opened;
                // The close comes while the keyboard's notes pass through
                // this opening (a slow machine or a sanitizer takes longer
                // to let the first one through): from at once to 6 ms after
                // the first note-on came out.
                for (int i = 0; i < 400 && !synth.anySince(before, noteOn); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                played += synth.anySince(before, noteOn) ? 1 : 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
        rondel_close();
    }
    playing = false;
    player.join();
    EXPECT_GT(opened, 150) << "the engine's ports were not found often enough to test anything";
    EXPECT_GT(played, 150) << "too few openings played a note before their close";

    // The last messages arrive within a few cycles.
    std::map<std::pair<int, int>, int> sounding;
    size_t ons = 0;
    for (size_t seen = 0, idle = 0; idle < 20; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        idle = synth.count() == seen ? idle + 1 : 0;
        seen = synth.count();
    }
    for (const auto &m : synth.take()) {
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0) {
            ++sounding[{m[0] & 0x0F, m[1]}];
            ++ons;
        } else if (m.size() == 3 && ((m[0] & 0xF0) == 0x80 || (m[0] & 0xF0) == 0x90)) {
            --sounding[{m[0] & 0x0F, m[1]}];
        }
    }
    EXPECT_GT(ons, 1000u) << "too few notes played to test anything";
    EXPECT_EQ(synth.dropped(), 0u);
    for (const auto &[key, count] : sounding)
        EXPECT_EQ(count, 0) << "channel " << key.first << " pitch " << key.second;
}

}  // namespace
