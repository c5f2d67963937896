// Reading a partwise document into the model. Element names are compared
// exactly; children the model does not know are skipped. A single-valued
// child given twice keeps the later one; list-valued children append.
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "musicxmlbudget.h"
#include "musicxmlread.h"

namespace musicxml {

// One pointer per thread, so loads running on different threads do not draw on each other's
// budget. While it is null, charge() lets every record through, which is how the read_ functions
// work when called outside a load.
thread_local read_budget* read_budget::current = nullptr;

namespace {

// A record to fill: as it was made when nothing was read into it yet (most
// notes give each child once), else made anew, as a later element replaces
// an earlier one.
template <class T>
T& fresh(T& record) {
    // The fill_ functions write just the children they find, so a record used twice would mix both
    // elements: a second "pitch" without "alter" would keep the alter of the first.
    if (record.present) record = T{};
    return record;
}

// Takes the memory of one more record from the budget of the load in
// progress, if any; false (and the load is refused) once it is spent.
bool charge(std::size_t bytes) {
    // Refusal is recorded rather than thrown: the readers drop what they cannot pay for and return
    // normally, and read_document tests `exhausted` once the whole score has been read. A caller
    // must therefore charge before it stores a record, and must not take a finished read for a
    // complete one.
    read_budget* b = read_budget::current;
    if (!b) return true;
    // The size is compared before it is subtracted, so `left` cannot wrap round. Once spent, the
    // budget stays spent: with 100 bytes left a request for 120 fails, and a later one for 8 fails
    // too, though it would have fitted.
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
    // N counts the literal's terminating zero, so whole names are compared and not beginnings:
    // "tied" against "tie" differs at the fourth character, 'd' against zero. A shorter name
    // differs at its own zero, so nothing beyond it is read.
    for (std::size_t i = 0; i < N; ++i)
        if (name[i] != literal[i]) return false;  // stops at the end of the shorter name
    return true;
}

text content_text(pugi::xml_node element) { return element_text(element); }

// Text into a member that already exists: no string is built on the way.
void set_content(text& member, pugi::xml_node element) { member = element_text(element); }

// Writes the member in both cases, so an attribute that is missing clears whatever the member held
// before.
void set_attribute(text& member, pugi::xml_node element, const char* name) {
    pugi::xml_attribute a = element.attribute(name);
    if (a)
        member = a.value();
    else
        member = unset_text;
}

// A duration below zero means nothing to the compiler: it is read as unset.
int content_duration(pugi::xml_node element) {
    int value = content_int(element);
    // Zero is kept as a duration. Notes, backups and forwards all take their durations through
    // here, and normalisation leaves an unset one unscaled.
    return value < 0 ? unset_int : value;
}

}  // namespace

// Reads one entry of the part list. The names are replaced by later ones, while the instruments
// are gathered by id from two kinds of child, in whichever order these come.
score_part read_score_part(pugi::xml_node element) {
    score_part sp;
    sp.id = attribute_text(element, "id");
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "part-name"))
            sp.part_name = content_name(c);
        else if (same_name(c_name, "part-abbreviation"))
            sp.part_abbreviation = content_name(c);
        else if (same_name(c_name, "score-instrument") || same_name(c_name, "midi-instrument")) {
            // Both name an instrument by id; the midi one may come alone.
            const std::string id = attribute_text(c, "id");
            // A "score-instrument" gives the name and a "midi-instrument" with the same id gives
            // the channel and program, so both must end in one record. The id is looked up first,
            // and a new record is made when none has it.
            auto it = std::find_if(sp.instruments.begin(), sp.instruments.end(),
                                   [&](const instrument& i) { return i.id == id; });
            if (it == sp.instruments.end()) {
                // The limit holds for new ids alone: with 256 instruments listed, a child that
                // names one of them still updates it. It also bounds the search above, which goes
                // through the list for each child.
                if (sp.instruments.size() >= 256) continue;
                it = sp.instruments.insert(sp.instruments.end(), instrument{});
                it->id = id;
            }
            // Fields are set one by one on the shared record, so what the other kind of child gave
            // stays in place.
            for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                const char* d_name = d.name();
                if (same_name(d_name, "instrument-name")) it->name = element_text(d);
                else if (same_name(d_name, "midi-channel")) it->midi_channel = content_int(d);
                else if (same_name(d_name, "midi-program")) it->midi_program = content_int(d);
                else if (same_name(d_name, "midi-unpitched")) it->midi_unpitched = content_int(d);
            }
        }
    }
    // The aliases start out equal to the names. They are copied after the loop, when the last name
    // given is known.
    sp.alias_name = sp.part_name;
    sp.alias_abbreviation = sp.part_abbreviation;
    sp.present = true;
    return sp;
}

