// The engraving of a performed score into page images through LilyPond's
// converter and engraver, with the page cache: the pipeline behind the
// MusicXML score view's layout, free of any window. The view (or a batch
// tool) gives the sizes, the folders and the sinks for its log, status bar
// and message boxes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engraver_progress.h"
#include "note_positions.h"
#include "process.h"
#include "view_event.h"

namespace cantorello::engraving {

using engraving_progress_stage = engraving_progress::stage;

struct engraving_sinks {
    log_function log;        // the engine log
    log_function status;     // field 0 of the status bar
    log_function message;    // an error box titled "build score"
    std::function<void(bool shown)> splash;  // while LilyPond runs
};

// How a layout runs: a stop request ends it (and its programs) at once,
// each program has its deadline, and the progress goes to `progress`.
struct engraving_control {
    std::stop_token stop;
    std::chrono::seconds deadline{0};  // 0: none
    std::function<void(int percent)> progress;
    int measures = 0;  // of the performed score, for the progress
    // Called once when the layout is not in the cache, before the outside
    // programs run.
    std::function<void()> engraving;
};

struct layout_outcome {
    bool ok = false;           // the layout is done (the view's layoutOk)
    bool cancelled = false;    // stopped on request: nothing to report
    bool cacheHit = false;
    bool stored = false;       // an engraving that went into the cache
    std::optional<int> pageCount;  // when the positions file was read
    std::uint64_t checksum = 0;
    std::vector<note_position> notes;  // after an engraving, not after a hit
    double convertSeconds = 0;         // the two outside programs
    double engraveSeconds = 0;
    double totalSeconds = 0;
};

// The caption of every message of the engraving (an error icon, OK).
inline constexpr const char *engravingCaption = "build score";

inline constexpr const char *templateFileName = "cantorello_setting_template.ly";

// The setting that gives the time, in seconds, each run of the converter
// and of LilyPond may take before it is stopped (the settings store keeps
// it within 10 s and a day), and its default.
inline constexpr const char *deadlineSetting = "/lilypond/deadline";
inline constexpr int defaultDeadlineSeconds = 600;

class engraver {
public:
    engraver(std::filesystem::path cacheDir, std::filesystem::path programDir);

    void setSinks(engraving_sinks sinks) { sinks_ = std::move(sinks); }
    void setTrace(bool trace) { trace_ = trace; }
    void setControl(engraving_control control) { control_ = std::move(control); }
    // Where the working files are written and the programs run; the cache
    // folder itself unless given. Each engraving running at the same time
    // needs a folder of its own.
    void setWorkDir(const std::filesystem::path &dir);
    // The runner of the outside programs; runProcess unless replaced. With
    // the program's own runner LilyPond starts while the converter works.
    void setRunner(process_runner runner);
    // A LilyPond started ahead in the working folder (startLilypondAhead)
    // for the next engraving there.
    void adoptLilypond(std::unique_ptr<started_process> ahead) { ahead_ = std::move(ahead); }
    // The one adopted, when no engraving took it.
    std::unique_ptr<started_process> takeBackLilypond() { return std::move(ahead_); }
    // Where the template and the outside programs are looked for.
    const lilypond_programs &programs() const { return programs_; }

    const std::filesystem::path &cacheDir() const { return cacheDir_; }
    const std::filesystem::path &programDir() const { return programDir_; }
    const std::filesystem::path &workDir() const { return workDir_; }
    std::filesystem::path workingFile(const std::string &name) const { return workDir_ / name; }

    // Engraves the performed score for a client size of width x height at
    // `zoom` (-3 to 3), or takes the layout from the cache, and gives the
    // events their pages and bars. `writeScore` writes the performed score
    // as MusicXML to the path it is given. `scoreFile` names the score in
    // the log.
    layout_outcome newLayout(int width, int height, int zoom,
                             const std::function<bool(const std::filesystem::path &)> &writeScore,
                             std::vector<view_event> &events, const std::string &scoreFile = {});

private:
    void log(const std::string &line) const;
    void trace(const std::string &line) const;
    void status(const std::string &text) const;
    void message(const std::string &text) const;
    void logOutput(const process_result &result, const std::string &what) const;
    process_result run(const std::vector<std::string> &argv, engraving_progress_stage stage,
                       engraving_progress &progress, started_process *ahead = nullptr) const;
    bool failed(const process_result &result, const char *what, const std::string &command,
                layout_outcome &outcome) const;

    std::filesystem::path cacheDir_;
    std::filesystem::path workDir_;
    std::filesystem::path programDir_;
    lilypond_programs programs_;
    engraving_sinks sinks_;
    process_runner runner_;
    bool ownRunner_ = true;
    std::unique_ptr<started_process> ahead_;
    engraving_control control_;
    bool trace_ = false;
};

// Starts LilyPond in `workDir` with the template's engrave command, to
// wait before its first score until it is released: LilyPond's start-up
// takes seconds, which then pass while the converter works or before any
// score comes. Null when the template's command does not name the setting
// file and the score, or LilyPond does not start.
std::unique_ptr<started_process> startLilypondAhead(const std::vector<std::string> &templateLines,
                                                    const lilypond_programs &programs,
                                                    const std::filesystem::path &workDir);
std::unique_ptr<started_process> startLilypondAhead(const std::filesystem::path &programDir,
                                                    const std::filesystem::path &workDir);

}  // namespace cantorello::engraving
