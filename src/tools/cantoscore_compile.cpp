// cantoscore compile SCORE --out DIR: compiles a score as the program does
// (reading its description, or writing one when it has none), writes the
// performed score and the bar marks into DIR and prints the marks, the play
// list and the measure sequence; DIR/events.tsv lists the compiled events as
// they are sent to the engine.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "cantoscore.h"
#include "musicxmlcompile.h"
#include "musicxmlread.h"
#include "musicxmlwrite.h"
#ifdef CANTOSCORE_ENGINE
#include "score_export.h"
#include "settings/program_folder.h"
#endif

namespace cantoscore {

namespace {

namespace fs = std::filesystem;

}  // namespace

// The steps depend on each other: DIR must exist before prepare_score writes into it, and the
// receiver must be set before load_and_compile for the engine to get the events. The files are
// written before the marks are printed, so a failed write leaves standard output without them.
int compile(const arguments& args) {
    std::string in, dir, engine_script;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option counts only when a value follows. A trailing "--out" falls through to the last
        // branch and is refused, as is a second score.
        if (args[i] == "--out" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (args[i] == "--engine" && i + 1 < args.size()) {
            engine_script = args[++i];
        } else if (in.empty() && !args[i].empty() && args[i][0] != '-') {
            in = args[i];
        } else {
            complain("compile: unexpected argument " + args[i]);
            return 2;
        }
    }
    if (in.empty() || dir.empty()) {
        complain("compile: SCORE and --out DIR are needed");
        return 2;
    }

    musicxml::message_list messages;
    musicxml::musicxmlcompile c;
    c.messages = &messages;

    std::error_code ec;
    // With an error code the call does not throw; the is_directory test decides, so a folder that
    // already exists is fine and a plain file of that name is refused.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        complain("cannot create " + dir);
        return 1;
    }
    bool has_description = false;
    if (!prepare_score(c, in, dir, has_description)) return 1;

#ifdef CANTOSCORE_ENGINE
    // --engine SCRIPT: the events also go to an engine running that script,
    // without devices.
    cantorello::Engine engine;
    // Declared after the engine it is built on, so it is destroyed before it.
    std::unique_ptr<cantorello::EngineScoreReceiver> receiver;
    if (!engine_script.empty()) {
        cantorello::EngineOpenArgs open;
        // Made absolute so that parent_path() below names a folder even for a bare "a.lua".
        open.script = fs::absolute(engine_script).string();
        open.openDevices = false;
        open.logPath = (fs::absolute(dir) / "cantoscore_engine").string();
        // Lua tries the patterns in order, so a module beside the script wins over one of the same
        // name in the program folder.
        open.luaPath = (fs::path(open.script).parent_path() / "?.lua").string() + ";" +
                       (cantorello::runningProgramFolder() / "?.lua").string();
        open.mainProgram = false;
        if (!engine.open(open)) {
            complain(engine_script + ": the engine did not run it (see " + open.logPath + ".txt)");
            return 1;
        }
        receiver = std::make_unique<cantorello::EngineScoreReceiver>(engine);
        c.receiver = receiver.get();
    }
#else
    // The option is parsed in every build, so a build without the engine refuses it here instead
    // of silently ignoring it.
    if (!engine_script.empty()) {
        complain("compile: this cantoscore was built without the engine");
        return 2;
    }
#endif
    const bool loaded = c.load_and_compile(c.input_path, has_description);
    // Printed before the result is looked at, so a failed load shows its messages as well as its
    // reason.
    for (const auto& m : messages.entries) complain(m.caption + ": " + m.text);
    if (!loaded) {
        complain(c.score_path + ": " + c.load_reason);
        return 1;
    }
    for (const auto& line : c.log_lines) complain(line);

    const std::string out = (fs::path(dir) / "cantorello_out.xml").string();
    // performed() is dereferenced only here, after a failed load has already returned.
    if (!musicxml::write_score(*c.performed(), out)) {
        complain("cannot write " + out);
        return 1;
    }

    const std::string events_path = (fs::path(dir) / "events.tsv").string();
    if (!write_bytes(events_path, c.events_tsv())) {
        complain("cannot write " + events_path);
        return 1;
    }

    std::string line = "marks:";
    for (const auto& m : c.marks) line += " " + std::to_string(m.measure) + ":" + m.name;
    std::printf("%s\n", line.c_str());
    line = "play_list:";
    // Entries are positions in c.marks, and those outside it are left out: with 3 marks, 0 to 2
    // print a name while -1 and 3 print nothing. The sign is tested before the cast, which would
    // turn -1 into a huge number.
    for (int i : c.play_list)
        if (i >= 0 && static_cast<std::size_t>(i) < c.marks.size()) line += " " + c.marks[static_cast<std::size_t>(i)].name;
    std::printf("%s\n", line.c_str());
    line = "measures:";
    for (int w : c.measure_sequence) line += " " + std::to_string(w);
    std::printf("%s\n", line.c_str());
#ifdef CANTOSCORE_ENGINE
    if (c.receiver) {
        // The count is extra information: when the call fails or returns nothing, the line is left
        // out and the status stays 0.
        const cantorello::CallResult count = engine.call("luascore", "eventCount", ">i");
        if (count.ok && !count.ints.empty()) std::printf("engine events: %d\n", count.ints[0]);
        // c was declared before the receiver and outlives it, so the pointer is cleared before the
        // receiver goes.
        c.receiver = nullptr;
    }
#endif
    return 0;
}

}  // namespace cantoscore
