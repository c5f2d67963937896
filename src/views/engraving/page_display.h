// The page display of the MusicXML score view without the window: which
// page to draw and in which form, what to draw where, what the status bar
// says, and which event a click, a page step or a goto text leads to. The
// window class keeps one page_display, carries out its drawing plans on its
// canvas and passes the event numbers it returns to the engine.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "view_event.h"

namespace cantorello::engraving {

// The question of "Goto measure..." (a text entry titled "Cantorello").
inline constexpr const char *gotoQuestion =
    "Cantorello measure (prefix !). eg !12\nScore measure (optional repetion with *). eg 6*2 ( measure 6 2nd "
    "time)\nA label as described in the text file. eg A*2 (label A 2nd time)";

// One step of drawing a page into the canvas.
struct draw_step {
    enum class kind { clear, image, label };
    kind what = kind::clear;
    pixel_rect clip;     // clear: the area; image: the clipping of the image drawn at (0, 0)
    int page = -1;       // image: page from 0
    std::string text;    // label: the text, drawn at (clip.x, clip.y) in black
};

struct draw_plan {
    bool ok = false;
    int unreadablePage = -1;  // the page whose image could not be read
    std::vector<draw_step> steps;
    std::vector<pixel_rect> repaint;  // areas of the window to repaint
    bool repaintAll = false;
};

// What a new position changes.
struct position_change {
    bool acted = false;
    std::optional<std::string> measureText;  // status field 0
    std::optional<std::string> countText;    // status field 2 (empty: clear it)
    std::optional<std::pair<int, bool>> draw;  // page and two-page form to draw
    pixel_rect oldBar, newBar;               // to repaint
};

using page_readable = std::function<bool(int page)>;  // page from 0
using text_extent = std::function<std::pair<int, int>(const std::string &)>;  // width, height
using trace_function = std::function<void(const std::string &)>;
using translate_function = std::function<std::string(const std::string &)>;

// "Cantorello measure %d / Score measure %d" and its pass variants, or
// "Fine"; empty for an unset pass.
std::string measureCaption(bool fine, int startMeasure, int scoreMeasure, int repetition,
                           const translate_function &translate = {});

// The event index a goto text leads to: "!12" a Cantorello measure, "6*2"
// score measure 6 on its second pass, "A" or "A*2" a mark; 1 when there is
// no such place (so that the engine receives 2).
int findTargetEvent(const std::string &text, const std::vector<view_mark> &marks,
                    const std::vector<view_event> &events);

class page_display {
public:
    // After each engraving.
    void newLayout(bool layoutOk, int width, int height, int pageCount);

    // setPosition(index, on) of the view, `scoreOk` its isOk.
    position_change setPosition(int index, bool on, bool scoreOk, const std::vector<view_event> &events,
                                const translate_function &translate = {});

    // Draws page p (from 0) in single or two-page form. `readable` tells
    // whether a page image can be read, `extent` measures a label.
    draw_plan drawPage(int p, bool two, const page_readable &readable, const text_extent &extent);

    // A left click at (x, y): the event number for the engine, if any.
    std::optional<int> click(int x, int y, const std::vector<view_event> &events);

    // "Next Page" / "Previous page": the event number for the engine.
    std::optional<int> gotoNextPage(bool next, const std::vector<view_event> &events) const;

    // After the user chose a place: the next position is drawn anew.
    void forgetPosition() {
        lastIndex = -1;
        lastOn = true;
    }

    // The window painted the bar.
    void painted() { paintedBar = bar; }

    void setTrace(trace_function t) { trace_ = std::move(t); }

    // The display state; the window reads it to paint.
    bool layoutOk = false;
    int layoutWidth = 0;
    int layoutHeight = 0;
    int pageCount = 0;
    int shownPage = -1;
    int leftPage = -1;
    bool twoPage = true;
    pixel_rect pageStrip, bar, paintedBar;
    bool on = false;
    bool countShown = false;
    int lastIndex = -1;
    bool lastOn = true;
    int lastMeasure = -9999;

private:
    void trace(const std::string &line) const {
        if (trace_) trace_(line);
    }
    trace_function trace_;
};

}  // namespace cantorello::engraving
