// The MusicXML score view in a window of its own X server, with the engine
// running the program's main script: keys pressed through the engine move
// the bar and turn the pages, which screenshots of the screen must show;
// clicks, page steps and goto texts move the engine's position.
#include "support/toolkit_environment.h"
#include "window_fixture.h"

using namespace scoretest;

namespace {

const auto *toolkit = ::testing::AddGlobalTestEnvironment(new cantorello::testing::ToolkitEnvironment("musicxmlscore_window_test", [] { wxInitAllImageHandlers(); }));

}  // namespace

TEST_F(MusicxmlscoreWindow, KeyPressesMoveTheBarAndTurnThePages) {
    ASSERT_EQ(view->GetClientSize(), wxSize(viewWidth, viewHeight));
    ASSERT_TRUE(view->setFile(wxFileName(file.string())));
    const CallResult count = engine.call("luascore", "eventCount", ">i");
    ASSERT_TRUE(count.ok);
    EXPECT_GT(count.ints.at(0), 0) << "the compiled events went to the score module";

    EXPECT_FALSE(view->displayFile(wxSize(699, 800)));
    ASSERT_EQ(prompt.requestsOf(ScriptedPrompt::Kind::message).size(), 1u);
    EXPECT_EQ(prompt.requests().back().text, "Window too small for music display");
    EXPECT_EQ(prompt.requests().back().caption, "build score");
    prompt.clear();

    ASSERT_TRUE(view->displayFile(view->GetClientSize())) << engineLog();
    ASSERT_TRUE(waitForPages());
    EXPECT_TRUE(prompt.requests().empty()) << prompt.requests().front().text;
    const page_display &display = view->model().display;
    ASSERT_GE(display.pageCount, 2);
    EXPECT_EQ(status(0), "Score pages : stored in cache");

    // The first press: page 1 whole, the bar red under its note.
    int current = hold();
    ASSERT_GE(current, 0);
    EXPECT_EQ(display.shownPage, 0);
    EXPECT_FALSE(display.twoPage);
    EXPECT_EQ(status(0), "Cantorello measure " + std::to_string(event(current).start_measure) + " / Score measure " +
                             std::to_string(event(current).score_measure));
    const view_event &pressed = event(current);
    std::string countText;
    if (pressed.press_group_last > 0) {
        countText = "*";
        countText += std::to_string(pressed.press_group_last - pressed.press_group_rank + (display.on ? 0 : 1));
    }
    EXPECT_EQ(status(2), countText) << "the key presses left at this place";
    wxImage shot = screenshot("first-press");
    ASSERT_TRUE(shot.IsOk());
    box bar = barPixels(shot, display.on);
    ASSERT_FALSE(bar.empty()) << "no bar on the screen";
    EXPECT_TRUE(barPixels(shot, !display.on).empty()) << "a bar of the other colour";
    const pixel_rect expected = event(current).position;
    EXPECT_NEAR(bar.left, expected.x, 1);
    EXPECT_NEAR(bar.top, expected.y, 1);
    EXPECT_NEAR(bar.right, expected.x + expected.width - 1, 1);
    const wxRect pageArea(0, 0, viewWidth, display.pageStrip.y);
    const wxRect barArea(expected.x, expected.y, expected.width, expected.height);
    EXPECT_LT(differing(shot, pageImage(0), pageArea, barArea), 0.01) << "page 1 is on the screen";

    // The next presses move the bar along.
    current = release();
    for (int step = 0; step < 3; ++step) {
        const box before = bar;
        const int previous = current;
        current = hold();
        ASSERT_GE(current, previous);
        bar = barPixels(screenshot("press-" + std::to_string(step)), display.on);
        ASSERT_FALSE(bar.empty());
        EXPECT_TRUE(bar.left != before.left || bar.top != before.top) << "the bar stayed at " << bar.left;
        EXPECT_NEAR(bar.left, event(current).position.x, 1);
        current = release();
    }

    // On to the last measure of page 1: the next page's start shows on the
    // left while the end of page 1 stays on the right.
    int presses = 0;
    while (!event(current).turn && presses++ < 400) current = press();
    ASSERT_TRUE(event(current).turn) << "no event turns the page";
    EXPECT_TRUE(display.twoPage);
    EXPECT_EQ(display.leftPage, 1);
    shot = screenshot("two-page");
    const pixel_rect turnBar = event(current).position;
    const wxRect skip(turnBar.x, turnBar.y, turnBar.width, turnBar.height);
    const int w = viewWidth, h = viewHeight;
    EXPECT_LT(differing(shot, pageImage(1), wxRect(0, 0, w / 2 - w / 10, h), skip), 0.01)
        << "the start of page 2 on the left";
    EXPECT_LT(differing(shot, pageImage(0), wxRect(w / 2 + w / 10, 0, w / 2 - w / 10, h), skip), 0.01)
        << "the end of page 1 on the right";
    EXPECT_GT(differing(shot, pageImage(0), wxRect(0, 0, w / 2 - w / 10, h), skip), 0.02);

    // The first event of page 2: that page whole.
    presses = 0;
    while (event(current).page == 0 && presses++ < 50) current = press();
    current = hold();
    ASSERT_EQ(event(current).page, 1);
    EXPECT_EQ(display.shownPage, 1);
    EXPECT_FALSE(display.twoPage);
    shot = screenshot("page-two");
    const pixel_rect second = event(current).position;
    EXPECT_LT(differing(shot, pageImage(1), wxRect(0, 0, w, display.pageStrip.y),
                        wxRect(second.x, second.y, second.width, second.height)),
              0.01)
        << "page 2 is on the screen";
    bar = barPixels(shot, display.on);
    ASSERT_FALSE(bar.empty());
    EXPECT_NEAR(bar.left, second.x, 1);
}

