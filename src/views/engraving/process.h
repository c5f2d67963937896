// Finding and running the outside programs of the engraving (the MusicXML
// converter and LilyPond). A program runs from an argument list, never
// through a shell, so that nothing in a path can change the command. It
// runs in a process group of its own, so that a deadline or a stop request
// ends it together with the programs it started.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace cantorello::engraving {

struct process_result {
    bool started = false;  // only a failure to start counts as a failure
    int exitCode = -1;     // when it exited
    int signal = 0;        // the signal that ended it, 0 when it exited
    bool timedOut = false;   // stopped at its deadline
    bool cancelled = false;  // stopped on request
    std::vector<std::string> outLines;
    std::vector<std::string> errLines;
};

struct process_options {
    // The time the program may take; at zero it runs as long as it wants.
    std::chrono::milliseconds deadline{0};
    // A stop request ends the program at once.
    std::stop_token stop;
    // The output as it arrives (1 standard output, 2 standard error), on
    // the thread that runs the program; the lines are collected as well.
    std::function<void(int stream, std::string_view bytes)> output;
};

// Runs argv[0] (looked up on the PATH when it has no "/") with the
// arguments in `workingDir`, with this program's environment and an empty
// standard input; waits for it on the calling thread and collects both
// output streams line by line. At the deadline or on a stop request the
// whole process group is killed.
process_result runProcess(const std::vector<std::string> &argv, const std::filesystem::path &workingDir,
                          const process_options &options = {});

struct child_process;

// A program started ahead of its work: it runs its start-up with its
// standard input held open, and goes on when released. LilyPond reads that
// input before its first score (see the engraving) and spends seconds
// starting, which the engraving overlaps with the converter.
class started_process {
public:
    // In its own process group, like runProcess; null when it cannot start.
    static std::unique_ptr<started_process> start(const std::vector<std::string> &argv,
                                                  const std::filesystem::path &workingDir);
    // One not released is killed with its group.
    ~started_process();
    started_process(const started_process &) = delete;
    started_process &operator=(const started_process &) = delete;

    // It ended before it was released.
    bool ended();
    // Writes `input` to its standard input, closes it and waits for the
    // program as runProcess does (the deadline counts from here).
    process_result release(std::string_view input, const process_options &options);

private:
    explicit started_process(std::unique_ptr<child_process> child);
    std::unique_ptr<child_process> child_;
};

// The runner the engraving uses; tests and benchmarks put their own in.
using process_runner = std::function<process_result(
    const std::vector<std::string> &argv, const std::filesystem::path &workingDir, const process_options &options)>;

// An executable named `name` in a folder of the PATH; empty when none.
std::filesystem::path findOnPath(const std::string &name);

// The outside programs, looked for below the program folder first (its
// sub-folder "lilypond/bin") and on the PATH otherwise. A program that is
// found nowhere keeps its bare name, so that running it fails to start.
struct lilypond_programs {
    std::filesystem::path python;
    std::filesystem::path converter;  // musicxml2ly
    std::filesystem::path lilypond;
};

lilypond_programs findLilypondPrograms(const std::filesystem::path &programDir);

}  // namespace cantorello::engraving
