// The engraving of the score view in the background, so that the window
// never waits for LilyPond: each request runs on a thread of its own, in a
// working folder of its own inside the cache folder, and a newer request
// stops the one running (its programs killed). A long score not yet in the
// cache is engraved twice at once: its opening measures, which come back
// first and quickly, and the whole score. Everything the worker reports
// reaches the window's thread as a task handed to `post`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engraver.h"

namespace cantorello::engraving {

// One performed score to engrave.
struct layout_score {
    std::string xml;       // MusicXML text
    std::string barMarks;  // the text of "cantorello_out_bars.ly"; empty for none
    int measures = 0;
};

struct layout_request {
    int width = 0, height = 0, zoom = 0;
    layout_score full;
    // The opening measures of a long score; engraved beside the full score
    // when that is not in the cache.
    std::optional<layout_score> opening;
    std::vector<view_event> events;  // to place on the pages
    std::string scoreFile;           // names the score in the log
};

struct layout_result {
    bool opening = false;  // the layout of the opening measures
    layout_outcome outcome;
    std::vector<view_event> events;      // placed
    std::vector<std::string> pages;      // the page images (PNG bytes), page 1 first
    std::vector<std::string> pageNames;  // where each page was read
    std::vector<std::string> messages;   // for one message box titled "build score"
    double seconds = 0;                  // from the request to this result
};

struct worker_sinks {
    // Hands a task to the window's thread, which runs it later. A task must
    // not run once the worker is destroyed (a window's CallAfter drops the
    // tasks of a window that goes).
    std::function<void(std::function<void()>)> post;
    // The rest are called by those tasks, on the window's thread, and only
    // for the newest request. The log takes every line, several at a time
    // (joined by line breaks).
    log_function log;
    log_function status;
    std::function<void(int percent)> progress;
    std::function<void(layout_result &&)> done;
};

// The folders the worker makes inside the cache folder.
inline constexpr const char *jobFolderPrefix = "cantorello_job-";

// A name for a new job folder of this program: the prefix, the process
// (which removeStaleJobFolders reads back), a running number, then `what`.
std::string jobFolderName(const char *what);

// A LilyPond started ahead in a folder of its own inside the cache folder,
// waiting for the next layout, which then works in that folder. Shared by
// the worker's threads, and by the score views one after the other (each
// file opened gets a view of its own), so that the LilyPond waiting is
// warm when the next score is opened. The one waiting goes with it.
class lilypond_reserve {
public:
    struct waiting {
        std::unique_ptr<started_process> lilypond;
        std::filesystem::path folder;
        std::filesystem::path programDir;
        waiting() = default;
        waiting(waiting &&other) noexcept;
        waiting &operator=(waiting &&other) noexcept;
        ~waiting();  // kills the LilyPond, removes the folder
    };

    // Starts one when none waits (it takes a few milliseconds).
    void fill(const std::filesystem::path &cacheDir, const std::filesystem::path &programDir);
    void put(waiting w);
    // The one waiting for that cache folder and installation, if it still
    // runs; one for another is ended.
    std::optional<waiting> take(const std::filesystem::path &cacheDir, const std::filesystem::path &programDir);

private:
    std::mutex mutex_;
    std::optional<waiting> waiting_;
};

class engraving_worker {
public:
    engraving_worker(std::filesystem::path cacheDir, std::filesystem::path programDir);
    // Stops every request and waits for its thread: nothing of the worker's
    // runs afterwards.
    ~engraving_worker();
    engraving_worker(const engraving_worker &) = delete;
    engraving_worker &operator=(const engraving_worker &) = delete;

    void setSinks(worker_sinks sinks) { sinks_ = std::move(sinks); }
    // With another runner than the program's own, no LilyPond is started
    // ahead.
    void setRunner(process_runner runner) {
        runner_ = std::move(runner);
        ownRunner_ = false;
    }
    // The time each outside program may take (0: no limit).
    void setDeadline(std::chrono::seconds deadline) { deadline_ = deadline; }
    void setTrace(bool trace) { trace_ = trace; }

    // Starts a LilyPond ahead, for the first layout not in the cache; in
    // `reserve` when given (one the views share).
    void prepare(std::shared_ptr<lilypond_reserve> reserve = {});
    // Starts a layout; the running one is stopped and its results dropped.
    void request(layout_request request);
    // Stops the running request.
    void cancel();

    // On the window's thread: a request runs (its full layout has not come).
    bool running() const { return running_; }
    // Its progress in percent.
    int progress() const { return progress_; }

private:
    struct job;
    struct job_context;
    static void runJob(const job_context &context, std::stop_token stop);
    void reap();

    std::filesystem::path cacheDir_;
    std::filesystem::path programDir_;
    worker_sinks sinks_;
    process_runner runner_;
    bool ownRunner_ = true;
    std::shared_ptr<lilypond_reserve> reserve_;
    std::jthread reserveStarter_;
    std::chrono::seconds deadline_{0};
    bool trace_ = false;

    // Touched on the window's thread only.
    std::vector<std::unique_ptr<job>> jobs_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    bool fullArrived_ = false;
    int progress_ = 0;
    bool staleCleaned_ = false;
};

// Removes the job folders that programs no longer running left in the
// cache folder.
void removeStaleJobFolders(const std::filesystem::path &cacheDir);

}  // namespace cantorello::engraving
