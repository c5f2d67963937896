// The events as the engine's score module receives them, and as the
// cantoscore tool lists them.
#include "musicxmlcompile.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace musicxml {

// The position of a name is the slot of its value in exported_event::values, so a name moved here
// must move in exported_events and events_tsv too. Slot 9, "lua", is text and travels in the
// event's own lua string instead.
const std::vector<std::string>& exported_value_names() {
    static const std::vector<std::string> names = {
        "is_played", "is_note",        "part",         "pitch",      "velocity",    "delay",      "dynamic",
        "random_delay", "pedal",       "lua",          "link",       "previous",    "section",    "measure_counter",
        "division_measure", "start_measure", "start_time", "order",   "end_measure", "end_time",   "end_order"};
    return names;
}

// Works on a sorted list of pointers because the method is const and must leave the events where
// they are. An empty event list gives an empty result.
std::vector<exported_event> musicxmlcompile::exported_events() const {
    std::vector<exported_event> out;
    out.reserve(events.size());
    // Mark measures start sections.
    std::unordered_set<int> mark_measures;
    for (const mark& m : marks) mark_measures.insert(m.measure);
    auto is_mark_measure = [&](int w) { return mark_measures.count(w) > 0; };
    const bool sorted = std::is_sorted(events.begin(), events.end(), event_before);
    std::vector<const musicxmlevent*> order;
    order.reserve(events.size());
    for (const musicxmlevent& e : events) order.push_back(&e);
    if (!sorted)
        std::stable_sort(order.begin(), order.end(),
                         [](const musicxmlevent* a, const musicxmlevent* b) { return event_before(*a, *b); });

    // Both numbers run along the sorted list, so they depend on its order. With marks at measures
    // 1 and 3, events in score measures 1, 2, 2, 3 get counters 1, 2, 2, 3 and sections 1, 1, 1,
    // 2.
    int section = 1;
    int counter = 0;
    int last_measure = unset_int;
    for (const musicxmlevent* p : order) {
        const musicxmlevent& e = *p;
        // An event outside the score's measures starts the counting afresh and itself carries
        // section 1 and counter 0.
        if (e.score_measure < 0) {
            section = 1;
            counter = 0;
            last_measure = unset_int;
        } else if (e.score_measure != last_measure) {
            ++counter;
            // A mark on the first measure opens no section of its own, as section 1 is already
            // running there.
            if (last_measure != unset_int && is_mark_measure(e.score_measure)) ++section;
            last_measure = e.score_measure;
        }
        exported_event x;
        int* v = x.values;
        v[0] = e.is_played ? 1 : 0;
        v[1] = e.is_note ? 1 : 0;
        // Parts, links and event positions count from 0 inside and from 1 outside, which leaves 0
        // to mean none: an unlinked event holds -1 and exports 0.
        v[2] = e.part + 1;
        v[3] = e.pitch;
        v[4] = e.cross_notehead ? 1 : e.velocity;
        v[5] = e.delay;
        v[6] = e.dynamic;
        v[7] = e.random_delay;
        v[8] = e.pedal;
        x.lua = e.lua;
        v[10] = e.link + 1;
        v[11] = e.previous + 1;
        v[12] = section;
        v[13] = counter;
        v[14] = e.division_measure;
        v[15] = e.start_measure;
        v[16] = e.start_time;
        v[17] = e.order;
        v[18] = e.end_measure;
        v[19] = e.end_time;
        v[20] = e.end_order;
        for (int s : e.starts)
            if (s >= 0) x.starts.push_back(s + 1);
        for (int s : e.stops)
            if (s >= 0) x.stops.push_back(s + 1);
        x.score_measure = e.score_measure;
        x.repetition = e.repetition;
        out.push_back(std::move(x));
    }
    return out;
}

// The start and stop calls name no owner, so they must directly follow the add_event they belong
// to.
void musicxmlcompile::export_to_engine(score_receiver& to) const {
    to.init_score();
    for (const exported_event& e : exported_events()) {
        to.add_event(e);
        for (int s : e.starts) to.add_event_start(s);
        for (int s : e.stops) to.add_event_stop(s);
    }
    const int tracks = track_count();
    for (int i = 0; i < tracks; ++i) to.add_track(track_name(i));
    to.finish_score();
}

namespace {

void append_list(std::string& out, const std::vector<int>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(list[i]);
    }
}

}  // namespace

// Each row has to fill the header's columns in the same order: the index, the 21 values, then the
// four added here. A list without entries still leaves its empty column.
std::string musicxmlcompile::events_tsv() const {
    std::string out = "index";
    for (const std::string& name : exported_value_names()) out += "\t" + name;
    out += "\tstarts\tstops\tscore_measure\trepetition\n";
    // Rows count from 1, so in a linked, sorted list a link of 3 refers to the row with index 3.
    int number = 0;
    for (const exported_event& e : exported_events()) {
        out += std::to_string(++number);
        for (int k = 0; k < 21; ++k) {
            out += '\t';
            if (k == 9) {
                // The command as sent, kept on its line and in its column.
                for (char c : e.lua) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
            } else {
                out += std::to_string(e.values[k]);
            }
        }
        out += '\t';
        append_list(out, e.starts);
        out += '\t';
        append_list(out, e.stops);
        out += '\t' + std::to_string(e.score_measure) + '\t' + std::to_string(e.repetition) + '\n';
    }
    return out;
}

}  // namespace musicxml
