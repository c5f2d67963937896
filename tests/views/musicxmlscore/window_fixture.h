// The MusicXML score view in a window of its own X server, with the engine
// running the program's main script and the real LilyPond: what the view's
// tests share. Keys go through the engine, the position is polled as the
// frame's idle handler does, screenshots show what the performer sees, and
// what the engine plays can be recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/statusbr.h>

#include "engine.h"
#include "record/smf.h"
#include "score_fixture.h"
#include "settings/settings.h"
#include "ui/scripted_prompt.h"
#include "views/engraving/crc64.h"
#include "views/engraving/process.h"
#include "views/musicxmlscore.h"
#include "views/viewfactory.h"

namespace scoretest {

namespace fs = std::filesystem;
using namespace cantorello;
using namespace cantorello::engraving;

constexpr int viewWidth = 760;
constexpr int viewHeight = 440;
constexpr const char *scoreName = "Schumann_The_Wild_Horseman_Op._68_No._8.mxl";
constexpr const char *soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

// The bar under the current note inside a screenshot crop: pure red while
// the note sounds, pure green otherwise.
inline box barPixels(const wxImage &image, bool on) {
    box b;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const int strong = on ? image.GetRed(x, y) : image.GetGreen(x, y);
            const int other = on ? image.GetGreen(x, y) : image.GetRed(x, y);
            if (strong < 220 || other > 40 || image.GetBlue(x, y) > 40) continue;
            b.left = std::min(b.left, x);
            b.top = std::min(b.top, y);
            b.right = std::max(b.right, x);
            b.bottom = std::max(b.bottom, y);
        }
    return b;
}

// The share of pixels of `area` that differ between the screenshot and the
// page image, leaving out `skip` (the bar).
inline double differing(const wxImage &shot, const wxImage &page, const wxRect &area, const wxRect &skip) {
    long counted = 0, different = 0;
    for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
        for (int x = area.GetLeft(); x <= area.GetRight(); ++x) {
            if (skip.Contains(x, y)) continue;
            ++counted;
            const int d = std::abs(shot.GetRed(x, y) - page.GetRed(x, y)) +
                          std::abs(shot.GetGreen(x, y) - page.GetGreen(x, y)) +
                          std::abs(shot.GetBlue(x, y) - page.GetBlue(x, y));
            if (d > 48) ++different;
        }
    return counted ? static_cast<double>(different) / static_cast<double>(counted) : 1.0;
}

class MusicxmlscoreWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lilypondInstalled()) GTEST_SKIP() << "LilyPond and musicxml2ly are not installed";
        if (findOnPath("import").empty()) GTEST_SKIP() << "ImageMagick's import is not installed";
        SKIP_WITHOUT_CORPUS();
        root = testFolder("score-window");
        file = corpusScore(scoreName, root / "scores");
        if (file.empty()) GTEST_SKIP() << scoreName << " is not in the corpus " << corpusDir();
        installSettings(std::make_unique<SettingsStore>(SettingsPaths{
            (root / "config" / "CantorelloV3.conf").string(), CANTORELLO_PROGRAM_DIR, (root / "docs").string()}));

        EngineOpenArgs args;
        args.script = std::string(CANTORELLO_PROGRAM_DIR) + "/cantorello.lua";
        args.openDevices = false;
        args.logPath = (root / "engine").string();
        args.luaPath = std::string(CANTORELLO_PROGRAM_DIR) + "/?.lua";
        ASSERT_TRUE(engine.open(args)) << engineLog();
        engine.setMode(1);

        frame = new wxFrame(nullptr, wxID_ANY, "score", wxPoint(0, 0), wxDefaultSize);
        frame->CreateStatusBar(3);
        makeView();
        frame->SetClientSize(viewWidth, viewHeight);
        frame->Show();
        settle();
    }
    // The view the frame gets for a ".xml", ".mxl" or description file, in
    // place of the one before (as a change of file makes a new one).
    void makeView() {
        ASSERT_TRUE(scoreViewFactory().musicxml);
        if (view) view->Destroy();
        view = dynamic_cast<musicxmlscore *>(scoreViewFactory().musicxml(frame, frame, &engine, true));
        ASSERT_NE(view, nullptr);
        view->SetSize(frame->GetClientSize());
        settle();
    }
    void TearDown() override {
        if (frame) {
            frame->Destroy();
            wxTheApp->ProcessPendingEvents();
        }
        engine.close();
        if (!root.empty()) {
            releaseSettings();
            // CANTORELLO_KEEP_SHOTS keeps the screenshots to look at.
            if (!std::getenv("CANTORELLO_KEEP_SHOTS")) fs::remove_all(root);
        }
    }

    std::string engineLog() const {
        std::ifstream in(root / "engine.txt");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Runs the event loop until the view's engraving in the background is
    // done (true) or `seconds` passed.
    bool waitForPages(double seconds = 180) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
            if (!view->model().layoutRunning()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
            if (view) view->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The engine's position, shown as the frame's idle handler does.
    int poll() {
        const CallResult r = engine.call("luascore", "getPosition", ">ii");
        EXPECT_TRUE(r.ok && r.ints.size() == 2);
        if (!r.ok || r.ints.size() < 2) return -1;
        view->setPosition(r.ints[0] - 1, r.ints[1] > 0);
        wxTheApp->ProcessPendingEvents();
        return r.ints[0] - 1;
    }
    // A key of the MIDI keyboard held down: the event it plays, its bar red.
    int hold() {
        engine.inputReplay(0, 9, 0, 60, 100);
        return poll();
    }
    // The key let go: the event the next press plays, its bar green.
    int release() {
        engine.inputReplay(0, 8, 0, 60, 0);
        return poll();
    }
    int press() {
        hold();
        return release();
    }
    // The view's area of the whole screen.
    wxImage screenshot(const std::string &name) {
        settle();
        const fs::path path = root / (name + ".png");
        const process_result r = runProcess({"import", "-window", "root", path.string()}, root);
        EXPECT_TRUE(r.started && r.exitCode == 0) << name;
        wxImage whole;
        {
            wxLogNull quiet;
            if (!whole.LoadFile(path.string(), wxBITMAP_TYPE_PNG)) return wxImage();
        }
        const wxPoint at = view->GetScreenPosition();
        return whole.GetSubImage(wxRect(at.x, at.y, viewWidth, viewHeight));
    }
    // The page as the engraving gave it to the view.
    wxImage pageImage(int page) const {
        wxImage image;
        const std::string *bytes = view->model().pageBytes(page);
        EXPECT_NE(bytes, nullptr) << "page " << page;
        if (!bytes) return wxImage(viewWidth, viewHeight);
        wxLogNull quiet;
        wxMemoryInputStream in(bytes->data(), bytes->size());
        image.LoadFile(in, wxBITMAP_TYPE_PNG);
        return image;
    }
    // Every track played through the General MIDI font and everything the
    // engine plays recorded, as the mixer and "record performance" do.
    void startRecording() {
        const CallResult tracks = engine.call("luascore", "trackCount", ">i");
        const int count = tracks.ok && !tracks.ints.empty() ? std::max(1, tracks.ints[0]) : 1;
        for (int t = 1; t <= count; ++t) {
            const CallResult opened =
                engine.call("luabass", "outTrackOpenVi", "iissi>b", {t, (t - 1) % 16 + 1, std::string(), soundFont, 0});
            ASSERT_TRUE(opened.ok && !opened.bools.empty() && opened.bools[0]) << "track " << t << "\n" << engineLog();
        }
        const CallResult started = engine.call("luabass", "outRecordStart", "s>bs", {(root / "played.mid").string()});
        ASSERT_TRUE(started.ok && !started.bools.empty() && started.bools[0]) << engineLog();
    }
    // The pitches of the note-ons recorded since startRecording, in order.
    std::vector<int> recordedNoteOns() {
        // The engine sends timed notes on its ticks, as the frame's timer
        // gives them.
        for (int i = 0; i < 15; ++i) {
            engine.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const CallResult stopped = engine.call("luabass", "outRecordStop", ">b");
        EXPECT_TRUE(stopped.ok && !stopped.bools.empty() && stopped.bools[0]) << engineLog();
        std::ifstream in(root / "played.mid", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        rondel::smf::File file;
        std::string error;
        EXPECT_TRUE(rondel::smf::read(bytes, file, error)) << error;
        std::vector<int> pitches;
        for (const auto &track : file.tracks)
            for (const auto &e : track.events)
                if (e.isNoteOn()) pitches.push_back(e.data1());
        return pitches;
    }
    // The processes whose working folder lies in `folder`, with that folder
    // as the kernel gives it (" (deleted)" when it is gone). The LilyPond
    // that starts ahead for the next layout (in a folder "…-ahead" of its
    // own, which holds no score yet) is left out unless `all`.
    static std::vector<std::string> processesIn(const fs::path &folder, bool all = false) {
        std::vector<std::string> found;
        const std::string prefix = fs::weakly_canonical(folder).string();
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code linkEc;
            const std::string cwd = fs::read_symlink(entry.path() / "cwd", linkEc).string();
            if (linkEc || cwd.rfind(prefix, 0) != 0) continue;
            if (!all && waitingAhead(cwd)) continue;
            found.push_back(name + " in " + cwd);
        }
        return found;
    }
    static bool waitingAhead(const fs::path &folder) {
        return folder.filename().string().ends_with("-ahead") && !fs::exists(folder / "cantorello_out.ly");
    }
    std::string status(int field) const { return frame->GetStatusBar()->GetStatusText(field).utf8_string(); }
    const view_event &event(int index) const { return view->model().events().at(static_cast<size_t>(index)); }

    fs::path root, file;
    Engine engine;
    wxFrame *frame = nullptr;
    musicxmlscore *view = nullptr;
    ScriptedPrompt prompt;
};

}  // namespace scoretest
