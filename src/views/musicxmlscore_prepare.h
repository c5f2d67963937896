// Engraving the scores of a list of files into the page cache ahead of a
// performance, several at a time, so that opening each of them at that size
// is a cache hit. Each score is compiled and engraved as the score view
// does, in a working folder of its own inside the cache folder. The batch
// tool runs it on its own thread; the window in the background.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "views/engraving/process.h"

namespace cantorello {

struct prepare_settings {
    std::filesystem::path cacheDir;
    std::filesystem::path programDir;
    int width = 0, height = 0, zoom = 0;
    unsigned jobs = 0;                  // scores at a time; 0: one a processor
    std::chrono::seconds deadline{0};   // of each outside program
    engraving::process_runner runner;   // runProcess unless set
};

struct prepared_score {
    std::size_t index = 0;  // in the list
    std::filesystem::path file;
    bool ok = false;        // its layout is in the cache
    bool cacheHit = false;  // it was already
    int pages = 0;
    double seconds = 0;
    std::string reason;  // why it is not
};

// One line for a score: "ok FILE: N pages, engraved in S.S s" (or "already
// in the cache"), or "failed FILE: reason".
std::string preparedLine(const prepared_score &score);

// Prepares every file of the list; `report` gets each score as it is done,
// from the threads that prepare them, one call at a time. Returns when all
// are done, or soon after `stop` is requested (the running programs are
// killed), with the scores in list order.
std::vector<prepared_score> prepareScores(const std::vector<std::filesystem::path> &files,
                                          const prepare_settings &settings,
                                          const std::function<void(const prepared_score &)> &report,
                                          std::stop_token stop = {});

// The same on a thread of its own. `report` and `finished` are called on
// that thread; the destructor stops the preparation and waits for it.
class list_preparation {
public:
    list_preparation(std::vector<std::filesystem::path> files, prepare_settings settings,
                     std::function<void(const prepared_score &)> report,
                     std::function<void(const std::vector<prepared_score> &)> finished);
    ~list_preparation() = default;  // the thread is stopped and joined
    list_preparation(const list_preparation &) = delete;
    list_preparation &operator=(const list_preparation &) = delete;

    void stop() { thread_.request_stop(); }

private:
    std::jthread thread_;
};

}  // namespace cantorello
