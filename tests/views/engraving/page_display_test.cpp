// The page display decisions: page turns and the two-page form, the page
// strip, the status-bar texts, clicks, page steps and goto texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "views/engraving/page_display.h"

using namespace cantorello::engraving;

namespace {

view_event at(int index, int measure, int page, pixel_rect bar, bool turn = false) {
    view_event e;
    e.index = index;
    e.start_measure = measure;
    e.score_measure = measure;
    e.page = page;
    e.position = bar;
    e.turn = turn;
    return e;
}

// Three pages of two measures; the last event of page 0 and of page 1
// carries the turn.
std::vector<view_event> threePages() {
    return {at(0, 1, 0, {100, 100, 10, 5}), at(1, 2, 0, {200, 100, 10, 5}, true), at(2, 3, 1, {100, 100, 10, 5}),
            at(3, 4, 1, {200, 100, 10, 5}, true), at(4, 5, 2, {100, 300, 10, 5}), at(5, 6, 2, {200, 300, 10, 5})};
}

bool everyPage(int) { return true; }
std::pair<int, int> tenPerChar(const std::string &text) { return {10 * static_cast<int>(text.size()), 16}; }

struct display_fixture : ::testing::Test {
    page_display display;
    std::vector<view_event> events = threePages();

    void SetUp() override { display.newLayout(true, 1000, 800, 3); }

    // What the view does on a new position: act on it and draw what it asks.
    position_change show(int index, bool on, draw_plan *plan = nullptr) {
        position_change change = display.setPosition(index, on, true, events);
        if (change.draw) {
            draw_plan p = display.drawPage(change.draw->first, change.draw->second, everyPage, tenPerChar);
            if (plan) *plan = p;
        }
        display.painted();
        return change;
    }
};

}  // namespace

TEST_F(display_fixture, RepeatedPositionsDoNothingAndOnlyOnRecolours) {
    auto first = show(0, true);
    EXPECT_TRUE(first.acted);
    ASSERT_TRUE(first.draw.has_value());
    EXPECT_EQ(*first.draw, (std::pair<int, bool>{0, false}));
    EXPECT_EQ(first.measureText, "Cantorello measure 1 / Score measure 1");
    EXPECT_EQ(display.bar, (pixel_rect{100, 100, 10, 5}));
    EXPECT_TRUE(display.on);

    EXPECT_FALSE(show(0, true).acted);
    auto recolour = show(0, false);
    EXPECT_TRUE(recolour.acted);
    EXPECT_FALSE(recolour.draw.has_value());
    EXPECT_FALSE(recolour.measureText.has_value());
    EXPECT_FALSE(display.on) << "green bar";
    EXPECT_EQ(recolour.oldBar, recolour.newBar);

    // Nothing moves without a layout, or without a score.
    display.layoutOk = false;
    EXPECT_FALSE(display.setPosition(1, true, true, events).acted);
    display.layoutOk = true;
    EXPECT_FALSE(display.setPosition(1, true, false, events).acted);
    EXPECT_FALSE(display.setPosition(-1, true, true, events).acted);
}

TEST_F(display_fixture, TurnShowsTheNextPagesStartBesideTheCurrentPagesEnd) {
    draw_plan plan;
    show(0, true, &plan);
    EXPECT_TRUE(plan.repaintAll);
    ASSERT_FALSE(plan.steps.empty());
    EXPECT_EQ(plan.steps.back().text, "3") << "strip labels: [1] 2 3";
    EXPECT_EQ(display.pageStrip, (pixel_rect{0, 784, 1000, 16}));

    auto turn = show(1, true, &plan);
    ASSERT_TRUE(turn.draw.has_value());
    EXPECT_EQ(*turn.draw, (std::pair<int, bool>{0, true}));
    ASSERT_TRUE(plan.ok);
    // Right four tenths: page 0 (not repainted, it is already shown); left
    // half: page 1; then the band left of the middle is cleared.
    const std::vector<draw_step> expected = {
        {draw_step::kind::clear, {600, 0, 400, 800}, -1, {}}, {draw_step::kind::image, {600, 0, 400, 800}, 0, {}},
        {draw_step::kind::clear, {0, 0, 500, 800}, -1, {}},   {draw_step::kind::image, {0, 0, 500, 800}, 1, {}},
        {draw_step::kind::clear, {400, 0, 100, 800}, -1, {}}};
    ASSERT_EQ(plan.steps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan.steps[i].what, expected[i].what) << i;
        EXPECT_EQ(plan.steps[i].clip, expected[i].clip) << i;
        EXPECT_EQ(plan.steps[i].page, expected[i].page) << i;
    }
    EXPECT_EQ(plan.repaint, (std::vector<pixel_rect>{{0, 0, 500, 800}}));
    EXPECT_EQ(display.leftPage, 1);
    EXPECT_TRUE(display.twoPage);

    // The first event of the next page shows it whole, "[2]" in the strip.
    show(2, true, &plan);
    EXPECT_FALSE(display.twoPage);
    EXPECT_EQ(display.shownPage, 1);
    EXPECT_EQ(display.leftPage, -1);
    std::vector<std::string> labels;
    std::vector<int> xs;
    for (const auto &s : plan.steps)
        if (s.what == draw_step::kind::label) {
            labels.push_back(s.text);
            xs.push_back(s.clip.x);
        }
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "[2]", "3"}));
    // Slots of 333 pixels, each label centred on its slot.
    EXPECT_EQ(xs, (std::vector<int>{166 - 5, 166 + 333 - 15, 166 + 666 - 5}));
}