// The fill_ functions write into a fresh record in place, so that a measure
// builds its elements once, where they stay.
static void fill_attributes(pugi::xml_node element, attributes& a) {
    // Key, time, staff details and transposition are each built in a local record and moved in
    // whole. A second "key" without a "mode" thus leaves no trace of the first one's mode. Clefs
    // are the exception and are added to a list, as a part with several staves gives one for each,
    // told apart by number.
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "key")) {
            key k;
            for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                const char* d_name = d.name();
                if (same_name(d_name, "fifths"))
                    k.fifths = content_int(d);
                else if (same_name(d_name, "mode"))
                    set_content(k.mode, d);
            }
            k.present = true;
            a.key = std::move(k);
        } else if (same_name(c_name, "time")) {
            time t;
            set_attribute(t.symbol, c, "symbol");
            for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                const char* d_name = d.name();
                if (same_name(d_name, "beats"))
                    t.beats = content_int(d);
                else if (same_name(d_name, "beat-type"))
                    t.beat_type = content_int(d);
            }
            t.present = true;
            a.time = std::move(t);
        } else if (same_name(c_name, "staff-details")) {
            staff_details s;
            for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                const char* d_name = d.name();
                if (same_name(d_name, "staff-lines"))
                    s.staff_lines = content_int(d);
                else if (same_name(d_name, "staff-size"))
                    s.staff_size = content_int(d);
            }
            s.present = true;
            a.staff_details = std::move(s);
        } else if (same_name(c_name, "clef")) {
            clef cl;
            cl.number = attribute_int(c, "number");
            for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                const char* d_name = d.name();
                if (same_name(d_name, "sign"))
                    set_content(cl.sign, d);
                else if (same_name(d_name, "line"))
                    cl.line = content_int(d);
                else if (same_name(d_name, "clef-octave-change"))
                    cl.clef_octave_change = content_int(d);
            }
            cl.present = true;
            // The clef is built first and charged when it is stored; without budget it is dropped
            // and the other children are still read.
            if (charge(sizeof(clef))) a.clefs.push_back(std::move(cl));
        } else if (same_name(c_name, "transpose")) {
            transpose t;
            for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                const char* d_name = d.name();
                if (same_name(d_name, "diatonic"))
                    t.diatonic = content_int(d);
                else if (same_name(d_name, "chromatic"))
                    t.chromatic = content_int(d);
                else if (same_name(d_name, "octave-change"))
                    t.octave_change = content_int(d);
            }
            t.present = true;
            a.transpose = std::move(t);
        } else if (same_name(c_name, "divisions")) {
            // Zero or fewer divisions per quarter cannot time anything.
            int d = content_int(c);
            // Left unset, the declaration is passed over by normalisation, and the divisions
            // already in force go on. A positive value here also keeps the later division of the
            // common unit by it valid.
            a.divisions = d > 0 ? d : unset_int;
        } else if (same_name(c_name, "staves")) {
            a.staves = content_int(c);
        }
    }
    // Set for an empty element too, as later passes test `present` to learn whether the element
    // was there at all.
    a.present = true;
}

// For a caller that wants a record of its own. It shares the filler with fill_measure, so a child
// added to the filler is read on both ways; the same holds for the other pairs of read_ and fill_
// functions.
attributes read_attributes(pugi::xml_node element) {
    attributes a;
    fill_attributes(element, a);
    return a;
}

// Sounding and unpitched notes share one record. An "unpitched" with display-step E and
// display-octave 4 gives step E, octave 4 and `unpitched` true, so a user of the step must look at
// that flag before taking it for a sounding pitch.
static void fill_pitch(pugi::xml_node element, bool unpitched, pitch& p) {
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "step") || same_name(c_name, "display-step"))
            set_content(p.step, c);
        else if (same_name(c_name, "octave") || same_name(c_name, "display-octave"))
            p.octave = content_int(c);
        else if (same_name(c_name, "alter"))
            p.alter = content_int(c);
    }
    p.unpitched = unpitched;
    p.present = true;
}

