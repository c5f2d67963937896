// What the score view needs of a compiled event to place it on the engraved
// pages and to follow the performance. The score view copies these fields
// from the compiler's events, lets the engraving and the page display fill
// in `page`, `position` and `turn`, and copies those back.
#pragma once

#include <string>

namespace cantorello::engraving {

// A rectangle in page-image pixels.
struct pixel_rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    friend bool operator==(const pixel_rect &, const pixel_rect &) = default;
};

struct view_event {
    int index = 0;           // position in the sorted event list
    int start_measure = 0;   // 1-based position in the played order
    int start_time = 0;      // time of the start inside that measure
    int score_measure = 0;   // position of the source measure in the score
    int repetition = 0;      // pass through that measure, 0 for the first
    int rhythm_note = -1;    // number of the event's note in the rhythm part
    int press_group_rank = 0;
    int press_group_last = 0;

    // Set from the positions file.
    int page = 0;
    pixel_rect position;
    bool turn = false;
};

// A named place of the score description, for the goto texts.
struct view_mark {
    std::string name;
    int measure = 0;
};

}  // namespace cantorello::engraving
