// Finding and running the outside programs of the engraving (the MusicXML
// converter and LilyPond). A program runs from an argument list, never
// through a shell, so that nothing in a path can change the command.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cantorello::engraving {

struct process_result {
    bool started = false;  // only a failure to start counts as a failure
    int exitCode = -1;
    std::vector<std::string> outLines;
    std::vector<std::string> errLines;
};

// Runs argv[0] with the arguments, synchronously, in `workingDir`, with this
// program's environment and an empty standard input; collects both output
// streams line by line.
process_result runProcess(const std::vector<std::string> &argv,
                          const std::filesystem::path &workingDir);

// The runner the engraving uses; tests and benchmarks put their own in.
using process_runner = std::function<process_result(const std::vector<std::string> &argv,
                                                     const std::filesystem::path &workingDir)>;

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