pitch read_pitch(pugi::xml_node element, bool unpitched) {
    pitch p;
    fill_pitch(element, unpitched, p);
    return p;
}

// Adds one "tie" or "tied" element to a record that may already hold another. A note in the middle
// of a chain has two, a stop and a start, and ends with both flags true. That is why callers pass
// the same record again and do not clear it with fresh().
void read_tie(pugi::xml_node element, tie& record) {
    // The flags get a definite false on the first element alone; doing so on the second would lose
    // what the first one set.
    if (!record.present) {
        record.start = false;
        record.stop = false;
        record.present = true;
    }
    // The type is nearly always the first attribute, and in lower case.
    pugi::xml_attribute first = element.first_attribute();
    // When the first attribute is another one, the search by name takes over. With no type at all
    // pugixml gives an empty value, which matches neither word below.
    const char* type = first && same_name(first.name(), "type") ? first.value() : element.attribute("type").value();
    // The exact comparison settles the usual spelling without the call that ignores case. Any
    // other type, such as "continue" on a "tied", sets neither flag but leaves the record present.
    if (same_name(type, "start") || base::equals_ignoring_case(type, "start"))
        record.start = true;
    else if (same_name(type, "stop") || base::equals_ignoring_case(type, "stop"))
        record.stop = true;
}

static void fill_lyric(pugi::xml_node element, lyric& l) {
    set_attribute(l.placement, element, "placement");
    l.number = attribute_int(element, "number");
    set_attribute(l.name, element, "name");
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "text"))
            set_content(l.text, c);
        else if (same_name(c_name, "syllabic"))
            set_content(l.syllabic, c);
        else if (same_name(c_name, "extend"))
            l.extend_type = c.attribute("type").value();
    }
    l.present = true;
}

lyric read_lyric(pugi::xml_node element) {
    lyric l;
    fill_lyric(element, l);
    return l;
}

// Reads "articulations" or "ornaments", where the name of each child is the mark itself. The four
// lists run in parallel: for a staccato followed by an accent, names[1] is "accent" and
// placements[1], default_x[1] and default_y[1] belong to it.
mark_list read_mark_list(pugi::xml_node element) {
    mark_list m;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        // A node that is not an element, such as text, would add a mark that means nothing.
        if (c.type() != pugi::node_element) continue;
        // One charge covers the entries in all four lists and comes before the first of them, so
        // the lists keep equal lengths when the budget runs out.
        if (!charge(sizeof(std::string) * 2 + sizeof(int) * 2)) break;
        m.names.push_back(c.name());
        m.placements.push_back(attribute_text(c, "placement"));
        m.default_x.push_back(attribute_int(c, "default-x"));
        m.default_y.push_back(attribute_int(c, "default-y"));
    }
    m.present = true;
    return m;
}

// The value is the name of the child, not its text: a "dynamics" holding an empty "mf" element
// gives "mf". With several children the last one counts, and with none the value stays as the
// record was made.
dynamics read_dynamics(pugi::xml_node element) {
    dynamics d;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) d.value = c.name();
    set_attribute(d.placement, element, "placement");
    d.present = true;
    return d;
}

// Most children here replace what an earlier one of the same name gave, a whole list of marks
// included. Slurs are added up, as one note can end a slur and begin another, and "tied" elements
// merge in read_tie. The caller must pass a record without old slurs.
static void fill_notations(pugi::xml_node element, notations& n) {
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "arpeggiate")) {
            arpeggiate a;
            a.number = attribute_int(c, "number");
            set_attribute(a.direction, c, "direction");
            a.present = true;
            n.arpeggiate = std::move(a);
        } else if (same_name(c_name, "articulations")) {
            n.articulations = read_mark_list(c);
        } else if (same_name(c_name, "ornaments")) {
            n.ornaments = read_mark_list(c);
        } else if (same_name(c_name, "dynamics")) {
            n.dynamics = read_dynamics(c);
        } else if (same_name(c_name, "fermata")) {
            fermata f;
            set_attribute(f.type, c, "type");
            set_attribute(f.placement, c, "placement");
            f.present = true;
            n.fermata = std::move(f);
        } else if (same_name(c_name, "glissando") || same_name(c_name, "slide")) {
            // Both lines have the same attributes and share a record type, but go to separate
            // members, so a note can carry one of each.
            glissando g;
            set_attribute(g.type, c, "type");
            g.number = attribute_int(c, "number");
            g.present = true;
            (same_name(c_name, "slide") ? n.slide : n.glissando) = std::move(g);
        } else if (same_name(c_name, "slur")) {
            slur s;
            set_attribute(s.type, c, "type");
            s.number = attribute_int(c, "number");
            set_attribute(s.placement, c, "placement");
            s.present = true;
            if (charge(sizeof(slur))) n.slurs.push_back(std::move(s));
        } else if (same_name(c_name, "tied")) {
            read_tie(c, n.tied);
        } else if (same_name(c_name, "tuplet")) {
            tuplet t;
            set_attribute(t.type, c, "type");
            t.number = attribute_int(c, "number");
            set_attribute(t.placement, c, "placement");
            t.present = true;
            n.tuplet = std::move(t);
        }
    }
    n.present = true;
}

