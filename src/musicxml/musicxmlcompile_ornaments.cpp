// The ornaments of the description applied to the events: controls (pedals,
// dynamics, commands), nuances and ramps, articulations, ornament notes,
// arpeggios, transposition and the bar pedal.
#include "musicxmlcompile.h"

#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

namespace musicxml {

namespace {

// The marks code passes these values as plain integers (4 for a pedal start, 7 to 12 for "pp" to
// "ff", 13 and 14 for wedges, 20 for grace notes), so a new type must not shift the existing ones.
// The ranges in is_global and the level table indexed from t_pianissimo depend on the order as
// well.
enum ornament_type {
    t_dynamic = 1, t_random_delay, t_pedal_bar, t_pedal, t_lua, t_text,
    t_pianissimo, t_piano, t_mesopiano, t_mesoforte, t_forte, t_fortissimo,
    t_crescendo, t_diminuendo, t_tenuto, t_staccato, t_breath_mark, t_fermata, t_accent,
    t_grace, t_mordent, t_turn, t_btrill, t_trill, t_arpeggiate, t_transpose, t_delay,
    t_before, t_after, t_flagend
};

// Trills longer than this many upper notes are cut: the order values of the
// ornament notes must stay clear of the controls' -128.
constexpr int max_trill = 32;
// Limits a written pitch list. Before a note at order 0, 60 groups start at order -120, still
// above the controls' -128.
constexpr std::size_t max_ornament_groups = 60;

// Global types act on a part and staff from a point in time and need no note there. The others,
// t_lua and t_text included, are attached to the events found at their place.
bool is_global(int type) {
    return (type >= t_dynamic && type <= t_pedal) || (type >= t_pianissimo && type <= t_diminuendo) ||
           type == t_transpose;
}

using base::trim;

// The value as a whole number, or the default when it is none.
int number_or(const std::string& value, int fallback) {
    // The 64-bit result is clamped before the cast, so a huge number in the text cannot overflow
    // the int.
    const std::optional<std::int64_t> n = base::parse_long(value);
    if (!n) return fallback;
    return static_cast<int>(std::clamp<std::int64_t>(*n, -1000000, 1000000));
}

// Callers pass the negation as the `up` argument of the neighbour: a value such as "inverted"
// picks the note below, anything else, the empty value included, the note above.
bool starts_with_i(const std::string& v) { return !v.empty() && (v[0] == 'i' || v[0] == 'I'); }

// The tonic's pitch class of the major key with k fifths.
int tonic_of(int k) {
    // An unset key counts as no fifths. Each fifth adds 7 semitones modulo 12: k = 2 gives 14 % 12
    // = 2 (D), k = -1 gives 12 - 7 = 5 (F). The negative branch keeps the remainder positive, and
    // its outer % 12 turns a 12 into 0.
    if (!is_set(k)) k = 0;
    const long long f = k;
    if (f >= 0) return static_cast<int>((7 * f) % 12);
    return static_cast<int>((12 - (-7 * f) % 12) % 12);
}

// Steps from p to the nearest note of the major scale above or below, also when p itself lies
// outside the scale. With k = 1 the tonic is 7, so p = 66 has d = 11: up gives 67, down gives 64.
// The double modulo keeps d in 0..11 for negative pitches.
int scale_step(int p, int k, bool up) {
    const int d = ((p - tonic_of(k)) % 12 + 12) % 12;
    if (up) return p + ((d == 0 || d == 2 || d == 5 || d == 7 || d == 9) ? 2 : 1);
    return p - ((d == 0 || d == 1 || d == 3 || d == 5 || d == 6 || d == 8 || d == 10) ? 1 : 2);
}

// A pitch written as a step, accidentals and an octave ("C4", "F#5", "Bb3").
bool parse_pitch(const std::string& text, int& out) {
    // The octave is offset so that "C4" gives 0 + 48 + 12 = 60 and "Bb3" gives 11 - 1 + 36 + 12 =
    // 58. The step letter may be of either case, a flat must be a lower case "b". On failure `out`
    // is left as it was.
    const std::string s = trim(text);
    if (s.empty()) return false;
    static const int steps[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    const int letter = std::toupper(static_cast<unsigned char>(s[0]));
    if (letter < 'A' || letter > 'G') return false;
    int p = steps[letter - 'A'];
    std::size_t i = 1;
    while (i < s.size() && (s[i] == '#' || s[i] == 'b')) p += s[i++] == '#' ? 1 : -1;
    // Needed because strtol reads an empty rest as 0 and stops at the terminator: without this
    // test a bare "C" would pass as octave 0.
    if (i >= s.size()) return false;
    char* end = nullptr;
    const long octave = std::strtol(s.c_str() + i, &end, 10);
    if (!end || *end != '\0' || octave < -2 || octave > 10) return false;
    out = p + 12 * static_cast<int>(octave) + 12;
    return true;
}

// The groups of a pitch list: entries separated by ",", chord pitches by
// "+" (or "/", as the menu shows it).
std::vector<std::vector<int>> parse_pitch_list(const std::string& value) {
    std::vector<std::vector<int>> groups;
    std::size_t from = 0;
    // With `<=` the text after a trailing comma is still visited, as an empty entry, and `from`
    // then becomes size + 1 and ends the loop. The inner loop over the chord pitches ends the same
    // way. "C4+E4,G4" gives {60, 64} and {67}.
    while (from <= value.size() && groups.size() < max_ornament_groups) {
        std::size_t comma = value.find(',', from);
        if (comma == std::string::npos) comma = value.size();
        const std::string entry = value.substr(from, comma - from);
        std::vector<int> group;
        std::size_t a = 0;
        while (a <= entry.size()) {
            std::size_t b = entry.find_first_of("+/", a);
            if (b == std::string::npos) b = entry.size();
            int p = 0;
            if (parse_pitch(entry.substr(a, b - a), p)) group.push_back(p);
            a = b + 1;
        }
        // Unreadable pitches are dropped, and an entry left with none makes no group, so it takes
        // up no order value among the ornament notes.
        if (!group.empty()) groups.push_back(std::move(group));
        from = comma + 1;
    }
    return groups;
}

// One note to be arpeggiated, noted down while the ornaments are walked and handled after the
// merge. It keeps the event's id, not its index, because sorting moves the events. Notes with the
// same ornament and repetition form one arpeggio.
struct arpeggio_entry {
    int ornament = 0;
    int repetition = 0;
    bool down = false;
    bool before = false;
    int id = 0;
};

using position = std::tuple<int, int>;
// Compares by measure first, then by time within it; the binary search for a control's end relies
// on the events being in this order.
position start_of(const musicxmlevent& e) { return {e.start_measure, e.start_time}; }

}  // namespace

// Works in phases whose order matters: controls and ornament notes are collected in added_events
// while `events` is indexed, then merged and sorted in; after that velocities and transpositions
// are carried forward through the sorted list, and arpeggios and bar pedals come last. Without a
// performed part the events are just sorted. The last two phases change orders and append events
// without sorting again, so the result is not in sorted order on return.
void musicxmlcompile::apply_ornaments() {
    added_events.clear();
    sort_events(events);
    if (!performed_score || performed_score->parts.empty()) return;
    const part& first = performed_score->parts[0];
    // The ornaments are applied sorted and without duplicates; the list of
    // the description stays as it was read.
    std::vector<ornament> ornaments;
    {
        // sort_ornaments works on the member, so the member is sorted, swapped into the local
        // list, and then given back its saved copy. From here on the plain name `ornaments` means
        // the local list: times and flags set below do not reach the member.
        std::vector<ornament> kept = this->ornaments;
        sort_ornaments();
        ornaments.swap(this->ornaments);
        this->ornaments.swap(kept);
    }

    // Ornaments placed by beat and tick get their time in the measure.
    for (ornament& o : ornaments) {
        // A time already set wins over beat and tick.
        if (is_set(o.time)) continue;
        const measure* m = nullptr;
        if (o.played_measure) {
            if (o.measure >= 1 && static_cast<std::size_t>(o.measure) <= first.measures.size())
                m = &first.measures[static_cast<std::size_t>(o.measure - 1)];
        } else if (loaded_score && !loaded_score->parts.empty()) {
            long long w = o.measure;
            // Measures count from 1 at the mark: with the mark at measure 5, measure 3 is 5 + 3 -
            // 1 = 7. The 1LL makes the sum 64-bit.
            if (o.mark >= 0 && static_cast<std::size_t>(o.mark) < marks.size())
                w += marks[static_cast<std::size_t>(o.mark)].measure - 1LL;
            if (w >= 1 && static_cast<unsigned long long>(w) <= loaded_score->parts[0].measures.size())
                m = &loaded_score->parts[0].measures[static_cast<std::size_t>(w - 1)];
        }
        // Beats count from 1: beat 3 and tick 10 with 480 divisions to the beat give 480 * 2 + 10
        // = 970. When the measure is not found or has no beat length, the tick alone counts. The
        // clamp removes negative times and leaves room for later sums in int.
        const long long beat = m && m->division_beat > 0 ? m->division_beat : 0;
        o.time = static_cast<int>(std::clamp(beat * (o.beat - 1LL) + o.tick, 0LL, static_cast<long long>(INT_MAX / 4)));
    }

    // Where an ornament's measure is: the score measure it names (or -1 for
    // a position in the played order).
    auto score_measure_of = [&](const ornament& o) -> long long {
        // A mark index out of range counts as no mark, and the measure is then taken as a score
        // position. The callers check the 64-bit result against the int range before they look it
        // up.
        if (o.mark >= 0 && static_cast<std::size_t>(o.mark) < marks.size())
            return marks[static_cast<std::size_t>(o.mark)].measure + static_cast<long long>(o.measure) - 1;
        return o.measure;
    };

    // Indices into `events` stay valid through the whole ornament loop, because new events go to
    // added_events and `events` does not grow before the merge.
    std::unordered_map<int, std::vector<std::size_t>> events_of_score_measure;
    for (std::size_t i = 0; i < events.size(); ++i) events_of_score_measure[events[i].score_measure].push_back(i);
    // A written measure maps to each place where it is performed, so a global ornament on a
    // repeated measure takes effect on each pass unless it names a repetition.
    std::unordered_map<int, std::vector<std::size_t>> measures_of_score_measure;
    for (std::size_t k = 0; k < first.measures.size(); ++k) measures_of_score_measure[first.measures[k].sequence].push_back(k);

    // The parts a global ornament without a part acts on.
    std::vector<int> all_parts;
    // Events carry the part's source_index, so parts without one, and the generated part, get no
    // controls.
    for (const part& p : performed_score->parts)
        if (p.id != generated_part_id && p.source_index >= 0) all_parts.push_back(p.source_index);

    std::vector<std::pair<int, int>> bar_pedals;  // (value, start_measure)
    std::vector<arpeggio_entry> arpeggios;
    std::set<std::tuple<std::size_t, int, int, int, int>> commands_made;  // ornament, position, part, staff
    std::set<std::tuple<std::size_t, int, int, int, int, int>> graces_made;  // the same, and the voice

    // The copy keeps the place, part, staff and voice of the note and takes a new id. Nuance, ramp
    // and transposition are unset so that the later passes do not read it as a change of level or
    // pitch, and equal start and end give it no length.
    auto control_from = [&](const musicxmlevent& model) {
        musicxmlevent c = model;
        c.id = event_counter++;
        c.is_note = false;
        c.order = -128;
        c.end_measure = c.start_measure;
        c.end_time = c.start_time;
        c.end_order = -128;
        c.starts.clear();
        c.stops.clear();
        c.nuance = unset_int;
        c.ramp = false;
        c.transpose = unset_int;
        c.lua.clear();
        c.text.clear();
        c.tenuto = false;
        c.accent = 0;
        c.delay = 0;
        c.staccato_display = c.fermata = c.breath_mark = false;
        return c;
    };

    // Gives each group its own order at the main note's start time, so the ornament takes no time
    // in divisions; pitches of one group share an order and sound as a chord. `main` refers into
    // `events` and stays valid because the new notes go to added_events. With no groups nothing
    // changes.
    auto add_ornament_notes = [&](musicxmlevent& main, const std::vector<std::vector<int>>& groups, bool before) {
        const int g = static_cast<int>(groups.size());
        if (g == 0) return;
        const int o = main.order;
        for (int k = 0; k < g; ++k) {
            for (int pitch : groups[static_cast<std::size_t>(k)]) {
                musicxmlevent n = main;
                n.id = event_counter++;
                n.pitch = pitch;
                n.is_note = false;
                n.end_measure = n.start_measure;
                n.end_time = n.start_time;
                // Groups lie 2 apart, which leaves the odd value between them for end_order. With
                // o = 0 and three groups, "before" gives -6, -4, -2 and leaves the main note at 0;
                // otherwise they get 0, 2, 4 and the main note moves to 6.
                n.order = before ? o - 2 * g + 2 * k : o + 2 * k;
                n.end_order = n.order + 1;
                n.starts.clear();
                n.stops.clear();
                n.lua.clear();
                n.text.clear();
                added_events.push_back(std::move(n));
            }
        }
        if (!before) main.order = o + 2 * g;
        main.is_note = true;
    };

    for (std::size_t oi = 0; oi < ornaments.size(); ++oi) {
        ornament& o = ornaments[oi];
        if (o.type <= 0 || o.type > t_flagend) continue;
        if (is_global(o.type)) {
            o.global = true;
            std::vector<std::size_t> measures;
            if (o.played_measure) {
                if (o.measure >= 1 && static_cast<std::size_t>(o.measure) <= first.measures.size())
                    measures.push_back(static_cast<std::size_t>(o.measure - 1));
            } else {
                const long long w = score_measure_of(o);
                if (w >= INT_MIN && w <= INT_MAX) {
                    auto found = measures_of_score_measure.find(static_cast<int>(w));
                    if (found != measures_of_score_measure.end()) measures = found->second;
                }
            }
            for (std::size_t k : measures) {
                const measure& m = first.measures[k];
                // A repetition of -1 matches each pass of the measure.
                if (o.repetition != -1 && m.repetition != o.repetition) continue;
                // Put off to the end, since the reach of a bar pedal depends on where the next one
                // starts and on the merged events.
                if (o.type == t_pedal_bar) {
                    bar_pedals.emplace_back(number_or(o.value, 65), m.number);
                    continue;
                }
                musicxmlevent c;
                c.is_note = false;
                c.order = -128;
                c.score_measure = m.sequence;
                c.repetition = m.repetition;
                c.division_measure = m.division_measure;
                c.division_beat = m.division_beat;
                c.divisions = m.divisions_in_effect;
                c.key_fifths = m.key_fifths;
                c.start_measure = m.number;
                c.start_time = o.time;
                // It lasts up to the first note that starts after it.
                const auto after = std::upper_bound(events.begin(), events.end(), position{m.number, o.time},
                                                    [](const position& p, const musicxmlevent& e) { return p < start_of(e); });
                // The search stays valid although ornaments before this one may have changed
                // orders and ends, because none of them moves an event's start. If no event starts
                // later, the control ends where it begins.
                if (after != events.end()) {
                    c.end_measure = after->start_measure;
                    c.end_time = after->start_time;
                    c.end_order = after->order;
                } else {
                    c.end_measure = c.start_measure;
                    c.end_time = c.start_time;
                    c.end_order = c.order;
                }
                switch (o.type) {
                case t_dynamic: c.dynamic = number_or(o.value, 100); break;
                case t_random_delay: c.random_delay = number_or(o.value, 0); break;
                case t_pedal: c.pedal = number_or(o.value, 65); break;
                // Both wedges set the same flag: the direction comes from the level before the
                // ramp and the nuance that ends it, not from the type.
                case t_crescendo:
                case t_diminuendo: c.ramp = true; break;
                case t_transpose: c.transpose = number_or(o.value, 10); break;
                default: {
                    static const int levels[6] = {10, 30, 50, 70, 90, 100};
                    // The types that reach this branch are t_pianissimo to t_fortissimo, so the
                    // index is 0 to 5; t_piano, for example, gives level 30.
                    c.nuance = levels[o.type - t_pianissimo];
                }
                }
                const std::vector<int> parts = o.part == -1 ? all_parts : std::vector<int>{o.part};
                for (int pt : parts) {
                    c.part = pt;
                    // Without a staff the control is made twice, once for staff 0 and once for
                    // staff 1, each with its own id.
                    for (int staff : o.staff == -1 ? std::vector<int>{0, 1} : std::vector<int>{o.staff}) {
                        c.staff = staff;
                        c.id = event_counter++;
                        added_events.push_back(c);
                    }
                }
            }
            continue;
        }

        // An ornament of one note: every event at its place.
        std::vector<std::size_t> candidates;
        // In the played order the measure is matched against start_measure by binary search;
        // otherwise the written measure is looked up and can yield events of several passes, which
        // the repetition test below narrows down.
        if (o.played_measure) {
            auto lo = std::lower_bound(events.begin(), events.end(), o.measure,
                                       [](const musicxmlevent& e, int m) { return e.start_measure < m; });
            for (auto it = lo; it != events.end() && it->start_measure == o.measure; ++it)
                candidates.push_back(static_cast<std::size_t>(it - events.begin()));
        } else {
            const long long w = score_measure_of(o);
            if (w >= INT_MIN && w <= INT_MAX) {
                auto found = events_of_score_measure.find(static_cast<int>(w));
                if (found != events_of_score_measure.end()) candidates = found->second;
            }
        }
        for (std::size_t i : candidates) {
            musicxmlevent& e = events[i];
            // The time must match exactly; in the tests that follow, -1 stands for any note, part,
            // staff, voice or repetition.
            if (e.start_time != o.time) continue;
            if (o.note != -1 && o.note != e.chord_order) continue;
            if (o.part != -1 && o.part != e.part) continue;
            if (o.staff != -1 && o.staff != e.staff) continue;
            if (o.voice != -1 && o.voice != e.voice) continue;
            if (o.repetition != -1 && o.repetition != e.repetition) continue;
            // Neighbours in the written key, of the written pitch, sounding
            // as the note sounds.
            const auto neighbour = [&e](bool up) {
                // With a transposition of -2, a sounding 62 is written 64; in key 0 the step up is
                // 65, which sounds as 63. Stepping from 62 directly would give 64.
                return scale_step(e.pitch - e.transposition, e.key_fifths, up) + e.transposition;
            };
            switch (o.type) {
            case t_lua:
            case t_text:
            case t_breath_mark:
            case t_fermata:
            case t_staccato: {
                if (o.type == t_text) e.text = o.value;
                if (o.type == t_breath_mark) e.breath_mark = true;
                if (o.type == t_fermata) e.fermata = true;
                // A fraction as value shortens the note itself and makes no control; any other
                // value, such as the "display" set by the marks code, leaves the length alone and
                // just flags the staccato.
                if (o.type == t_staccato) {
                    static const std::pair<const char*, std::pair<int, int>> fractions[] = {
                        {"2/3", {2, 3}}, {"1/3", {1, 3}}, {"1/2", {1, 2}}, {"3/4", {3, 4}}};
                    const std::string v = trim(o.value);
                    bool shortened = false;
                    for (const auto& [text, f] : fractions) {
                        if (v != text) continue;
                        // A duration of 480 with "2/3" becomes 960 / 3 = 320. The product is taken
                        // in 64 bits.
                        const int nd = static_cast<int>(static_cast<long long>(e.duration) * f.first / f.second);
                        const int old_end_measure = e.end_measure;
                        e.duration = nd;
                        e.end_measure = e.start_measure;
                        e.end_time = e.start_time + nd;
                        // A shortened note that still reaches past its
                        // measure ends in the next one, never later than it
                        // ended before.
                        while (e.division_measure > 0 && e.end_time >= e.division_measure &&
                               e.end_measure < old_end_measure) {
                            // With 1920 divisions to the measure, a start at 1800 and a new length
                            // of 320, the end 2120 becomes 200 in the next measure.
                            e.end_time -= e.division_measure;
                            ++e.end_measure;
                        }
                        shortened = true;
                    }
                    if (shortened) break;
                    e.staccato_display = true;
                }
                // One control per ornament and place, however many notes
                // of a chord it matches.
                if (!commands_made.insert({oi, e.start_measure, e.start_time, e.part, e.staff}).second) break;
                // By now each matched note carries its own flag or text; the set above limits just
                // the extra control.
                musicxmlevent c = control_from(e);
                if (o.type == t_lua) c.lua = o.value;
                if (o.type == t_text) c.text = o.value;
                c.breath_mark = o.type == t_breath_mark;
                c.fermata = o.type == t_fermata;
                c.staccato_display = o.type == t_staccato;
                added_events.push_back(std::move(c));
                break;
            }
            case t_tenuto: e.tenuto = true; break;
            case t_accent: e.accent = number_or(o.value, 10); break;
            case t_grace: {
                const std::string v = trim(o.value);
                // Kept because add_ornament_notes moves e.order when the grace notes fall on the
                // beat; comparing the two tells whether the rest of the chord must follow.
                const int order = e.order;
                // An empty value or one starting with "i" or "u" asks for a neighbour of the note
                // itself; other values are read as a pitch list.
                const bool neighbour_only = v.empty() || v[0] == 'i' || v[0] == 'I' || v[0] == 'u' || v[0] == 'U';
                if (neighbour_only) {
                    add_ornament_notes(e, {{neighbour(!starts_with_i(v))}}, o.before);
                } else {
                    // Written pitches: one set however many notes of the
                    // chord the line reaches.
                    if (!graces_made.insert({oi, e.start_measure, e.start_time, e.part, e.staff, e.voice}).second) break;
                    std::vector<std::vector<int>> groups = parse_pitch_list(v);
                    // The listed pitches are written ones, so they are shifted to sound like the
                    // note they lead to.
                    for (auto& group : groups)
                        for (int& pitch : group) pitch += e.transposition;
                    add_ornament_notes(e, groups, o.before);
                }
                // On the beat, the other notes of the chord come after the
                // grace notes with the note they lead to (unless each has
                // grace notes of its own).
                if (e.order != order && (o.note != -1 || !neighbour_only))
                    for (std::size_t k : candidates) {
                        // Matching on the old order moves just the notes still level with where e
                        // was, not those already pushed back by grace notes of their own.
                        musicxmlevent& other = events[k];
                        if (&other != &e && other.start_time == e.start_time && other.part == e.part &&
                            other.staff == e.staff && other.voice == e.voice && other.order == order)
                            other.order = e.order;
                    }
                break;
            }
            case t_mordent:
                // The main note closes the figure: a written 60 in key 0 gives 60, 62, 60, and
                // with "inverted" 60, 59, 60.
                add_ornament_notes(e, {{e.pitch}, {neighbour(!starts_with_i(o.value))}}, o.before);
                break;
            case t_turn: {
                // The main note follows as the fourth: 62, 60, 59, 60 for a written 60 in key 0,
                // or 59, 60, 62, 60 when inverted.
                const bool up = !starts_with_i(o.value);
                add_ornament_notes(e, {{neighbour(up)}, {e.pitch}, {neighbour(!up)}}, o.before);
                break;
            }
            case t_btrill:
            case t_trill: {
                // Alternations with the note above, ending on the note: a
                // trill starts on the note (n times note, upper, then the
                // note held), a btrill on the upper note.
                const int n = std::min(max_trill, number_or(o.value, 4) / 2);
                // The value counts notes in pairs, so 0 and 1 give no trill. For 4, n is 2: on 60
                // with upper note 62 a trill adds 60, 62, 60, 62 and a btrill 62, 60, 62, each
                // followed by the main note.
                if (n <= 0) break;
                const int upper = neighbour(true);
                std::vector<std::vector<int>> groups;
                if (o.type == t_trill)
                    for (int k = 0; k < n; ++k) groups.insert(groups.end(), {{e.pitch}, {upper}});
                else
                    for (int k = 0; k < 2 * n - 1; ++k) groups.push_back({k % 2 == 0 ? upper : e.pitch});
                add_ornament_notes(e, groups, o.before);
                break;
            }
            case t_arpeggiate:
                arpeggios.push_back({static_cast<int>(oi), e.repetition, trim(o.value) == "down", o.before, e.id});
                break;
            case t_delay: e.delay = number_or(o.value, 10); break;
            // A shift of 2 equals the spacing of ornament groups, and it adds to whatever earlier
            // ornaments did to the order.
            case t_before: e.order -= 2; break;
            case t_after: e.order += 2; break;
            default: break;
            }
        }
    }

    // From here on the indices and references gathered above no longer hold.
    events.reserve(events.size() + added_events.size() + 1);
    for (musicxmlevent& e : added_events) events.push_back(std::move(e));
    added_events.clear();
    // The passes below carry a state forward through the list, so each control has to stand ahead
    // of the notes it acts on.
    sort_events(events);

    // The tables are sized by the highest part index found; events with a negative part are
    // skipped in the passes that use them.
    int max_part = -1;
    for (const musicxmlevent& e : events) max_part = std::max(max_part, e.part);
    const std::size_t parts = static_cast<std::size_t>(max_part + 1);

    // Dynamics: each part follows its last nuance; an accent adds to it.
    {
        // A part starts at level 64 until its first nuance. Levels are held per part, so a nuance
        // on one staff acts on the other as well. Level 90 with an accent of 10 gives velocity
        // 100.
        std::vector<int> level(parts, 64);
        for (musicxmlevent& e : events) {
            if (e.part < 0) continue;
            int& l = level[static_cast<std::size_t>(e.part)];
            if (is_set(e.nuance)) l = e.nuance;
            e.velocity = std::clamp(l + e.accent, 1, 127);
        }
        // Ramps: from a crescendo or diminuendo to the next nuance of the part.
        struct ramp_state {
            // An open ramp collects the indices of its part's events until a nuance arrives. If
            // none does, nothing is written and they keep the velocities of the pass above.
            bool open = false;
            int from_level = 64;
            long long t0 = 0;
            int division_measure = 0;
            std::vector<std::size_t> members;
        };
        std::vector<int> levels(parts, 64);
        std::vector<ramp_state> ramps(parts);
        for (std::size_t i = 0; i < events.size(); ++i) {
            musicxmlevent& e = events[i];
            if (e.part < 0) continue;
            const std::size_t p = static_cast<std::size_t>(e.part);
            ramp_state& r = ramps[p];
            if (r.open) {
                // Another wedge met while a ramp is open has no nuance, so it joins the members
                // and does not start a new ramp.
                if (!is_set(e.nuance)) {
                    r.members.push_back(i);
                    continue;
                }
                // Positions are put on one line using the measure length at the ramp's start for
                // both ends. When the end is not later than the start nothing is changed, which
                // also avoids a division by zero.
                const long long t1 = static_cast<long long>(e.start_measure) * r.division_measure + e.start_time;
                if (t1 > r.t0) {
                    for (std::size_t j : r.members) {
                        musicxmlevent& m = events[j];
                        const long long t = static_cast<long long>(m.start_measure) * r.division_measure + m.start_time;
                        // Linear in time: from level 50 to 90 over 1920 divisions, an event 480 in
                        // gets 50 + 480 * 40 / 1920 = 60. This replaces the velocity set above,
                        // accent included.
                        const long long v = r.from_level + (t - r.t0) * (e.nuance - r.from_level) / (t1 - r.t0);
                        m.velocity = static_cast<int>(std::clamp(v, 1LL, 127LL));
                    }
                }
                r.open = false;
                r.members.clear();
            }
            // Updated after the old ramp is closed and before a new one opens, so a ramp that
            // follows starts from the latest nuance.
            if (is_set(e.nuance)) levels[p] = e.nuance;
            if (e.ramp) {
                r.open = true;
                r.from_level = levels[p];
                r.division_measure = std::max(0, e.division_measure);
                r.t0 = static_cast<long long>(e.start_measure) * r.division_measure + e.start_time;
                r.members.assign(1, i);
            }
        }
    }

    // Transposition: each part follows its last transposition control.
    {
        std::vector<int> shift(parts, 0);
        for (musicxmlevent& e : events) {
            if (e.part < 0) continue;
            int& s = shift[static_cast<std::size_t>(e.part)];
            // A new control replaces the shift before it, the two do not add up. Ornament notes
            // are already merged, so they move with their main notes.
            if (is_set(e.transpose)) s = e.transpose;
            e.pitch = std::clamp(e.pitch + s, -100000, 100000);
        }
    }

    // Arpeggios: the notes of a group spread over orders 1, 2, 3 ...
    if (!arpeggios.empty()) {
        // Rebuilt from the ids because the merge and the sort gave the events new indices.
        std::unordered_map<int, std::size_t> by_id;
        for (std::size_t i = 0; i < events.size(); ++i) by_id[events[i].id] = i;
        auto pitch_of = [&](const arpeggio_entry& a) { return events[by_id[a.id]].pitch; };
        std::stable_sort(arpeggios.begin(), arpeggios.end(), [&](const arpeggio_entry& a, const arpeggio_entry& b) {
            if (a.ornament != b.ornament) return a.ornament < b.ornament;
            if (a.repetition != b.repetition) return a.repetition < b.repetition;
            // The first note after sorting keeps its order and the others are ranked away from it.
            // An upward arpeggio before the beat therefore sorts from the top: of 60, 64, 67 the
            // 67 stays, 64 gets -1 and 60 gets -2, which still runs from low to high.
            const bool ascending = a.down == a.before;
            return ascending ? pitch_of(a) < pitch_of(b) : pitch_of(a) > pitch_of(b);
        });
        for (std::size_t i = 0; i < arpeggios.size();) {
            std::size_t j = i + 1;
            int rank = 1;
            while (j < arpeggios.size() && arpeggios[j].ornament == arpeggios[i].ornament &&
                   arpeggios[j].repetition == arpeggios[i].repetition) {
                musicxmlevent& e = events[by_id[arpeggios[j].id]];
                e.order = arpeggios[j].before ? -rank : rank;
                // The first note of the group alone keeps its is_note flag.
                e.is_note = false;
                ++rank;
                ++j;
            }
            i = j;
        }
    }

    // Bar pedal: a pedal control on the first event of each measure, up to
    // the next bar pedal.
    if (!bar_pedals.empty()) {
        // The order gives each bar pedal its limit, the measure of the next one, not included. Of
        // two in the same measure the earlier covers nothing, so the later one in the list wins.
        std::stable_sort(bar_pedals.begin(), bar_pedals.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        // Collected apart, because growing `events` here would invalidate the iterator that walks
        // it.
        std::vector<musicxmlevent> pedals;
        for (std::size_t k = 0; k < bar_pedals.size(); ++k) {
            const auto [value, from] = bar_pedals[k];
            const long long limit = k + 1 < bar_pedals.size() ? bar_pedals[k + 1].second : LLONG_MAX;
            auto it = std::lower_bound(events.begin(), events.end(), from,
                                       [](const musicxmlevent& e, int m) { return e.start_measure < m; });
            while (it != events.end() && it->start_measure < limit) {
                musicxmlevent c = *it;
                c.id = event_counter++;
                c.pedal = value;
                c.is_note = false;
                c.order = -128;
                c.starts.clear();
                c.stops.clear();
                c.lua.clear();
                c.text.clear();
                pedals.push_back(std::move(c));
                // A value of 0 is sent once, at the first event found, and not repeated in the
                // measures after it.
                if (value == 0) break;
                const int m = it->start_measure;
                // Jumps to the first event of a later measure, so a measure in which no event
                // starts gets no control.
                it = std::lower_bound(it, events.end(), m + 1,
                                      [](const musicxmlevent& e, int v) { return e.start_measure < v; });
            }
        }
        for (musicxmlevent& c : pedals) events.push_back(std::move(c));
    }
}

}  // namespace musicxml