TEST_F(display_fixture, TwoPageFormWithoutANextImageKeepsTheLeftPart) {
    show(2, true);  // page 1 whole
    auto plan = display.drawPage(1, true, [](int page) { return page != 2; }, tenPerChar);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.steps.size(), 2u) << "only the right part is drawn";
    EXPECT_EQ(display.leftPage, -1);

    auto unreadable = display.drawPage(2, false, [](int page) { return page != 2; }, tenPerChar);
    EXPECT_FALSE(unreadable.ok);
    EXPECT_EQ(unreadable.unreadablePage, 2);
    EXPECT_EQ(display.shownPage, 1) << "the canvas keeps what it had";
    EXPECT_FALSE(display.drawPage(3, false, everyPage, tenPerChar).ok);
    EXPECT_FALSE(display.drawPage(-1, false, everyPage, tenPerChar).ok);
}

TEST_F(display_fixture, KeyPressCountsInTheStatusBar) {
    // Three key presses that start at the same position.
    for (int i = 0; i < 3; ++i) {
        events[static_cast<size_t>(i)].press_group_last = 2;
        events[static_cast<size_t>(i)].press_group_rank = i;
    }
    struct count_case {
        int index;
        bool on;
        std::optional<std::string> text;
    };
    const std::vector<count_case> cases = {
        {0, false, "*3"}, {0, true, "*2"}, {2, false, "*1"}, {2, true, "*0"},
        {3, true, ""},            // no group: the count is cleared once
        {4, true, std::nullopt},  // and left alone afterwards
        {99, true, ""},           // past the end
    };
    for (const auto &c : cases) {
        auto change = show(c.index, c.on);
        EXPECT_EQ(change.countText, c.text) << c.index << " " << c.on;
    }
}

TEST(MeasureCaption, NamesThePass) {
    struct caption_case {
        bool fine;
        int repetition;
        const char *text;
    };
    const std::vector<caption_case> cases = {
        {false, 0, "Cantorello measure 12 / Score measure 7"},
        {false, 1, "Cantorello measure 12 / Score measure 7 (2nd time)"},
        {false, 2, "Cantorello measure 12 / Score measure 7 (3rd time)"},
        {false, 3, "Cantorello measure 12 / Score measure 7 (4th time)"},
        {false, -1, ""},
        {false, -9999, ""},
        {true, 0, "Fine"},
    };
    for (const auto &c : cases) EXPECT_EQ(measureCaption(c.fine, 12, 7, c.repetition), c.text) << c.repetition;
    // The format is translated before it is filled; a translation asking for
    // more values than there are cannot read beyond them.
    EXPECT_EQ(measureCaption(false, 12, 7, 0, [](const std::string &) { return "Takt %d / %d / %d / %s"; }),
              "Takt 12 / 7 / %d / %s");
}

TEST_F(display_fixture, PositionPastTheEndShowsFine) {
    show(5, true);
    auto fine = show(6, true);
    EXPECT_EQ(fine.measureText, "Fine");
    EXPECT_FALSE(fine.draw.has_value());
    EXPECT_TRUE(display.bar.empty());
}