notations read_notations(pugi::xml_node element) {
    notations n;
    fill_notations(element, n);
    return n;
}

// Reads the children of one note. The switch on the first letter spares the long row of
// comparisons: "duration" is compared with "duration" and "dot" and nothing else. A new child name
// must go under the case of its own first letter, or it is never matched. Text nodes have an empty
// name and fall to the default.
static void fill_note(pugi::xml_node element, note& n) {
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        switch (c_name[0]) {
        case 'a':
            if (same_name(c_name, "accidental")) set_content(n.accidental, c);
            break;
        case 'b':
            if (same_name(c_name, "beam")) {
                // This break leaves the switch, not the loop: the beam is dropped and the next
                // child is read.
                if (!charge(sizeof(beam))) break;
                // Made in the list and filled there. The reference holds until the list grows
                // again, which is not before the next "beam".
                beam& b = n.beams.emplace_back();
                b.number = attribute_int(c, "number");
                set_content(b.value, c);
                b.present = true;
            }
            break;
        case 'c':
            if (same_name(c_name, "chord"))
                n.chord = true;
            else if (same_name(c_name, "cue"))
                n.cue = true;
            break;
        case 'd':
            // The two are handled differently when repeated: a later duration replaces the
            // earlier, while every "dot" adds one, so a double-dotted note counts two.
            if (same_name(c_name, "duration"))
                n.duration = content_duration(c);
            else if (same_name(c_name, "dot"))
                ++n.dots;
            break;
        case 'g':
            if (same_name(c_name, "grace")) n.grace = true;
            break;
        case 'i':
            // The id names one of the instruments that read_score_part gathered for the part; it
            // is kept as text and not looked up here.
            if (same_name(c_name, "instrument")) n.instrument = attribute_text(c, "id");
            break;
        case 'l':
            // The charge stands before the new entry is made, so a refused lyric leaves no empty
            // one in the list.
            if (same_name(c_name, "lyric") && charge(sizeof(lyric))) fill_lyric(c, n.lyrics.emplace_back());
            break;
        case 'n':
            if (same_name(c_name, "notations")) {
                // A second "notations" replaces the first.
                if (!charge(sizeof(notations))) break;
                notations& held = n.notations.edit();
                // Without this reset the slurs of the second element would join those of the
                // first, as fill_notations adds to the list.
                if (held.present) held = notations{};
                fill_notations(c, held);
            } else if (same_name(c_name, "notehead")) {
                set_content(n.notehead, c);
                set_attribute(n.notehead_color, c, "color");
            }
            break;
        case 'p':
            if (same_name(c_name, "pitch")) fill_pitch(c, false, fresh(n.pitch));
            break;
        case 'r':
            if (same_name(c_name, "rest")) {
                // The display step and octave tell where the rest is drawn. They stay in the rest
                // record, apart from n.pitch, so a rest does not look like a note with a pitch.
                rest& r = fresh(n.rest);
                set_attribute(r.measure, c, "measure");
                for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                    const char* d_name = d.name();
                    if (same_name(d_name, "display-step"))
                        set_content(r.display_step, d);
                    else if (same_name(d_name, "display-octave"))
                        r.display_octave = content_int(d);
                }
                r.present = true;
            }
            break;
        case 's':
            if (same_name(c_name, "stem"))
                set_content(n.stem, c);
            else if (same_name(c_name, "staff"))
                n.staff = content_int(c);
            break;
        case 't':
            if (same_name(c_name, "tie")) {
                // Not through fresh(): a second "tie" adds its flag to the first one's.
                read_tie(c, n.tie);
            } else if (same_name(c_name, "type")) {
                set_content(n.type, c);
            } else if (same_name(c_name, "time-modification")) {
                // A triplet has 3 actual notes in the time of 2 normal ones. The ratio is just
                // recorded here; the note's duration is taken from "duration" as written and not
                // multiplied by it.
                time_modification t;
                for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                    const char* d_name = d.name();
                    if (same_name(d_name, "actual-notes"))
                        t.actual_notes = content_int(d);
                    else if (same_name(d_name, "normal-notes"))
                        t.normal_notes = content_int(d);
                }
                t.present = true;
                n.time_modification = std::move(t);
            }
            break;
        case 'u':
            // Goes to the same member as "pitch", so of the two the one that comes later stands.
            if (same_name(c_name, "unpitched")) fill_pitch(c, true, fresh(n.pitch));
            break;
        case 'v':
            if (same_name(c_name, "voice")) n.voice = content_int(c);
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

