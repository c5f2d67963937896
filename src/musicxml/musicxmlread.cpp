// Reading a partwise document into the model. Element names are compared
// exactly; children the model does not know are skipped. A single-valued
// child given twice keeps the later one; list-valued children append.
#include <cstring>

#include "musicxmlread.h"
#include "musicxmlbudget.h"

namespace musicxml {

thread_local read_budget* read_budget::current = nullptr;

namespace {

// Takes the memory of one more record from the budget of the load in
// progress, if any; false (and the load is refused) once it is spent.
bool charge(std::size_t bytes) {
    read_budget* b = read_budget::current;
    if (!b) return true;
    if (b->exhausted || b->left < bytes) {
        b->exhausted = true;
        return false;
    }
    b->left -= bytes;
    return true;
}

// Element names compared inline: this runs for every child of every note.
template <std::size_t N>
bool same_name(const char* name, const char (&literal)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (name[i] != literal[i]) return false;  // stops at the end of the shorter name
    return true;
}

template <std::size_t N>
bool named(pugi::xml_node n, const char (&literal)[N]) {
    return same_name(n.name(), literal);
}

bool equals_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

std::string content_text(pugi::xml_node element) { return element.text().get(); }

// A duration below zero means nothing to the compiler: it is read as unset.
int content_duration(pugi::xml_node element) {
    int value = content_int(element);
    return value < 0 ? unset_int : value;
}

std::string trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

score_part read_score_part(pugi::xml_node element) {
    score_part sp;
    sp.id = attribute_text(element, "id");
    for (pugi::xml_node c : element.children()) {
        if (named(c, "part-name"))
            sp.part_name = content_name(c);
        else if (named(c, "part-abbreviation"))
            sp.part_abbreviation = content_name(c);
    }
    sp.alias_name = sp.part_name;
    sp.alias_abbreviation = sp.part_abbreviation;
    sp.present = true;
    return sp;
}

// The fill_ functions write into a fresh record in place, so that a measure
// builds its elements once, where they stay.
static void fill_attributes(pugi::xml_node element, attributes& a) {
    for (pugi::xml_node c : element.children()) {
        if (named(c, "key")) {
            key k;
            for (pugi::xml_node d : c.children()) {
                if (named(d, "fifths"))
                    k.fifths = content_int(d);
                else if (named(d, "mode"))
                    k.mode = content_text(d);
            }
            k.present = true;
            a.key = k;
        } else if (named(c, "time")) {
            time t;
            t.symbol = attribute_text(c, "symbol");
            for (pugi::xml_node d : c.children()) {
                if (named(d, "beats"))
                    t.beats = content_int(d);
                else if (named(d, "beat-type"))
                    t.beat_type = content_int(d);
            }
            t.present = true;
            a.time = t;
        } else if (named(c, "staff-details")) {
            staff_details s;
            for (pugi::xml_node d : c.children()) {
                if (named(d, "staff-lines"))
                    s.staff_lines = content_int(d);
                else if (named(d, "staff-size"))
                    s.staff_size = content_int(d);
            }
            s.present = true;
            a.staff_details = s;
        } else if (named(c, "clef")) {
            clef cl;
            cl.number = attribute_int(c, "number");
            for (pugi::xml_node d : c.children()) {
                if (named(d, "sign"))
                    cl.sign = content_text(d);
                else if (named(d, "line"))
                    cl.line = content_int(d);
                else if (named(d, "clef-octave-change"))
                    cl.clef_octave_change = content_int(d);
            }
            cl.present = true;
            if (charge(sizeof(clef))) a.clefs.push_back(cl);
        } else if (named(c, "transpose")) {
            transpose t;
            for (pugi::xml_node d : c.children()) {
                if (named(d, "diatonic"))
                    t.diatonic = content_int(d);
                else if (named(d, "chromatic"))
                    t.chromatic = content_int(d);
                else if (named(d, "octave-change"))
                    t.octave_change = content_int(d);
            }
            t.present = true;
            a.transpose = t;
        } else if (named(c, "divisions")) {
            // Zero or fewer divisions per quarter cannot time anything.
            int d = content_int(c);
            a.divisions = d > 0 ? d : unset_int;
        } else if (named(c, "staves")) {
            a.staves = content_int(c);
        }
    }
    a.present = true;
}

attributes read_attributes(pugi::xml_node element) {
    attributes a;
    fill_attributes(element, a);
    return a;
}

pitch read_pitch(pugi::xml_node element, bool unpitched) {
    pitch p;
    for (pugi::xml_node c : element.children()) {
        if (named(c, "step") || named(c, "display-step"))
            p.step = content_text(c);
        else if (named(c, "octave") || named(c, "display-octave"))
            p.octave = content_int(c);
        else if (named(c, "alter"))
            p.alter = content_int(c);
    }
    p.unpitched = unpitched;
    p.present = true;
    return p;
}

void read_tie(pugi::xml_node element, tie& record) {
    if (!record.present) {
        record.start = false;
        record.stop = false;
        record.present = true;
    }
    const char* type = element.attribute("type").value();
    if (equals_ignoring_case(type, "start"))
        record.start = true;
    else if (equals_ignoring_case(type, "stop"))
        record.stop = true;
}

lyric read_lyric(pugi::xml_node element) {
    lyric l;
    l.placement = attribute_text(element, "placement");
    l.number = attribute_int(element, "number");
    l.name = attribute_text(element, "name");
    for (pugi::xml_node c : element.children()) {
        if (named(c, "text"))
            l.text = content_text(c);
        else if (named(c, "syllabic"))
            l.syllabic = content_text(c);
        else if (named(c, "extend"))
            l.extend_type = c.attribute("type").value();
    }
    l.present = true;
    return l;
}

mark_list read_mark_list(pugi::xml_node element) {
    mark_list m;
    for (pugi::xml_node c : element.children()) {
        if (c.type() != pugi::node_element) continue;
        if (!charge(sizeof(std::string) * 2 + sizeof(int) * 2)) break;
        m.names.push_back(c.name());
        m.placements.push_back(attribute_text(c, "placement"));
        m.default_x.push_back(attribute_int(c, "default-x"));
        m.default_y.push_back(attribute_int(c, "default-y"));
    }
    m.present = true;
    return m;
}

dynamics read_dynamics(pugi::xml_node element) {
    dynamics d;
    for (pugi::xml_node c : element.children())
        if (c.type() == pugi::node_element) d.value = c.name();
    d.placement = attribute_text(element, "placement");
    d.present = true;
    return d;
}

static void fill_notations(pugi::xml_node element, notations& n) {
    for (pugi::xml_node c : element.children()) {
        if (named(c, "arpeggiate")) {
            arpeggiate a;
            a.number = attribute_int(c, "number");
            a.direction = attribute_text(c, "direction");
            a.present = true;
            n.arpeggiate = a;
        } else if (named(c, "articulations")) {
            n.articulations = read_mark_list(c);
        } else if (named(c, "ornaments")) {
            n.ornaments = read_mark_list(c);
        } else if (named(c, "dynamics")) {
            n.dynamics = read_dynamics(c);
        } else if (named(c, "fermata")) {
            fermata f;
            f.type = attribute_text(c, "type");
            f.placement = attribute_text(c, "placement");
            f.present = true;
            n.fermata = f;
        } else if (named(c, "glissando") || named(c, "slide")) {
            glissando g;
            g.type = attribute_text(c, "type");
            g.number = attribute_int(c, "number");
            g.present = true;
            (named(c, "slide") ? n.slide : n.glissando) = g;
        } else if (named(c, "slur")) {
            slur s;
            s.type = attribute_text(c, "type");
            s.number = attribute_int(c, "number");
            s.placement = attribute_text(c, "placement");
            s.present = true;
            if (charge(sizeof(slur))) n.slurs.push_back(s);
        } else if (named(c, "tied")) {
            read_tie(c, n.tied);
        } else if (named(c, "tuplet")) {
            tuplet t;
            t.type = attribute_text(c, "type");
            t.number = attribute_int(c, "number");
            t.placement = attribute_text(c, "placement");
            t.present = true;
            n.tuplet = t;
        }
    }
    n.present = true;
}

notations read_notations(pugi::xml_node element) {
    notations n;
    fill_notations(element, n);
    return n;
}

static void fill_note(pugi::xml_node element, note& n) {
    for (pugi::xml_node c : element.children()) {
        const char* name = c.name();
        switch (name[0]) {
        case 'a':
            if (named(c, "accidental")) n.accidental = content_text(c);
            break;
        case 'b':
            if (named(c, "beam")) {
                beam b;
                b.number = attribute_int(c, "number");
                b.value = content_text(c);
                b.present = true;
                if (charge(sizeof(beam))) n.beams.push_back(b);
            }
            break;
        case 'c':
            if (named(c, "chord"))
                n.chord = true;
            else if (named(c, "cue"))
                n.cue = true;
            break;
        case 'd':
            if (named(c, "duration"))
                n.duration = content_duration(c);
            else if (named(c, "dot"))
                ++n.dots;
            break;
        case 'g':
            if (named(c, "grace")) n.grace = true;
            break;
        case 'l':
            if (named(c, "lyric") && charge(sizeof(lyric))) n.lyrics.push_back(read_lyric(c));
            break;
        case 'n':
            if (named(c, "notations")) {
                if (n.notations.present) n.notations = notations{};
                fill_notations(c, n.notations);
            } else if (named(c, "notehead")) {
                n.notehead = content_text(c);
                n.notehead_color = attribute_text(c, "color");
            }
            break;
        case 'p':
            if (named(c, "pitch")) n.pitch = read_pitch(c, false);
            break;
        case 'r':
            if (named(c, "rest")) {
                rest r;
                r.measure = attribute_text(c, "measure");
                for (pugi::xml_node d : c.children()) {
                    if (named(d, "display-step"))
                        r.display_step = content_text(d);
                    else if (named(d, "display-octave"))
                        r.display_octave = content_int(d);
                }
                r.present = true;
                n.rest = r;
            }
            break;
        case 's':
            if (named(c, "stem"))
                n.stem = content_text(c);
            else if (named(c, "staff"))
                n.staff = content_int(c);
            break;
        case 't':
            if (named(c, "tie")) {
                read_tie(c, n.tie);
            } else if (named(c, "type")) {
                n.type = content_text(c);
            } else if (named(c, "time-modification")) {
                time_modification t;
                for (pugi::xml_node d : c.children()) {
                    if (named(d, "actual-notes"))
                        t.actual_notes = content_int(d);
                    else if (named(d, "normal-notes"))
                        t.normal_notes = content_int(d);
                }
                t.present = true;
                n.time_modification = t;
            }
            break;
        case 'u':
            if (named(c, "unpitched")) n.pitch = read_pitch(c, true);
            break;
        case 'v':
            if (named(c, "voice")) n.voice = content_int(c);
            break;
        default:
            break;
        }
    }
    n.present = true;
}

note read_note(pugi::xml_node element) {
    note n;
    fill_note(element, n);
    return n;
}

static void fill_harmony(pugi::xml_node element, harmony& h) {
    for (pugi::xml_node c : element.children()) {
        if (named(c, "function")) {
            h.function = content_text(c);
        } else if (named(c, "inversion")) {
            h.inversion = content_int(c);
        } else if (named(c, "root")) {
            harmony_pitch r;
            for (pugi::xml_node d : c.children()) {
                if (named(d, "root-step"))
                    r.step = content_text(d);
                else if (named(d, "root-alter"))
                    r.alter = content_int(d);
            }
            r.present = true;
            h.root = r;
        } else if (named(c, "bass")) {
            harmony_pitch b;
            for (pugi::xml_node d : c.children()) {
                if (named(d, "bass-step"))
                    b.step = content_text(d);
                else if (named(d, "bass-alter"))
                    b.alter = content_int(d);
            }
            b.present = true;
            h.bass = b;
        } else if (named(c, "kind")) {
            kind k;
            k.text = attribute_text(c, "text");
            k.use_symbols = attribute_text(c, "use-symbols");
            // The kind is a token: blanks around it carry nothing (and the
            // writer puts a line break before it).
            k.value = trimmed(c.text().get());
            k.present = true;
            h.kind = k;
        }
    }
    h.present = true;
}

harmony read_harmony(pugi::xml_node element) {
    harmony h;
    fill_harmony(element, h);
    return h;
}

static void fill_barline(pugi::xml_node element, barline& b) {
    b.location = attribute_text(element, "location");
    for (pugi::xml_node c : element.children()) {
        if (named(c, "repeat")) {
            repeat r;
            r.direction = attribute_text(c, "direction");
            r.times = attribute_text(c, "times");
            r.present = true;
            b.repeat = r;
        } else if (named(c, "ending")) {
            ending e;
            e.end_length = attribute_int(c, "end-length");
            e.number = attribute_text(c, "number");
            e.type = attribute_text(c, "type");
            e.text = content_text(c);
            e.present = true;
            b.ending = e;
        } else if (named(c, "bar-style")) {
            b.bar_style = content_text(c);
        } else if (named(c, "segno")) {
            b.segno = true;
        } else if (named(c, "coda")) {
            b.coda = true;
        } else if (named(c, "fermata")) {
            b.fermata = true;
        }
    }
    b.present = true;
}

barline read_barline(pugi::xml_node element) {
    barline b;
    fill_barline(element, b);
    return b;
}

direction_type read_direction_type(pugi::xml_node element) {
    direction_type d;
    for (pugi::xml_node c : element.children()) {
        if (named(c, "pedal")) {
            pedal p;
            p.type = attribute_text(c, "type");
            p.line = attribute_text(c, "line");
            p.sign = attribute_text(c, "sign");
            p.present = true;
            d.pedal = p;
        } else if (named(c, "octave-shift")) {
            octave_shift o;
            o.type = attribute_text(c, "type");
            o.number = attribute_int(c, "number");
            o.size = attribute_int(c, "size");
            o.present = true;
            d.octave_shift = o;
        } else if (named(c, "rehearsal")) {
            d.rehearsal = text_mark{content_text(c), true};
        } else if (named(c, "wedge")) {
            wedge w;
            w.type = attribute_text(c, "type");
            w.spread = attribute_int(c, "spread");
            w.present = true;
            d.wedge = w;
        } else if (named(c, "coda")) {
            d.coda = true;
        } else if (named(c, "segno")) {
            d.segno = true;
        } else if (named(c, "words")) {
            d.words = text_mark{content_text(c), true};
        } else if (named(c, "dynamics")) {
            d.dynamics = read_dynamics(c);
        }
    }
    d.present = true;
    return d;
}

static void fill_direction(pugi::xml_node element, direction& d) {
    d.placement = attribute_text(element, "placement");
    d.directive = attribute_text(element, "directive");
    for (pugi::xml_node c : element.children()) {
        if (named(c, "direction-type")) {
            if (charge(sizeof(direction_type))) d.direction_types.push_back(read_direction_type(c));
        } else if (named(c, "sound")) {
            sound s;
            if (pugi::xml_attribute a = c.first_attribute()) {
                s.attribute_name = a.name();
                s.attribute_value = a.value();
            }
            s.present = true;
            if (charge(sizeof(sound))) d.sounds.push_back(s);
        }
    }
    d.present = true;
}

direction read_direction(pugi::xml_node element) {
    direction d;
    fill_direction(element, d);
    return d;
}

namespace {

bool makes_element(const char* name) {
    switch (name[0]) {
    case 'n': return same_name(name, "note");
    case 'a': return same_name(name, "attributes");
    case 'd': return same_name(name, "direction");
    case 'b': return same_name(name, "backup") || same_name(name, "barline");
    case 'f': return same_name(name, "forward");
    case 'h': return same_name(name, "harmony");
    default: return false;
    }
}

}  // namespace

measure read_measure(pugi::xml_node element) {
    measure m;
    m.number = attribute_int(element, "number");
    m.sequence = m.number;
    // Counted first so that the elements are built in place, once.
    std::size_t count = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (makes_element(c.name())) ++count;
    if (!charge(count * sizeof(measure_element))) return m;
    m.elements.reserve(count);
    for (pugi::xml_node c : element.children()) {
        const char* name = c.name();
        if (!makes_element(name)) continue;
        measure_element& e = m.elements.emplace_back();
        switch (name[0]) {
        case 'n': fill_note(c, e.note); break;
        case 'a': fill_attributes(c, e.attributes); break;
        case 'd': fill_direction(c, e.direction); break;
        case 'f': e.forward = forward{content_duration(c.child("duration")), true}; break;
        case 'h': fill_harmony(c, e.harmony); break;
        default:
            if (name[1] == 'a' && name[2] == 'c')
                e.backup = backup{content_duration(c.child("duration")), true};
            else
                fill_barline(c, e.barline);
            break;
        }
    }
    m.present = true;
    return m;
}

score_partwise read_score_partwise(pugi::xml_node element) {
    score_partwise score;
    for (pugi::xml_node c : element.children()) {
        if (named(c, "work")) {
            pugi::xml_node title = c.child("work-title");
            score.work_title = title ? content_text(title) : unset_text;
            score.work_present = true;
        } else if (named(c, "part-list")) {
            std::vector<score_part> list;
            for (pugi::xml_node sp : c.children("score-part"))
                if (charge(sizeof(score_part))) list.push_back(read_score_part(sp));
            score.score_parts = std::move(list);
            score.part_list_present = true;
        } else if (named(c, "part")) {
            if (!charge(sizeof(part))) break;
            part& p = score.parts.emplace_back();
            p.id = attribute_text(c, "id");
            for (pugi::xml_node m : c.children("measure"))
                if (charge(sizeof(measure))) p.measures.push_back(read_measure(m));
            p.present = true;
        }
    }
    return score;
}

score_partwise copy_header(const score_partwise& score) {
    score_partwise copy;
    copy.work_title = score.work_title;
    copy.work_present = score.work_present;
    copy.score_parts = score.score_parts;
    copy.part_list_present = score.part_list_present;
    copy.normalised = score.normalised;
    copy.writable = score.writable;
    for (const part& p : score.parts) {
        part empty;
        empty.id = p.id;
        empty.present = p.present;
        copy.parts.push_back(std::move(empty));
    }
    return copy;
}

}  // namespace musicxml
