// Normalisation: every duration of the score in one unit (the least common
// multiple of the divisions per quarter the file declares, made a multiple
// of 12), and the derived timing, key, sequence, chord and transposition
// fields.
#include <algorithm>
#include <limits>
#include <numeric>

#include "musicxmlread.h"

namespace musicxml {

namespace {

// A product that does not fit a 32-bit whole number becomes unset rather
// than wrapping round.
int fit(long long value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return unset_int;
    return static_cast<int>(value);
}

int scaled(int value, long long factor) { return is_set(value) ? fit(value * factor) : value; }

}  // namespace

void apply_attributes(attributes& element, measure& m, bool scale, normalise_state& state) {
    if (element.transpose.present) {
        long long octaves = is_set(element.transpose.octave_change) ? element.transpose.octave_change : 0;
        long long semitones = is_set(element.transpose.chromatic) ? element.transpose.chromatic : 0;
        int t = fit(octaves * 12 + semitones);
        state.transposition = is_set(t) ? t : 0;
    }
    if (element.key.present) m.key_fifths = element.key.fifths;
    if (element.time.present) {
        m.beats = element.time.beats;
        m.beat_type = element.time.beat_type;
    }
    if (is_set(element.divisions)) {
        if (scale) element.divisions = scaled(element.divisions, 12);
        if (is_set(element.divisions)) {
            m.divisions = element.divisions;
            m.divisions_in_effect = element.divisions;
            state.max_divisions = std::max(state.max_divisions, element.divisions);
        }
    }

    // Lengths of one beat and of the whole measure; left unset when the
    // divisions or the number of beats are not known.
    if (!is_set(m.divisions_in_effect)) {
        m.division_beat = unset_int;
        m.division_measure = unset_int;
        return;
    }
    long long d = m.divisions_in_effect;
    long long beat = d, whole = 1;  // the measure is `whole` × beats × d / 2
    switch (m.beat_type) {
    case 1: beat = 4 * d; whole = 8; break;
    case 2: beat = 2 * d; whole = 4; break;
    case 8: beat = 3 * d / 2; whole = 1; break;
    default: beat = d; whole = 2; break;
    }
    m.division_beat = fit(beat);
    m.division_measure = is_set(m.beats) ? fit(whole * d * m.beats / 2) : unset_int;
}

int normalise_part(part& p, int index, bool scale) {
    normalise_state state;
    p.index = index;
    int chord_count = 0;
    const measure* previous = nullptr;
    for (measure& m : p.measures) {
        if (previous) {
            m.divisions_in_effect = previous->divisions_in_effect;
            m.division_beat = previous->division_beat;
            m.division_measure = previous->division_measure;
            m.beat_type = previous->beat_type;
            m.beats = previous->beats;
            m.key_fifths = previous->key_fifths;
        }
        m.sequence = previous ? previous->sequence + 1 : 1;
        m.repetition = 0;
        for (measure_element& e : m.elements) {
            if (e.note->present) {
                note& n = e.note.edit();
                n.part_index = index;
                // The k-th consecutive chord note after the note it joins.
                chord_count = n.chord ? chord_count + 1 : 0;
                n.chord_order = chord_count;
                n.pitch.transpose_semitones = state.transposition;
                if (scale) n.duration = scaled(n.duration, 12);
            }
            if (e.attributes->present) apply_attributes(e.attributes.edit(), m, scale, state);
            if (scale) {
                if (e.backup->present) e.backup.edit().duration = scaled(e.backup->duration, 12);
                if (e.forward->present) e.forward.edit().duration = scaled(e.forward->duration, 12);
            }
        }
        previous = &m;
    }
    return state.max_divisions;
}

std::string normalise(score_partwise& score) {
    if (!score.normalised) {
        // The common unit: the least common multiple of every divisions the
        // parts declare, made a multiple of 12 (thirds and quarters of the
        // finest note stay whole). A unit that is already one is kept, so a
        // score written after normalisation reads back unchanged.
        long long common = 1;
        bool declared = false;
        for (const part& p : score.parts)
            for (const measure& m : p.measures)
                for (const measure_element& e : m.elements) {
                    if (!e.attributes->present || !is_set(e.attributes->divisions) || e.attributes->divisions <= 0)
                        continue;
                    declared = true;
                    common = std::lcm(common, static_cast<long long>(e.attributes->divisions));
                    if (common > max_common_divisions) return too_fine_text;
                }
        const long long unit = !declared ? 12 : common % 12 == 0 ? common : 12 * common;
        if (unit > max_common_divisions) return too_fine_text;
        score.tick_unit = static_cast<int>(declared ? unit / common : 12);

        // Every duration times the unit over the divisions in force where it
        // stands. Before the first declaration the score is taken to count
        // in the finest divisions; a part that declares none goes on with
        // the divisions the part before it ended with.
        long long factor = unit / (declared ? common : 1);
        for (part& p : score.parts)
            for (measure& m : p.measures)
                for (measure_element& e : m.elements) {
                    if (e.attributes->present && is_set(e.attributes->divisions) && e.attributes->divisions > 0) {
                        factor = unit / e.attributes->divisions;
                        e.attributes.edit().divisions = static_cast<int>(unit);
                    }
                    if (factor == 1) continue;
                    if (e.note->present) e.note.edit().duration = scaled(e.note->duration, factor);
                    if (e.backup->present) e.backup.edit().duration = scaled(e.backup->duration, factor);
                    if (e.forward->present) e.forward.edit().duration = scaled(e.forward->duration, factor);
                }
    }
    score.normalised = true;
    for (std::size_t i = 0; i < score.parts.size(); ++i) normalise_part(score.parts[i], int(i), false);
    return {};
}

}  // namespace musicxml