// Reads one chord symbol. Root and bass use the same kind of record under different child names: C
// over E has root-step C and bass-step E, and gives h.root.step C and h.bass.step E. Without a
// "bass" child h.bass is not touched.
static void fill_harmony(pugi::xml_node element, harmony& h) {
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "function")) {
            set_content(h.function, c);
        } else if (same_name(c_name, "inversion")) {
            h.inversion = content_int(c);
        } else if (same_name(c_name, "root")) {
            harmony_pitch r;
            for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                const char* d_name = d.name();
                if (same_name(d_name, "root-step"))
                    set_content(r.step, d);
                else if (same_name(d_name, "root-alter"))
                    r.alter = content_int(d);
            }
            r.present = true;
            h.root = std::move(r);
        } else if (same_name(c_name, "bass")) {
            harmony_pitch b;
            for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling()) {
                const char* d_name = d.name();
                if (same_name(d_name, "bass-step"))
                    set_content(b.step, d);
                else if (same_name(d_name, "bass-alter"))
                    b.alter = content_int(d);
            }
            b.present = true;
            h.bass = std::move(b);
        } else if (same_name(c_name, "kind")) {
            kind k;
            // The "text" attribute is how the chord is to be printed, kept beside the kind's own
            // value and not used to work it out.
            set_attribute(k.text, c, "text");
            set_attribute(k.use_symbols, c, "use-symbols");
            // The kind is a token: blanks around it carry nothing (and the
            // writer puts a line break before it).
            k.value = base::trim(element_text(c));
            k.present = true;
            h.kind = std::move(k);
        }
    }
    h.present = true;
}

harmony read_harmony(pugi::xml_node element) {
    harmony h;
    fill_harmony(element, h);
    return h;
}

// Repeats and endings are records with details of their own, whereas segno, coda and fermata are
// noted as flags by their mere presence.
static void fill_barline(pugi::xml_node element, barline& b) {
    set_attribute(b.location, element, "location");
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "repeat")) {
            repeat r;
            set_attribute(r.direction, c, "direction");
            set_attribute(r.times, c, "times");
            r.present = true;
            b.repeat = std::move(r);
        } else if (same_name(c_name, "ending")) {
            ending e;
            e.end_length = attribute_int(c, "end-length");
            // Kept as text because one ending can serve several passes, as in "1, 2", which a
            // single whole number could not hold.
            set_attribute(e.number, c, "number");
            set_attribute(e.type, c, "type");
            set_content(e.text, c);
            e.present = true;
            b.ending = std::move(e);
        } else if (same_name(c_name, "bar-style")) {
            set_content(b.bar_style, c);
        } else if (same_name(c_name, "segno")) {
            b.segno = true;
        } else if (same_name(c_name, "coda")) {
            b.coda = true;
        } else if (same_name(c_name, "fermata")) {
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

// Fills one "direction-type". Each kind of mark has one place here, so a later "words" replaces an
// earlier one within the same element; words in separate "direction-type" elements are all kept,
// as fill_direction makes a record for each.
static void fill_direction_type(pugi::xml_node element, direction_type& d) {
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "pedal")) {
            pedal p;
            set_attribute(p.type, c, "type");
            set_attribute(p.line, c, "line");
            set_attribute(p.sign, c, "sign");
            p.present = true;
            d.pedal = std::move(p);
        } else if (same_name(c_name, "octave-shift")) {
            octave_shift o;
            set_attribute(o.type, c, "type");
            o.number = attribute_int(c, "number");
            o.size = attribute_int(c, "size");
            o.present = true;
            d.octave_shift = std::move(o);
        } else if (same_name(c_name, "rehearsal")) {
            d.rehearsal = text_mark{content_text(c), true};
        } else if (same_name(c_name, "wedge")) {
            wedge w;
            set_attribute(w.type, c, "type");
            w.spread = attribute_int(c, "spread");
            w.present = true;
            d.wedge = std::move(w);
        } else if (same_name(c_name, "coda")) {
            d.coda = true;
        } else if (same_name(c_name, "segno")) {
            d.segno = true;
        } else if (same_name(c_name, "words")) {
            d.words = text_mark{content_text(c), true};
        } else if (same_name(c_name, "dynamics")) {
            // The same reader as for dynamics inside a note's notations, so "mf" has the same form
            // wherever it stands.
            d.dynamics = read_dynamics(c);
        }
    }
    d.present = true;
}

