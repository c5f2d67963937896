// The score view while LilyPond engraves in the background, with the real
// engine, script and LilyPond under an X server:
//   first-press: for every corpus score not yet engraved, the time from
//     opening it (a new view, setFile, displayFile, the tracks opened as the
//     mixer does) to the first press that sounds (its first note-on in the
//     engine's recording); target at most 500 ms for every score.
//   first-page: the Gounod at 1000 x 800, first engraving: the time to the
//     first page on the screen (target about 3 s) and to the full layout,
//     beside LilyPond's own time for the same layout (the converter and
//     LilyPond run one after the other as the engraving runs them, timed
//     alone); target: the full layout at most 10 % longer.
// Usage: xvfb-run -a bench_background [first-press|first-page]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "engine.h"
#include "record/smf.h"
#include "settings/settings.h"
#include "ui/scripted_prompt.h"
#include "views/engraving/process.h"
#include "views/musicxmlscore.h"
#include "views/musicxmlscore_model.h"
#include "views/viewfactory.h"

namespace fs = std::filesystem;
using namespace cantorello;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char *gounod = "CharlesGounod_Meditation.xml";

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void pump(int ms = 0) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < end);
}

fs::path corpusDir() {
    const char *corpus = std::getenv("CANTORELLO_CORPUS");
    return fs::path(corpus && *corpus ? corpus : CANTORELLO_CORPUS_DIR);
}

// Removes what the folder holds, or only the names starting with `prefix`.
void emptyFolder(const fs::path &dir, const std::string &prefix = {}) {
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().starts_with(prefix)) fs::remove_all(entry.path(), ec);
}

struct bench_setup {
    fs::path root = fs::temp_directory_path() / ("cantorello-background-bench-" + std::to_string(::getpid()));
    Engine engine;
    wxFrame *frame = nullptr;

    bool start(int width, int height) {
        fs::remove_all(root);
        fs::create_directories(root / "scores");
        installSettings(std::make_unique<SettingsStore>(SettingsPaths{
            (root / "config" / "CantorelloV3.conf").string(), CANTORELLO_PROGRAM_DIR, (root / "docs").string()}));
        EngineOpenArgs args;
        args.script = std::string(CANTORELLO_PROGRAM_DIR) + "/cantorello.lua";
        args.openDevices = false;
        args.logPath = (root / "engine").string();
        args.luaPath = std::string(CANTORELLO_PROGRAM_DIR) + "/?.lua";
        if (!engine.open(args)) return false;
        engine.setMode(1);
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxDefaultSize);
        frame->CreateStatusBar(3);
        frame->SetClientSize(width, height);
        frame->Show();
        pump(100);
        return true;
    }
    ~bench_setup() {
        if (frame) frame->Destroy();
        pump();
        engine.close();
        releaseSettings();
        fs::remove_all(root);
    }
    fs::path cache() const { return settings().tempFolder(); }

    // A view as the frame makes one for each file opened (its LilyPond
    // started ahead is shared with the views before it).
    musicxmlscore *newView() {
        auto *view = dynamic_cast<musicxmlscore *>(scoreViewFactory().musicxml(frame, frame, &engine, false));
        view->SetSize(frame->GetClientSize());
        return view;
    }
    void openTracks() {
        const CallResult tracks = engine.call("luascore", "trackCount", ">i");
        const int count = tracks.ok && !tracks.ints.empty() ? std::max(1, tracks.ints[0]) : 1;
        for (int t = 1; t <= count; ++t)
            engine.call("luabass", "outTrackOpenVi", "iissi>b", {t, (t - 1) % 16 + 1, std::string(), soundFont, 0});
    }
    // The first note-on of the recording, in ms after its start; -1 none.
    double firstNoteOn(const fs::path &take) {
        std::ifstream in(take, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        rondel::smf::File file;
        std::string error;
        if (!rondel::smf::read(bytes, file, error) || file.division <= 0) return -1;
        const double msPerTick = (file.tempo > 0 ? file.tempo : 500000) / 1000.0 / file.division;
        double first = -1;
        for (const auto &track : file.tracks)
            for (const auto &e : track.events)
                if (e.isNoteOn() && (first < 0 || e.tick * msPerTick < first)) first = e.tick * msPerTick;
        return first;
    }
};

