// Navigation marks: found in the loaded score, merged to one per measure,
// and walked into the default order of the marked sections.
#include "musicxmlcompile.h"
#include "musicxmlcompile_text.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string>
#include <utility>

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

jump_words read_jump_words(const std::string& words) {
    // Letters only, lower case: "D. S. al Coda" and "DAL SEGNO AL CODA"
    // read alike, and a coda or segno glyph beside the words drops out.
    std::string w;
    for (unsigned char c : words)
        if (c < 0x80 && std::isalpha(c)) w += static_cast<char>(std::tolower(c));
    jump_words j;
    const auto take = [&w](const char* prefix) {
        const std::size_t n = std::char_traits<char>::length(prefix);
        if (w.compare(0, n, prefix) != 0) return false;
        w.erase(0, n);
        return true;
    };
    if (take("dacapo") || take("dc")) j.dacapo = true;
    else if (take("dalsegno") || take("ds")) j.dalsegno = true;
    if (j.dacapo || j.dalsegno) {
        // "al Fine", "al Coda", or nothing more; other words after the
        // letters (a "dc" of something else) are no jump.
        if (w == "alfine") j.al_fine = true;
        else if (w == "alcoda") j.al_coda = true;
        else if (!w.empty()) j = {};
        return j;
    }
    static const struct {
        const char* text;
        bool jump_words::*flag;
    } plain[] = {
        {"fine", &jump_words::fine},       {"tocoda", &jump_words::tocoda}, {"allacoda", &jump_words::tocoda},
        {"vaiallacoda", &jump_words::tocoda}, {"coda", &jump_words::coda}, {"segno", &jump_words::segno},
    };
    for (const auto& p : plain)
        if (w == p.text) j.*p.flag = true;
    return j;
}

std::vector<int> ending_passes(const std::string& number) {
    std::vector<int> passes;
    if (!is_set(number)) return passes;
    std::size_t i = 0;
    const auto read_number = [&](long long& out) {
        if (i >= number.size() || !std::isdigit(static_cast<unsigned char>(number[i]))) return false;
        out = 0;
        while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])) && out < 1000)
            out = out * 10 + (number[i++] - '0');
        return true;
    };
    while (i < number.size() && passes.size() < 64) {
        long long from = 0;
        if (!read_number(from)) {
            ++i;  // a separator: comma, blank, dot
            continue;
        }
        long long to = from;
        if (i < number.size() && number[i] == '-') {
            ++i;
            if (!read_number(to) || to < from) to = from;
        }
        for (long long k = from; k <= to && k <= 1000 && passes.size() < 64; ++k)
            if (k > 0) passes.push_back(static_cast<int>(k));
    }
    return passes;
}

void musicxmlcompile::add_ornament(int type, int part, int staff, int measure, int time, const std::string& value,
                                   int voice, int note) {
    ornament o;
    o.type = type;
    o.part = part;
    o.staff = is_set(staff) ? staff : -1;
    o.voice = is_set(voice) ? voice : -1;
    o.note = note;
    o.measure = measure;
    o.time = time;
    o.value = value;
    ornaments.push_back(o);
}