direction_type read_direction_type(pugi::xml_node element) {
    direction_type d;
    fill_direction_type(element, d);
    return d;
}

// Direction types and sounds are lists and keep the order of the document, while the placement and
// the directive belong to the direction as a whole.
static void fill_direction(pugi::xml_node element, direction& d) {
    set_attribute(d.placement, element, "placement");
    set_attribute(d.directive, element, "directive");
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "direction-type")) {
            if (charge(sizeof(direction_type))) fill_direction_type(c, d.direction_types.emplace_back());
        } else if (same_name(c_name, "sound")) {
            sound s;
            // A sound is held as one name and one value, those of its first attribute: tempo="120"
            // gives "tempo" and "120". Without attributes both members stay as they were made, and
            // the sound is still added.
            if (pugi::xml_attribute a = c.first_attribute()) {
                s.attribute_name = a.name();
                s.attribute_value = a.value();
            }
            s.present = true;
            if (charge(sizeof(sound))) d.sounds.push_back(std::move(s));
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

// The kind of measure element a child makes ('n'ote, 'a'ttributes,
// 'd'irection, 'b'ackup, ba'r'line, 'f'orward, 'h'armony), or 0.
char element_kind(const char* name) {
    // The first letter leaves at most two names to compare. A barline answers 'r' as 'b' is taken
    // by backup. Text nodes and elements the model does not hold, such as "print", give 0. The
    // switch in fill_measure reads a barline under its default, so a new letter returned here
    // needs its own case there.
    switch (name[0]) {
    case 'n': return same_name(name, "note") ? 'n' : 0;
    case 'a': return same_name(name, "attributes") ? 'a' : 0;
    case 'd': return same_name(name, "direction") ? 'd' : 0;
    case 'b': return same_name(name, "backup") ? 'b' : same_name(name, "barline") ? 'r' : 0;
    case 'f': return same_name(name, "forward") ? 'f' : 0;
    case 'h': return same_name(name, "harmony") ? 'h' : 0;
    default: return 0;
    }
}

// The list of elements takes room for all the measure's children at once (a
// count that does not look at them; nearly all of them make elements), so
// that each child is looked at once. A huge measure gets a bounded room
// first and grows; each element is charged twice, for the room a growing
// list keeps.
void fill_measure(pugi::xml_node element, measure& m) {
    // `present` is left to the callers, which set it once the measure is filled.
    m.number = attribute_int(element, "number");
    // A first value: normalise_part later overwrites it with the position in the part, counted
    // from 1.
    m.sequence = m.number;
    std::size_t children = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) ++children;
    // 40 children reserve room for 40 elements at once; 5000 reserve 256, and the rest is taken as
    // elements are charged. Without the bound a huge measure would take its memory before the
    // budget was asked.
    m.elements.reserve(std::min<std::size_t>(children, 256));
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        char kind = element_kind(c.name());
        // Once the budget is spent this skips every remaining child, so the loop runs out without
        // storing more.
        if (!kind || !charge(2 * sizeof(measure_element))) continue;
        // One element for each child kept, in document order. The order matters: backups and
        // forwards move the time at which the following notes stand, and normalisation applies
        // each "divisions" to the elements after it.
        measure_element& e = m.elements.emplace_back();
        switch (kind) {
        case 'n': fill_note(c, e.note.edit()); break;  // inside the element
        case 'a':
            // Kinds other than the note are charged by their own size on top of the element. If
            // that is refused, the element stays in the list with nothing present in it, and the
            // budget is marked exhausted.
            if (charge(sizeof(attributes))) fill_attributes(c, e.attributes.edit());
            break;
        case 'd':
            if (charge(sizeof(direction))) fill_direction(c, e.direction.edit());
            break;
        case 'f':
            // The duration is the one child read; `true` marks the record as present.
            if (charge(sizeof(forward))) e.forward = forward{content_duration(c.child("duration")), true};
            break;
        case 'h':
            if (charge(sizeof(harmony))) fill_harmony(c, e.harmony.edit());
            break;
        case 'b':
            if (charge(sizeof(backup))) e.backup = backup{content_duration(c.child("duration")), true};
            break;
        default:
            if (charge(sizeof(barline))) fill_barline(c, e.barline.edit());
            break;
        }
    }
}

}  // namespace

