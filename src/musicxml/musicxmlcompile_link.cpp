// Linking the sorted events: where each one's successor starts, which events
// a key press starts and stops, which release ends which group, and the
// counts the page display shows.
#include "musicxmlcompile.h"

#include <algorithm>
#include <tuple>

namespace musicxml {

namespace {

using place = std::tuple<int, int, int>;  // measure, time, order
place start_place(const musicxmlevent& e) { return {e.start_measure, e.start_time, e.order}; }
place end_place(const musicxmlevent& e) { return {e.end_measure, e.end_time, e.end_order}; }

}  // namespace

void musicxmlcompile::link_events() {
    sort_events(events);
    // A note without length that an ornament moved after its own end ends
    // where it starts.
    for (musicxmlevent& e : events)
        if (e.end_measure == e.start_measure && e.end_time == e.start_time && e.end_order < e.order)
            e.end_order = e.order;

    // The closing blank event, at the start of the measure after the last end.
    int last_end = 0;
    for (const musicxmlevent& e : events) last_end = std::max(last_end, e.end_measure);
    musicxmlevent blank;
    blank.id = event_counter++;
    blank.is_note = false;
    blank.start_measure = blank.end_measure = last_end + 1;
    blank.start_time = blank.end_time = 0;
    events.reserve(events.size() + 1);
    events.push_back(std::move(blank));
    sort_events(events);
    const int n = static_cast<int>(events.size());
    for (int i = 0; i < n; ++i) {
        musicxmlevent& e = events[static_cast<std::size_t>(i)];
        e.index = i;
        e.next = 0;
        e.starts.clear();
        e.stops.clear();
        e.link = -1;
        e.previous = -1;
        e.group_head = true;
        e.press_group_rank = 0;
        e.press_group_last = 0;
    }
    auto at = [&](int i) -> musicxmlevent& { return events[static_cast<std::size_t>(i)]; };

    // next: the list is in start order, so the first event starting at or
    // after an end is found by bisection; then the first played one from there.
    std::vector<int> played_from(static_cast<std::size_t>(n) + 1, -1);
    for (int i = n - 1; i >= 0; --i)
        played_from[static_cast<std::size_t>(i)] = at(i).is_played ? i : played_from[static_cast<std::size_t>(i) + 1];
    for (int i = 0; i < n; ++i) {
        musicxmlevent& e = at(i);
        const place end = end_place(e);
        const auto first = std::lower_bound(events.begin(), events.end(), end,
                                            [](const musicxmlevent& x, const place& p) { return start_place(x) < p; });
        const int from = std::max(i + 1, static_cast<int>(first - events.begin()));
        const int found = played_from[static_cast<std::size_t>(from)];
        e.next = found >= 0 ? found : 0;
    }

    // Stop groups: played events that end together (tenuto ones apart).
    std::vector<int> by_end;
    for (int i = 0; i < n; ++i)
        if (at(i).is_played) by_end.push_back(i);
    {
        struct end_key {
            place end;
            bool tenuto;
            int at;
        };
        std::vector<end_key> keys;
        keys.reserve(by_end.size());
        for (int i : by_end) keys.push_back({end_place(at(i)), at(i).tenuto, i});
        std::sort(keys.begin(), keys.end(), [](const end_key& a, const end_key& b) {
            return std::tie(a.end, a.tenuto, a.at) < std::tie(b.end, b.tenuto, b.at);
        });
        for (std::size_t k = 0; k < keys.size(); ++k) by_end[k] = keys[k].at;
    }
    for (std::size_t k = 0; k < by_end.size();) {
        std::size_t j = k;
        musicxmlevent& head = at(by_end[k]);
        while (j < by_end.size() && end_place(at(by_end[j])) == end_place(head) && at(by_end[j]).tenuto == head.tenuto) {
            head.stops.push_back(by_end[j]);
            if (j > k) at(by_end[j]).group_head = false;
            ++j;
        }
        k = j;
    }

    // Start groups: played events that start together.
    std::vector<int> heads;  // start-group heads, in list order
    for (int i = 0; i < n;) {
        if (!at(i).is_played) {
            ++i;
            continue;
        }
        musicxmlevent& head = at(i);
        heads.push_back(i);
        int j = i;
        while (j < n) {
            musicxmlevent& e = at(j);
            if (e.is_played) {
                if (start_place(e) != start_place(head)) break;
                head.starts.push_back(j);
            }
            ++j;
        }
        i = j;
    }

    // Links: a start group whose notes all end before the next press starts
    // is released with the stop group that ends where it ends. A press is a
    // group with a note: controls and ornament notes at a note's moment go
    // with its press, so they do not come between a note and its release.
    std::vector<int> next_press(heads.size() + 1, -1);  // the first head at or after h whose group has a note
    for (std::size_t h = heads.size(); h-- > 0;) {
        const musicxmlevent& head = at(heads[h]);
        const bool has_note = std::any_of(head.starts.begin(), head.starts.end(), [&](int k) { return at(k).is_note; });
        next_press[h] = has_note ? heads[h] : next_press[h + 1];
    }
    // The heads of stop groups without tenuto, by end and then list order.
    std::vector<std::pair<place, int>> stop_heads;
    for (int i = 0; i < n; ++i) {
        const musicxmlevent& e = at(i);
        if (e.is_played && !e.stops.empty() && !e.tenuto) stop_heads.emplace_back(end_place(e), i);
    }
    std::sort(stop_heads.begin(), stop_heads.end());
    for (std::size_t h = 0; h < heads.size(); ++h) {
        musicxmlevent& e = at(heads[h]);
        if (e.link != -1) continue;
        if (next_press[h + 1] >= 0 && start_place(at(next_press[h + 1])) < end_place(e)) continue;
        // The last such head, at or before this event, that ends with it.
        const auto after = std::upper_bound(stop_heads.begin(), stop_heads.end(), std::pair(end_place(e), heads[h]));
        if (after == stop_heads.begin() || (after - 1)->first != end_place(e)) continue;
        at((after - 1)->second).link = e.index;
        e.group_head = false;
    }

    // previous: the event whose successor this is.
    for (int i = 0; i < n; ++i) {
        const musicxmlevent& e = at(i);
        if (e.is_played && e.group_head && e.next > 0 && e.next < n) at(e.next).previous = i;
    }

    // Key-press counts of each moment.
    for (int i = 0; i < n;) {
        int j = i;
        int presses = 0;
        while (j < n && at(j).start_measure == at(i).start_measure && at(j).start_time == at(i).start_time) {
            if (!at(j).starts.empty()) at(j).press_group_rank = presses++;
            ++j;
        }
        if (j < n)
            for (int k = i; k < j; ++k) at(k).press_group_last = std::max(0, presses - 1);
        else
            for (int k = i; k < j; ++k) at(k).press_group_rank = 0;
        i = j;
    }
}

}  // namespace musicxml
