// The event stage: the notes of the performed score become events; the
// ornaments, the links between key presses and the rhythm part follow in the
// files beside this one.
#include "musicxmlcompile.h"

#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <unordered_set>
#include <tuple>

namespace musicxml {

bool event_before(const musicxmlevent& a, const musicxmlevent& b) {
    return std::tie(a.start_measure, a.start_time, a.order, a.end_measure, a.end_time, a.end_order, a.part, a.voice,
                    a.pitch) < std::tie(b.start_measure, b.start_time, b.order, b.end_measure, b.end_time,
                                        b.end_order, b.part, b.voice, b.pitch);
}

void sort_events(std::vector<musicxmlevent>& events) {
    if (std::is_sorted(events.begin(), events.end(), event_before)) return;
    // The keys and positions are sorted, then the events moved once.
    struct key {
        int v[9];
        std::size_t at;
    };
    std::vector<key> keys(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const musicxmlevent& e = events[i];
        keys[i] = {{e.start_measure, e.start_time, e.order, e.end_measure, e.end_time, e.end_order, e.part, e.voice,
                    e.pitch},
                   i};
    }
    std::sort(keys.begin(), keys.end(), [](const key& a, const key& b) {
        for (int k = 0; k < 9; ++k)
            if (a.v[k] != b.v[k]) return a.v[k] < b.v[k];
        return a.at < b.at;
    });
    std::vector<musicxmlevent> sorted;
    sorted.reserve(events.size());
    for (const key& k : keys) sorted.push_back(std::move(events[k.at]));
    events.swap(sorted);
}

void musicxmlcompile::compile_events() {
    events.clear();
    added_events.clear();
    if (!performed_score || !loaded_score) return;
    compile_played_score();
    apply_ornaments();
    link_events();
    compile_generated_part();
}

void musicxmlcompile::export_events() {
    if (receiver) export_to_engine(*receiver);
}

namespace {

int clamp_int(long long v) {
    if (v > INT_MAX / 4) return INT_MAX / 4;
    if (v < INT_MIN / 4) return INT_MIN / 4;
    return static_cast<int>(v);
}

// A duration the file did not give (or gave as negative) lasts nothing.
int length_of(int duration) { return duration > 0 ? duration : 0; }

int step_semitones(const std::string& step) {
    if (step.size() != 1) return 0;
    switch (std::toupper(static_cast<unsigned char>(step[0]))) {
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    case 'B': return 11;
    default: return 0;
    }
}

int midi_pitch(const pitch& p) {
    if (!p.present || !is_set(p.step)) return 64;
    long long v = step_semitones(p.step);
    v += is_set(p.octave) ? 12LL * p.octave + 12 : 60;
    if (is_set(p.alter)) v += p.alter;
    v += p.transpose_semitones;
    return static_cast<int>(std::clamp(v, -100000LL, 100000LL));
}

// Moves (measure, time) on by d; an end that reaches the measure's length
// goes to time 0 of the next measure.
void advance(const part& p, std::size_t& measure_index, int& time, int d) {
    time = clamp_int(static_cast<long long>(time) + d);
    if (measure_index < p.measures.size()) {
        const int length = p.measures[measure_index].division_measure;
        if (length > 0 && time >= length) {
            ++measure_index;
            time = 0;
        }
    }
}

// The note of measure m that continues a tie of `from` at `time`.
const note* continuing_note(const measure& m, int time, const note& from) {
    int t = 0;
    int chord_start = 0;
    for (const measure_element& e : m.elements) {
        if (e.note->present) {
            const note& n = e.note;
            const int d = length_of(n.duration);
            const int start = n.chord ? chord_start : t;
            if (!n.chord) chord_start = t;
            if (!n.grace && !n.cue && !n.rest.present && n.tie.stop && start == time && n.voice == from.voice &&
                n.pitch.step == from.pitch.step && n.pitch.octave == from.pitch.octave &&
                n.pitch.alter == from.pitch.alter)
                return &n;
            if (!n.chord) t = clamp_int(static_cast<long long>(t) + d);
        } else if (e.backup->present) {
            t = std::max(0, t - length_of(e.backup->duration));
        } else if (e.forward->present) {
            t = clamp_int(static_cast<long long>(t) + length_of(e.forward->duration));
        }
    }
    return nullptr;
}

// Where the notes of a measure end: a pickup or an incomplete measure ends
// before its time signature says.
int content_end(const measure& m) {
    long long t = 0, end = 0;
    for (const measure_element& e : m.elements) {
        if (e.note->present && !e.note->chord && !e.note->grace) t += length_of(e.note->duration);
        else if (e.backup->present) t -= length_of(e.backup->duration);
        else if (e.forward->present) t += length_of(e.forward->duration);
        end = std::max(end, t);
    }
    return clamp_int(end);
}

}  // namespace

void musicxmlcompile::compile_played_score() {
    events.clear();
    if (!performed_score || !loaded_score) return;
    part_instruments = nullptr;
    for (std::size_t pi = 0; pi < performed_score->parts.size(); ++pi) {
        part& p = performed_score->parts[pi];
        p.source_index = -1;
        for (std::size_t j = 0; j < loaded_score->parts.size(); ++j) {
            if (loaded_score->parts[j].id == p.id) {
                p.source_index = static_cast<int>(j);
                break;
            }
        }
        if (pi >= performed_score->score_parts.size() || !performed_score->score_parts[pi].played) continue;
        tied_over.clear();
        part_instruments = &performed_score->score_parts[pi].instruments;
        int key = unset_int;
        for (std::size_t mi = 0; mi < p.measures.size(); ++mi) {
            const measure& m = p.measures[mi];
            if (is_set(m.key_fifths)) key = m.key_fifths;
            int t = 0;
            int chord_start = 0;
            for (const measure_element& e : m.elements) {
                if (e.note->present) {
                    if (!e.note->chord) chord_start = t;
                    t = compile_note(p, mi, e.note, t, key, chord_start);
                } else if (e.backup->present) {
                    t -= length_of(e.backup->duration);
                } else if (e.forward->present) {
                    t = clamp_int(static_cast<long long>(t) + length_of(e.forward->duration));
                }
                if (t < 0) {
                    // A backup past the start of the measure: the measure
                    // goes on from its start.
                    assertion_failed("current_t >= 0");
                    t = 0;
                }
            }
        }
    }
    part_instruments = nullptr;
    tied_over.clear();
}

int musicxmlcompile::compile_note(const part& p, std::size_t measure_index, const note& n, int t, int key_fifths,
                                  int chord_start) {
    const int d = length_of(n.duration);
    const int after = n.chord ? t : clamp_int(static_cast<long long>(t) + d);
    // A note that stops a tie sounds on its own when it was not reached
    // through that tie (the first pass of a repeat after a tied note, the
    // bar after an ending that the tie came from).
    if (n.grace || n.rest.present || n.cue || tied_over.count(&n) || measure_index >= p.measures.size()) return after;
    int start = t;
    if (n.chord) start = chord_start >= 0 ? chord_start : std::max(0, t - d);

    const measure& m = p.measures[measure_index];
    musicxmlevent e;
    e.id = event_counter++;
    e.part = p.source_index;
    e.staff = n.staff;
    e.voice = n.voice;
    e.score_measure = m.sequence;
    e.repetition = m.repetition;
    e.division_measure = m.division_measure;
    e.division_beat = m.division_beat;
    e.divisions = m.divisions_in_effect;
    e.key_fifths = key_fifths;
    e.chord_order = n.chord_order;
    if (n.pitch.present && n.pitch.unpitched) {
        // A drum: its instrument's sound, not where it is written.
        static const std::vector<instrument> none;
        e.pitch = percussion_pitch(n, part_instruments ? *part_instruments : none);
    } else {
        e.pitch = midi_pitch(n.pitch);
        e.transposition = n.pitch.transpose_semitones;
    }
    e.start_measure = m.number;
    e.start_time = start;

    std::size_t end_index = measure_index;
    int end_time = start;
    advance(p, end_index, end_time, d);
    // Ties: the note that goes on at the end position adds its length.
    const note* current = &n;
    while (current->tie.start && end_index < p.measures.size()) {
        const note* next = continuing_note(p.measures[end_index], end_time, *current);
        if (!next && end_time > 0 && end_time >= content_end(p.measures[end_index]) && end_index + 1 < p.measures.size()) {
            // Tied out of a measure shorter than its time (a pickup): the
            // tie goes on at the start of the next one.
            next = continuing_note(p.measures[end_index + 1], 0, *current);
            if (next) {
                ++end_index;
                end_time = 0;
            }
        }
        if (!next) break;
        tied_over.insert(next);
        const int nd = length_of(next->duration);
        if (nd <= 0) break;
        advance(p, end_index, end_time, nd);
        current = next;
    }
    e.end_measure = clamp_int(static_cast<long long>(e.start_measure) + static_cast<long long>(end_index - measure_index));
    e.end_time = end_time;
    const long long span = static_cast<long long>(e.end_measure - e.start_measure) *
                               std::max(0, e.division_measure) +
                           e.end_time - e.start_time;
    e.duration = clamp_int(std::max(0LL, span));
    if (base::equals_ignoring_case(n.notehead, "x")) {
        e.velocity = 1;
        e.cross_notehead = true;
    }
    events.push_back(std::move(e));
    if (after < 0) assertion_failed("t >= 0");
    return after;
}

}  // namespace musicxml
