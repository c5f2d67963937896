// The image score's window over the real chord script: the bundled chart
// beside its grid, the bars on the screen, clicks and drags with the mouse,
// and the notices for images and lists it cannot use.
#include "support/run_events.h"
#include "support/toolkit_environment.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/files_fixture.h"
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include "engine.h"
#include "settings/settings.h"
#include "ui/scripted_prompt.h"
#include "views/bitmapscore.h"
#include "views/emptyscore.h"
#include "views/textscore.h"
#include "views/viewfactory.h"

namespace fs = std::filesystem;
using namespace cantorello;
using cantorello::testing::runEvents;

namespace {

const auto *toolkit = ::testing::AddGlobalTestEnvironment(new cantorello::testing::ToolkitEnvironment(
    "bitmapscore_test", [] { wxImage::AddHandler(new wxPNGHandler); }));

class BitmapScoreTest : public cantorello::testing::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        installSettings(std::make_unique<SettingsStore>(SettingsPaths{
            (root / "config" / "CantorelloV3.conf").string(), (root / "program").string(),
            (root / "docs").string()}));
        for (const char *ext : {"png", "txt", "txb"})
            fs::copy_file(fs::path(CANTORELLO_PROGRAM_DIR) / "example" / (std::string("fairy_chords.") + ext),
                          root / (std::string("fairy_chords.") + ext));
        chart = root / "fairy_chords.png";
        frame = new wxFrame(nullptr, wxID_ANY, "image score", wxPoint(0, 0), wxSize(1100, 520));
        frame->CreateStatusBar(3);
    }
    void TearDown() override {
        delete frame;  // the views go first: the text view calls the engine as it goes
        engine.close();
        releaseSettings();
        TempFolder::TearDown();
    }

    // The text beside the image, as the frame lays them out, over the real
    // chord script.
    void openChart() {
        EngineOpenArgs args;
        args.script = std::string(CANTORELLO_PROGRAM_DIR) + "/cantorello.lua";
        args.openDevices = false;
        args.logPath = (root / "engine").string();
        args.luaPath = std::string(CANTORELLO_PROGRAM_DIR) + "/?.lua";
        ASSERT_TRUE(engine.open(args));
        engine.setMode(2);
        text = new textscore(frame, frame, &engine);
        ASSERT_TRUE(scoreViewFactory().image);
        view = dynamic_cast<bitmapscore *>(scoreViewFactory().image(frame, frame, &engine));
        ASSERT_TRUE(view);
        auto *sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(text, 1, wxEXPAND);
        sizer->Add(view, 2, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        frame->Layout();
        runEvents(200);
        ASSERT_TRUE(text->loadFile(wxFileName(chart.string())));
        text->sendScore();
        ASSERT_TRUE(view->setFile(wxFileName(chart.string())));
        ASSERT_TRUE(view->displayFile(view->GetClientSize()));
        poll();
    }
    // One improvisation pass of the frame's poll.
    void poll() {
        const int index = text->getChordPosition();
        view->setNextPosition(text->nextChordIndex());
        view->setPosition(index, true);
        runEvents(50);
    }
    int chordIndex() {
        CallResult r = engine.call("luachord", "getPosition", ">iii");
        return r.ints[2];
    }
    // The window point at the middle of slot `n`'s rectangle.
    wxPoint middleOf(int n) {
        const ImageRect r = view->model().rects.slot(n);
        return wxPoint(static_cast<int>((r.x + r.width / 2) * view->model().scaleX()),
                       static_cast<int>((r.y + r.height / 2) * view->model().scaleY()));
    }
    void mouse(wxEventType type, wxPoint at, bool leftDown) {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.m_leftDown = leftDown;
        event.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(event);
    }
    void drag(wxPoint from, wxPoint to) {
        mouse(wxEVT_LEFT_DOWN, from, true);
        mouse(wxEVT_MOTION, (from + to) / 2, true);
        mouse(wxEVT_MOTION, to, true);
        mouse(wxEVT_LEFT_UP, to, false);
    }
    wxString status(int field) { return frame->GetStatusBar()->GetStatusText(field); }

    fs::path chart;
    Engine engine;
    wxFrame *frame = nullptr;
    textscore *text = nullptr;
    bitmapscore *view = nullptr;
    ScriptedPrompt prompt;
};

// The colour at a point of the screen shot.
wxColour at(const wxImage &shot, wxPoint p) {
    return wxColour(shot.GetRed(p.x, p.y), shot.GetGreen(p.x, p.y), shot.GetBlue(p.x, p.y));
}