TEST_F(MusicxmlscoreWindow, ClicksPageStepsAndGotoTextsMoveThePerformance) {
    ASSERT_TRUE(view->setFile(wxFileName(file.string())));
    ASSERT_TRUE(view->displayFile(view->GetClientSize())) << engineLog();
    ASSERT_TRUE(waitForPages());
    const page_display &display = view->model().display;
    ASSERT_GE(display.pageCount, 2);
    int current = press();
    ASSERT_EQ(display.shownPage, 0);

    // A click on a later note of the page moves there.
    const view_event *target = nullptr;
    for (const view_event &e : view->model().events())
        if (e.page == 0 && e.rhythm_note > 5 && !e.position.empty()) {
            target = &e;
            break;
        }
    ASSERT_NE(target, nullptr);
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.m_x = target->position.x + target->position.width / 2;
    click.m_y = target->position.y + target->position.height / 2;
    click.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(click);
    current = poll();
    EXPECT_EQ(event(current).start_measure, target->start_measure);
    EXPECT_EQ(event(current).start_time, target->start_time);

    // A click on page number 2 of the strip: the first event of page 2.
    const int slot = viewWidth / display.pageCount;
    wxMouseEvent onStrip(wxEVT_LEFT_DOWN);
    onStrip.m_x = slot + slot / 2;
    onStrip.m_y = display.pageStrip.y + display.pageStrip.height / 2;
    onStrip.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(onStrip);
    current = poll();
    EXPECT_EQ(event(current).page, 1);
    EXPECT_EQ(display.shownPage, 1);
    view->gotoPosition("!1");
    current = poll();
    ASSERT_EQ(display.shownPage, 0);

    // "Next Page", then "Previous page", and "Previous page" on page 1.
    view->gotoNextPage(true);
    current = poll();
    EXPECT_EQ(event(current).page, 1);
    EXPECT_EQ(display.shownPage, 1);
    view->gotoNextPage(false);
    current = poll();
    EXPECT_EQ(event(current).page, 0);
    const int first = current;
    view->gotoNextPage(false);
    EXPECT_EQ(poll(), first);

    // The goto question, answered, and a goto text given at once.
    prompt.reply(1, "!3");
    view->gotoPosition(wxString());
    ASSERT_EQ(prompt.requestsOf(ScriptedPrompt::Kind::textEntry).size(), 1u);
    EXPECT_EQ(prompt.requests().back().caption, "Cantorello");
    current = poll();
    EXPECT_EQ(event(current).start_measure, 3);
    EXPECT_EQ(status(0).rfind("Cantorello measure 3 / Score measure", 0), 0u) << status(0);
    view->gotoPosition("9");
    current = poll();
    EXPECT_EQ(event(current).score_measure, 9);

    // A damaged page image in the cache: nothing drawn, a line in the log,
    // no crash.
    const std::string page2 = view->model().pageName(1);
    ASSERT_EQ(page2.find(cacheWord), page2.rfind('/') + 1) << page2 << " is the cached page";
    const std::string bytes = [&] {
        std::ifstream in(page2, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::ofstream(page2, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 3);
    ASSERT_TRUE(view->displayFile(view->GetClientSize()));
    ASSERT_TRUE(waitForPages());
    ASSERT_TRUE(view->model().lastLayout().cacheHit);
    view->gotoPosition("!1");
    poll();
    const int shown = display.shownPage;
    ASSERT_EQ(shown, 0);
    view->gotoNextPage(true);
    current = poll();
    EXPECT_EQ(event(current).page, 1);
    EXPECT_EQ(display.shownPage, shown);
    std::string logged = "error isFileReadable drawpage ";
    logged += page2;
    EXPECT_NE(engineLog().find(logged), std::string::npos);
}
