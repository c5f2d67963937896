// Navigation marks: found in the loaded score, merged to one per measure,
// and walked into the default order of the marked sections.
#include "musicxmlcompile.h"
#include "musicxmlcompile_text.h"

#include <algorithm>
#include <numeric>

namespace musicxml {

using namespace compile_text;

namespace {

bool starts_with_bar_letter(const std::string& style) {
    return !style.empty() && (style[0] == 'H' || style[0] == 'L' || style[0] == 'h' || style[0] == 'l');
}

int duration_of(int d) { return is_set(d) ? d : 0; }

std::string alter_text(int alter) {
    switch (alter) {
    case -2: return "bb";
    case -1: return "b";
    case 1: return "#";
    case 2: return "##";
    default: return "";
    }
}

}  // namespace

void musicxmlcompile::add_ornament(int type, int part, int staff, int measure, int time, const std::string& value) {
    ornament o;
    o.type = type;
    o.part = part;
    o.staff = is_set(staff) ? staff : -1;
    o.measure = measure;
    o.time = time;
    o.value = value;
    ornaments.push_back(o);
}

void musicxmlcompile::analyse_note(const note& n, const measure& m, int t) {
    const int where = m.sequence;
    if (n.grace) {
        const char* separator = pending_grace.empty() ? "" : (n.chord ? "+" : ",");
        const std::string step = is_set(n.pitch.step) ? n.pitch.step : "";
        pending_grace += format("%s%s%s%d", separator, step.c_str(), alter_text(n.pitch.alter).c_str(), n.pitch.octave);
    } else if (!pending_grace.empty()) {
        add_ornament(20, n.part_index, n.staff, where, t, pending_grace);
        pending_grace.clear();
    }
    if (!n.notations->present) return;
    const notations& nt = n.notations;
    if (nt.arpeggiate.present) add_ornament(25, n.part_index, n.staff, where, t, nt.arpeggiate.direction == "down" ? "down" : "up");
    if (nt.fermata.present) add_ornament(18, n.part_index, n.staff, where, t, "");
    if (!nt.ornaments.names.empty()) {
        const std::string& first = nt.ornaments.names.front();
        if (first == "inverted-mordent") add_ornament(21, n.part_index, n.staff, where, t, "inverted");
        else if (first == "mordent") add_ornament(21, n.part_index, n.staff, where, t, "");
        else if (first == "inverted-turn") add_ornament(22, n.part_index, n.staff, where, t, "inverted");
        else if (first == "turn") add_ornament(22, n.part_index, n.staff, where, t, "");
        else if (first == "trill-mark") {
            const bool long_note = n.type == "whole" || n.type == "half";
            const bool dotted = n.dots > 0;
            add_ornament(24, n.part_index, n.staff, where, t, long_note ? (dotted ? "12" : "8") : (dotted ? "6" : "4"));
        }
    }
    for (const std::string& name : nt.articulations.names) {
        const std::string a = lower(name);
        if (a.find("accent") != std::string::npos) add_ornament(19, n.part_index, n.staff, where, t, "");
        else if (a == "tenuto") add_ornament(15, n.part_index, n.staff, where, t, "");
        else if (a == "staccato") add_ornament(16, n.part_index, n.staff, where, t, "display");
        else if (a == "breath-mark") add_ornament(17, n.part_index, n.staff, where, t, "");
    }
}

// Marks are placed on measure positions (`sequence`), the numbering that the
// measure sequence, the description and the events all count in; a score
// that numbers its measures from 0 or with gaps still expands.
void musicxmlcompile::analyse_marks() {
    if (!loaded_score) return;
    bool first_element = true;
    for (size_t g = 0; g < loaded_score->parts.size(); ++g) {
        const part& p = loaded_score->parts[g];
        if (p.id == generated_part_id) continue;
        const int measure_count = static_cast<int>(p.measures.size());
        for (const measure& m : p.measures) {
            int t = 0;
            for (const measure_element& e : m.elements) {
                mark c;
                c.measure = m.sequence;
                c.name = format("M%d", c.measure);
                bool keep = first_element;
                first_element = false;
                const auto move_to_next = [&] {
                    c.measure = m.sequence + 1;
                    c.name = format("M%d", c.measure);
                };
                if (e.barline->present && g == 0) {
                    const barline& b = e.barline;
                    if (starts_with_bar_letter(b.bar_style)) keep = true;
                    if (b.location == "right") {
                        move_to_next();
                        if (m.sequence == measure_count) c.name = end_mark_name;
                    }
                    if (b.repeat.present && b.repeat.direction == "forward") {
                        c.forward_repeat = true;
                        keep = true;
                    }
                    if (b.repeat.present && b.repeat.direction == "backward") {
                        c.backward_repeat = true;
                        keep = true;
                    }
                    if (b.ending.present && b.ending.type == "start" && starts_with(b.ending.number, "1")) {
                        c.first_ending = true;
                        keep = true;
                    }
                }
                if (e.direction->present) {
                    const int gi = static_cast<int>(g);
                    for (const direction_type& dt : e.direction->direction_types) {
                        if (dt.rehearsal.present) {
                            // An empty rehearsal keeps the measure's name, so
                            // that the description can name it back.
                            const std::string text = trim(dt.rehearsal.text);
                            if (is_set(text) && !text.empty()) c.name = text;
                            c.named = true;
                            keep = true;
                        }
                        if (dt.wedge.present) {
                            const std::string w = lower(dt.wedge.type);
                            if (w == "crescendo") add_ornament(13, gi, -1, m.sequence, t, "");
                            else if (w == "diminuendo") add_ornament(14, gi, -1, m.sequence, t, "");
                        }
                        if (dt.pedal.present && lower(dt.pedal.type) == "start") add_ornament(4, gi, -1, m.sequence, t, "");
                        if (dt.dynamics.present) {
                            static const char* const levels[] = {"pp", "p", "mp", "mf", "f", "ff"};
                            const std::string v = lower(dt.dynamics.value);
                            for (int k = 0; k < 6; ++k)
                                if (v == levels[k]) add_ornament(7 + k, gi, -1, m.sequence, t, "");
                        }
                    }
                    if (!e.direction->sounds.empty()) keep = true;
                    for (const sound& s : e.direction->sounds) {
                        const std::string& a = s.attribute_name;
                        if (a == "dacapo") {
                            move_to_next();
                            c.dacapo = true;
                        } else if (a == "coda") {
                            c.name = "coda";
                            c.coda = true;
                        } else if (a == "segno") {
                            c.name = "segno";
                            c.segno = true;
                        } else if (a == "fine") {
                            move_to_next();
                            c.fine = true;
                        } else if (a == "tocoda") {
                            move_to_next();
                            c.tocoda = true;
                        } else if (a == "dalsegno") {
                            move_to_next();
                            c.dalsegno = true;
                        }
                    }
                }
                if (e.note->present) {
                    if (e.note->chord) t -= duration_of(e.note->duration);
                    analyse_note(e.note, m, t);
                    t += duration_of(e.note->duration);
                }
                if (e.backup->present) t -= duration_of(e.backup->duration);
                if (e.forward->present) t += duration_of(e.forward->duration);
                if (keep) marks.push_back(c);
            }
        }
    }
}

void musicxmlcompile::sort_and_merge_marks() {
    std::vector<size_t> order(marks.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return marks[a].measure < marks[b].measure; });
    std::vector<mark> merged;
    std::vector<int> new_index(marks.size(), -1);
    for (size_t k : order) {
        mark m = marks[k];
        if (!merged.empty() && merged.back().measure == m.measure) {
            mark& into = merged.back();
            if (m.named && !into.named) into.name = m.name;
            into.named |= m.named;
            into.segno |= m.segno;
            into.forward_repeat |= m.forward_repeat;
            into.backward_repeat |= m.backward_repeat;
            into.first_ending |= m.first_ending;
            into.coda |= m.coda;
            into.tocoda |= m.tocoda;
            into.dacapo |= m.dacapo;
            into.fine |= m.fine;
            into.dalsegno |= m.dalsegno;
        } else {
            m.removed = false;
            merged.push_back(m);
        }
        new_index[k] = static_cast<int>(merged.size()) - 1;
    }
    for (int& i : play_list)
        if (i >= 0 && static_cast<size_t>(i) < new_index.size()) i = new_index[static_cast<size_t>(i)];
    marks = std::move(merged);
}