TEST_F(BitmapScoreTest, TheBarsLieUnderTheCurrentAndTheNextChordOnTheScreen) {
    openChart();
    EXPECT_TRUE(prompt.requests().empty()) << "the chart's chords are tagged";
    // Every chord of the grid has its rectangle.
    int recognised = 0;
    while (engine.call("luachord", "getRecognizedScore", ">ii").ints[0] >= 0) ++recognised;
    EXPECT_EQ(recognised, 18);
    EXPECT_EQ(view->model().rects.count(), recognised);

    engine.call("luachord", "setNrEvent", "i", {3});  // Dm7, the third chord
    poll();
    EXPECT_EQ(view->model().current(), 2);
    EXPECT_EQ(view->model().next(), 3);
    EXPECT_EQ(status(0), wxString::FromUTF8("A/chord 3 of 27/Dm7 = D F A C \xE2\x86\x92 G7"));

    // The bars, as the view computed them, lie along the bottom of the
    // rectangles of Dm7 and G7 at the image's scale.
    const ImageRect dm7 = view->model().rects.slot(2), g7 = view->model().rects.slot(3);
    const ImageRect bar = view->model().bar(), next = view->model().nextBar();
    const double sx = view->model().scaleX(), sy = view->model().scaleY();
    EXPECT_GT(sx, 0.5);
    EXPECT_EQ(bar, (ImageRect{static_cast<int>(dm7.x * sx),
                              static_cast<int>(dm7.y * sy) + static_cast<int>(dm7.height * sy),
                              static_cast<int>(dm7.width * sx), kBarHeight}));
    EXPECT_EQ(next.y, bar.y);
    EXPECT_EQ(next.x, static_cast<int>(g7.x * sx));

    runEvents(300);
    const fs::path shot = fs::current_path() / "bitmapscore_screen.png";
    ASSERT_EQ(std::system(("import -window root '" + shot.string() + "' 2>/dev/null").c_str()), 0);
    wxImage image(shot.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    auto onScreen = [&](const ImageRect &r, int dx) {
        return view->ClientToScreen(wxPoint(r.x + dx, r.y + 2));
    };
    for (int dx : {1, bar.width / 2, bar.width - 2}) EXPECT_EQ(at(image, onScreen(bar, dx)), *wxRED) << dx;
    for (int dx : {1, next.width / 2}) EXPECT_EQ(at(image, onScreen(next, dx)), nextChordColour()) << dx;
    // In the text, Dm7 is red and G7 lighter.
    wxTextAttr style;
    const long dm7At = text->GetValue().Find("Dm7"), g7At = text->GetValue().Find("G7");
    ASSERT_TRUE(text->GetStyle(dm7At, style));
    EXPECT_EQ(style.GetTextColour(), *wxRED);
    ASSERT_TRUE(text->GetStyle(g7At, style));
    EXPECT_EQ(style.GetTextColour(), nextChordColour());

    // The end of the grid: the next chord is the first one again.
    engine.call("luachord", "setNrEvent", "i", {18});
    poll();
    EXPECT_EQ(view->model().next(), 0);
    EXPECT_TRUE(status(0).EndsWith(wxString::FromUTF8("\xE2\x86\x92 C"))) << status(0);
}

TEST_F(BitmapScoreTest, AClickPlaysFromAChordAndADragLinksTheCurrentOne) {
    openChart();
    mouse(wxEVT_LEFT_DOWN, middleOf(5), true);
    mouse(wxEVT_LEFT_UP, middleOf(5), false);
    EXPECT_EQ(chordIndex(), 5);
    poll();
    EXPECT_EQ(view->model().bar().x, static_cast<int>(view->model().rects.slot(5).x * view->model().scaleX()));

    // A rectangle drawn now belongs to the chord that is current.
    prompt.reply(0);  // "Always link"
    drag(wxPoint(20, 30), wxPoint(120, 80));
    auto asked = prompt.requestsOf(ScriptedPrompt::Kind::buttons);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Score link");
    const ImageRect linked = view->model().rects.slot(5);
    int x0 = 0, y0 = 0;
    view->model().toImage(20, 30, x0, y0);
    EXPECT_EQ(linked.x, x0);
    EXPECT_EQ(linked.y, y0);
    EXPECT_GT(linked.width, 90);
    const std::string list = bytesOf(root / "fairy_chords.txb");
    const std::string line = std::to_string(linked.x) + ";" + std::to_string(linked.y) + ";" +
                             std::to_string(linked.width) + ";" + std::to_string(linked.height) + "\r\n";
    EXPECT_NE(list.find(line), std::string::npos) << list;
    // The bar moves under it at the next poll, and the question is not asked again.
    poll();
    EXPECT_EQ(view->model().bar().x, static_cast<int>(linked.x * view->model().scaleX()));
    drag(wxPoint(20, 30), wxPoint(130, 90));
    EXPECT_EQ(prompt.requestsOf(ScriptedPrompt::Kind::buttons).size(), 1u);

    // A chord past the last slot has no room: a status message, nothing written.
    const std::string before = bytesOf(root / "fairy_chords.txb");
    view->setPosition(200, true);
    drag(wxPoint(20, 30), wxPoint(120, 80));
    EXPECT_EQ(status(1), bitmapscore::kNoSlot);
    EXPECT_EQ(bytesOf(root / "fairy_chords.txb"), before);
}

TEST_F(BitmapScoreTest, TheUntaggedNoticeLeadsToHelpAndCanBeSilenced) {
    fs::remove(root / "fairy_chords.txb");
    view = new bitmapscore(frame, frame, nullptr);
    frame->Show();
    EXPECT_FALSE(view->setFile(wxFileName((root / "none.png").string())));
    EXPECT_FALSE(view->isOk());
    EXPECT_FALSE(view->displayFile(wxSize(400, 300)));
    ASSERT_TRUE(view->setFile(wxFileName(chart.string())));
    EXPECT_EQ(view->rectFile(), (root / "fairy_chords.txb").string());

    prompt.reply(2);  // Help
    view->displayFile(wxSize(400, 300));
    prompt.reply(1);  // "Don't show again this message"
    view->displayFile(wxSize(400, 300));
    view->displayFile(wxSize(400, 300));
    auto boxes = prompt.requestsOf(ScriptedPrompt::Kind::buttons);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "No chord tagged in the image");
    EXPECT_EQ(boxes[0].caption, "Score image");
    auto urls = prompt.requestsOf(ScriptedPrompt::Kind::url);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].text, websiteAddress() + "/help/imagechord.html");
    EXPECT_EQ(settings().readInt("/bitmapscore/warningtagimage", -1), 0);

    // A list that cannot be opened is an empty one, without a notice.
    settings().writeInt("/bitmapscore/warningtagimage", 1);
    prompt.clear();
    fs::create_directories(root / "fairy_chords.txb");
    view->displayFile(wxSize(400, 300));
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_EQ(view->model().rects.count(), 0);
}

