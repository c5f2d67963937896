// What the score view needs of a compiled event to place it on the engraved
// pages and to follow the performance. The score view copies these fields
// from the compiler's events, lets the engraving and the page display fill
// in `page`, `position` and `turn`, and copies those back.
#pragma once

#include <string>
#include <vector>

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

// The view's copy of compiled events, for any event type with the fields
// of the same names (the compiler's events), and the places copied back.
template <typename Event>
std::vector<view_event> viewEventsOf(const std::vector<Event> &events) {
    std::vector<view_event> out;
    out.reserve(events.size());
    for (const Event &e : events) {
        view_event v;
        v.index = e.index;
        v.start_measure = e.start_measure;
        v.start_time = e.start_time;
        v.score_measure = e.score_measure;
        v.repetition = e.repetition;
        v.rhythm_note = e.rhythm_note;
        v.press_group_rank = e.press_group_rank;
        v.press_group_last = e.press_group_last;
        v.page = e.page;
        v.turn = e.turn;
        out.push_back(v);
    }
    return out;
}

// Copies page, bar and turn back; `setRect` stores a bar into the event's
// own rectangle type.
template <typename Event, typename SetRect>
void placeEvents(const std::vector<view_event> &placed, std::vector<Event> &events, SetRect setRect) {
    for (size_t i = 0; i < placed.size() && i < events.size(); ++i) {
        events[i].page = placed[i].page;
        events[i].turn = placed[i].turn;
        setRect(events[i], placed[i].position);
    }
}

// A named place of the score description, for the goto texts.
struct view_mark {
    std::string name;
    int measure = 0;
};

}  // namespace cantorello::engraving
