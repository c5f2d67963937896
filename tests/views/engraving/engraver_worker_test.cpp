// The engraving in the background with stand-ins for the two programs: a
// newer request stops the running one, the opening measures come first,
// the worker's end stops its request, an unwritable cache folder gives
// one message, and the programs' output reaches the log in batches. The tasks the worker hands to the window's thread are run
// here by the test's own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "fake_lilypond.h"
#include "support/task_queue.h"
#include "views/engraving/crc64.h"
#include "views/engraving/engraver_worker.h"

namespace fs = std::filesystem;
using namespace cantorello::engraving;
using namespace std::chrono_literals;

namespace {

// Waits on another thread until the engraving is stopped or let go.
bool waitForStopOr(const process_options &options, const std::atomic<bool> &release,
                   std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (options.stop.stop_requested()) return true;
        if (release) return false;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

struct worker_fixture : ::testing::Test {
    fs::path root, cache, program;
    cantorello::testing::task_queue queue;
    fake_lilypond fake;  // copied for each run: configure before a request
    std::atomic<int> conversions{0}, engravings{0}, posted{0};
    int logCalls = 0;
    int engraverLines = 0;  // more lines "LilyPond" writes to its error output
    std::vector<layout_result> results;
    std::vector<std::string> statusTexts, logLines;
    std::vector<int> progress;

    void SetUp() override {
        root = fs::temp_directory_path() / ("worker-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        cache = root / "tmp";
        program = root / "program";
        fs::create_directories(cache);
        makeProgramFolder(program);
    }
    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<engraving_worker> make(const fs::path &cacheDir) {
        auto w = std::make_unique<engraving_worker>(cacheDir, program);
        w->setRunner([this](const std::vector<std::string> &argv, const fs::path &dir, const process_options &o) {
            fake_lilypond run = fake;
            const bool converter = argv.size() > 1 && fs::path(argv[1]).filename() == "musicxml2ly.py";
            ++(converter ? conversions : engravings);
            process_result r = run(argv, dir, o);
            for (int i = 0; !converter && i < engraverLines; ++i) r.errLines.push_back("line " + std::to_string(i));
            return r;
        });
        worker_sinks sinks;
        sinks.post = [this](std::function<void()> task) {
            ++posted;
            queue.post(std::move(task));
        };
        sinks.log = [this](const std::string &lines) {
            ++logCalls;
            std::istringstream in(lines);
            for (std::string line; std::getline(in, line);) logLines.push_back(line);
        };
        sinks.status = [this](const std::string &text) { statusTexts.push_back(text); };
        sinks.progress = [this](int percent) { progress.push_back(percent); };
        sinks.done = [this](layout_result &&r) { results.push_back(std::move(r)); };
        w->setSinks(std::move(sinks));
        return w;
    }

    static layout_request request(int width, int height, bool withOpening = false) {
        layout_request r;
        r.width = width;
        r.height = height;
        r.full.xml = "<score-partwise/>";
        r.full.measures = 6;
        if (withOpening) r.opening = layout_score{"<score-partwise opening=\"yes\"/>", {}, 2};
        for (int i = 0; i < 6; ++i) {
            view_event e;
            e.index = i;
            e.start_measure = i + 1;
            e.rhythm_note = i;
            r.events.push_back(e);
        }
        r.scoreFile = "/home/me/score.xml";
        return r;
    }
    static bool isOpening(const fs::path &dir) {
        return readBytes(dir / "cantorello_out.xml").value_or("").find("opening") != std::string::npos;
    }
    bool jobFoldersLeft() const {
        for (const auto &entry : fs::directory_iterator(cache))
            if (entry.path().filename().string().starts_with(jobFolderPrefix)) return true;
        return false;
    }
};

}  // namespace

TEST_F(worker_fixture, ANewerRequestStopsTheRunningOne) {
    std::atomic<int> entered{0}, stopped{0};
    std::atomic<bool> release{false};
    fake.whileEngraving = [&](const fs::path &, const process_options &o) {
        ++entered;
        if (waitForStopOr(o, release)) ++stopped;
    };
    auto worker = make(cache);
    worker->request(request(1000, 700));
    EXPECT_TRUE(worker->running());
    ASSERT_TRUE(queue.runUntil([&] { return entered == 1; }));
    progress.clear();
    worker->request(request(1200, 800));
    release = true;  // after the stop: the first run sees the stop first
    ASSERT_TRUE(queue.runUntil([&] { return !worker->running(); }));
    EXPECT_EQ(stopped, 1) << "the first LilyPond run was stopped";

    ASSERT_EQ(results.size(), 1u) << "only the newest request is delivered";
    const layout_result r = results[0];
    EXPECT_FALSE(r.opening);
    EXPECT_TRUE(r.outcome.ok);
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(pngSize(r.pages[0]), (std::pair{1200, 800}));
    EXPECT_EQ(r.pageNames[0], (cache / (cachePrefix(r.outcome.checksum) + pageImageName(1))).string());
    EXPECT_EQ(r.events[4].page, 1) << "the events are placed";
    EXPECT_EQ(worker->progress(), 100);
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(statusTexts.back(), "Score pages : stored in cache");
    EXPECT_NE(std::find(logLines.begin(), logLines.end(), "newLayout file /home/me/score.xml"), logLines.end());
    EXPECT_TRUE(queue.runUntil([&] { return !jobFoldersLeft(); })) << "each request's folder goes with it";

    // The same layout again comes from the cache without the programs.
    const int runs = conversions + engravings;
    worker->request(request(1200, 800));
    ASSERT_TRUE(queue.runUntil([&] { return !worker->running(); }));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].outcome.cacheHit);
    EXPECT_EQ(results[1].pages, r.pages);
    EXPECT_EQ(conversions + engravings, runs);
}