TEST_F(display_fixture, ClicksOnTheStripAndNearNotes) {
    show(0, true);  // page 0 with its strip at y 784 to 799; bar centres (105, 102) and (205, 102)
    struct click_case {
        int x, y;
        std::optional<int> eventNumber;
    };
    const std::vector<click_case> cases = {
        {400, 790, 3},             // page number 2: the first event of page 1
        {10, 790, 1},              // page number 1
        {999, 790, std::nullopt},  // beyond the last slot (3 x 333)
        {105, 102, 1},             // inside a bar
        {205, 140, 2},             // 1444 from the second bar's centre
        {105, 158, 1},             // 3136: below 3200
        {105, 159, std::nullopt},  // 3249 from the nearest centre
        {150, 150, std::nullopt},  // 4329
    };
    for (const auto &c : cases) {
        display.lastIndex = 7;
        EXPECT_EQ(display.click(c.x, c.y, events), c.eventNumber) << c.x << "," << c.y;
        EXPECT_EQ(display.lastIndex, c.eventNumber ? -1 : 7) << "a move draws the next position anew";
    }

    // In two-page form the left half belongs to the next page.
    show(1, true);
    ASSERT_EQ(display.leftPage, 1);
    EXPECT_EQ(display.click(105, 102, events), 3);
    EXPECT_EQ(display.click(605, 102, events), std::nullopt) << "no bar of page 0 near";

    // A page without events leads to event number 2.
    for (auto &e : events)
        if (e.page == 2) e.page = 1;
    show(0, true);
    EXPECT_EQ(display.click(900, 790, events), 2);
}

TEST_F(display_fixture, PageSteps) {
    EXPECT_EQ(display.gotoNextPage(false, events), std::nullopt) << "nothing shown yet";
    show(0, true);
    EXPECT_EQ(display.gotoNextPage(false, events), std::nullopt) << "previous page on the first page";
    EXPECT_EQ(display.gotoNextPage(true, events), 3);
    show(4, true);
    EXPECT_EQ(display.gotoNextPage(true, events), std::nullopt) << "next page on the last page";
    EXPECT_EQ(display.gotoNextPage(false, events), 3);
    events[2].index = -1;
    EXPECT_EQ(display.gotoNextPage(false, events), std::nullopt);
}

TEST(GotoText, FindsMeasuresPassesAndMarks) {
    // Played order: score measures 5, 6, 6 (second pass), 7; marks A at 6, B at 7.
    auto event = [](int index, int start, int score, int repetition) {
        view_event e;
        e.index = index;
        e.start_measure = start;
        e.score_measure = score;
        e.repetition = repetition;
        return e;
    };
    const std::vector<view_event> events = {event(0, 1, 5, 0), event(1, 2, 6, 0), event(2, 2, 6, 0),
                                            event(3, 3, 6, 1), event(4, 4, 7, 0), event(5, 12, 7, 1)};
    const std::vector<view_mark> marks = {{"A", 6}, {"B", 7}, {"a", 5}};
    struct goto_case {
        const char *text;
        int index;
    };
    const std::vector<goto_case> cases = {
        {"!12", 5}, {"!3", 3}, {"6*2", 3}, {"6", 1}, {"6*1", 1}, {"6*x", 1}, {"A", 1}, {"A*2", 3},
        {"a", 0},   {"B*2", 5}, {"C", 1},  {"!99", 1}, {"6*3", 1}, {"", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(findTargetEvent(c.text, marks, events), c.index) << c.text;
}

namespace {

// Fields as the compiler's events carry them, with a rectangle of their own.
struct compiled_event {
    struct rect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    int index = 0, start_measure = 0, start_time = 0, score_measure = 0, repetition = 0, rhythm_note = -1;
    int press_group_rank = 0, press_group_last = 0, page = 0;
    bool turn = false;
    rect position;
};

}  // namespace

TEST(ViewEvents, CopyFromAndBackToCompiledEvents) {
    std::vector<compiled_event> compiled(2);
    compiled[1].index = 1;
    compiled[1].start_measure = 4;
    compiled[1].score_measure = 3;
    compiled[1].repetition = 1;
    compiled[1].rhythm_note = 7;
    compiled[1].press_group_last = 2;
    auto view = viewEventsOf(compiled);
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[1].start_measure, 4);
    EXPECT_EQ(view[1].score_measure, 3);
    EXPECT_EQ(view[1].repetition, 1);
    EXPECT_EQ(view[1].rhythm_note, 7);
    EXPECT_EQ(view[1].press_group_last, 2);
    view[1].page = 2;
    view[1].turn = true;
    view[1].position = {1, 2, 3, 4};
    placeEvents(view, compiled, [](compiled_event &e, const pixel_rect &r) { e.position = {r.x, r.y, r.width, r.height}; });
    EXPECT_EQ(compiled[1].page, 2);
    EXPECT_TRUE(compiled[1].turn);
    EXPECT_EQ(compiled[1].position.h, 4);
    EXPECT_FALSE(compiled[0].turn);
}
