// Running the outside programs from argument lists, and finding them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "views/engraving/lilypond_source.h"
#include "views/engraving/process.h"

namespace fs = std::filesystem;
using namespace cantorello::engraving;

namespace {

struct temp_folder {
    fs::path path;
    explicit temp_folder(const std::string &name) {
        path = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~temp_folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A program that prints its working folder and then each argument on a line
// of its own, and one line on standard error.
fs::path echoProgram(const fs::path &dir) {
    const fs::path p = dir / "echo args";
    std::ofstream(p) << "#!/bin/sh\npwd\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\necho done >&2\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

}  // namespace

TEST(Process, ArgumentsReachTheProgramUnchanged) {
    temp_folder dir("process");
    const fs::path program = echoProgram(dir.path);
    const std::vector<std::string> args = {
        program.string(), "two words", "semi;colon", "\"quoted\"", "$(touch injected)", "`touch injected`", "a|b", ""};
    const process_result r = runProcess(args, dir.path);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> expected = {fs::canonical(dir.path).string()};
    expected.insert(expected.end(), args.begin() + 1, args.end());
    EXPECT_EQ(r.outLines, expected);
    EXPECT_EQ(r.errLines, std::vector<std::string>{"done"});
    EXPECT_FALSE(fs::exists(dir.path / "injected"));
}

TEST(Process, TemplateCommandWithAnOddCacheFolderRunsAsWritten) {
    // The cache folder of a user named with blanks, quotes and ";".
    temp_folder dir("process-odd");
    const fs::path odd = dir.path / "my \"cache\"; touch injected";
    fs::create_directories(odd);
    const fs::path program = echoProgram(dir.path);
    template_values v;
    v.engraveValues = {program.string(), (odd / "cantorello_out").string(), (odd / "cantorello_setting.ly").string(),
                       (odd / "cantorello_out.ly").string()};
    const auto filled = fillTemplate({"%%%%%%%%translate_ly_to_png:%s -dresolution=72 -o %s -dinclude-settings=%s %s"}, v);
    const process_result r = runProcess(filled.engraveArguments, odd);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.outLines, (std::vector<std::string>{fs::canonical(odd).string(), "-dresolution=72", "-o",
                                                    v.engraveValues[1], "-dinclude-settings=" + v.engraveValues[2],
                                                    v.engraveValues[3]}));
    EXPECT_FALSE(fs::exists(dir.path / "injected"));
    EXPECT_FALSE(fs::exists(odd / "injected"));
}

TEST(Process, FailureToStartIsTheOnlyFailure) {
    temp_folder dir("process-fail");
    EXPECT_FALSE(runProcess({(dir.path / "missing").string()}, dir.path).started);
    EXPECT_FALSE(runProcess({}, dir.path).started);
    EXPECT_FALSE(runProcess({"/bin/true"}, dir.path / "no such folder").started);

    const process_result failing = runProcess({"/bin/sh", "-c", "echo out; exit 3"}, dir.path);
    EXPECT_TRUE(failing.started);
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_EQ(failing.outLines, std::vector<std::string>{"out"});
}

TEST(Process, LargeOutputOnBothStreamsDoesNotBlock) {
    temp_folder dir("process-large");
    const process_result r =
        runProcess({"/bin/sh", "-c", "i=0; while [ $i -lt 20000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"},
                   dir.path);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.outLines.size(), 20000u);
    ASSERT_EQ(r.errLines.size(), 20000u);
    EXPECT_EQ(r.outLines.back(), "out19999");
    EXPECT_EQ(r.errLines.back(), "err19999");
}

TEST(Process, ProgramsBelowTheProgramFolderComeFirst) {
    temp_folder dir("programs");
    const fs::path bin = dir.path / "lilypond" / "bin";
    fs::create_directories(bin / "python-3.11");
    for (const fs::path &p : {bin / "lilypond", bin / "musicxml2ly.py", bin / "python-3.11" / "python3.exe"}) {
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    const auto found = findLilypondPrograms(dir.path);
    EXPECT_EQ(found.lilypond, bin / "lilypond");
    EXPECT_EQ(found.converter, bin / "musicxml2ly.py");
    EXPECT_EQ(found.python, bin / "python-3.11" / "python3.exe") << "a folder is not an interpreter";

    // Without an installation below the program folder: the PATH, or the
    // bare name, which fails to start.
    const auto elsewhere = findLilypondPrograms(dir.path / "none");
    const fs::path onPath = findOnPath("lilypond");
    EXPECT_EQ(elsewhere.lilypond, onPath.empty() ? fs::path("lilypond") : onPath);
    EXPECT_TRUE(findOnPath("no-such-program-cantorello").empty());
}

namespace {

// Alive and not a zombie waiting for its new parent to reap it.
bool running(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// Waits a little for a process to be gone (a killed one is reaped by
// whoever its parent is by then).
bool goneSoon(pid_t pid) {
    for (int i = 0; i < 200 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !running(pid);
}

pid_t readPid(const fs::path &file) {
    std::ifstream in(file);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

}  // namespace

TEST(Process, TheDeadlineOrAStopEndsTheProgramAndWhatItStarted) {
    temp_folder dir("process-stop");
    // A program that starts one of its own and waits, as LilyPond does
    // with Ghostscript; one that closes its output first and goes on.
    const std::string waiting = "sleep 60 & echo $! > grandchild; echo started; wait";
    const std::string silent = "sleep 60 & echo $! > grandchild; exec >&- 2>&-; wait";
    struct stop_case {
        const char *what;
        std::string script;
        bool byDeadline;
    };
    // A stop request wakes a wait that has no deadline to step it: a wait
    // that missed it would last the program's minute.
    for (const stop_case &c : {stop_case{"deadline", waiting, true}, stop_case{"stop request", waiting, false},
                               stop_case{"deadline, output closed", silent, true},
                               stop_case{"stop request, output closed", silent, false}}) {
        SCOPED_TRACE(c.what);
        fs::remove(dir.path / "grandchild");
        std::stop_source stop;
        process_options options;
        if (c.byDeadline) options.deadline = std::chrono::milliseconds(500);
        options.stop = stop.get_token();
        std::jthread stopper;
        if (!c.byDeadline)
            stopper = std::jthread([&stop] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                stop.request_stop();
            });
        const auto start = std::chrono::steady_clock::now();
        const process_result r = runProcess({"/bin/sh", "-c", c.script}, dir.path, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.timedOut, c.byDeadline);
        EXPECT_EQ(r.cancelled, !c.byDeadline);
        EXPECT_EQ(r.signal, 0) << "our own kill is not reported as a signal";
        EXPECT_LT(seconds, 30) << "the program did not run to its end";
        const pid_t grandchild = readPid(dir.path / "grandchild");
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(goneSoon(grandchild)) << "the program it started was killed too";
    }
}

TEST(Process, OutputArrivesWhileTheProgramRuns) {
    temp_folder dir("process-output");
    // The program prints, then waits to be stopped: the first line must
    // reach the callback before the program ends, or it would never end.
    std::stop_source stop;
    process_options options;
    options.stop = stop.get_token();
    options.deadline = std::chrono::seconds(20);
    std::string seen;
    options.output = [&](int stream, std::string_view bytes) {
        seen += std::to_string(stream) + ":" + std::string(bytes);
        if (seen.find("second") != std::string::npos) stop.request_stop();
    };
    const process_result r =
        runProcess({"/bin/sh", "-c", "echo first; echo second >&2; sleep 60; echo never"}, dir.path, options);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(seen, "1:first\n2:second\n");
    EXPECT_EQ(r.outLines, std::vector<std::string>{"first"});
    EXPECT_EQ(r.errLines, std::vector<std::string>{"second"});
}

TEST(Process, ASignalThatEndsTheProgramIsReported) {
    temp_folder dir("process-signal");
    const process_result r = runProcess({"/bin/sh", "-c", "echo dying; kill -9 $$"}, dir.path);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.signal, 9);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.outLines, std::vector<std::string>{"dying"});
    // A stop requested before the start runs nothing.
    std::stop_source stop;
    stop.request_stop();
    process_options options;
    options.stop = stop.get_token();
    const process_result none = runProcess({"/bin/sh", "-c", "touch ran"}, dir.path, options);
    EXPECT_FALSE(none.started);
    EXPECT_TRUE(none.cancelled);
    EXPECT_FALSE(fs::exists(dir.path / "ran"));
}

TEST(Process, AProgramStartedAheadWaitsUntilReleased) {
    temp_folder dir("process-ahead");
    // It does its start-up (writes "ready"), reads its input, then goes on.
    const std::string script = "echo ready; sleep 60 & echo $! > grandchild; read line; echo \"got $line\"; kill $!";
    {
        auto ahead = started_process::start({"/bin/sh", "-c", script}, dir.path);
        ASSERT_NE(ahead, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(ahead->ended());
        std::string seen;
        process_options options;
        options.deadline = std::chrono::seconds(20);
        options.output = [&seen](int, std::string_view bytes) { seen += bytes; };
        const process_result r = ahead->release("go\n", options);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.outLines, (std::vector<std::string>{"ready", "got go"}));
        EXPECT_EQ(seen, "ready\ngot go\n") << "what it wrote before the release arrives too";
    }
    // One never released goes with what it started.
    fs::remove(dir.path / "grandchild");
    {
        auto ahead = started_process::start({"/bin/sh", "-c", script}, dir.path);
        ASSERT_NE(ahead, nullptr);
        for (int i = 0; i < 500 && !fs::exists(dir.path / "grandchild"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const pid_t grandchild = readPid(dir.path / "grandchild");
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(goneSoon(grandchild));
    // One that ended early says so, and its release reports its end.
    auto early = started_process::start({"/bin/sh", "-c", "exit 4"}, dir.path);
    ASSERT_NE(early, nullptr);
    for (int i = 0; i < 500 && !early->ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(early->ended());
    EXPECT_EQ(started_process::start({(dir.path / "missing").string()}, dir.path), nullptr);
}
