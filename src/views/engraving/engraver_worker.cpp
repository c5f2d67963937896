/*
 * Engraves each requested layout on a thread of its own and hands log, status, progress and
 * results back as tasks through the owner's post sink. A request first cancels the one before it:
 * the generation goes up, so tasks already posted for the older job do nothing when they run,
 * except its log, which still comes through. The job works from a copied context in a folder of
 * its own, and may run a second thread for the opening measures when the full layout is not
 * cached. A shared reserve holds at most one LilyPond started ahead, which jobs take and fill
 * again.
 */
#include "engraver_worker.h"

#include <cerrno>
#include <exception>
#include <fstream>

#include <signal.h>
#include <unistd.h>

#include "crc64.h"
#include "engraving_cache.h"
#include "note_positions.h"
#include "text_files.h"

namespace cantorello::engraving {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

// One request's thread and its end mark. The thread sets `finished` as its last act through a
// plain pointer to this object, so the job must stay at one address until the thread is joined.
struct engraving_worker::job {
    std::jthread thread;
    std::atomic<bool> finished{false};
};

// What a job needs, copied when the request is made, so that its thread reads none of the worker's
// members while the owner goes on changing them.
struct engraving_worker::job_context {
    engraving_worker *worker = nullptr;  // read only by the posted tasks
    std::uint64_t generation = 0;
    std::function<void(std::function<void()>)> post;
    fs::path cacheDir, programDir;
    process_runner runner;
    std::chrono::seconds deadline{0};
    bool trace = false;
    bool cleanStale = false;
    layout_request request;
    clock::time_point started;
    std::shared_ptr<lilypond_reserve> reserve;  // null: none used
};

namespace {

// Atomic because job threads, their opening threads and the reserve's starter all take numbers
// from it, across every worker of the process.
std::atomic<unsigned> jobCounter{0};

double secondsSince(clock::time_point start) {
    return std::chrono::duration<double>(clock::now() - start).count();
}

// Written output may sit in the stream's buffer, so it is flushed before the state is tested: a
// full disk then gives false here instead of failing unnoticed in the destructor. A file that
// cannot be opened gives false too.
bool writeText(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// One engraving in a folder of its own: the score written there, the
// engraver run, the pages read back into memory, the folder removed.
class folder_engraving {
public:
    // In a new folder named `name`, or in the folder of a LilyPond waiting
    // there, which this engraving then uses.
    folder_engraving(const fs::path &cacheDir, const fs::path &programDir, const std::string &name,
                     std::optional<lilypond_reserve::waiting> ahead = std::nullopt)
        : folder_(ahead ? ahead->folder : cacheDir / name), engraver_(cacheDir, programDir) {
        if (!ahead) return;
        engraver_.adoptLilypond(std::move(ahead->lilypond));
        // The parameter's destructor removes the folder it still names. The path was copied into
        // folder_ in the initializer list, so it must be cleared here or the engraving would lose
        // its folder as soon as the constructor returns.
        ahead->folder.clear();  // the folder is this engraving's now
    }
    ~folder_engraving() {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }
    folder_engraving(const folder_engraving &) = delete;
    folder_engraving &operator=(const folder_engraving &) = delete;

    engraver &engraving() { return engraver_; }

    // The LilyPond waiting ahead that this engraving did not need, with its
    // folder, which then stays.
    std::optional<lilypond_reserve::waiting> giveBack() {
        std::unique_ptr<started_process> unused = engraver_.takeBackLilypond();
        if (!unused || unused->ended()) return std::nullopt;
        lilypond_reserve::waiting w;
        w.lilypond = std::move(unused);
        w.folder = folder_;
        // The returned entry owns the folder from here on; the destructor skips an empty path.
        folder_.clear();
        return w;
    }

    // False, with the message, when the folder cannot be made or nothing
    // can be written there (a full disk).
    bool prepare(const layout_score &score, std::string &message) {
        std::error_code ec;
        // The folder of a LilyPond waiting ahead exists already, which is no error, so the test is
        // on the error code and on the folder being there, not on the return value.
        fs::create_directories(folder_, ec);
        if (ec || !fs::is_directory(folder_, ec) || !canWriteIn(engraver_.cacheDir())) {
            message = printfText("Cannot write in the cache folder %s", engraver_.cacheDir().c_str());
            return false;
        }
        // Must come before workingFile below, which builds its path from the engraver's work
        // folder.
        engraver_.setWorkDir(folder_);
        if (!score.barMarks.empty()) writeText(engraver_.workingFile("cantorello_out_bars.ly"), score.barMarks);
        return true;
    }

    layout_outcome run(const layout_request &request, const layout_score &score, std::vector<view_event> &events) {
        auto writeScore = [&score](const fs::path &path) { return writeText(path, score.xml); };
        return engraver_.newLayout(request.width, request.height, request.zoom, writeScore, events,
                                   request.scoreFile);
    }

    // Reads the page images into memory, since the folder goes with this object. The pages are
    // counted in the working folder after a cache hit as well. `pages` and `pageNames` stay the
    // same length: an image that cannot be read gives an empty string, not a gap.
    void takePages(const layout_outcome &outcome, layout_result &result) const {
        const int pages = countWorkingPages(folder_);
        const std::string prefix = cachePrefix(outcome.checksum);
        const bool cached = outcome.cacheHit || outcome.stored;
        for (int n = 1; n <= pages; ++n) {
            result.pages.push_back(readBytes(folder_ / pageImageName(n)).value_or(std::string()));
            // A cached page is named by its lasting copy, the checksum's prefix before the image
            // name. Without a cache entry the name is that of the working file, which is gone once
            // the folder is removed, so only the bytes in `pages` remain.
            result.pageNames.push_back(
                (cached ? engraver_.cacheDir() / (prefix + pageImageName(n)) : folder_ / pageImageName(n)).string());
        }
    }

private:
    fs::path folder_;
    engraver engraver_;
};

}  // namespace

// The process id keeps programs sharing a cache folder apart, the counter the jobs within one.
// Process 4711 asking for its third name with "-opening" gets the prefix followed by
// "4711-3-opening". removeStaleJobFolders reads the id back, so it must come right after the
// prefix.
std::string jobFolderName(const char *what) {
    return jobFolderPrefix + std::to_string(::getpid()) + "-" + std::to_string(++jobCounter) + what;
}

// Removes job folders left by processes that no longer run. A cache folder that cannot be read
// ends the loop at once, and a folder that cannot be removed is passed over.
void removeStaleJobFolders(const fs::path &cacheDir) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(cacheDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(jobFolderPrefix)) continue;
        // strtol stops at the dash after the id, so "4711-3-opening" gives 4711. A name without a
        // number gives 0 and is left alone, as are this process's own folders, which may be in
        // use.
        const long pid = std::strtol(name.c_str() + std::char_traits<char>::length(jobFolderPrefix), nullptr, 10);
        if (pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 only asks whether the process exists. Only ESRCH proves that it does not; a
        // refusal for lack of rights means it runs under another user, and its folder stays.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code removeEc;
        fs::remove_all(it->path(), removeEc);
    }
}

lilypond_reserve::waiting::~waiting() {
    lilypond.reset();  // killed before its folder goes
    if (!folder.empty()) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

lilypond_reserve::waiting &lilypond_reserve::waiting::operator=(waiting &&other) noexcept {
    if (this != &other) {
        lilypond = std::move(other.lilypond);
        folder = std::move(other.folder);
        programDir = std::move(other.programDir);
        // A moved-from path need not be empty, and the destructor of `other` would remove the
        // folder that now belongs here.
        other.folder.clear();
    }
    return *this;
}

lilypond_reserve::waiting::waiting(waiting &&other) noexcept { *this = std::move(other); }

// Starts a LilyPond for the reserve unless one waits. The lock is not held during the start, so
// take() never waits for it. Two fills may therefore both start one; put() keeps the first. When
// the start fails, the destructor of `w` removes the folder.
void lilypond_reserve::fill(const fs::path &cacheDir, const fs::path &programDir) {
    {
        std::lock_guard lock(mutex_);
        if (waiting_) return;
    }
    waiting w;
    w.folder = cacheDir / jobFolderName("-ahead");
    w.programDir = programDir;
    std::error_code ec;
    if (!fs::create_directories(w.folder, ec) || ec) return;
    w.lilypond = startLilypondAhead(programDir, w.folder);
    if (!w.lilypond) return;
    put(std::move(w));
}

void lilypond_reserve::put(waiting w) {
    std::lock_guard lock(mutex_);
    // With one waiting already, `w` is dropped, and its destructor ends the LilyPond and removes
    // its folder.
    if (!waiting_) waiting_ = std::move(w);
}

// Empties the reserve in any case: an entry that does not fit the caller's folders, or whose
// LilyPond has ended, is destroyed on return and not put back.
std::optional<lilypond_reserve::waiting> lilypond_reserve::take(const fs::path &cacheDir, const fs::path &programDir) {
    std::optional<waiting> w;
    {
        std::lock_guard lock(mutex_);
        w = std::move(waiting_);
        waiting_.reset();
    }
    if (!w) return std::nullopt;
    // A view of another cache folder or installation (a test's, another
    // user's settings) cannot use it.
    std::error_code ec;
    // The waiting folder lies directly in its cache folder, so its parent is what must match. Both
    // sides are made canonical so that a relative path or a link to the same folder compares
    // equal.
    if (fs::weakly_canonical(w->folder.parent_path(), ec) != fs::weakly_canonical(cacheDir, ec) ||
        fs::weakly_canonical(w->programDir, ec) != fs::weakly_canonical(programDir, ec) || w->lilypond->ended())
        return std::nullopt;
    return w;
}

engraving_worker::engraving_worker(fs::path cacheDir, fs::path programDir)
    : cacheDir_(std::move(cacheDir)), programDir_(std::move(programDir)), runner_(runProcess) {}

engraving_worker::~engraving_worker() {
    // All jobs are asked to stop before the first is waited for, so they wind down side by side
    // and not one after the other.
    for (auto &j : jobs_) j->thread.request_stop();
    for (auto &j : jobs_)
        if (j->thread.joinable()) j->thread.join();
    if (reserveStarter_.joinable()) reserveStarter_.join();
}

// Does nothing with a replaced runner or on a second call. The start runs on its own thread, which
// holds copies of the paths and a share of the reserve, so the caller does not wait for LilyPond.
void engraving_worker::prepare(std::shared_ptr<lilypond_reserve> reserve) {
    if (!ownRunner_ || reserve_) return;
    reserve_ = reserve ? std::move(reserve) : std::make_shared<lilypond_reserve>();
    reserveStarter_ = std::jthread([reserve = reserve_, cacheDir = cacheDir_, programDir = programDir_] {
        reserve->fill(cacheDir, programDir);
    });
}

// Joins and frees the jobs that have marked themselves finished; the mark is a thread's last step,
// so the join hardly waits. Others stay in the list for a later call or the destructor.
void engraving_worker::reap() {
    std::erase_if(jobs_, [](const std::unique_ptr<job> &j) {
        if (!j->finished) return false;
        if (j->thread.joinable()) j->thread.join();
        return true;
    });
}

// Does not wait for the threads. Raising the generation is what silences them at once: whatever
// they still post, apart from the log, is ignored even if it was queued before this call.
void engraving_worker::cancel() {
    ++generation_;
    running_ = false;
    for (auto &j : jobs_) j->thread.request_stop();
    reap();
}

void engraving_worker::request(layout_request request) {
    cancel();
    running_ = true;
    fullArrived_ = false;
    progress_ = 0;
    job_context context;
    context.worker = this;
    // Read after cancel() has raised it, so this job carries the newest generation and its tasks
    // pass the test in runJob.
    context.generation = generation_;
    context.post = sinks_.post;
    context.cacheDir = cacheDir_;
    context.programDir = programDir_;
    context.runner = runner_;
    context.deadline = deadline_;
    context.trace = trace_;
    // Only the worker's first request clears old folders, and does so on the job's thread.
    context.cleanStale = !staleCleaned_;
    staleCleaned_ = true;
    context.request = std::move(request);
    context.started = clock::now();
    if (ownRunner_) context.reserve = reserve_;  // null until prepared
    auto j = std::make_unique<job>();
    job *self = j.get();
    j->thread = std::jthread([self, context = std::move(context)](std::stop_token stop) {
        runJob(context, stop);
        self->finished = true;
    });
    jobs_.push_back(std::move(j));
}

// Runs on the job's thread. It touches the worker only inside posted tasks; everything else comes
// from `context`.
void engraving_worker::runJob(const job_context &context, std::stop_token stop) {
    engraving_worker *worker = context.worker;
    const std::uint64_t generation = context.generation;
    const layout_request &request = context.request;
    // Tasks for the window's thread; only the newest request's are acted on.
    auto post = [&context, worker, generation](std::function<void(engraving_worker &)> task) {
        if (!context.post) return;
        // The generation is compared when the task runs, not when it is posted, because a cancel
        // may come while it waits in the queue.
        context.post([worker, generation, task = std::move(task)] {
            if (worker->generation_ == generation) task(*worker);
        });
    };
    // The log goes in batches, each one entry of lines: LilyPond's output
    // can be thousands of lines, which the window's thread would otherwise
    // write one by one.
    std::vector<std::string> pendingLog;
    auto flushLog = [&] {
        if (pendingLog.empty() || !context.post) return;
        std::string batch;
        for (const auto &line : pendingLog) batch.append(batch.empty() ? "" : "\n").append(line);
        pendingLog.clear();
        // Posted without the generation test, so the log of a cancelled job is still written.
        context.post([worker, batch = std::move(batch)] {
            if (worker->sinks_.log) worker->sinks_.log(batch);
        });
    };
    auto deliver = [&](std::shared_ptr<layout_result> result) {
        post([result](engraving_worker &w) {
            // An opening that arrives after the full layout is dropped, as it would replace the
            // complete pages with a few. It also leaves `running_` set, since the full layout is
            // still to come.
            if (result->opening) {
                if (w.fullArrived_) return;
            } else {
                w.running_ = false;
                w.fullArrived_ = true;
            }
            if (w.sinks_.done) w.sinks_.done(std::move(*result));
        });
    };

    auto result = std::make_shared<layout_result>();
    try {
        if (context.cleanStale) removeStaleJobFolders(context.cacheDir);

        // The opening measures, on a thread of their own, once the full
        // layout turned out not to be in the cache. Its log joins the full
        // layout's; its messages only go to the log.
        std::vector<std::string> openingLog;
        std::jthread opening;
        std::optional<std::stop_callback<std::function<void()>>> stopOpening;
        auto engraveOpening = [&](std::stop_token token) {
            auto openingResult = std::make_shared<layout_result>();
            openingResult->opening = true;
            auto note = [&openingLog](const std::string &line) { openingLog.push_back("opening measures: " + line); };
            try {
                // The LilyPond waiting ahead takes the opening, and another
                // starts for the next request.
                std::optional<lilypond_reserve::waiting> ahead;
                if (context.reserve) ahead = context.reserve->take(context.cacheDir, context.programDir);
                if (ahead) context.reserve->fill(context.cacheDir, context.programDir);
                folder_engraving work(context.cacheDir, context.programDir, jobFolderName("-opening"),
                                      std::move(ahead));
                engraver &e = work.engraving();
                e.setRunner(context.runner);
                e.setSinks({note, {}, note, {}});
                engraving_control control;
                control.stop = token;
                control.deadline = context.deadline;
                e.setControl(std::move(control));
                std::string refused;
                if (!work.prepare(*request.opening, refused)) return;
                openingResult->events = request.events;
                // The events come with the pages and positions of an earlier layout; these are
                // cleared so that none of them is taken for a place in the opening's pages.
                for (auto &ev : openingResult->events) {
                    ev.page = -1;
                    ev.position = {};
                    ev.turn = false;
                }
                openingResult->outcome = work.run(request, *request.opening, openingResult->events);
                if (!openingResult->outcome.ok || token.stop_requested()) return;
                work.takePages(openingResult->outcome, *openingResult);
            } catch (const std::exception &error) {
                note(error.what());
                return;
            }
            openingResult->seconds = secondsSince(context.started);
            // The full layout may have finished while the pages were read, and then asks this
            // thread to stop.
            if (!token.stop_requested()) deliver(openingResult);
        };
        auto startOpening = [&] {
            if (!request.opening || stop.stop_requested()) return;
            opening = std::jthread(engraveOpening);
            // The opening's thread has a stop source of its own, so a stop of the job must be
            // passed on. The thread is assigned first because the callback runs at once, inside
            // emplace, if the stop came in the meantime.
            stopOpening.emplace(stop, [&opening] { opening.request_stop(); });
        };

        // Without an opening the layout itself takes the LilyPond waiting
        // ahead, and gives it back when the layout was in the cache.
        std::optional<lilypond_reserve::waiting> ahead;
        if (context.reserve && !request.opening) ahead = context.reserve->take(context.cacheDir, context.programDir);
        folder_engraving work(context.cacheDir, context.programDir, jobFolderName(""), std::move(ahead));
        engraver &e = work.engraving();
        e.setRunner(context.runner);
        e.setTrace(context.trace);
        engraving_sinks sinks;
        sinks.log = [&pendingLog](const std::string &line) { pendingLog.push_back(line); };
        // Messages are gathered and travel with the result, so the job does not halt at a message
        // box.
        sinks.message = [&result](const std::string &text) { result->messages.push_back(text); };
        sinks.status = [&post](const std::string &text) {
            post([text](engraving_worker &w) {
                if (w.sinks_.status) w.sinks_.status(text);
            });
        };
        e.setSinks(std::move(sinks));
        engraving_control control;
        control.stop = stop;
        control.deadline = context.deadline;
        control.measures = request.full.measures;
        control.progress = [&](int percent) {
            // Log lines collected since the last step go out with each progress report, so the log
            // keeps pace with the engraving.
            flushLog();
            post([percent](engraving_worker &w) {
                w.progress_ = percent;
                if (w.sinks_.progress) w.sinks_.progress(percent);
            });
        };
        control.engraving = startOpening;
        e.setControl(std::move(control));

        std::string refused;
        if (!work.prepare(request.full, refused)) {
            result->messages.push_back(refused);
        } else {
            result->events = request.events;
            result->outcome = work.run(request, request.full, result->events);
            if (result->outcome.ok) work.takePages(result->outcome, *result);
        }
        if (context.reserve) {
            if (auto unused = work.giveBack()) context.reserve->put(std::move(*unused));
            context.reserve->fill(context.cacheDir, context.programDir);
        }
        // A full layout that came first makes the opening pointless.
        if (opening.joinable()) {
            opening.request_stop();
            opening.join();
        }
        // Ends the callback, which refers to `opening`, once there is no thread left to stop.
        stopOpening.reset();
        // The opening's thread fills this list without a lock, so it may be read only now, after
        // the join.
        for (auto &line : openingLog) pendingLog.push_back(std::move(line));
    } catch (const std::exception &error) {
        // A failure still goes on to deliver() below, with its message: that is what clears
        // `running_` for this request.
        result->outcome.ok = false;
        result->messages.push_back(std::string("Cannot engrave the score: ") + error.what());
    }
    result->seconds = secondsSince(context.started);
    flushLog();
    // A cancelled job posts no result; cancel() has already cleared `running_`. Its log was
    // flushed just before, so those lines are kept.
    if (stop.stop_requested() || result->outcome.cancelled) return;
    deliver(result);
}

}  // namespace cantorello::engraving
