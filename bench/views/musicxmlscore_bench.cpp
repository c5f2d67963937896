// The MusicXML score view on a real score of six pages or so (the corpus'
// "The Entertainer" at zoom 1 on a 1000 x 700 view): the first engraving
// split into our own work (compile, template, adaptation, positions) and
// the two LilyPond processes, and a cache hit as the performer meets it:
// from a new view's setFile to its first page drawn on the screen.
// Targets: our own work at most 10% of the processes' time; a cache hit
// under 150 ms. Needs an X display: xvfb-run -a musicxmlscore_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "settings/settings.h"
#include "views/engraving/process.h"
#include "views/musicxmlscore.h"

namespace fs = std::filesystem;
using namespace cantorello;

namespace {

constexpr const char *scoreName = "ScottJoplin_The_Entertainer.xml";
// The model receives all three as arguments, while the view is handed only the size; the zoom is
// also stored in the settings by bench_folders. The model that fills the cache and the view that
// reads it must agree on them.
constexpr int width = 1000, height = 700, zoom = 1;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A throwaway tree with the score, the configuration and the documents, plus the global settings
// store that points into it. Since the store is global and the path depends only on the process
// id, only one may exist at a time.
struct bench_folders {
    fs::path root = fs::temp_directory_path() / ("musicxmlscore-bench-" + std::to_string(::getpid()));
    fs::path score;

    bench_folders() {
        fs::remove_all(root);
        fs::create_directories(root / "scores");
        // The environment variable wins when it is set and not empty; otherwise the built-in
        // folder is used. If the score is absent, the path stays empty, and ready() turns that
        // into a skipped benchmark.
        const char *corpus = std::getenv("CANTORELLO_CORPUS");
        const fs::path source = fs::path(corpus && *corpus ? corpus : CANTORELLO_CORPUS_DIR) / scoreName;
        if (fs::exists(source)) {
            score = root / "scores" / scoreName;
            fs::copy_file(source, score);
        }
        // Has to come before the first settings() call below, which writes to this store.
        installSettings(std::make_unique<SettingsStore>(SettingsPaths{
            (root / "config" / "CantorelloV3.conf").string(), CANTORELLO_PROGRAM_DIR, (root / "docs").string()}));
        settings().writeInt("/edit/zoommusicxml", zoom);
    }
    ~bench_folders() {
        // The store goes first, while the folders its paths point to still exist.
        releaseSettings();
        fs::remove_all(root);
    }
    // Asks the installed store on each call, so it is valid only during the lifetime of this
    // object.
    fs::path cache() const { return settings().tempFolder(); }
};

// On false the state already carries its error, and the caller has only to return. The folders
// must be built before the call, because it looks at their score path.
bool ready(benchmark::State &state, const bench_folders &folders) {
    if (engraving::findOnPath("lilypond").empty() || engraving::findOnPath("musicxml2ly").empty()) {
        state.SkipWithError("LilyPond is not installed");
        return false;
    }
    if (folders.score.empty()) {
        state.SkipWithError("the corpus score is missing");
        return false;
    }
    return true;
}

void BM_FirstEngraving(benchmark::State &state) {
    bench_folders folders;
    if (!ready(state, folders)) return;
    double compile = 0, processes = 0, layout = 0;
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto &entry : fs::directory_iterator(folders.cache())) fs::remove_all(entry.path());
        state.ResumeTiming();
        musicxmlscore_model model(folders.cache(), CANTORELLO_PROGRAM_DIR, false);
        // Started after the model is constructed, so the compile time covers setFile alone.
        auto start = std::chrono::steady_clock::now();
        if (!model.setFile(folders.score)) {
            state.SkipWithError("the score did not load");
            return;
        }
        compile += secondsSince(start);
        // The order matters: lastLayout() is read only once newLayout has succeeded, and a cache
        // hit is refused because it would not time an engraving.
        if (!model.newLayout(width, height, zoom) || model.lastLayout().cacheHit) {
            state.SkipWithError("the engraving failed");
            return;
        }
        const auto &outcome = model.lastLayout();
        processes += outcome.convertSeconds + outcome.engraveSeconds;
        layout += outcome.totalSeconds;
        pages = model.display.pageCount;
    }
    const double runs = static_cast<double>(state.iterations());
    // Compiling happens in setFile, outside the layout's own total, so it is added before the
    // processes are taken off: 0.1 + 10.4 - 10 gives 0.5 s, or 5% of the processes.
    const double own = (compile + layout - processes) / runs;
    const double lilypond = processes / runs;
    state.counters["pages"] = pages;
    state.counters["lilypond_s"] = lilypond;
    state.counters["own_s"] = own;
    state.counters["own_percent"] = 100.0 * own / lilypond;
    std::printf("first engraving: %d pages, LilyPond processes %.3f s, our own work %.4f s of which compiling "
                "%.4f s (%.2f%% of the processes; target at most 10%%)\n",
                pages, lilypond, own, compile / runs, 100.0 * own / lilypond);
}
BENCHMARK(BM_FirstEngraving)->Unit(benchmark::kMillisecond)->Iterations(1);