// The marks of a note belong to it: ornaments and grace notes to the note
// itself (its part, staff, voice and place in its chord), articulations,
// fermatas and arpeggios to its chord in its voice (a chord is marked once
// for all its notes).
void musicxmlcompile::analyse_note(const note& n, const measure& m, int t) {
    const int where = m.sequence;
    const auto for_note = [&](int type, const std::string& value) {
        add_ornament(type, n.part_index, n.staff, where, t, value, n.voice, n.chord_order);
    };
    const auto for_chord = [&](int type, const std::string& value) {
        add_ornament(type, n.part_index, n.staff, where, t, value, n.voice, -1);
    };
    if (n.cue) return;  // shown, never played: its marks are not played either
    const std::tuple<int, int, int> voice{n.part_index, n.staff, n.voice};
    if (n.grace) {
        std::string& pending = pending_grace[voice];
        const char* separator = pending.empty() ? "" : (n.chord ? "+" : ",");
        const std::string step = is_set(n.pitch.step) ? n.pitch.step : "";
        pending += format("%s%s%s%d", separator, step.c_str(), alter_text(n.pitch.alter).c_str(), n.pitch.octave);
    } else if (!pending_grace.empty()) {
        if (const auto it = pending_grace.find(voice); it != pending_grace.end()) {
            for_note(20, it->second);
            pending_grace.erase(it);
        }
    }
    if (!n.notations->present) return;
    const notations& nt = n.notations;
    if (nt.arpeggiate.present) for_chord(25, nt.arpeggiate.direction == "down" ? "down" : "up");
    if (nt.fermata.present) for_chord(18, "");
    if (!nt.ornaments.names.empty()) {
        // A mordent goes down to the note below, an inverted mordent up to
        // the one above; the description says "inverted" for down.
        const std::string& first = nt.ornaments.names.front();
        if (first == "inverted-mordent") for_note(21, "");
        else if (first == "mordent") for_note(21, "inverted");
        else if (first == "inverted-turn") for_note(22, "inverted");
        else if (first == "turn") for_note(22, "");
        else if (first == "trill-mark") {
            const bool long_note = n.type == "whole" || n.type == "half";
            const bool dotted = n.dots > 0;
            for_note(24, long_note ? (dotted ? "12" : "8") : (dotted ? "6" : "4"));
        }
    }
    for (const std::string& name : nt.articulations.names) {
        const std::string a = lower(name);
        if (a.find("accent") != std::string::npos) for_chord(19, "");
        else if (a == "tenuto") for_chord(15, "");
        else if (a == "staccato") for_chord(16, "display");
        else if (a == "breath-mark") for_chord(17, "");
    }
}