void musicxmlcompile::default_play_list() {
    play_list.clear();
    enum { normal, inside_repeat, repeating } state = normal;
    const int n = static_cast<int>(marks.size());
    int i = 0;
    int r = 0;
    int s = 0;
    bool jumped = false;
    // A backward repeat with no forward repeat before it goes back to the
    // start of the score, or to the end of the repeat played before it: r
    // then holds that place and open_start is set.
    bool open_start = true;
    int steps = 0;
    while (i < n) {
        if (++steps > play_list_step_bound) {
            assertion_failed("analyseList");
            break;
        }
        const mark& m = marks[static_cast<size_t>(i)];
        if (m.segno) s = i;
        if (state == repeating && m.backward_repeat && i != r) {
            state = normal;
            r = i;
            open_start = true;
        }
        // The backward repeat comes first: a mark that ends one repeat and
        // starts the next (":|:") goes back before it opens the new one.
        const bool in_repeat = state == inside_repeat || (state == normal && open_start && !jumped);
        if (in_repeat && m.backward_repeat && i != r) {
            i = r;
            state = repeating;
            open_start = false;
            continue;
        }
        if (state == normal && !jumped && m.forward_repeat) {
            r = i;
            state = inside_repeat;
            open_start = false;
        }
        if (!jumped && m.dacapo) {
            i = 0;
            jumped = true;
            continue;
        }
        if (!jumped && m.dalsegno && state != inside_repeat) {
            i = s;
            jumped = true;
            continue;
        }
        if (state == repeating && m.first_ending) {
            ++i;
            state = normal;
            continue;
        }
        if (jumped && m.fine) break;
        if (jumped && m.tocoda) {
            int coda = -1;
            for (int k = n - 1; k >= 0; --k)
                if (marks[static_cast<size_t>(k)].coda) {
                    coda = k;
                    break;
                }
            if (coda < 0) break;
            i = coda;
            continue;
        }
        play_list.push_back(i);
        ++i;
    }
}

}  // namespace musicxml