// The toolkit, started once for the window benchmark and ended at exit.
struct toolkit {
    bool started = false;
    toolkit() {
        // Without a display started stays false, which the benchmark reports as a skip and the
        // destructor takes as nothing to clean up.
        if (!std::getenv("DISPLAY")) return;
        wxApp::SetInstance(new wxApp);
        // wxEntryStart takes the count by reference and an argument list ending in null, as main
        // would have; static storage keeps them valid for as long as the toolkit lives.
        static int argc = 1;
        static char name[] = "musicxmlscore_bench";
        static char *argv[] = {name, nullptr};
        started = wxEntryStart(argc, argv);
        if (!started) return;
        wxInitAllImageHandlers();
        // SetActiveTarget hands back the previous target, which the caller must delete. Logging to
        // stderr avoids message boxes, which would wait for a user.
        delete wxLog::SetActiveTarget(new wxLogStderr);
    }
    ~toolkit() {
        if (started) wxEntryCleanup();
    }
};

void BM_CacheHitToFirstPage(benchmark::State &state) {
    // Static, so repeated calls share one start, and the cleanup runs at exit, after the local
    // folders are gone.
    static toolkit windows;
    bench_folders folders;
    if (!ready(state, folders)) return;
    if (!windows.started) {
        state.SkipWithError("no X display (run under xvfb-run -a)");
        return;
    }
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "bench");
    frame->CreateStatusBar(3);
    // Set after the status bar is made, because the bar takes its height outside the client area.
    frame->SetClientSize(width, height);
    frame->Show();
    {
        // The first engraving fills the cache.
        musicxmlscore_model model(folders.cache(), CANTORELLO_PROGRAM_DIR, false);
        if (!model.setFile(folders.score) || !model.newLayout(width, height, zoom)) {
            state.SkipWithError("the engraving failed");
            frame->Destroy();
            return;
        }
    }
    double total = 0;
    int pages = 0;
    for (auto _ : state) {
        // Starts before the view is constructed, so building it counts as part of the hit.
        auto start = std::chrono::steady_clock::now();
        auto *view = new musicxmlscore(frame, frame, nullptr, false);
        view->SetSize(0, 0, width, height);
        bool ok = view->setFile(wxFileName(folders.score.string())) && view->displayFile(wxSize(width, height));
        // The layout comes from the worker through the event queue.
        while (ok && view->model().layoutRunning()) {
            // No event loop is running here, so the queue has to be emptied by hand; otherwise the
            // finished layout would never be delivered and this loop would not end.
            wxTheApp->ProcessPendingEvents();
            wxYield();
        }
        view->setPosition(0, false);
        // Forces the pending paint now, so that drawing falls inside the measured time and
        // shownPage can be checked below.
        view->Update();
        const double seconds = secondsSince(start);
        // These values are read before Destroy, after which the view must not be touched.
        const bool hit = view->model().lastLayout().cacheHit;
        const bool drawn = view->model().display.shownPage == 0;
        pages = view->model().display.pageCount;
        view->Destroy();
        wxTheApp->ProcessPendingEvents();
        if (!ok || !hit || !drawn) {
            state.SkipWithError(!hit ? "no cache hit" : "the first page was not drawn");
            // Leaves only the loop, so that the frame is still destroyed below.
            break;
        }
        total += seconds;
    }
    frame->Destroy();
    // Destroying a top-level window only schedules its deletion; this call carries it out.
    wxTheApp->ProcessPendingEvents();
    const double ms = 1000.0 * total / static_cast<double>(state.iterations());
    state.counters["hit_ms"] = ms;
    state.counters["pages"] = pages;
    std::printf("cache hit: %.2f ms from setFile to the first page drawn, %d pages (target under 150 ms)\n", ms,
                pages);
}
BENCHMARK(BM_CacheHitToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