measure read_measure(pugi::xml_node element) {
    measure m;
    fill_measure(element, m);
    m.present = true;
    return m;
}

// Fills the score from the root element in one pass. A later "work" or "part-list" replaces the
// earlier one, while parts are added in document order. The children may come in any order, as
// nothing here looks from a part to the part list.
void read_score_partwise(pugi::xml_node element, score_partwise& score) {
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        const char* c_name = c.name();
        if (same_name(c_name, "work")) {
            pugi::xml_node title = c.child("work-title");
            // A "work" without a title still counts as present, with the title explicitly unset.
            score.work_title = title ? std::string(element_text(title)) : std::string(unset_text);
            score.work_present = true;
        } else if (same_name(c_name, "part-list")) {
            // Built apart and moved in whole, so that a second "part-list" does not add to the
            // first.
            std::vector<score_part> list;
            for (pugi::xml_node sp : c.children("score-part"))
                if (charge(sizeof(score_part))) list.push_back(read_score_part(sp));
            score.score_parts = std::move(list);
            // Set for an empty list too: read_document refuses a score whose part list is absent,
            // not one that lists nothing.
            score.part_list_present = true;
        } else if (same_name(c_name, "part")) {
            // Stopping is enough here, as a spent budget would refuse all that follows and
            // read_document then refuses the whole score.
            if (!charge(sizeof(part))) break;
            // The reference stays good while the measures are read, as score.parts does not grow
            // until the next "part". The same holds for `added` and the part's measures.
            part& p = score.parts.emplace_back();
            p.id = attribute_text(c, "id");
            for (pugi::xml_node m : c.children("measure")) {
                if (!charge(sizeof(measure))) continue;
                measure& added = p.measures.emplace_back();
                fill_measure(m, added);
                added.present = true;
            }
            p.present = true;
        }
    }
}

// Sets up no budget of its own: the read is limited just when one is in effect on this thread, and
// the caller has to test that budget.
score_partwise read_score_partwise(pugi::xml_node element) {
    score_partwise score;
    read_score_partwise(element, score);
    return score;
}

// Copies what surrounds the music and leaves out the measures. Every part is there with its id, in
// the same order, so part i of the copy stands for part i of the source.
score_partwise copy_header(const score_partwise& score) {
    score_partwise copy;
    copy.work_title = score.work_title;
    copy.work_present = score.work_present;
    copy.score_parts = score.score_parts;
    copy.part_list_present = score.part_list_present;
    // Goes with tick_unit below. Measures later copied in from a normalised score are already in
    // the common unit, and this flag keeps normalise from scaling them a second time.
    copy.normalised = score.normalised;
    copy.writable = score.writable;
    copy.tick_unit = score.tick_unit;
    for (const part& p : score.parts) {
        // Just the id and `present` are taken over; the part's index is set again when
        // normalise_part runs.
        part empty;
        empty.id = p.id;
        empty.present = p.present;
        copy.parts.push_back(std::move(empty));
    }
    return copy;
}

}  // namespace musicxml
