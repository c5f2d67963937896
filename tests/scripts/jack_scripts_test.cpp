// The performance scripts driving a real MIDI output: a JACK server of the
// test's own (dummy backend), a probe port that records the bytes, the main
// script opened with devices as the program opens it, and key presses
// replayed into the engine's input path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "jack_server.h"
#include "midi_port.h"
#include "rondel.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kData = std::string(CANTORELLO_SOURCE_DIR) + "/data/";

// The order of the steps matters: the server must run before ports can be opened, and the probe's
// port must exist before it can be looked up as an output. Where no server can start, the tests
// are skipped, not failed.
class ScriptsJackTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.start("cantorello-scripts"))
            GTEST_SKIP() << server_.failure();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "scripts-jack-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        synth_ = std::make_unique<rondel::test::ProbeIn>("scriptsynth");
        const std::string script = kData + "cantorello.lua", luaPath = kData + "?.lua";
        ASSERT_TRUE(rondel_open(script.c_str(), " -k ", true, -1, nullptr, (dir_ / "log").c_str(),
                                luaPath.c_str(), true, 20));
        const int out = findOutput("scriptsynth:in");
        ASSERT_GT(out, 0) << "the probe port is not listed";
        ASSERT_TRUE(rondel_call("luabass", "outTrackOpenMidi", "iisiisi", 1, 1, "", out, 0,
                                "piano", 0));
        // The first messages of a new connection can be lost: send a
        // harmless control until one arrives.
        bool connected = false;
        for (int i = 0; i < 200 && !connected; ++i) {
            rondel_call("luabass", "outControl", "iii", 1, 119, 0);
            connected = !synth_->waitFor(1, 10).empty();
        }
        ASSERT_TRUE(connected) << "nothing arrives at the probe";
        // More than one control may have gone out before the first arrived, so late ones get a
        // moment to come in before take() empties the probe.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        synth_->take();
    }
    // googletest calls this even after a skip or a failed assertion in SetUp, so synth_ can be
    // null and dir_ empty here.
    void TearDown() override {
        rondel_close();
        synth_.reset();
        server_.stop();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    // Asks for the names of devices 1, 2, 3 and so on until a call fails or gives an empty name,
    // then starts over after 10 ms, because a new port may not be listed at once. After 200
    // rounds, about two seconds of pauses, it gives 0 for not found.
    static int findOutput(const std::string &name) {
        for (int tries = 0; tries < 200; ++tries) {
            for (int n = 1; n < 64; ++n) {
                char text[512] = "";
                if (!rondel_call("luabass", "outGetMidiName", "i>s", n, text, sizeof text) ||
                    text[0] == 0)
                    break;
                if (name == text) return n;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // C4, then E4+G4 (event velocity 96), and the closing event.
    static void sendScore() {
        struct E {
            int note, pitch, velocity, link, st, em, et;
            std::vector<int> starts, stops;
        };
        // starts and stops hold event numbers counted from one. The chord's first note lists 2 and
        // 3 and its second note lists nothing, so a single key press sounds both.
        const E events[] = {
            {1, 60, 64, 1, 0, 1, 480, {1}, {1}},
            {1, 64, 96, 2, 480, 2, 0, {2, 3}, {2, 3}},
            {1, 67, 96, 0, 480, 2, 0, {}, {}},
            {0, 0, 64, 4, 0, 2, 0, {4}, {4}},
        };
        rondel_call("luascore", "initScore", "");
        int n = 0;
        for (const E &e : events) {
            const int sm = ++n == 4 ? 2 : 1;
            rondel_call("luascore", "addEvent", "iiiiiiiiisiiiiiiiiiii", 1, e.note, 1, e.pitch,
                        e.velocity, 0, -1, -1, -1, "", e.link, 0, 1, sm, 1920, sm, e.st, 0, e.em,
                        e.et, 0);
            for (int s : e.starts) rondel_call("luascore", "addEventStarts", "i", s);
            for (int s : e.stops) rondel_call("luascore", "addEventStops", "i", s);
        }
        rondel_call("luascore", "addTrack", "s", "piano");
        rondel_call("luascore", "finishScore", "");
        rondel_set_mode(1);
    }

    // Note messages that arrived, waiting for at least n.
    std::vector<Bytes> notes(size_t n, int tries = 30) {
        std::vector<Bytes> out;
        for (; tries > 0 && out.size() < n; --tries) {
            for (auto &m : synth_->waitFor(1, 100)) {
                // The mask leaves the top three bits, so 0x80 to 0x9F pass, note off and note on
                // for any channel, while a control at 0xB0 gives 0xA0 and is dropped.
                if (!m.empty() && (m[0] & 0xE0) == 0x80) out.push_back(m);
            }
            synth_->take();
        }
        return out;
    }

    rondel::test::JackServer server_;
    std::unique_ptr<rondel::test::ProbeIn> synth_;
    std::filesystem::path dir_;
};

TEST_F(ScriptsJackTest, PressesAndReleasesComeOutAsNotesOnTheTracksChannel) {
    sendScore();
    // Key 40 just steps the score on: the pitch that comes out is the event's 60. Its score
    // velocity of 64 leaves the 100 of the press unchanged.
    rondel_input_replay(0, 9, 0, 40, 100);
    EXPECT_EQ(notes(1), (std::vector<Bytes>{{0x90, 60, 100}}));
    rondel_input_replay(0, 8, 0, 40, 0);
    EXPECT_EQ(notes(1), (std::vector<Bytes>{{0x80, 60, 0}}));
    rondel_input_replay(0, 9, 0, 41, 80);  // 80 a quarter louder: 100
    EXPECT_EQ(notes(2), (std::vector<Bytes>{{0x90, 64, 100}, {0x90, 67, 100}}));
    bool taken = false;
    ASSERT_TRUE(rondel_call("_G", "keydown", "iii>b", 27, 0, 1, &taken));  // Esc: panic
    EXPECT_TRUE(taken);
    // The two note-offs may come in either order, so their pitches are compared by the sum, 131.
    const std::vector<Bytes> off = notes(2);
    ASSERT_EQ(off.size(), 2u);
    EXPECT_EQ(off[0][1] + off[1][1], 64 + 67) << "both chord notes end";
    for (const Bytes &m : off) EXPECT_EQ(m[0], 0x80);
    // The panic has already ended the chord, so this release must send nothing either; the check
    // below covers both calls. Three tries keep the wait for silence short.
    rondel_input_replay(0, 8, 0, 41, 0);
    rondel_input_replay(0, 9, 0, 42, 90);  // past the end
    EXPECT_TRUE(notes(1, 3).empty()) << "nothing plays past the end";
}

}  // namespace
