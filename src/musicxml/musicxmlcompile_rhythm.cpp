// The generated rhythm part: one note per key press on a one-line staff,
// rests between them, with the press's text as lyric and its staccato,
// breath mark and fermata.
#include "musicxmlcompile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace musicxml {

namespace {

// A value's length is a ratio of quarters, kept as integers so that rounding never creeps in. A
// dotted eighth is 3/4, so with q = 480 divisions per quarter it lasts 3 * 480 / 4 = 360.
struct note_value {
    const char* type;
    int dots;
    // The length above is the sounding one: a triplet quarter is stored as 2/3 of a quarter, not
    // as 1.
    int tuplet;  // 0, or 3 (triplet) / 5 (quintuplet)
    long long numerator;  // length = numerator * q / denominator
    long long denominator;
};

// The note values the rhythm is written with, longest first.
std::vector<note_value> note_values() {
    static const char* types[] = {"whole", "half", "quarter", "eighth", "16th", "32nd", "64th", "128th"};
    std::vector<note_value> out;
    out.push_back({"whole", 0, 0, 4, 1});
    // level v (in quarters: 2, 1, 1/2 ...): double dotted, (2v) quintuplet,
    // dotted, (2v) triplet, plain; the half note has no quintuplet before it.
    long long num = 2, den = 1;  // v
    // Every pass must append in falling length, since split takes the first value that fits. For
    // the quarter (v = 1) the order is 7/4, 8/5, 3/2, 4/3, 1, and the next pass opens with 7/8.
    // Tuplets carry the next larger type because they sound shorter than written: a half in a
    // triplet lasts 4/3 quarters.
    for (int k = 1; k < 8; ++k) {
        out.push_back({types[k], 2, 0, 7 * num, 4 * den});
        if (k > 1) out.push_back({types[k - 1], 0, 5, 8 * num, 5 * den});
        out.push_back({types[k], 1, 0, 3 * num, 2 * den});
        out.push_back({types[k - 1], 0, 3, 4 * num, 3 * den});
        out.push_back({types[k], 0, 0, num, den});
        // v is halved without fractions: the numerator drops from 2 to 1 once, then the
        // denominator doubles.
        if (num % 2 == 0) num /= 2;
        else den *= 2;
    }
    return out;
}

// The pointer leads into the list of values handed to split, so that list must outlive the pieces
// and stay unchanged.
struct piece {
    const note_value* value;  // null: a length no value writes
    int length;
};

// Cuts a stretch of one measure into note values, largest first.
void split(int from, int to, int q, int beat, bool compound, const std::vector<note_value>& values,
           std::vector<piece>& out) {
    // Greedy: takes the longest usable value, subtracts it and starts over. With q = 480, a length
    // of 600 becomes a quarter (480) and a 16th (120).
    auto fill = [&](int length) {
        while (length > 0) {
            const note_value* best = nullptr;
            int best_length = 0;
            for (const note_value& v : values) {
                const long long whole = v.numerator * q;
                // Values that don't come to a whole number of divisions are passed over: with q =
                // 4 a 16th is 1 division, but a 32nd would be half of one.
                if (whole % v.denominator != 0) continue;
                const long long l = whole / v.denominator;
                if (l <= 0) continue;
                // In compound time the beat is dotted: no whole, plain half
                // or double-dotted values.
                if (compound && v.tuplet == 0 &&
                    (v.dots == 2 || (v.dots == 0 && (std::strcmp(v.type, "whole") == 0 || std::strcmp(v.type, "half") == 0))))
                    continue;
                // A tuplet value is taken only if it ends the stretch exactly, so no other length
                // is left behind it. With q = 480, 320 is written as one triplet quarter rather
                // than an eighth plus 80.
                if (v.tuplet != 0 ? l != length : l > length) continue;
                best = &v;
                best_length = static_cast<int>(l);
                break;
            }
            // What is too short for any value stays as one piece without a value, so the lengths
            // still add up. At q = 480 a plain 128th is 15, so a remainder of 7 ends here.
            if (!best) {
                out.push_back({nullptr, length});
                return;
            }
            out.push_back({best, best_length});
            length -= best_length;
        }
    };
    if (to <= from) return;
    // A stretch that starts off the beat is first filled up to the next beat, or to its end if
    // that comes sooner. With beat 480, 240 to 1200 is cut into 240 and 720; after that first beat
    // no further cut is made.
    if (beat > 0 && from % beat != 0) {
        const int next_beat = std::min(to, (from / beat + 1) * beat);
        fill(next_beat - from);
        from = next_beat;
    }
    fill(to - from);
}

// Builds one note or rest without ties, lyric or marks; those are added by the caller, which knows
// the piece's place in the press.
note written_note(const piece& p, bool rest) {
    note n;
    n.present = true;
    n.voice = 1;
    n.duration = p.length;
    if (rest) {
        n.rest.present = true;
    } else {
        n.pitch.present = true;
        // This is the flag is_percussion_part looks for.
        n.pitch.unpitched = true;
        // The engraving finds the rhythm notes by their letter: they must come
        // out of the converter as "f" notes.
        n.pitch.step = "F";
        n.pitch.octave = 4;
    }
    if (p.value) {
        n.type = p.value->type;
        n.dots = p.value->dots;
        if (p.value->tuplet) {
            n.time_modification.present = true;
            n.time_modification.actual_notes = p.value->tuplet;
            // Three in the time of two, or five in the time of four, matching the 2/3 and 4/5
            // ratios in note_values.
            n.time_modification.normal_notes = p.value->tuplet == 3 ? 2 : 4;
        }
    }
    return n;
}

}  // namespace

