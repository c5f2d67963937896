/*
 * Decides what the score page view shows and where user input leads, without touching a window.
 * Each position goes through setPosition, which compares it with the stored display state and
 * returns the updates needed; if these include a draw request, drawPage turns it into clear, image
 * and label steps and records the page and form shown. The click and page-step methods read that
 * recorded state to find an event. After an engraving newLayout must come first, since setPosition
 * ignores positions until the layout is marked good.
 */
#include "page_display.h"

#include <charconv>

#include "text_files.h"

namespace cantorello::engraving {

namespace {

// Accepts the text only if all of it is one number in int range: "12" gives 12, while "", "12a"
// and "+3" give nothing.
std::optional<int> readInteger(const std::string &text) {
    int value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

const view_event *eventAt(const std::vector<view_event> &events, int index) {
    if (index < 0 || static_cast<size_t>(index) >= events.size()) return nullptr;
    return &events[static_cast<size_t>(index)];
}

// Numbers for the engine are index + 1. A page without events gives 2, matching the fallback index
// 1 of findTargetEvent.
std::optional<int> firstEventOfPage(int page, const std::vector<view_event> &events) {
    for (const auto &e : events) {
        if (e.page != page) continue;
        if (e.index == -1) return std::nullopt;
        return e.index + 1;
    }
    return 2;
}

}  // namespace

std::string measureCaption(bool fine, int startMeasure, int scoreMeasure, int repetition,
                           const translate_function &translate) {
    // The caption is filled by our own formatter: a translated text cannot
    // ask for more values than it is given.
    auto tr = [&](const char *text) { return translate ? translate(text) : std::string(text); };
    auto fillFormat = [](const std::string &format, std::vector<long long> values) {
        return engraving::fillFormat(format, values);
    };
    if (fine) return tr("Fine");
    switch (repetition) {
    case -1:
    case -9999:
        return {};
    case 0:
        return fillFormat(tr("Cantorello measure %d / Score measure %d"), {startMeasure, scoreMeasure});
    case 1:
        return fillFormat(tr("Cantorello measure %d / Score measure %d (2nd time)"), {startMeasure, scoreMeasure});
    case 2:
        return fillFormat(tr("Cantorello measure %d / Score measure %d (3rd time)"), {startMeasure, scoreMeasure});
    default:
        return fillFormat(tr("Cantorello measure %d / Score measure %d (%dth time)"),
                          {startMeasure, scoreMeasure, repetition + 1LL});
    }
}

// Splits the text at the first "*", resolves the part before it as a number or else as a mark
// name, and returns the first event of that measure. "6*2" gives measure 6 and pass 2, which
// matches repetition 1.
int findTargetEvent(const std::string &text, const std::vector<view_mark> &marks,
                    const std::vector<view_event> &events) {
    std::string place = text;
    std::optional<int> pass;
    if (size_t star = text.find('*'); star != std::string::npos) {
        place = text.substr(0, star);
        pass = readInteger(text.substr(star + 1));
    }
    const bool cantorelloMeasure = text.starts_with("!");
    if (cantorelloMeasure) place.erase(0, 1);

    std::optional<int> measure = readInteger(place);
    if (!measure) {
        for (const auto &mark : marks) {
            if (mark.name == place) {
                measure = mark.measure;
                break;
            }
        }
    }
    if (!measure) return 1;
    for (const auto &e : events) {
        // The pass counts only for score measures: "!12*2" leads to the same event as "!12".
        const bool match = cantorelloMeasure
                               ? e.start_measure == *measure
                               : e.score_measure == *measure && (!pass || e.repetition == *pass - 1);
        if (match) return e.index;
    }
    return 1;
}

void page_display::newLayout(bool ok, int width, int height, int pages) {
    layoutOk = ok;
    layoutWidth = width;
    layoutHeight = height;
    pageCount = pages;
    // With no page shown and no last index, the next event that has a page asks for a drawing even
    // if its numbers equal the previous ones.
    shownPage = -1;
    lastIndex = -1;
    lastOn = true;
}

position_change page_display::setPosition(int index, bool isOn, bool scoreOk,
                                          const std::vector<view_event> &events,
                                          const translate_function &translate) {
    position_change change;
    if (!scoreOk || !layoutOk || index < 0 || (index == lastIndex && isOn == lastOn)) return change;
    change.acted = true;
    change.oldBar = paintedBar;

    const view_event *e = eventAt(events, index);
    const bool fine = e == nullptr;
    const int measure = fine ? 0 : e->start_measure;
    const int page = fine ? -1 : e->page;
    const bool turn = fine ? false : e->turn;
    std::optional<int> count;
    // With press_group_last 4 and press_group_rank 1 the text is "*3" while on and "*4" while off.
    if (e && e->press_group_last > 0) count = e->press_group_last - e->press_group_rank;

    if (page < 0 || page >= pageCount) change.countText = std::string();
    if (count) {
        countShown = true;
        change.countText = printfText("*%d", *count + (isOn ? 0 : 1));
    } else if (countShown) {
        change.countText = std::string();
        countShown = false;
    }

    if (!fine) {
        trace(printfText("  setPage pageNr=%d (%d) / turnPage=%d (%d) / %d\n", page, shownPage, turn ? 1 : 0,
                         twoPage ? 1 : 0, 0));
        if ((page != -1 && page != shownPage) || turn != twoPage) change.draw = std::pair<int, bool>{page, turn};
    } else if (events.empty() && shownPage < 0 && pageCount > 0) {
        change.draw = std::pair<int, bool>{0, false};  // nothing to play: the first page shows
    }

    if (measure != lastMeasure) {
        lastMeasure = measure;
        change.measureText =
            fine ? measureCaption(true, 0, 0, 0, translate)
                 : measureCaption(false, e->start_measure, e->score_measure, e->repetition, translate);
    }
    bar = fine ? pixel_rect{} : e->position;
    on = isOn;

    lastIndex = index;
    lastOn = isOn;
    change.newBar = bar;
    return change;
}

draw_plan page_display::drawPage(int p, bool two, const page_readable &readable, const text_extent &extent) {
    draw_plan plan;
    if (p < 0 || p >= pageCount) return plan;
    if (!readable || !readable(p)) {
        plan.unreadablePage = p;
        return plan;
    }
    // State changes only from here on, so a page that cannot be read leaves shownPage as it was
    // and a later position asks for it again.
    leftPage = -1;
    const int w = layoutWidth, h = layoutHeight;
    auto clear = [&](pixel_rect r) { plan.steps.push_back({draw_step::kind::clear, r, -1, {}}); };
    auto image = [&](pixel_rect r, int page) { plan.steps.push_back({draw_step::kind::image, r, page, {}}); };

    if (two) {
        // Images are drawn at (0, 0) and only clipped, so each page keeps its own place: with w
        // 1000, page p shows from x 600 on and page p + 1 from 0 to 400, once the strip from 400
        // to 500 is cleared.
        const pixel_rect right{w / 2 + w / 10, 0, w / 2 - w / 10, h};
        clear(right);
        image(right, p);
        if (p != shownPage) plan.repaint.push_back(right);
        // twoPage still holds the previous form here, so the next page is put on the left only
        // when single form changes to two-page form.
        if (!twoPage && readable(p + 1)) {
            const pixel_rect left{0, 0, w / 2, h};
            clear(left);
            image(left, p + 1);
            leftPage = p + 1;
            plan.repaint.push_back(left);
            clear(pixel_rect{w / 2 - w / 10, 0, w / 10, h});
        }
    } else {
        const pixel_rect all{0, 0, w, h};
        clear(all);
        image(all, p);
        if (pageCount > 0) {
            const int textHeight = extent ? extent("0").second : 0;
            pageStrip = pixel_rect{0, h - textHeight, w, textHeight};
            clear(pageStrip);
            // Equal slots with centred labels: w 800 and 4 pages give slots of 200, so page 1 with
            // a label 20 wide starts at 100 + 200 - 10 = 290. click divides by the same slot
            // width.
            const int slot = w / pageCount;
            for (int i = 0; i < pageCount; ++i) {
                std::string label = printfText(i == p ? "[%d]" : "%d", i + 1);
                const int labelWidth = extent ? extent(label).first : 0;
                const int x = slot / 2 + i * slot - labelWidth / 2;
                trace(printfText("setPage DrawText=%s", label.c_str()));
                plan.steps.push_back({draw_step::kind::label, pixel_rect{x, h - textHeight, labelWidth, textHeight},
                                      -1, std::move(label)});
            }
        }
        plan.repaintAll = true;
    }
    shownPage = p;
    twoPage = two;
    trace("setPage end (OK) ");
    plan.ok = true;
    return plan;
}

std::optional<int> page_display::click(int x, int y, const std::vector<view_event> &events) {
    if (pageStrip.contains(x, y) && pageCount > 0) {
        const int slot = layoutWidth / pageCount;
        if (slot <= 0) return std::nullopt;
        const int d = x / slot;
        // The division can leave a rest at the right edge: width 1000 and 3 pages give slots of
        // 333, and x 999 yields 3, which is no page.
        if (d < 0 || d >= pageCount) return std::nullopt;
        auto n = firstEventOfPage(d, events);
        if (!n) return std::nullopt;
        forgetPosition();
        return n;
    }
    const int d = (leftPage != -1 && x < layoutWidth / 2) ? leftPage : shownPage;
    const view_event *chosen = nullptr;
    long long best = 20000;
    for (const auto &e : events) {
        if (e.page < d) continue;
        // Relies on the events being in page order; one that came after a later page would be
        // missed.
        if (e.page > d) break;
        const pixel_rect &r = e.position;
        if (r.contains(x, y)) {
            chosen = &e;
            break;
        }
        const long long dy = y - r.height / 2 - r.y;
        const long long dx = x - r.width / 2 - r.x;
        const long long distance = dy * dy + dx * dx;
        // Squared distance to the bar's centre: 40 across and 39 down gives 3121 and counts, 40
        // and 40 gives 3200 and does not. On a tie the earlier event stays.
        if (distance < 3200 && distance < best) {
            best = distance;
            chosen = &e;
        }
    }
    if (!chosen) return std::nullopt;
    forgetPosition();
    return chosen->index + 1;
}

// Steps from the page last drawn and changes no state; only drawPage moves shownPage on.
std::optional<int> page_display::gotoNextPage(bool next, const std::vector<view_event> &events) const {
    const int target = next ? shownPage + 1 : shownPage - 1;
    if (target < 0 || target >= pageCount) return std::nullopt;
    return firstEventOfPage(target, events);
}

}  // namespace cantorello::engraving
