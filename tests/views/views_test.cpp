/*
 * Exercises the two score views, emptyscore and textscore, inside a real wxFrame with settings and
 * files kept in a scratch directory. The fixture builds the directory first, then the settings
 * store rooted in it, then the frame that parents each view. Answers to message boxes are queued
 * on the scripted prompt, which also records the requests for later checks. Teardown removes the
 * frame before the settings and files.
 */
#include "support/toolkit_environment.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include "settings/settings.h"
#include "ui/scripted_prompt.h"
#include "views/emptyscore.h"
#include "views/textscore.h"

namespace fs = std::filesystem;
using namespace cantorello;

namespace {

// Registration happens during static initialization, so the environment is known before the tests
// run; GoogleTest takes ownership of the pointer.
const auto *toolkit = ::testing::AddGlobalTestEnvironment(new cantorello::testing::ToolkitEnvironment("views_test"));

// Binary mode keeps newlines untranslated for exact comparison. A file that cannot be opened reads
// as an empty string.
std::string readAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps parallel runs apart; clearing the path first drops
        // leftovers if an id is reused.
        root = fs::temp_directory_path() /
               ("cantorello-views-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        installSettings(std::make_unique<SettingsStore>(SettingsPaths{
            (root / "config" / "CantorelloV3.conf").string(), (root / "program").string(),
            (root / "docs").string()}));
        frame = new wxFrame(nullptr, wxID_ANY, "views");
        frame->CreateStatusBar(3);
        frame->Show();
    }
    void TearDown() override {
        // Destroy only schedules a top-level window for deletion. Processing pending events
        // carries it out, child views included, while the settings still exist.
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        releaseSettings();
        fs::remove_all(root);
    }
    fs::path root;
    wxFrame *frame = nullptr;
    ScriptedPrompt prompt;
};

TEST_F(ViewsTest, EmptyScoreIsNeverOkAndHasNoTracks) {
    auto *view = new emptyscore(frame, frame);
    EXPECT_FALSE(view->isOk());
    EXPECT_EQ(view->getTrackCount(), 0);
    EXPECT_TRUE(view->getTrackName(0).empty());
    EXPECT_TRUE(view->displayFile(wxSize(100, 100)));
    EXPECT_EQ(view->GetName(), "panel");
}

TEST_F(ViewsTest, EmptyScoreNoticeCanBeSilencedAndLeadsToHelp) {
    auto *view = new emptyscore(frame, frame);
    prompt.reply(2);  // Help
    EXPECT_TRUE(view->setFile(wxFileName("/nowhere/x.png")));
    auto urls = prompt.requestsOf(ScriptedPrompt::Kind::url);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].text, websiteAddress() + "/help/imagechord.html");
    // The default of -1 tells a missing key from a stored 0 or 1.
    EXPECT_EQ(settings().readInt("/warningscore", -1), 1);
    prompt.reply(1);  // "Don't show again this message"
    EXPECT_TRUE(view->setFile(wxFileName("/nowhere/x.png")));
    EXPECT_EQ(settings().readInt("/warningscore", -1), 0);
    view->setFile(wxFileName("/nowhere/x.png"));
    auto boxes = prompt.requestsOf(ScriptedPrompt::Kind::buttons);
    ASSERT_EQ(boxes.size(), 2u);  // not shown the third time
    EXPECT_EQ(boxes[0].text, "No score available");
    EXPECT_EQ(boxes[0].caption, "Score viewer");
}

TEST_F(ViewsTest, TextViewLoadsTheCompanionFileAndSavesIt) {
    auto *text = new textscore(frame, frame, nullptr);
    EXPECT_EQ(text->GetId(), 1032);
    EXPECT_EQ(text->GetName(), "text");
    fs::path score = root / "song.mxl";
    std::ofstream(score) << "zip";
    // No companion yet: an empty one is made.
    EXPECT_TRUE(text->loadFile(wxFileName(score.string())));
    EXPECT_TRUE(fs::exists(root / "song.txt"));
    EXPECT_TRUE(text->IsEmpty());
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // loadFile reads it.
    std::ofstream(root / "song.txt") << "C G\nAm F\n";
    EXPECT_TRUE(text->loadFile(wxFileName(score.string())));
    EXPECT_EQ(text->GetValue(), "C G\nAm F\n");
    EXPECT_FALSE(text->IsModified());
    text->savePlayback("~PLAYBACK :\n1:0,9,0,60,100\n");
    EXPECT_TRUE(text->IsModified());
    EXPECT_TRUE(text->saveFile(wxFileName(score.string())));
    EXPECT_FALSE(text->IsModified());
    EXPECT_EQ(readAll(root / "song.txt"), "C G\nAm F\n~PLAYBACK :\n1:0,9,0,60,100\n");
    // A companion that cannot be made.
    EXPECT_FALSE(text->loadFile(wxFileName((root / "no" / "such" / "x.xml").string())));
}

TEST_F(ViewsTest, TextViewZoomAndEditMode) {
    auto *text = new textscore(frame, frame, nullptr);
    text->ChangeValue("C G Am F");
    // Levels -3, 0 and 3 follow 12 + 2 * level; 7 would give 26 but falls back to 12.
    for (auto [level, size] : {std::pair{-3, 6}, {0, 12}, {3, 18}, {7, 12}}) {
        text->setZoom(level);
        EXPECT_EQ(text->fontSize(), size);
        wxTextAttr attr;
        ASSERT_TRUE(text->GetStyle(2, attr));
        EXPECT_EQ(attr.GetFontSize(), size) << level;
    }
    EXPECT_FALSE(text->IsModified());
    text->setEditMode(true);
    EXPECT_TRUE(text->IsEditable());
    EXPECT_EQ(text->GetBackgroundColour(), *wxWHITE);
    // Selecting text first makes the final HasSelection check meaningful: leaving edit mode must
    // clear it.
    text->SetSelection(0, 3);
    text->setEditMode(false);
    EXPECT_FALSE(text->IsEditable());
    EXPECT_EQ(text->GetBackgroundColour(), wxColour(220, 220, 220));
    EXPECT_FALSE(text->HasSelection());
}

}  // namespace