int firstPress() {
    bench_setup setup;
    if (!setup.start(1000, 800)) {
        std::fprintf(stderr, "the engine did not open\n");
        return 1;
    }
    std::vector<fs::path> scores;
    for (const auto &entry : fs::directory_iterator(corpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".xml" && ext != ".mxl" && ext != ".musicxml") continue;
        // The view opens ".xml" and ".mxl": a ".musicxml" is the same text.
        fs::path copy = setup.root / "scores" / entry.path().filename();
        if (ext == ".musicxml") copy.replace_extension(".xml");
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        scores.push_back(copy);
    }
    std::sort(scores.begin(), scores.end());
    double worst = 0;
    std::string worstName;
    int measured = 0, duringEngraving = 0;
    for (const fs::path &score : scores) {
        emptyFolder(setup.cache(), "CACHE_");
        const fs::path take = setup.root / "take.mid";
        const CallResult started = setup.engine.call("luabass", "outRecordStart", "s>bs", {take.string()});
        const auto opened = Clock::now();
        musicxmlscore *view = setup.newView();
        const bool ok = view->setFile(wxFileName(score.string())) && view->displayFile(view->GetClientSize());
        const double compiled = msSince(opened);
        if (ok) setup.openTracks();
        const bool engraving = view->model().layoutRunning();
        setup.engine.inputReplay(0, 9, 0, 60, 100);
        for (int i = 0; i < 30; ++i) {
            setup.engine.tick();
            pump(5);
        }
        setup.engine.inputReplay(0, 8, 0, 60, 0);
        setup.engine.call("luabass", "outRecordStop", ">b");
        view->Destroy();
        pump();
        if (!ok || !started.ok) {
            std::printf("%-60s not a score the view opens\n", score.filename().c_str());
            continue;
        }
        const double sound = setup.firstNoteOn(take);
        if (sound < 0) {
            std::printf("%-60s no note at the first press (compile %.0f ms)\n", score.filename().c_str(), compiled);
            continue;
        }
        ++measured;
        duringEngraving += engraving ? 1 : 0;
        if (sound > worst) {
            worst = sound;
            worstName = score.filename().string();
        }
        std::printf("%-60s first press sounds at %7.1f ms (opening and compiling %7.1f ms)%s\n",
                    score.filename().c_str(), sound, compiled, engraving ? ", LilyPond still at work" : "");
    }
    std::printf("first press that sounds, %d corpus scores (%d while LilyPond ran): at most %.1f ms (%s); "
                "target at most 500 ms for every score\n",
                measured, duringEngraving, worst, worstName.c_str());
    return 0;
}

