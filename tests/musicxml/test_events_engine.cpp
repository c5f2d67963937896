// A compiled score as the engine's score module receives it: a script
// records each call made to "luascore" and the module's own counts follow.
#include "test_events_fixture.h"

#include "engine.h"
#include "process.h"
#include "score_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace events_fixture;
using compile_fixture::compiled;
using compile_fixture::temp_folder;

namespace {

const std::filesystem::path script = std::filesystem::path(CANTORELLO_SOURCE_DIR) / "tests/musicxml/data/record_luascore.lua";

class EngineExport : public ::testing::Test {
protected:
    bool open() {
        cantorello::EngineOpenArgs args;
        args.script = script.string();
        args.openDevices = false;
        args.logPath = folder.file("engine");
        args.luaPath = std::string(CANTORELLO_PROGRAM_DIR) + "/?.lua";
        args.mainProgram = false;
        return engine.open(args);
    }
    void TearDown() override { engine.close(); }

    temp_folder folder;
    cantorello::Engine engine;
};

TEST_F(EngineExport, LuascoreReceivesValuesStartsStopsAndTracks) {
    ASSERT_TRUE(open()) << compile_fixture::read_file(folder.file("engine.txt"));
    // A crossed half note and a half note; the closing event after them.
    compiled s(score1({n("C", 4, 2, "<notehead>x</notehead>") + n("E", 4, 2)}));
    ASSERT_TRUE(s.ok);
    cantorello::EngineScoreReceiver receiver(engine);
    s.c.export_to_engine(receiver);

    const cantorello::CallResult got = engine.call("_G", "received", ">s");
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.texts.size(), 1u);
    EXPECT_EQ(got.texts[0],
              "initScore\n"
              "addEvent 1 1 1 60 1 0 -1 -1 -1 string: 1 0 1 1 48 1 0 0 1 24 0\n"
              "addEventStarts 1\naddEventStops 1\n"
              "addEvent 1 1 1 64 64 0 -1 -1 -1 string: 2 0 1 1 48 1 24 0 2 0 0\n"
              "addEventStarts 2\naddEventStops 2\n"
              "addEvent 1 0 1 0 64 0 -1 -1 -1 string: 3 0 1 0 -9999 3 0 0 3 0 0\n"
              "addEventStarts 3\naddEventStops 3\n"
              "addTrack string:Part1\n"
              "finishScore");
    const cantorello::CallResult events = engine.call("luascore", "eventCount", ">i");
    ASSERT_TRUE(events.ok);
    EXPECT_EQ(events.ints.at(0), 3);
    const cantorello::CallResult tracks = engine.call("luascore", "trackCount", ">i");
    ASSERT_TRUE(tracks.ok);
    EXPECT_EQ(tracks.ints.at(0), 1);
}

TEST_F(EngineExport, ChordAndCommandReachTheModule) {
    ASSERT_TRUE(open());
    compiled s(score({{n("C", 4, 4) + chord("G", 4, 4)}, {n("C", 3, 4)}}),
               description("1.1@P1:lua=mainvolume 65\n", 2));
    ASSERT_TRUE(s.ok);
    cantorello::EngineScoreReceiver receiver(engine);
    s.c.export_to_engine(receiver);
    const std::string text = engine.call("_G", "received", ">s").texts.at(0);
    // The command comes first, then one press starts the three notes of
    // both parts: event 2 starts 2, 3 and 4.
    EXPECT_NE(text.find("string:mainvolume 65 "), std::string::npos) << text;
    EXPECT_NE(text.find("addEventStarts 2\naddEventStarts 3\naddEventStarts 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("addEvent 1 1 2 48 "), std::string::npos) << "the second part is sent as part 2\n" << text;
    EXPECT_EQ(engine.call("luascore", "eventCount", ">i").ints.at(0), 5);
    EXPECT_EQ(engine.call("luascore", "pressCount", ">i").ints.at(0), 1);
}

TEST(EngineExportTool, CantoscoreSendsTheEventsToAScript) {
    temp_folder f;
    compile_fixture::write_file(f.file("tiny.xml"), score1({n("C", 4, 2) + n("E", 4, 2)}));
    const process_result r = run_program({std::string(CANTORELLO_PROGRAM_DIR) + "/cantoscore", "compile", f.file("tiny.xml"),
                                          "--out", f.file("out"), "--engine", script.string()},
                                         f.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("engine events: 3\n"), std::string::npos) << r.out;
    const std::string tsv = compile_fixture::read_file(f.file("out/events.tsv"));
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), 4) << "a header and three events\n" << tsv;
}

}  // namespace
