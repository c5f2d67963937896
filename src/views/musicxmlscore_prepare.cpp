/*
 * Engraves the files of a list into the page cache on several threads. prepareScores sorts the
 * files by size, and its workers draw positions in that order from one atomic counter, so a file
 * goes to at most one worker. For each file prepareOne takes a model of its own through setFile
 * and newLayout and judges the outcome. Results go to the file's own index in the list, which
 * needs no lock, while a mutex keeps the reports apart.
 */
#include "views/musicxmlscore_prepare.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cctype>
#include <exception>
#include <mutex>


#include "base/text.h"
#include "views/engraving/engraver_worker.h"
#include "views/engraving/text_files.h"
#include "views/musicxmlscore_model.h"

namespace cantorello {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

namespace {

// The file the score view would load for a list entry: a score whose
// description lies beside it is read through that description.
fs::path scoreToOpen(const fs::path &file) {
    if (!isScoreExtension(file)) return file;
    fs::path description = file;
    description.replace_extension(".txt");
    std::error_code ec;
    // With the error_code form a query that fails gives false, so the score itself is opened and
    // no exception ends the job.
    return fs::is_regular_file(description, ec) ? description : file;
}

prepared_score prepareOne(std::size_t index, const fs::path &file, const prepare_settings &settings,
                          std::stop_token stop) {
    const auto start = clock::now();
    prepared_score score;
    score.index = index;
    score.file = file;
    // The returns below all pass through here, so failures carry their time too; an empty reason
    // goes with success.
    auto done = [&](std::string reason) {
        score.reason = std::move(reason);
        score.seconds = std::chrono::duration<double>(clock::now() - start).count();
        return score;
    };
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return done("missing file");
    if (!isScoreExtension(file) && base::lower_extension(file) != ".txt") return done("not a score");

    const fs::path folder = settings.cacheDir / engraving::jobFolderName("-list");
    // Declared before the model and so destroyed after it: the folder goes on every way out, an
    // exception included, once the model working in it is gone.
    struct folder_guard {
        fs::path path;
        ~folder_guard() {
            std::error_code e;
            fs::remove_all(path, e);
        }
    } guard{folder};
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec) || !engraving::canWriteIn(settings.cacheDir))
        return done(engraving::printfText("Cannot write in the cache folder %s", settings.cacheDir.c_str()));

    std::vector<std::string> messages;
    musicxmlscore_model model(settings.cacheDir, settings.programDir, false);
    model.setWorkDir(folder);
    musicxmlscore_sinks sinks;
    // Messages are gathered for the reason of a failure. The sink holds a reference, so `messages`
    // is declared before the model and outlives it.
    sinks.message = [&messages](const std::string &text, const std::string &) { messages.push_back(text); };
    model.setSinks(std::move(sinks));
    if (settings.runner) model.setRunner(settings.runner);
    model.setDeadline(settings.deadline);
    model.setStop(stop);

    if (!model.setFile(scoreToOpen(file))) {
        // The model's messages are preferred as the reason; the compiler's load_reason serves only
        // when there were none.
        const std::string reason = model.compiler() ? model.compiler()->load_reason : std::string();
        return done(messages.empty() ? (reason.empty() ? "not a score" : "not a score: " + reason)
                                     : "not a score: " + base::join(messages, "; "));
    }
    model.newLayout(settings.width, settings.height, settings.zoom);
    const engraving::layout_outcome &outcome = model.lastLayout();
    // Asked before ok is judged, so that a stop does not read as "no pages". A score finished just
    // as the stop comes is reported as stopped too.
    if (outcome.cancelled || stop.stop_requested()) return done("stopped");
    // Pages that were engraved but not stored count as a failure, because a later opening would
    // not find them in the cache.
    score.ok = outcome.ok && (outcome.cacheHit || outcome.stored);
    score.cacheHit = outcome.cacheHit;
    score.pages = model.display.pageCount;
    if (!score.ok) return done(messages.empty() ? "no pages" : base::join(messages, "; "));
    return done({});
}

}  // namespace

std::string preparedLine(const prepared_score &score) {
    if (!score.ok) return "failed " + score.file.string() + ": " + score.reason;
    // The inner text is a temporary that lives until the whole expression ends, so its c_str() is
    // still valid when the outer call reads it.
    return engraving::printfText("ok %s: %d page%s, %s", score.file.c_str(), score.pages, score.pages == 1 ? "" : "s",
                                 score.cacheHit ? "already in the cache"
                                                : engraving::printfText("engraved in %.1f s", score.seconds).c_str());
}

std::vector<prepared_score> prepareScores(const std::vector<fs::path> &files, const prepare_settings &settings,
                                          const std::function<void(const prepared_score &)> &report,
                                          std::stop_token stop) {
    // Files not reached after a stop keep their default entry: ok false, no reason and an empty
    // path.
    std::vector<prepared_score> scores(files.size());
    // The largest files first: a long score started last would keep the
    // list waiting on it alone.
    std::vector<std::size_t> order(files.size());
    std::vector<std::uintmax_t> sizes(files.size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        order[i] = i;
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(files[i], ec);
        // A file whose size cannot be read keeps 0 and sorts among the last.
        if (!ec) sizes[i] = size;
    }
    // Equal sizes keep their list order: sizes 10, 50, 50 give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&sizes](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    std::atomic<std::size_t> next{0};
    std::mutex reporting;
    {
        engraving::removeStaleJobFolders(settings.cacheDir);
        // hardware_concurrency may return 0 when the number is not known.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // No more threads than files: jobs 0 with 8 processors and 3 files gives 3. An empty list
        // still gets one thread, which ends at once.
        const unsigned jobs =
            static_cast<unsigned>(std::min<std::size_t>(settings.jobs ? settings.jobs : cores, std::max<std::size_t>(files.size(), 1)));
        // The jthreads join when this block ends, so the scores are complete before they are
        // returned. The counter, the order and the mutex are declared outside and outlive them.
        std::vector<std::jthread> threads;
        for (unsigned j = 0; j < jobs; ++j) {
            threads.emplace_back([&] {
                for (std::size_t n = next++; n < files.size() && !stop.stop_requested(); n = next++) {
                    const std::size_t i = order[n];
                    // An exception leaving a thread's function would end the program; here it
                    // becomes the reason of this one score and the worker goes on.
                    try {
                        scores[i] = prepareOne(i, files[i], settings, stop);
                    } catch (const std::exception &error) {
                        scores[i].index = i;
                        scores[i].file = files[i];
                        scores[i].reason = error.what();
                    }
                    std::lock_guard lock(reporting);
                    if (report) report(scores[i]);
                }
            });
        }
    }
    return scores;
}

// The thread owns its list, settings and callbacks. Whatever the callbacks refer to must live
// until the destructor has joined the thread.
list_preparation::list_preparation(std::vector<fs::path> files, prepare_settings settings,
                                   std::function<void(const prepared_score &)> report,
                                   std::function<void(const std::vector<prepared_score> &)> finished)
    : thread_([files = std::move(files), settings = std::move(settings), report = std::move(report),
               finished = std::move(finished)](std::stop_token stop) {
          std::vector<prepared_score> scores = prepareScores(files, settings, report, stop);
          if (!stop.stop_requested() && finished) finished(scores);
      }) {}

}  // namespace cantorello
