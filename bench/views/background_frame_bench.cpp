// The running program while LilyPond engraves a long score in the
// background (the corpus' Gounod, not yet engraved): the time from a MIDI
// message entering the engine to the new position reaching the real score
// view of the frame (target at most 20 ms, as without an engraving), and
// the program's own processor use while nothing is played (its threads, the
// worker's too, not LilyPond's; target at most 2 % of one core), both
// while the engraving runs and once it is done; then the time a page turn
// takes until the view has drawn the page.
// Usage: xvfb-run -a bench_background_frame
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "app/frame.h"
#include "settings/settings.h"
#include "support/frame_bench.h"
#include "ui/scripted_prompt.h"
#include "views/engraving/process.h"
#include "views/musicxmlscore.h"

namespace fs = std::filesystem;
using namespace cantorello;
using cantorello::bench::runEvents;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *gounod = "CharlesGounod_Meditation.xml";

double cpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec + use.ru_stime.tv_usec / 1e6;
}

// The program's processor use over `seconds` of its own event loop, as it
// runs when nobody plays.
double idlePercent(double seconds) {
    wxEventLoopBase *loop = wxEventLoopBase::GetActive();
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [loop](wxTimerEvent &) { loop->Exit(); });
    const double before = cpuSeconds();
    const auto start = Clock::now();
    stop.StartOnce(static_cast<int>(seconds * 1000));
    loop->Run();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return 100.0 * (cpuSeconds() - before) / wall;
}

// Notes in and out through the engine's input path; the time until the
// new event reaches the view (shown at once when the pages are there).
bench::latency_figures measure(wxGUIEventLoop &loop, musicxmlscore *view, int inputs,
                               const std::function<bool()> &goOn) {
    std::vector<double> times;
    for (int i = 0; i < inputs && goOn(); ++i) {
        const int before = view->givenEvent();
        const auto sent = Clock::now();
        bench::sendNote(i, true);
        runEvents(loop, 500, [&] { return view->givenEvent() != before; });
        const bool moved = view->givenEvent() != before;
        if (moved) times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        bench::sendNote(i, false);
        if (!moved) break;
        runEvents(loop, 3 + i % 7, {});  // land at different points of the timers
    }
    return bench::latency_figures::of(std::move(times));
}

// A page turn as the performer meets it: the score moved to the first event
// of the next page, until the view has drawn that page (its image decoded
// ahead once the page before was drawn), against a jump to a page three
// further on, which nothing decoded ahead.
std::pair<bench::latency_figures, bench::latency_figures> pageTurns(wxGUIEventLoop &loop, Cantorello *frame,
                                                                    musicxmlscore *view) {
    std::vector<int> firstOfPage;
    for (const auto &e : view->model().events())
        if (e.page == static_cast<int>(firstOfPage.size())) firstOfPage.push_back(e.index);
    auto shown = [&](size_t page) {
        const auto start = Clock::now();
        frame->engine().call("luascore", "gotoNrEvent", "i", {firstOfPage[page] + 1});
        runEvents(loop, 2000, [&] { return view->model().display.shownPage == static_cast<int>(page); });
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::vector<double> turns, jumps;
    for (size_t p = 1; p < firstOfPage.size(); ++p) {
        shown(p - 1);
        runEvents(loop, 150, {});  // the pages ahead are decoded meanwhile
        turns.push_back(shown(p));
    }
    for (size_t p = 0; p + 3 < firstOfPage.size(); ++p) {
        shown(p);
        runEvents(loop, 150, {});
        jumps.push_back(shown(p + 3));
    }
    return {bench::latency_figures::of(std::move(turns)), bench::latency_figures::of(std::move(jumps))};
}

}  // namespace

int main(int argc, char **argv) {
    if (engraving::findOnPath("lilypond").empty()) {
        std::fprintf(stderr, "LilyPond is not installed\n");
        return 1;
    }
    const char *corpus = std::getenv("CANTORELLO_CORPUS");
    const fs::path source = fs::path(corpus && *corpus ? corpus : CANTORELLO_CORPUS_DIR) / gounod;
    if (!fs::exists(source)) {
        std::fprintf(stderr, "%s is not in the corpus\n", source.c_str());
        return 1;
    }
    bench::bench_home home("cantorello-background-frame");
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run -a\n");
        return 1;
    }
    // The page images, as the program reads them.
    wxImage::AddHandler(new wxPNGHandler);
    int result = 0;
    {
        ScriptedPrompt prompt;
        SettingsStore &store = settings();
        bench::setUpWithoutKeyboard(store);
        const std::string score = store.userFolder() + gounod;
        fs::copy_file(source, score, fs::copy_options::overwrite_existing);
        store.writeText("/edit/fileName", score);
        store.writeInt("/main/width", 1200);
        store.writeInt("/main/height", 900);

        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        auto *frame = new Cantorello(nullptr, wxID_ANY, kAppName, wxPoint(0, 0), wxSize(1200, 900));
        theFrame = frame;
        frame->setDevicesAllowed(false);
        musicxmlscore *view = nullptr;
        runEvents(loop, 10000, [&] {
            view = dynamic_cast<musicxmlscore *>(frame->scoreView());
            return !frame->initPending() && frame->playMode() == base::PlayMode::score && view && view->model().layoutRunning();
        });
        if (!view || !view->model().layoutRunning()) {
            std::fprintf(stderr, "the frame did not open the score with its engraving running\n");
            result = 1;
        } else {
            auto engraving = [&] { return view->model().layoutRunning(); };
            const bench::latency_figures during = measure(loop, view, 150, engraving);
            const bool stillRunning = engraving();
            // Idle between the opening measures' pages and the full layout's:
            // the steady state of a worker at work.
            runEvents(loop, 60000, [&] { return view->model().openingShown() || !engraving(); });
            const double idleDuring = idlePercent(6.0);
            const bool idleWhileRunning = engraving();
            runEvents(loop, 600000, [&] { return !engraving(); });
            const bench::latency_figures after = measure(loop, view, 150, [] { return true; });
            const double idleAfter = idlePercent(6.0);
            const auto [turns, jumps] = pageTurns(loop, frame, view);
            std::printf("input to score view while LilyPond engraves: median %.2f ms, 99th %.2f ms, max %.2f ms over "
                        "%zu inputs%s; once the pages are there: median %.2f ms, 99th %.2f ms, max %.2f ms over %zu "
                        "inputs (target: at most 20 ms)\n",
                        during.median, during.p99, during.worst, during.count,
                        stillRunning ? "" : " (the engraving ended before the last)", after.median, after.p99,
                        after.worst, after.count);
            std::printf("processor use of the program with nothing played, while LilyPond engraves (after the "
                        "opening's pages came): %.2f %% of one core%s; once the pages are there: %.2f %% (target: at "
                        "most 2 %%)\n",
                        idleDuring, idleWhileRunning ? "" : " (the engraving ended during the measure)", idleAfter);
            std::printf("page turn until the view has drawn the next page (decoded ahead): median %.2f ms, max %.2f "
                        "ms over %zu turns; a jump three pages on (not decoded ahead): median %.2f ms, max %.2f ms "
                        "over %zu jumps\n",
                        turns.median, turns.worst, turns.count, jumps.median, jumps.worst, jumps.count);
            if (during.count == 0 || after.count == 0) result = 1;
        }
        delete frame;
    }
    releaseSettings();
    wxEntryCleanup();
    return result;
}
