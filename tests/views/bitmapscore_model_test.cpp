// The image score's decisions without a window: the rectangle list file,
// the click choice, linking after the "Score link" question, the bars under
// the current and next chords, the image's fit and the header check.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/files_fixture.h"
#include "ui/scripted_prompt.h"
#include "views/bitmapscore_model.h"

namespace fs = std::filesystem;
using namespace cantorello;

namespace {

chord_rectangles withRects(const std::vector<ImageRect> &rects) {
    chord_rectangles list;
    for (size_t i = 0; i < rects.size(); ++i) EXPECT_TRUE(list.link(static_cast<int>(i), rects[i]));
    return list;
}

class BitmapScoreModelTest : public cantorello::testing::TempFolder {
protected:
    ScriptedPrompt prompt;
};

TEST(ChordRectangles, AClickChoosesTheFirstOverlapThenTheNearestCorner) {
    struct Case {
        const char *what;
        std::vector<ImageRect> rects;
        int x, y;
        int chosen;
    };
    const Case cases[] = {
        // The square (100..110) overlaps slot 1; slot 0's corner is nearer.
        {"overlap wins over a nearer corner", {{101, 101, 0, 0}, {0, 0, 105, 105}}, 100, 100, 1},
        {"the first overlapping slot", {{0, 0, 500, 500}, {95, 95, 20, 20}}, 100, 100, 0},
        {"a square touching an edge does not overlap", {{110, 100, 50, 50}, {400, 400, 5, 5}}, 100, 100, 0},
        {"nearest corner by the larger axis", {{400, 100, 5, 5}, {250, 250, 5, 5}}, 100, 100, 1},
        {"a tie: the earlier slot", {{300, 100, 5, 5}, {100, 300, 5, 5}}, 100, 100, 0},
        {"316 pixels away: chosen", {{416, 0, 5, 5}}, 100, 0, 0},
        {"317 pixels away along x: nothing", {{417, 0, 5, 5}}, 100, 0, -1},
        {"317 pixels away along y: nothing", {{0, 417, 5, 5}}, 0, 100, -1},
        {"a negative size never overlaps, its corner still counts", {{105, 105, -50, -50}}, 100, 100, 0},
        {"no rectangles", {}, 100, 100, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(withRects(c.rects).choose(c.x, c.y), c.chosen);
    }
}

TEST(ChordRectangles, ReadsTheListWhateverItHolds) {
    struct Case {
        const char *what;
        std::vector<std::string> lines;
        std::vector<ImageRect> slots;  // the slots in use, in order
    };
    const Case cases[] = {
        {"the header is skipped whatever it holds", {"1;2;3;4", "5;6;7;8"}, {{5, 6, 7, 8}}},
        {"leading empty slots are not kept", {"h", "0;0;0;0", "0;0;0;0", "1;2;3;4", "0;0;0;0"},
         {{1, 2, 3, 4}, {0, 0, 0, 0}}},
        {"leading numbers as atoi reads them", {"h", " 12abc; +7;-3;x", "99999999999;1;1;1"},
         {{12, 7, -3, 0}, {2147483647, 1, 1, 1}}},
        {"a line without four fields takes a slot and leaves it", {"h", "1;2;3;4", "garbage", "5;6;7", "1;2;3;4;5"},
         {{1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"negative sizes are kept", {"h", "10;10;-5;-5"}, {{10, 10, -5, -5}}},
        {"only a header", {"list of rectangles CantorelloV3"}, {}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chord_rectangles list;
        list.read(c.lines);
        ASSERT_EQ(list.count(), static_cast<int>(c.slots.size()));
        for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(list.slot(static_cast<int>(i)), c.slots[i]) << i;
    }
    // Lines past the last slot are ignored.
    std::vector<std::string> many{"h"};
    for (int i = 0; i < 10000; ++i) many.push_back(std::to_string(i + 1) + ";1;2;3");
    chord_rectangles list;
    list.read(many);
    EXPECT_EQ(list.count(), chord_rectangles::kSlots);
    EXPECT_EQ(list.slot(199), (ImageRect{200, 1, 2, 3}));
    EXPECT_EQ(list.slot(200), ImageRect{});
}

TEST_F(BitmapScoreModelTest, AFirstLinkIntoSlotFourWritesFourEmptyLinesAndReadsBackIntoSlotZero) {
    const fs::path file = root / "chart.txb";
    bitmapscore_model model;
    model.setPosition(4);
    prompt.reply(1);  // "Link now"
    auto result = model.release({30, 40, 50, 20}, file.string());
    EXPECT_EQ(result.kind, bitmapscore_model::Release::Kind::linked);
    EXPECT_EQ(result.slot, 4);
    EXPECT_FALSE(result.writeFailed);
    EXPECT_EQ(bytesOf(file),
              "list of rectangles CantorelloV3\r\n0;0;0;0\r\n0;0;0;0\r\n0;0;0;0\r\n0;0;0;0\r\n30;40;50;20\r\n");
    chord_rectangles back;
    ASSERT_TRUE(back.readFile(file.string()));
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(back.slot(0), (ImageRect{30, 40, 50, 20}));

    // A list with a UTF-8 mark and LF ends reads the same.
    write(file.filename(), "\xEF\xBB\xBFlist\n1;2;3;4\n");
    ASSERT_TRUE(back.readFile(file.string()));
    EXPECT_EQ(back.slot(0), (ImageRect{1, 2, 3, 4}));
    // A missing list is an empty one; a folder in its place cannot be read.
    EXPECT_TRUE(back.readFile((root / "none.txb").string()));
    EXPECT_EQ(back.count(), 0);
    fs::create_directories(root / "folder.txb");
    EXPECT_FALSE(back.readFile((root / "folder.txb").string()));
    EXPECT_EQ(back.count(), 0);
}

TEST_F(BitmapScoreModelTest, AReleaseIsAClickALinkAfterTheQuestionOrARefusal) {
    using Kind = bitmapscore_model::Release::Kind;
    const fs::path file = root / "chart.txb";
    bitmapscore_model model;
    model.rects.link(0, {100, 100, 40, 20});
    model.rects.link(1, {200, 100, 40, 20});

    // No chord current: even a drag is a click, and it makes the chord current.
    auto r = model.release({195, 95, 80, 60}, file.string());
    EXPECT_EQ(r.kind, Kind::chose);
    EXPECT_EQ(r.slot, 1);
    EXPECT_EQ(model.current(), 1);
    // A small selection is a click too, whatever is current.
    r = model.release({102, 102, 4, 3}, file.string());
    EXPECT_EQ(r.kind, Kind::chose);
    EXPECT_EQ(r.slot, 0);
    // Far from everything: nothing.
    r = model.release({900, 900, 2, 2}, file.string());
    EXPECT_EQ(r.kind, Kind::nothing);
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_FALSE(fs::exists(file));

    // A drawn rectangle is linked to the current chord, after the question.
    struct Step {
        int answer;  // the button: 0 "Always link", 1 "Link now", 2 "Cancel", -1 closed
        Kind kind;
        bool asked;
    };
    const Step steps[] = {
        {2, Kind::cancelled, true}, {-1, Kind::cancelled, true}, {1, Kind::linked, true},
        {0, Kind::linked, true},    {-1, Kind::linked, false},  // no more questions
    };
    model.setPosition(2);
    int shown = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.answer);
        prompt.clear();
        prompt.reply(s.answer);
        r = model.release({300, 100, 60, 30}, file.string());
        EXPECT_EQ(r.kind, s.kind);
        auto asked = prompt.requestsOf(ScriptedPrompt::Kind::buttons);
        ASSERT_EQ(asked.size(), s.asked ? 1u : 0u);
        if (s.asked) {
            EXPECT_EQ(asked[0].text, "link this rectangle to the current chord ?");
            EXPECT_EQ(asked[0].caption, "Score link");
            ++shown;
        }
    }
    EXPECT_EQ(shown, 4);
    EXPECT_FALSE(model.askLink());
    EXPECT_EQ(model.rects.count(), 3);
    EXPECT_EQ(model.rects.slot(2), (ImageRect{300, 100, 60, 30}));

    // Past the table: refused, nothing written anywhere.
    const std::string before = bytesOf(file);
    for (int index : {200, 250}) {
        model.setPosition(index);
        r = model.release({300, 100, 60, 30}, file.string());
        EXPECT_EQ(r.kind, Kind::refused) << index;
    }
    EXPECT_EQ(model.rects.count(), 3);
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_FALSE(model.rects.link(-1, {1, 1, 1, 1}));
    EXPECT_FALSE(model.rects.link(200, {1, 1, 1, 1}));

    // A list that cannot be written keeps the link in memory.
    model.setPosition(5);
    r = model.release({10, 10, 60, 30}, (root / "missing" / "chart.txb").string());
    EXPECT_EQ(r.kind, Kind::linked);
    EXPECT_TRUE(r.writeFailed);
    EXPECT_EQ(model.rects.slot(5), (ImageRect{10, 10, 60, 30}));
}

TEST(BitmapScoreModel, TheBarLiesAlongTheRectanglesBottomAtEachScale) {
    struct Case {
        ImageRect rect;
        double sx, sy;
        ImageRect bar;
    };
    const Case cases[] = {
        {{100, 200, 50, 20}, 1.0, 1.0, {100, 220, 50, 5}},
        {{100, 200, 50, 20}, 0.5, 0.5, {50, 110, 25, 5}},
        // Each product is cut on its own: 33.3 + 6.6 gives 33 + 6.
        {{101, 101, 21, 21}, 0.33, 0.33, {33, 39, 6, 5}},
        {{10, 10, 10, 10}, 2.0, 0.25, {20, 4, 20, 5}},
    };
    for (const Case &c : cases) {
        chord_rectangles list = withRects({c.rect});
        auto bar = barUnder(list, 0, c.sx, c.sy);
        ASSERT_TRUE(bar);
        EXPECT_EQ(*bar, c.bar) << c.sx << " " << c.sy;
    }

    bitmapscore_model model;
    model.rects = withRects({{100, 200, 50, 20}, {300, 200, 50, 20}, {0, 0, 0, 10}});
    EXPECT_TRUE(model.setPosition(0));
    const ImageRect first = model.bar();
    EXPECT_EQ(first, (ImageRect{100, 220, 50, 5}));
    EXPECT_FALSE(model.setPosition(0));  // the same chord: nothing to paint
    // No rectangle there, outside the table, or no chord: the bar stays.
    for (int index : {2, 3, 200, -1, 1000}) {
        model.setPosition(index);
        EXPECT_EQ(model.bar(), first) << index;
        EXPECT_EQ(model.current(), index);
    }
    // A new scale shows the same chord again, with the bar at the new scale.
    model.setPosition(1);
    model.setScale(0.5, 0.5);
    EXPECT_TRUE(model.setPosition(1));
    EXPECT_EQ(model.bar(), (ImageRect{150, 110, 25, 5}));
}

TEST(BitmapScoreModel, TheNextChordHasALighterBarOfItsOwn) {
    bitmapscore_model model;
    model.rects = withRects({{100, 200, 50, 20}, {300, 200, 50, 20}});
    model.setPosition(0);
    EXPECT_TRUE(model.setNext(1));
    EXPECT_EQ(model.nextBar(), (ImageRect{300, 220, 50, 5}));
    EXPECT_FALSE(model.setNext(1));
    // The next chord is the current one (a bar played again): no second bar.
    EXPECT_TRUE(model.setNext(0));
    EXPECT_FALSE(model.nextBar().hasArea());
    // Without a rectangle: none either.
    model.setNext(1);
    EXPECT_TRUE(model.setNext(7));
    EXPECT_FALSE(model.nextBar().hasArea());
    // The current chord moving onto the next one's rectangle takes its place.
    model.setNext(1);
    model.setPosition(1);
    EXPECT_EQ(model.bar(), (ImageRect{300, 220, 50, 5}));
    EXPECT_FALSE(model.nextBar().hasArea());
    model.setNext(0);
    EXPECT_EQ(model.nextBar(), (ImageRect{100, 220, 50, 5}));
}

TEST(BitmapScoreModel, TheImageFitsTheViewWithoutDividingByZero) {
    struct Case {
        ImageSize image, client, shown;
    };
    const Case cases[] = {
        {{900, 600}, {450, 1000}, {450, 300}},       // full width
        {{900, 600}, {1000, 300}, {450, 300}},       // full height
        {{900, 600}, {900, 600}, {900, 600}},
        {{100000, 1}, {800, 600}, {800, 1}},         // never thinner than a pixel
        {{1, 100000}, {800, 600}, {1, 600}},
        {{46000, 46000}, {46000, 46000}, {46000, 46000}},  // products past int
        {{0, 600}, {800, 600}, {0, 0}},
        {{900, 0}, {800, 600}, {0, 0}},
        {{900, 600}, {0, 600}, {0, 0}},
        {{900, 600}, {800, 0}, {0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitImage(c.image, c.client), c.shown)
            << c.image.width << "x" << c.image.height << " in " << c.client.width << "x" << c.client.height;

    bitmapscore_model model;
    int x = 0, y = 0;
    model.setScale(0.5, 0.25);
    model.toImage(100, 100, x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 400);
}

// The signature and header chunk of a grey PNG of that size, without data.
std::string pngHeader(unsigned w, unsigned h) {
    auto big = [](unsigned v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) + big(13) + "IHDR" + big(w) + big(h) +
           std::string("\x08\x00\x00\x00\x00", 5) + big(0);
}

TEST_F(BitmapScoreModelTest, TheHeaderRefusesWhatCannotBeShown) {
    using P = ImageCheck::Problem;
    struct Case {
        const char *what;
        std::string bytes;
        P problem;
        const char *notice;
    };
    const Case cases[] = {
        {"a text named .png", "C G Am F\n", P::notPng, "chart.png is not a PNG image"},
        {"the signature alone", std::string("\x89PNG\r\n\x1a\n", 8), P::undecodable,
         "The image chart.png cannot be decoded"},
        {"30000 x 30000", pngHeader(30000, 30000), P::tooLarge,
         "The image chart.png is too large to show (30000 x 30000 pixels)"},
        {"no width", pngHeader(0, 30), P::noPixels, "The image chart.png has no pixels"},
        {"past int", pngHeader(0x80000000u, 1), P::tooLarge, nullptr},
        {"a header that passes", pngHeader(900, 600), P::none, ""},
    };
    const fs::path file = root / "chart.png";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write(file.filename(), c.bytes);
        ImageCheck check = checkPngFile(file.string());
        EXPECT_EQ(check.problem, c.problem);
        if (c.notice) {
            EXPECT_EQ(imageNotice(check, "chart.png"), c.notice);
        }
    }
    EXPECT_EQ(checkPngFile(file.string()).size, (ImageSize{900, 600}));  // the last case's
    EXPECT_EQ(checkPngFile((root / "gone.png").string()).problem, P::unreadable);
}

}  // namespace