// Marks are placed on measure positions (`sequence`), the numbering that the
// measure sequence, the description and the events all count in; a score
// that numbers its measures from 0 or with gaps still expands.
void musicxmlcompile::analyse_marks() {
    if (!loaded_score) return;
    bool first_element = true;
    std::vector<size_t> sign_codas;  // marks made by coda signs alone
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
                bool coda_sign = false;  // a coda sign with no words or sound to say what it is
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
                    if (b.repeat.present && b.repeat.direction == "backward" && is_set(b.repeat.times)) {
                        const int times = parse_int(b.repeat.times).value_or(0);
                        if (times > 0) c.repeat_times = std::min(times, 1000);
                    }
                    if (b.ending.present && b.ending.type == "start") {
                        c.ending_numbers = ending_passes(b.ending.number);
                        c.first_ending = starts_with(b.ending.number, "1");
                        if (c.first_ending || !c.ending_numbers.empty()) keep = true;
                    }
                    if (b.ending.present && (b.ending.type == "stop" || b.ending.type == "discontinue")) {
                        c.ending_end = true;
                        keep = true;
                    }
                    if (b.segno) {
                        c.name = "segno";
                        c.segno = true;
                        keep = true;
                    }
                    if (b.coda) {
                        c.name = "coda";
                        c.coda = true;
                        coda_sign = keep = true;
                    }
                }
                if (e.direction->present) {
                    const int gi = static_cast<int>(g);
                    std::string words;
                    bool segno_sign = false, coda_sign_here = false;
                    for (const direction_type& dt : e.direction->direction_types) {
                        if (dt.words.present && is_set(dt.words.text)) words += dt.words.text + " ";
                        segno_sign |= dt.segno;
                        coda_sign_here |= dt.coda;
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
                    // Jumps written as words or signs only, as the sounds below
                    // would say them.
                    const jump_words j = words.empty() ? jump_words{} : read_jump_words(words);
                    if (j.any() || segno_sign || coda_sign_here) keep = true;
                    if (j.segno || segno_sign) {
                        c.name = "segno";
                        c.segno = true;
                    }
                    if ((j.coda || coda_sign_here) && !j.tocoda) {
                        c.name = "coda";
                        c.coda = true;
                        coda_sign = !j.coda;
                    }
                    if (j.dacapo || j.dalsegno || j.fine || j.tocoda) move_to_next();
                    c.dacapo |= j.dacapo;
                    c.dalsegno |= j.dalsegno;
                    c.al_fine |= j.al_fine;
                    c.al_coda |= j.al_coda;
                    c.fine |= j.fine;
                    c.tocoda |= j.tocoda;
                    if (!e.direction->sounds.empty()) keep = true;
                    for (const sound& s : e.direction->sounds) {
                        const std::string& a = s.attribute_name;
                        if (a == "dacapo") {
                            move_to_next();
                            c.dacapo = true;
                        } else if (a == "coda") {
                            c.name = "coda";
                            c.coda = true;
                            coda_sign = false;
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
                if (keep) {
                    marks.push_back(c);
                    if (coda_sign) sign_codas.push_back(marks.size() - 1);
                }
            }
        }
    }

    // Coda signs without words: when no "To Coda" is written anywhere, the
    // signs before the last coda are where the jump to it is taken, after
    // their measure.
    if (std::none_of(marks.begin(), marks.end(), [](const mark& k) { return k.tocoda; })) {
        int last = -1;
        for (const mark& k : marks)
            if (k.coda) last = std::max(last, k.measure);
        for (size_t k : sign_codas) {
            mark& sign = marks[k];
            if (sign.measure >= last) continue;
            sign.coda = false;
            sign.tocoda = true;
            sign.measure += 1;
            sign.name = format("M%d", sign.measure);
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
            if (into.ending_numbers.empty()) into.ending_numbers = m.ending_numbers;
            into.repeat_times = std::max(into.repeat_times, m.repeat_times);
            into.ending_end |= m.ending_end;
            into.al_fine |= m.al_fine;
            into.al_coda |= m.al_coda;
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

namespace {

// The endings of the marks, as groups of consecutive endings (those of one
// repeat): where each ending ends (the next mark that starts an ending,
// follows a backward repeat or follows an ending's end), where its group
// ends, and the group's last pass.
struct ending_groups {
    std::vector<int> group;     // per mark: its group, or -1 when no ending starts there
    std::vector<int> boundary;  // per ending mark: the mark after its ending
    struct one {
        int first = 0;       // its first ending
        int end = 0;         // the mark after its last ending (the mark count at the end)
        int last_pass = 2;   // the pass a jump plays: the last backward repeat's times, or the highest ending number
    };
    std::vector<one> groups;
};

std::vector<int> ending_numbers_of(const mark& m) {
    if (!m.ending_numbers.empty()) return m.ending_numbers;
    if (m.first_ending) return {1};  // an ending numbered with no digits after its "1"
    return {};
}

ending_groups find_ending_groups(const std::vector<mark>& marks) {
    const int n = static_cast<int>(marks.size());
    ending_groups out;
    out.group.assign(marks.size(), -1);
    out.boundary.assign(marks.size(), n);
    for (int i = 0; i < n; ++i) {
        if (ending_numbers_of(marks[static_cast<size_t>(i)]).empty()) continue;
        int k = i + 1;
        while (k < n && ending_numbers_of(marks[static_cast<size_t>(k)]).empty() &&
               !marks[static_cast<size_t>(k)].backward_repeat && !marks[static_cast<size_t>(k)].ending_end)
            ++k;
        out.boundary[static_cast<size_t>(i)] = k;
    }
    for (int i = 0; i < n; ++i) {
        if (ending_numbers_of(marks[static_cast<size_t>(i)]).empty() || out.group[static_cast<size_t>(i)] >= 0)
            continue;
        ending_groups::one g;
        g.first = i;
        const int id = static_cast<int>(out.groups.size());
        int highest = 0, times = 0;
        int k = i;
        while (true) {
            out.group[static_cast<size_t>(k)] = id;
            for (int number : ending_numbers_of(marks[static_cast<size_t>(k)])) highest = std::max(highest, number);
            const int next = out.boundary[static_cast<size_t>(k)];
            if (next < n && marks[static_cast<size_t>(next)].backward_repeat && marks[static_cast<size_t>(next)].repeat_times > 0)
                times = marks[static_cast<size_t>(next)].repeat_times;
            if (next >= n || ending_numbers_of(marks[static_cast<size_t>(next)]).empty() ||
                out.group[static_cast<size_t>(next)] >= 0) {
                g.end = next;
                break;
            }
            k = next;
        }
        g.last_pass = std::max({2, highest, times});
        out.groups.push_back(g);
    }
    return out;
}

}  // namespace

// The walk of a performer through the marks: each repeat played as often
// as its backward repeat says (twice when it says nothing, or as many times
// as its endings number), on each pass the ending whose numbers hold it,
// every jump taken once, and after a jump no repeat again and the last
// ending only; then "al Fine" stops at the Fine, "al Coda" takes the To Coda.
void musicxmlcompile::default_play_list() {
    play_list.clear();
    const int n = static_cast<int>(marks.size());
    const ending_groups endings = find_ending_groups(marks);
    const auto at = [this](int i) -> const mark& { return marks[static_cast<size_t>(i)]; };

    int i = 0;
    int r = 0;             // where the repeat being played starts (the score's start, or after the last repeat)
    int pass = 1;          // its pass
    bool open = false;     // a forward repeat opened it and no backward repeat closed it yet
    int in_group = -1;     // the ending group entered through its first ending
    int group_start = -1;  // r when that group was entered
    int s = 0;             // the last segno
    bool jumped = false;
    bool until_fine = true, until_coda = true;
    // i was reached by skipping an ending: what its mark took from the end
    // of the measure before (a backward repeat, a jump, a To Coda, a Fine)
    // was that ending's.
    bool skipped = false;
    std::vector<bool> taken(marks.size(), false);
    int steps = 0;
    while (i < n) {
        if (++steps > play_list_step_bound) {
            assertion_failed("analyseList");
            break;
        }
        const mark& m = at(i);
        const bool after_skip = std::exchange(skipped, false);
        if (m.segno) s = i;
        // The backward repeat comes first: a mark that ends one repeat and
        // starts the next (":|:") goes back before it opens the new one.
        if (m.backward_repeat && !after_skip && !jumped && i != r) {
            const int times = m.repeat_times > 0 ? m.repeat_times
                              : in_group >= 0   ? endings.groups[static_cast<size_t>(in_group)].last_pass
                                                : 2;
            if (pass < times) {
                ++pass;
                i = r;
                continue;
            }
            if (in_group < 0) {
                pass = 1;
                r = i;
                open = false;
            }
        }
        if (in_group >= 0 && i == endings.groups[static_cast<size_t>(in_group)].end) {
            // Past the group's last ending: its repeat is over, unless a
            // new one opened inside it.
            if (r == group_start) {
                pass = 1;
                r = i;
                open = false;
            }
            in_group = -1;
        }
        // What the mark took from the end of the measure before it comes
        // before what starts at its own measure: a jump or a Fine written
        // at the end of a measure is met before the ending that follows.
        if (!after_skip && (m.dacapo || (m.dalsegno && !open)) && !taken[static_cast<size_t>(i)]) {
            taken[static_cast<size_t>(i)] = true;
            jumped = true;
            // "al Fine" alone ignores a To Coda, "al Coda" alone a Fine;
            // a jump that says neither takes both.
            until_fine = m.al_fine || !m.al_coda;
            until_coda = m.al_coda || !m.al_fine;
            i = m.dacapo ? 0 : s;
            r = i;
            pass = 1;
            open = false;
            in_group = -1;
            continue;
        }
        if (!after_skip && jumped && m.fine && until_fine) break;
        if (!after_skip && jumped && m.tocoda && until_coda) {
            int coda = -1;
            for (int k = n - 1; k >= 0; --k)
                if (at(k).coda) {
                    coda = k;
                    break;
                }
            if (coda < 0) break;
            i = coda;
            continue;
        }
        const int g = endings.group[static_cast<size_t>(i)];
        if (g >= 0) {
            const auto& group = endings.groups[static_cast<size_t>(g)];
            if (i == group.first && in_group != g) {
                in_group = g;
                group_start = r;
            }
            const int wanted = jumped ? group.last_pass : pass;
            const std::vector<int> numbers = ending_numbers_of(m);
            if (std::find(numbers.begin(), numbers.end(), wanted) == numbers.end()) {
                i = endings.boundary[static_cast<size_t>(i)];
                skipped = true;
                continue;
            }
        }
        if (m.forward_repeat && !jumped && !(open && i == r)) {
            r = i;
            pass = 1;
            open = true;
        }
        play_list.push_back(i);
        ++i;
    }
}

}  // namespace musicxml