TEST_F(BitmapScoreTest, AnImageThatCannotBeShownGivesANoticeInTheView) {
    settings().writeInt("/bitmapscore/warningtagimage", 0);
    const std::string png = bytesOf(chart);
    struct Case {
        const char *what;
        std::string bytes;  // empty: the file goes after it was opened
        const char *notice;
    };
    std::string huge = png.substr(0, 33);  // signature and header chunk
    for (int i : {16, 20}) {  // width and height: 30000
        huge[i] = 0;
        huge[i + 1] = 0;
        huge[i + 2] = static_cast<char>(30000 >> 8);
        huge[i + 3] = static_cast<char>(30000 & 0xFF);
    }
    huge += png.substr(33);
    const Case cases[] = {
        {"truncated", png.substr(0, png.size() / 2), "The image chart.png cannot be decoded"},
        {"a text named .png", "C | Am7 | Dm7 | G7\n", "chart.png is not a PNG image"},
        {"30000 x 30000", huge, "The image chart.png is too large to show (30000 x 30000 pixels)"},
        {"gone after opening", "", "The image chart.png cannot be read"},
    };
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame->Show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = root / "chart.png";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << (c.bytes.empty() ? png : c.bytes);
        view = new bitmapscore(frame, frame, nullptr);
        frame->GetSizer()->Add(view, 1, wxEXPAND);
        frame->Layout();
        ASSERT_TRUE(view->setFile(wxFileName(file.string())));
        if (c.bytes.empty()) fs::remove(file);
        ASSERT_TRUE(view->displayFile(view->GetClientSize()));
        view->setPosition(0, true);
        runEvents(100);  // painted with the notice
        EXPECT_EQ(view->notice(), c.notice);
        // Mouse work over a view without an image does nothing harmful.
        mouse(wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
        mouse(wxEVT_LEFT_UP, wxPoint(50, 50), false);
        frame->GetSizer()->Detach(view);
        view->Destroy();
        view = nullptr;
        runEvents(20);
    }
}

}  // namespace
