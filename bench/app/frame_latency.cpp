// Time from a MIDI message entering the engine to the new score position
// reaching the score view of a running frame (score mode, real engine and
// script, real toolkit under an X server). The message takes the engine's
// input path order: the program's input callback, then the script.
// Prints the figures beside the target.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "app/frame.h"
#include "app/input_queue.h"
#include "settings/settings.h"
#include "support/frame_bench.h"
#include "ui/scripted_prompt.h"
#include "views/viewfactory.h"

namespace fs = std::filesystem;
using namespace cantorello;
using cantorello::bench::runEvents;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int> shownPosition{-100};
std::atomic<long long> shownAt{0};

class TimingView final : public viewerscore {
public:
    using viewerscore::viewerscore;
    bool isOk() override { return true; }
    bool setFile(const wxFileName &) override { return true; }
    bool displayFile(const wxSize &) override { return true; }
    int getTrackCount() override { return 1; }
    wxString getTrackName(int) override { return "voice"; }
    void setPosition(int index, bool) override {
        if (index != shownPosition.load()) {
            shownAt = Clock::now().time_since_epoch().count();
            shownPosition = index;
        }
    }
    void gotoPosition(const wxString &) override {}
    void gotoNextPage(bool) override {}
};

}  // namespace

int main(int argc, char **argv) {
    bench::bench_home home("cantorello-latency");
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    int result = 0;
    {
        ScriptedPrompt prompt;
        SettingsStore &store = settings();
        bench::setUpWithoutKeyboard(store);
        fs::copy_file(fs::path(CANTORELLO_SOURCE_DIR) / "bench/app/latency_script.lua",
                      store.resourcesFolder() + "cantorello.lua", fs::copy_options::overwrite_existing);
        std::string score = store.userFolder() + "song.xml";
        std::FILE *f = std::fopen(score.c_str(), "w");
        std::fputs("<score-partwise/>", f);
        std::fclose(f);
        store.writeText("/edit/fileName", score);
        scoreViewFactory().musicxml = [](wxWindow *p, wxFrame *fr, Engine *, bool) {
            return new TimingView(p, fr);
        };

        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        auto *frame = new Cantorello(nullptr, wxID_ANY, kAppName, wxPoint(30, 30), wxSize(500, 400));
        theFrame = frame;
        frame->setDevicesAllowed(false);
        runEvents(loop, 3000, [&] { return !frame->initPending() && frame->playMode() == base::PlayMode::score; });
        runEvents(loop, 200, {});
        if (frame->playMode() != base::PlayMode::score) {
            std::fprintf(stderr, "the frame did not reach score mode\n");
            result = 1;
        }
        // With the callback (as MIDI input arrives) and without it (a message
        // only the script sees: the timer's pass finds it).
        for (bool withCallback : {true, false}) {
            std::vector<double> latencies;
            for (int i = 0; i < 200 && result == 0; ++i) {
                int before = shownPosition.load();
                long long sent = Clock::now().time_since_epoch().count();
                bench::sendNote(i, true, withCallback);
                runEvents(loop, 500, [&] { return shownPosition.load() != before; });
                if (shownPosition.load() == before) {
                    std::fprintf(stderr, "position %d did not move\n", before);
                    result = 1;
                    break;
                }
                latencies.push_back((shownAt.load() - sent) / 1e6);
                runEvents(loop, 3 + i % 7, {});  // land at different points of the timers
            }
            if (latencies.empty()) continue;
            const auto f = bench::latency_figures::of(std::move(latencies));
            std::printf("input to score view, %s: median %.2f ms, 99th %.2f ms, max %.2f ms over %zu "
                        "inputs (target: at most 20 ms)\n",
                        withCallback ? "MIDI input (callback, then script)" : "script-only message", f.median, f.p99,
                        f.worst, f.count);
            if (withCallback && f.worst > 20.0) result = 2;
        }
        delete frame;
    }
    releaseSettings();
    wxEntryCleanup();
    return result;
}