int firstPage() {
    bench_setup setup;
    const int width = 1000, height = 800;
    if (!setup.start(width, height)) {
        std::fprintf(stderr, "the engine did not open\n");
        return 1;
    }
    const fs::path score = setup.root / "scores" / gounod;
    if (!fs::exists(corpusDir() / gounod)) {
        std::fprintf(stderr, "%s is not in the corpus\n", gounod);
        return 1;
    }
    fs::copy_file(corpusDir() / gounod, score);

    struct opening {
        double compiled = 0, firstPage = -1, full = -1, openingEngraved = 0;
        bool firstWasOpening = false, kept = false;
        int pages = 0;
    };
    // Opens the score in a new view, as the performer does, and follows it
    // to its full layout.
    auto open = [&](const fs::path &file) {
        opening o;
        emptyFolder(setup.cache(), "CACHE_");
        musicxmlscore *view = setup.newView();
        const auto start = Clock::now();
        if (!view->setFile(wxFileName(file.string()))) return o;
        o.compiled = msSince(start);
        view->setPosition(0, false);
        view->displayFile(wxSize(width, height));
        const engraving::page_display &display = view->model().display;
        while (msSince(start) < 600'000) {
            pump();
            if (o.firstPage < 0 && display.layoutOk && display.shownPage >= 0) {
                view->Update();
                o.firstPage = msSince(start);
                o.firstWasOpening = view->model().openingShown();
            }
            if (!view->model().layoutRunning()) {
                view->Update();
                o.full = msSince(start);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        o.kept = display.shownPage == view->model().events().at(0).page && display.lastIndex == 0;
        o.pages = display.pageCount;
        o.openingEngraved = view->model().openingSeconds();
        view->Destroy();
        pump();
        return o;
    };
    auto describe = [&](const char *when, const opening &o) {
        std::printf("Gounod at %dx%d, %s: compiled (playable) after %.0f ms; first page on the screen after %.0f ms "
                    "(%s; target about 3000 ms); full layout of %d pages after %.0f ms (position kept: %s)\n",
                    width, height, when, o.compiled, o.firstPage,
                    o.firstWasOpening ? "the opening measures" : "the full layout", o.pages, o.full,
                    o.kept ? "yes" : "no");
    };
    // The first score of the session: its view starts LilyPond ahead as it
    // opens. A score opened later: the LilyPond started ahead by the view
    // before is ready.
    const opening cold = open(score);
    const fs::path before = setup.root / "scores" / "before.xml";
    std::ofstream(before) << "<?xml version=\"1.0\"?><score-partwise version=\"3.0\"><part-list><score-part "
                             "id=\"P1\"><part-name>P</part-name></score-part></part-list><part id=\"P1\"><measure "
                             "number=\"1\"><attributes><divisions>1</divisions></attributes><note><pitch><step>C"
                             "</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>"
                             "</measure></part></score-partwise>\n";
    {
        musicxmlscore *view = setup.newView();
        view->setFile(wxFileName(before.string()));
        pump(8000);
        view->Destroy();
        pump();
    }
    const opening warm = open(score);
    const double fullMs = warm.full;

    // LilyPond's own time for the same layout: the two programs alone, as
    // the engraving on the calling thread times them.
    emptyFolder(setup.cache(), "CACHE_");
    musicxmlscore_model model(setup.cache(), CANTORELLO_PROGRAM_DIR, false);
    // Run plainly, one program after the other, without a LilyPond started
    // ahead.
    model.setRunner(engraving::runProcess);
    if (!model.setFile(score) || !model.newLayout(width, height, 0)) return 1;
    const auto &outcome = model.lastLayout();
    const double lilypondMs = 1000.0 * (outcome.convertSeconds + outcome.engraveSeconds);

    describe("the first score of the session", cold);
    describe("a score opened later", warm);
    std::printf("full layout against LilyPond's own time %.0f ms (converter %.0f ms, LilyPond %.0f ms, one after the "
                "other): first score %.1f %%, later score %.1f %% (target at most 110 %%)\n",
                lilypondMs, 1000.0 * outcome.convertSeconds, 1000.0 * outcome.engraveSeconds,
                100.0 * cold.full / lilypondMs, 100.0 * fullMs / lilypondMs);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string what = argc > 1 ? argv[1] : "first-press";
    if (engraving::findOnPath("lilypond").empty() || engraving::findOnPath("musicxml2ly").empty()) {
        std::fprintf(stderr, "LilyPond is not installed\n");
        return 1;
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no X display: run under xvfb-run -a\n");
        return 1;
    }
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return 1;
    wxInitAllImageHandlers();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int result = 0;
    {
        ScriptedPrompt prompt;  // messages of scores that do not open
        if (what == "first-press") result = firstPress();
        else if (what == "first-page") result = firstPage();
        else {
            std::fprintf(stderr, "usage: bench_background [first-press|first-page]\n");
            result = 2;
        }
    }
    wxEntryCleanup();
    return result;
}