// Works in three steps: gathers the presses from the events, writes notes and rests into a list
// per measure, then inserts these into the part. It adds to the measures and clears nothing, so it
// must run once per score. It also sets rhythm_note on the events it writes.
void musicxmlcompile::compile_generated_part() {
    if (!performed_score) return;
    part* rhythm = nullptr;
    for (part& p : performed_score->parts)
        if (p.id == generated_part_id) rhythm = &p;
    if (!rhythm || rhythm->measures.empty()) return;
    std::vector<measure>& measures = rhythm->measures;
    const std::size_t count = measures.size();

    // Where each measure starts on one line of time.
    std::vector<long long> begin(count + 1, 0);
    // A running sum, with the part's end as its extra last entry. Measures of 1920 and 1440 give
    // 0, 1920, 3360. A measure without a length counts as four quarters, or as nothing if its
    // divisions are unknown too.
    for (std::size_t k = 0; k < count; ++k) {
        const measure& m = measures[k];
        long long length = m.division_measure;
        if (length <= 0) length = m.divisions_in_effect > 0 ? 4LL * m.divisions_in_effect : 0;
        begin[k + 1] = begin[k] + length;
    }
    // Measure numbers count from 1. A time is held inside its measure, and a measure past the last
    // gives the end of the part.
    auto at = [&](int measure_number, int time) -> long long {
        if (measure_number < 1) return 0;
        const std::size_t k = static_cast<std::size_t>(measure_number - 1);
        if (k >= count) return begin[count];
        return std::min(begin[k] + std::max(0, time), begin[k + 1]);
    };

    // The key presses, with the marks shown at their moment.
    struct press {
        long long start;
        long long end;
        std::size_t event;
        bool staccato = false, breath = false, fermata = false;
        std::vector<std::size_t> same;  // other presses at the same moment
    };
    std::vector<press> presses;
    // Events at the same moment are taken as one group, which works only if they stand next to
    // each other. The marks are collected from the whole group, even from events that are no note,
    // before any press is made.
    for (std::size_t i = 0; i < events.size();) {
        std::size_t j = i;
        bool staccato = false, breath = false, fermata = false;
        while (j < events.size() && events[j].start_measure == events[i].start_measure &&
               events[j].start_time == events[i].start_time) {
            staccato |= events[j].staccato_display;
            breath |= events[j].breath_mark;
            fermata |= events[j].fermata;
            ++j;
        }
        for (std::size_t k = i; k < j; ++k) {
            musicxmlevent& e = events[k];
            if (!e.is_note || e.starts.empty()) continue;
            if (e.duration < 0) assertion_failed("musicxmlevent_from->duration >= 0");
            if (e.start_measure < 1 || static_cast<std::size_t>(e.start_measure) > count) continue;
            const long long s = at(e.start_measure, e.start_time);
            // Further presses at the same moment add no note. The first one decides the end and
            // the text, and the others are remembered so that they get the same rhythm_note.
            if (!presses.empty() && presses.back().start == s) {
                presses.back().same.push_back(k);
                continue;
            }
            presses.push_back({s, std::max(s, at(e.end_measure, e.end_time)), k, staccato, breath, fermata, {}});
        }
        i = j;
    }

    // Each measure's new notes, placed before its closing barline.
    std::vector<std::vector<measure_element>> written(count);
    const std::vector<note_value> values = note_values();
    int notes_written = 0;
    // Writes one stretch, cut at the barlines, as the press p or as rests when p is null. An empty
    // stretch writes nothing.
    auto write = [&](long long from, long long to, const press* p) {
        bool first_piece = true;
        // The first measure that ends after `from`.
        std::size_t first_measure =
            static_cast<std::size_t>(std::upper_bound(begin.begin() + 1, begin.end(), from) - (begin.begin() + 1));
        for (std::size_t k = first_measure; k < count && begin[k] < to; ++k) {
            const long long a = std::max(from, begin[k]);
            const long long b = std::min(to, begin[k + 1]);
            if (b <= a) continue;
            const measure& m = measures[k];
            if (!is_set(m.division_beat)) assertion_failed("measure->division_beat != -9999");
            const int q = m.divisions_in_effect;
            if (q <= 0) continue;
            const int beat = m.division_beat > 0 ? m.division_beat : q;
            // True when the beat is a dotted quarter, as with q = 480 and a beat of 720.
            const bool compound = 2 * beat == 3 * q;
            std::vector<piece> pieces;
            split(static_cast<int>(a - begin[k]), static_cast<int>(b - begin[k]), q, beat, compound, values, pieces);
            // A length that no note value writes keeps its time unseen.
            std::size_t last_written = pieces.size();
            // The tie has to end on the last piece that becomes a note, so trailing pieces without
            // a value are not counted.
            for (std::size_t i = 0; i < pieces.size(); ++i)
                if (pieces[i].value) last_written = i;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                measure_element el;
                if (!pieces[i].value) {
                    el.forward = forward{pieces[i].length, true};
                    written[k].push_back(std::move(el));
                    continue;
                }
                el.note = written_note(pieces[i], p == nullptr);
                note& written_piece = el.note.edit();
                if (p) {
                    const bool last_piece = b == to && i == last_written;
                    // A press written as one note gets no tie. Otherwise the first piece only
                    // starts one, the last only stops one, and those between do both.
                    if (!first_piece || !last_piece) {
                        notations& marks = written_piece.notations.edit();
                        written_piece.tie.present = marks.tied.present = true;
                        written_piece.tie.start = marks.tied.start = !last_piece;
                        written_piece.tie.stop = marks.tied.stop = !first_piece;
                        marks.present = true;
                    }
                    // Text and marks belong to the moment of the press, so tied continuations
                    // don't repeat them.
                    if (first_piece) {
                        const musicxmlevent& e = events[p->event];
                        if (!e.text.empty()) {
                            lyric l;
                            l.present = true;
                            l.number = 1;
                            l.text = e.text;
                            written_piece.lyrics.push_back(std::move(l));
                        }
                        if (p->staccato || p->breath) {
                            notations& marks = written_piece.notations.edit();
                            marks.present = marks.articulations.present = true;
                            mark_list& a = marks.articulations;
                            auto add = [&](const char* name) {
                                // The four lists run in parallel, so each name needs an entry in
                                // all of them.
                                a.names.push_back(name);
                                a.placements.push_back(unset_text);
                                a.default_x.push_back(unset_int);
                                a.default_y.push_back(unset_int);
                            };
                            if (p->staccato) add("staccato");
                            if (p->breath) add("breath-mark");
                        }
                        if (p->fermata) {
                            notations& marks = written_piece.notations.edit();
                            marks.present = marks.fermata.present = true;
                            marks.fermata.type = "upright";
                            marks.fermata.placement = "above";
                        }
                    }
                    first_piece = false;
                    ++notes_written;
                }
                written[k].push_back(std::move(el));
            }
        }
    };

    long long written_to = 0;
    for (std::size_t i = 0; i < presses.size(); ++i) {
        press& p = presses[i];
        // The staff has one voice, so a press ends at the latest where the next begins: one
        // lasting from 0 to 960 is cut to 480 if another starts there.
        const long long limit = i + 1 < presses.size() ? presses[i + 1].start : begin[count];
        long long end = std::min(p.end, limit);
        // A press without length shows up to the next one.
        if (end <= p.start) end = limit;
        write(written_to, p.start, nullptr);
        // Taken after the rest and before the note, so it is the zero-based index of the press's
        // first note, with rests counted: after a single opening rest it is 1.
        events[p.event].rhythm_note = notes_written;
        for (std::size_t k : p.same) events[k].rhythm_note = notes_written;
        write(p.start, end, &p);
        written_to = end;
    }
    // Rests to the end of the part.
    write(written_to, begin[count], nullptr);

    for (std::size_t k = 0; k < count; ++k) {
        std::vector<measure_element>& elements = measures[k].elements;
        // Steps back over all barlines at the end of the measure; without any, the notes go at the
        // very end.
        auto closing = elements.end();
        while (closing != elements.begin() && (closing - 1)->barline->present) --closing;
        elements.insert(closing, std::make_move_iterator(written[k].begin()), std::make_move_iterator(written[k].end()));
    }
}

}  // namespace musicxml
