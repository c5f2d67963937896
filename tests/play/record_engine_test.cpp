// The engine's recording as a script reaches it: outRecordStart and
// outRecordStop, and a recording that the engine's close finishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine.h"
#include "record/smf.h"

namespace {

namespace fs = std::filesystem;
constexpr const char *kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Each test gets its own temporary folder and an engine opened on a small script written there.
// The script opens a track and plays one note; the tests drive the recording around it and read
// the MIDI file back.
class RecordEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once and the test body does not run, but TearDown still does,
        // with dir_ empty and the engine never opened.
        if (!fs::exists(kSoundFont))
            GTEST_SKIP() << kSoundFont << " is not installed (package timgm6mb-soundfont)";
        // mkdtemp replaces the six X in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "cantorello-record-engine-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "record.lua") << "function play(font, pitch)\n"
                                              "  luabass.outTrackOpenVi(1, 3, '', font, 0)\n"
                                              "  return luabass.outNoteOn(1, pitch, 100) ~= nil\n"
                                              "end\n";
        cantorello::EngineOpenArgs args;
        args.script = (dir_ / "record.lua").string();
        args.openDevices = false;
        args.logPath = (dir_ / "log").string();
        args.luaPath = (dir_ / "?.lua").string();
        args.mainProgram = false;
        ASSERT_TRUE(engine_.open(args));
    }
    void TearDown() override
    {
        // Closed before the folder goes, since the script and log paths given to the engine lie in
        // it. A test that has already closed the engine reaches this as a second close.
        engine_.close();
        std::error_code ec;
        // A failed test keeps its folder, so the log and the recording can be looked at.
        if (!dir_.empty() && !HasFailure())
            fs::remove_all(dir_, ec);
    }

    // The format lists argument types before the > and result types after it. A call that fails
    // and one that returns false both give false here.
    bool call(const char *function, const std::vector<cantorello::EngineArg> &args, const char *format)
    {
        const auto r = engine_.call("luabass", function, format, args);
        return r.ok && !r.bools.empty() && r.bools[0];
    }
    // Sends a note-on and no note-off, so whatever ends the note comes from the engine.
    bool play(int pitch)
    {
        const auto r = engine_.call("_G", "play", "si>b", {std::string(kSoundFont), pitch});
        return r.ok && !r.bools.empty() && r.bools[0];
    }
    rondel::smf::File readBack(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        rondel::smf::File f;
        std::string error;
        EXPECT_TRUE(rondel::smf::read(bytes, f, error)) << path << ": " << error;
        return f;
    }

    fs::path dir_;
    cantorello::Engine engine_;
};

TEST_F(RecordEngine, StartAndStopWriteWhatWasPlayed)
{
    const fs::path take = dir_ / "take.mid";
    EXPECT_FALSE(call("outRecordStop", {}, ">b")) << "nothing to stop";
    EXPECT_FALSE(call("outRecordStart", {(dir_ / "no such folder" / "x.mid").string()}, "s>b"));
    // Succeeds only if the refused start above left no recording open.
    ASSERT_TRUE(call("outRecordStart", {take.string()}, "s>b"));
    ASSERT_TRUE(play(60));
    ASSERT_TRUE(call("outRecordStop", {}, ">b"));
    ASSERT_TRUE(play(62));  // after the stop: not in the file
    const auto f = readBack(take);
    ASSERT_EQ(f.tracks.size(), 2u);
    EXPECT_EQ(f.tracks[1].name, "TimGM6mb.sf2 ch 3");
    int ons = 0, offs = 0;
    for (const auto &e : f.tracks[1].events) {
        EXPECT_NE(e.data1(), 62) << "a note played after the stop";
        if (e.isNoteOn()) {
            ++ons;
            // The script's channel 3 is 2 in the file, where channels count from 0.
            EXPECT_EQ(e.channel(), 2);
        }
        if (e.isNoteOff())
            ++offs;
    }
    EXPECT_EQ(ons, 1);
    EXPECT_EQ(offs, 1) << "the note still sounding at the stop ends there";
}

TEST_F(RecordEngine, TheEngineCloseFinishesARecording)
{
    const fs::path take = dir_ / "closed.mid";
    ASSERT_TRUE(call("outRecordStart", {take.string()}, "s>b"));
    ASSERT_TRUE(play(64));
    // The file appears only when the recording is finished.
    EXPECT_FALSE(fs::exists(take));
    engine_.close();
    const auto f = readBack(take);
    // The panic of the close goes to all 16 channels: a track each.
    ASSERT_EQ(f.tracks.size(), 17u);
    // Found by name, so the test does not depend on the order of the 17 tracks.
    const auto track = std::find_if(f.tracks.begin(), f.tracks.end(),
                                    [](const auto &t) { return t.name == "TimGM6mb.sf2 ch 3"; });
    ASSERT_NE(track, f.tracks.end());
    bool on = false, off = false, panic = false;
    for (const auto &e : track->events) {
        on = on || (e.isNoteOn() && e.data1() == 64);
        off = off || (e.isNoteOff() && e.data1() == 64);
        // kind() is compared without the channel: a control change on this track has status 0xB2,
        // kind 0xB0.
        panic = panic || (e.kind() == 0xB0 && e.data1() == 123);
    }
    EXPECT_TRUE(on);
    EXPECT_TRUE(off) << "the close ends the note, and the file has it";
    EXPECT_TRUE(panic) << "the close's all-notes-off is recorded too";
}

}  // namespace
