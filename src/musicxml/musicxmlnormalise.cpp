// Normalisation: every duration of the score in one unit (12 times the
// largest divisions per quarter the file declares), and the derived timing,
// key, sequence, chord and transposition fields.
#include <algorithm>
#include <limits>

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

void scale_durations(measure& m, long long factor) {
    for (measure_element& e : m.elements) {
        if (e.note->present) e.note.edit().duration = scaled(e.note->duration, factor);
        if (e.backup->present) e.backup.edit().duration = scaled(e.backup->duration, factor);
        if (e.forward->present) e.forward.edit().duration = scaled(e.forward->duration, factor);
    }
}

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

void normalise(score_partwise& score) {
    bool scale = !score.normalised;
    score.normalised = true;
    int max_divisions = -1;
    for (std::size_t i = 0; i < score.parts.size(); ++i)
        max_divisions = std::max(max_divisions, normalise_part(score.parts[i], int(i), scale));
    if (max_divisions <= 0) return;

    // Bring every part to the largest divisions, by a whole-number factor
    // that carries over from measure to measure, also across parts.
    long long factor = 1;
    for (part& p : score.parts) {
        for (measure& m : p.measures) {
            if (is_set(m.divisions)) factor = max_divisions / m.divisions;
            if (factor == 1) continue;
            m.divisions = scaled(m.divisions, factor);
            m.divisions_in_effect = scaled(m.divisions_in_effect, factor);
            m.division_beat = scaled(m.division_beat, factor);
            m.division_measure = scaled(m.division_measure, factor);
            scale_durations(m, factor);
            for (measure_element& e : m.elements)
                if (e.attributes->present && is_set(e.attributes->divisions)) e.attributes.edit().divisions = max_divisions;
        }
    }
}

}  // namespace musicxml