TEST_F(worker_fixture, TheOpeningMeasuresComeFirstThenTheWholeScore) {
    std::atomic<bool> openingSeen{false}, never{false};
    fake.whileEngraving = [&](const fs::path &dir, const process_options &o) {
        // The whole score waits until the opening was delivered.
        if (!isOpening(dir)) waitForStopOr(o, openingSeen);
    };
    auto worker = make(cache);
    worker->request(request(1000, 700, true));
    ASSERT_TRUE(queue.runUntil([&] { return !results.empty(); }));
    EXPECT_TRUE(results[0].opening);
    EXPECT_TRUE(worker->running()) << "the whole score is still to come";
    openingSeen = true;
    ASSERT_TRUE(queue.runUntil([&] { return !worker->running(); }));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].opening);
    EXPECT_GT(results[1].seconds, 0);
    EXPECT_NE(results[0].outcome.checksum, results[1].outcome.checksum);

    // When the whole score is there first, the opening is stopped and
    // never shown.
    results.clear();
    std::atomic<int> openingStopped{0};
    fake.whileEngraving = [&](const fs::path &dir, const process_options &o) {
        if (isOpening(dir) && waitForStopOr(o, never)) ++openingStopped;
    };
    worker->request(request(1100, 700, true));
    ASSERT_TRUE(queue.runUntil([&] { return !worker->running(); }));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].opening);
    EXPECT_EQ(openingStopped, 1);
    // A layout in the cache needs no opening at all.
    results.clear();
    const int runs = engravings;
    worker->request(request(1100, 700, true));
    ASSERT_TRUE(queue.runUntil([&] { return !worker->running(); }));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].outcome.cacheHit);
    EXPECT_EQ(engravings, runs);
}

TEST_F(worker_fixture, TheWorkersEndStopsItsRequest) {
    std::atomic<int> stopped{0};
    std::atomic<bool> never{false};
    fake.whileEngraving = [&](const fs::path &, const process_options &o) {
        if (waitForStopOr(o, never, 60s)) ++stopped;
    };
    auto worker = make(cache);
    worker->request(request(1000, 700, true));
    ASSERT_TRUE(queue.runUntil([&] { return engravings == 2; })) << "both layouts run";
    const auto start = std::chrono::steady_clock::now();
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(stopped, 2);
    // What the threads posted before they ended must not run now.
    queue.dropPending();
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(jobFoldersLeft());

    // A cancel leaves nothing to deliver either.
    stopped = 0;
    worker = make(cache);
    worker->request(request(1000, 700));
    ASSERT_TRUE(queue.runUntil([&] { return engravings == 3; }));
    worker->cancel();
    EXPECT_FALSE(worker->running());
    ASSERT_TRUE(queue.runUntil([&] { return stopped == 1 && !jobFoldersLeft(); }));
    queue.runPending();
    EXPECT_TRUE(results.empty());
}

TEST_F(worker_fixture, AnUnwritableCacheFolderGivesOneMessage) {
    // A file where the folder should be; a full disk, where a folder can
    // still be made but a write fails (the write goes to /dev/full).
    const fs::path notAFolder = root / "tmp-file";
    write(notAFolder, "x");
    const fs::path full = root / "full";
    fs::create_directories(full);
    fs::create_symlink("/dev/full", writeProbePath(full));
    for (const fs::path &folder : {notAFolder, full}) {
        SCOPED_TRACE(folder);
        results.clear();
        auto worker = make(folder);
        worker->request(request(1000, 700, true));
        ASSERT_TRUE(queue.runUntil([&] { return !worker->running(); }));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].outcome.ok);
        EXPECT_EQ(results[0].messages, std::vector<std::string>{"Cannot write in the cache folder " + folder.string()});
        EXPECT_EQ(conversions + engravings, 0);
    }
}

TEST_F(worker_fixture, ProgramOutputReachesTheLogWholeInAFewTasks) {
    // LilyPond's thousands of lines must not become thousands of tasks and
    // log writes of the window's thread, nor lose a line or its order.
    engraverLines = 5000;
    auto worker = make(cache);
    worker->request(request(1000, 700));
    ASSERT_TRUE(queue.runUntil([&] { return !worker->running(); }));
    ASSERT_EQ(results.size(), 1u);
    auto first = std::find(logLines.begin(), logLines.end(), "line 0");
    ASSERT_NE(first, logLines.end());
    ASSERT_GE(logLines.end() - first, 5000);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(first[i], "line " + std::to_string(i));
    EXPECT_LT(posted, 100) << "tasks posted for " << logLines.size() << " lines";
    EXPECT_LT(logCalls, 100) << "log writes for " << logLines.size() << " lines";
}
