// The MusicXML writer: fixed text pieces, one writer per record, so that the
// layout is the same byte for byte on every run. Every text is escaped, so
// that whatever a score holds, the output stays well-formed.
#include <algorithm>
#include <cstdio>

#include "musicxmlwrite.h"

namespace musicxml {

namespace {

// Appends a piece exactly as it stands, with no escaping, so it is meant for the fixed markup in
// this file. Text that comes from the score goes through put_text instead.
void put(std::string& out, const char* piece) { out += piece; }

// The two pieces around the number are raw markup and usually open and close one attribute or
// element. The digits need no escaping, so a value of -2 between the "alter" tags comes out as
// plain -2.
void put_int(std::string& out, const char* before, int value, const char* after) {
    out += before;
    out += std::to_string(value);
    out += after;
}

// Only the value is escaped; the pieces before and after it are copied as they are and have to be
// valid markup already. The same call serves for attributes and for element content, because
// escape_xml also replaces both kinds of quote.
void put_text(std::string& out, const char* before, const std::string& value, const char* after) {
    out += before;
    out += escape_xml(value);
    out += after;
}

// Leaves out the surrounding markup together with the value, so an unset field gives no attribute
// or element at all rather than an empty one. The writers rely on this and pass optional fields
// without testing them first.
void put_int_if_set(std::string& out, const char* before, int value, const char* after) {
    if (is_set(value)) put_int(out, before, value, after);
}

void put_text_if_set(std::string& out, const char* before, const std::string& value, const char* after) {
    if (is_set(value)) put_text(out, before, value, after);
}

// Shared by articulations and ornaments. The names drive the loop, and each name becomes the tag
// of an empty element inside the wrapper called `name`. A list that is present but has no names
// writes nothing, so no empty wrapper appears.
void write_mark_list(const mark_list& m, const char* name, std::string& out) {
    if (!m.present || m.names.empty()) return;
    out += '<';
    out += name;
    out += ">\n";
    for (std::size_t i = 0; i < m.names.size(); ++i) {
        out += '<';
        out += m.names[i];
        out += ' ';
        // Placements and offsets are matched to the names by index, and those lists may be shorter
        // than the names. With two names and one placement, the first mark gets the attribute and
        // the second is written without it; the bounds test keeps the second from reading past the
        // end.
        if (i < m.placements.size()) put_text_if_set(out, " placement=\"", m.placements[i], "\" ");
        if (i < m.default_x.size()) put_int_if_set(out, " default-x=\"", m.default_x[i], "\" ");
        if (i < m.default_y.size()) put_int_if_set(out, " default-y=\"", m.default_y[i], "\" ");
        put(out, " />\n");
    }
    out += "</";
    out += name;
    out += ">\n";
}

// Glissando and slide share one record type and differ only in their tag. `open` has to end with a
// blank because the attribute pieces here start without one: "slide " followed by type and number
// gives a valid tag, while "slide" would run into "type".
void write_glissando_like(const glissando& g, const char* open, std::string& out) {
    if (!g.present) return;
    put(out, open);
    put_text_if_set(out, "type=\"", g.type, "\" ");
    put_int_if_set(out, "number=\"", g.number, "\" ");
    put(out, " />\n");
}

// Works for a record that has present, placement, type and number, which here means tuplet and
// slur. As with write_glissando_like, `open` must bring its own trailing blank, since whichever
// attribute is set first follows it directly.
template <typename Spanner>
void write_spanner(const Spanner& s, const char* open, std::string& out) {
    if (!s.present) return;
    put(out, open);
    put_text_if_set(out, "placement=\"", s.placement, "\" ");
    put_text_if_set(out, "type=\"", s.type, "\" ");
    put_int_if_set(out, "number=\"", s.number, "\" ");
    put(out, " />\n");
}

}  // namespace

// Goes through the input once and appends to a separate string, so the ampersands of entities it
// has just added are never escaped again. Input that already holds an entity is treated as plain
// text: "&amp;" becomes "&amp;amp;", so a text must be passed through here exactly once.
std::string escape_xml(const std::string& text) {
    std::string out;
    // The input size is only a starting capacity. Each replaced character grows to four to six, so
    // the string may still reallocate.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Bytes outside the five special characters pass through unchanged. Multi-byte UTF-8
        // sequences stay whole, because none of their bytes equals one of these ASCII characters.
        default: out += c; break;
        }
    }
    return out;
}

// A work that is present without a title still gives an empty "work" element, since presence and
// title are tested separately.
void write_work(const score_partwise& score, std::string& out) {
    if (!score.work_present) return;
    put(out, "<work>\n");
    put_text_if_set(out, "<work-title>", score.work_title, "</work-title>\n");
    put(out, "</work>\n");
}

void write_part_list(const score_partwise& score, std::string& out) {
    if (!score.part_list_present) return;
    put(out, "<part-list>\n");
    for (const score_part& sp : score.score_parts) write_score_part(sp, out);
    put(out, "</part-list>\n");
}

void write_score_part(const score_part& sp, std::string& out) {
    // A hidden score part gets no entry in the part list. score_text tests the same flag to drop
    // the part's music, so the two tests have to stay in step; otherwise a part would be listed
    // without music or written without an entry.
    if (!sp.present || !sp.visible) return;
    put(out, "<score-part ");
    put_text_if_set(out, "id=\"", sp.id, "\" ");
    put(out, " >\n");
    // The part name only decides whether the element appears; the text inside it is the alias. An
    // alias set on a score part that has no part name is therefore not written. The abbreviation
    // below follows the same rule.
    if (is_set(sp.part_name)) put_text(out, "<part-name>", sp.alias_name, "</part-name>\n");
    if (is_set(sp.part_abbreviation))
        put_text(out, "<part-abbreviation>", sp.alias_abbreviation, "</part-abbreviation>\n");
    put(out, "</score-part>\n");
}

void write_part(const part& p, std::string& out) {
    if (!p.present) return;
    put(out, "<part ");
    // In MusicXML this id is the reference to the score part with the same id. Each of the two
    // writers takes it from its own record, so the model has to keep both equal.
    put_text_if_set(out, " id=\"", p.id, "\" ");
    put(out, " >\n");
    for (const measure& m : p.measures) write_measure(m, out);
    put(out, "</part>\n");
}

void write_measure(const measure& m, std::string& out) {
    if (!m.present) return;
    put(out, "<measure");
    // A number that was not a whole number ("X1") is read as unset; the
    // measure then shows its place in the part, as importers need a number.
    put_int_if_set(out, " number=\"", is_set(m.number) ? m.number : m.sequence, "\"");
    put(out, ">\n");
    // An element has a slot for every kind of record, and each writer returns at once when its
    // slot is not present. Order between elements is the order in the vector; within one element
    // it is the order of these calls, so a direction sharing an element with a note comes out
    // before that note.
    for (const measure_element& e : m.elements) {
        write_direction(e.direction, out);
        write_harmony(e.harmony, out);
        write_attributes(e.attributes, out);
        write_note(e.note, out);
        // Backup and forward move the time position inside the measure, so their place among the
        // notes carries meaning. After notes lasting 4 divisions, a backup of 4 lets the next
        // voice start at the beginning; written elsewhere, it would shift that voice.
        write_backup(e.backup, out);
        write_forward(e.forward, out);
        write_barline(e.barline, out);
    }
    put(out, "</measure>\n");
}

// The MusicXML DTD prescribes the order of these children, so the calls cannot be rearranged
// freely: divisions, key, time, staves, clefs, staff details, transpose.
void write_attributes(const attributes& a, std::string& out) {
    if (!a.present) return;
    put(out, "<attributes>\n");
    put_int_if_set(out, "<divisions>", a.divisions, "</divisions>\n");
    write_key(a.key, out);
    write_time(a.time, out);
    put_int_if_set(out, "<staves>", a.staves, "</staves>\n");
    // There can be several clefs, one for each staff of a part with more than one. Their number
    // attribute tells the staves apart, and write_clef leaves it out when it is unset.
    for (const clef& c : a.clefs) write_clef(c, out);
    write_staff_details(a.staff_details, out);
    write_transpose(a.transpose, out);
    put(out, "</attributes>\n");
}

void write_key(const key& k, std::string& out) {
    if (!k.present) return;
    put(out, "<key>\n");
    put_int_if_set(out, "<fifths>", k.fifths, "</fifths>\n");
    put_text_if_set(out, "<mode>", k.mode, "</mode>\n");
    put(out, "</key>\n");
}

void write_time(const time& t, std::string& out) {
    if (!t.present) return;
    put(out, "<time");
    put_text_if_set(out, " symbol=\"", t.symbol, "\" ");
    put(out, ">\n");
    put_int_if_set(out, "<beats>", t.beats, "</beats>\n");
    put_int_if_set(out, "<beat-type>", t.beat_type, "</beat-type>\n");
    put(out, "</time>\n");
}

void write_clef(const clef& c, std::string& out) {
    if (!c.present) return;
    put(out, "<clef");
    put_int_if_set(out, " number=\"", c.number, "\" ");
    put(out, ">\n");
    put_text_if_set(out, "<sign>", c.sign, "</sign>\n");
    put_int_if_set(out, "<line>", c.line, "</line>\n");
    put_int_if_set(out, "<clef-octave-change>", c.clef_octave_change, "</clef-octave-change>\n");
    put(out, "</clef>\n");
}

void write_staff_details(const staff_details& s, std::string& out) {
    if (!s.present) return;
    put(out, "<staff-details>\n");
    put_int_if_set(out, "<staff-lines>", s.staff_lines, "</staff-lines>\n");
    put_int_if_set(out, "<staff-size>", s.staff_size, "</staff-size>\n");
    put(out, "</staff-details>\n");
}

void write_transpose(const transpose& t, std::string& out) {
    if (!t.present) return;
    put(out, "<transpose>\n");
    put_int_if_set(out, "<diatonic>", t.diatonic, "</diatonic>\n");
    put_int_if_set(out, "<chromatic>", t.chromatic, "</chromatic>\n");
    put_int_if_set(out, "<octave-change>", t.octave_change, "</octave-change>\n");
    put(out, "</transpose>\n");
}

// A cue note is written (the engraving shows it) with its "cue" element; it
// is never played.
void write_note(const note& n, std::string& out) {
    if (!n.present) return;
    put(out, "<note");
    put(out, ">\n");
    // From here to the lyrics the children follow the order the DTD gives for a note. A new child
    // element has to go in at its prescribed place, not simply at the end, or validating readers
    // may reject the file.
    if (n.grace) put(out, "<grace/>\n");
    if (n.cue) put(out, "<cue/>\n");
    // The chord mark says that this note sounds together with the note written before it, so the
    // notes of a chord have to stay next to each other and in order in the measure's elements.
    if (n.chord) put(out, "<chord/>\n");
    write_pitch(n.pitch, out);
    write_rest(n.rest, out);
    put_int_if_set(out, "<duration>", n.duration, "</duration>\n");
    write_tie(n.tie, out);
    put_int_if_set(out, "<voice>", n.voice, "</voice>\n");
    put_text_if_set(out, "<type>", n.type, "</type>\n");
    // One empty element is written for each dot, so a double-dotted note with dots equal to 2 gets
    // two. Zero or a negative count writes none.
    for (int i = 0; i < n.dots; ++i) put(out, "<dot/>\n");
    put_text_if_set(out, "<accidental>", n.accidental, "</accidental>\n");
    write_time_modification(n.time_modification, out);
    put_text_if_set(out, "<stem>", n.stem, "</stem>\n");
    // The opening tag is written first, with or without the color, and the put_text call below
    // adds the content and the closing tag. A color without a notehead is dropped, as there is no
    // element to carry it.
    if (is_set(n.notehead)) {
        if (is_set(n.notehead_color))
            put_text(out, "<notehead color=\"", n.notehead_color, "\">");
        else
            put(out, "<notehead>");
        put_text(out, "", n.notehead, "</notehead>\n");
    }
    put_int_if_set(out, "<staff>", n.staff, "</staff>\n");
    for (const beam& b : n.beams) write_beam(b, out);
    write_notations(n.notations, out);
    for (const lyric& l : n.lyrics) write_lyric(l, out);
    put(out, "</note>\n");
}

void write_pitch(const pitch& p, std::string& out) {
    if (!p.present) return;
    // Unpitched notes, such as percussion, use different tags for the same step and octave fields,
    // because these give only a place on the staff. The alter value has no counterpart there and
    // is written in the pitched branch only.
    if (p.unpitched) {
        put(out, "<unpitched>\n");
        put_text_if_set(out, "<display-step>", p.step, "</display-step>\n");
        put_int_if_set(out, "<display-octave>", p.octave, "</display-octave>\n");
        put(out, "</unpitched>\n");
    } else {
        put(out, "<pitch>\n");
        put_text_if_set(out, "<step>", p.step, "</step>\n");
        put_int_if_set(out, "<alter>", p.alter, "</alter>\n");
        put_int_if_set(out, "<octave>", p.octave, "</octave>\n");
        put(out, "</pitch>\n");
    }
}

void write_rest(const rest& r, std::string& out) {
    if (!r.present) return;
    // The short form is used only when all three details are unset. A single one of them, for
    // example just the measure attribute, selects the long form with separate opening and closing
    // tags.
    if (!is_set(r.measure) && !is_set(r.display_step) && !is_set(r.display_octave)) {
        put(out, "<rest/>\n");
        return;
    }
    put(out, "<rest");
    put_text_if_set(out, " measure=\"", r.measure, "\"");
    put(out, ">\n");
    put_text_if_set(out, "<display-step>", r.display_step, "</display-step>\n");
    put_int_if_set(out, "<display-octave>", r.display_octave, "</display-octave>\n");
    put(out, "</rest>\n");
}

// A note in the middle of a tied chain has both flags and gets two elements, the stop of the
// incoming tie before the start of the next. When neither flag is set nothing is written, even if
// the record is present.
void write_tie(const tie& t, std::string& out) {
    if (!t.present) return;
    if (t.stop) put(out, "<tie type=\"stop\" />\n");
    if (t.start) put(out, "<tie type=\"start\" />\n");
}

void write_time_modification(const time_modification& t, std::string& out) {
    if (!t.present) return;
    put(out, "<time-modification>\n");
    put_int_if_set(out, "<actual-notes>", t.actual_notes, "</actual-notes>\n");
    put_int_if_set(out, "<normal-notes>", t.normal_notes, "</normal-notes>\n");
    put(out, "</time-modification>\n");
}

void write_beam(const beam& b, std::string& out) {
    if (!b.present) return;
    // The number picks the opening tag, and the value with the closing tag follows in either case.
    // Number 1 with the value "begin" gives one element on a single line.
    if (is_set(b.number))
        put_int(out, "<beam number=\"", b.number, "\">");
    else
        put(out, "<beam>");
    put_text(out, "", b.value, "</beam>\n");
}

void write_lyric(const lyric& l, std::string& out) {
    if (!l.present) return;
    put(out, "<lyric ");
    put_int_if_set(out, " number=\"", l.number, "\" ");
    put(out, ">\n");
    // The syllabic is a constant and is not taken from the record, so each lyric is written as a
    // complete word of its own.
    put(out, "<syllabic>single</syllabic>\n");
    // A lyric without text (empty or never given) shows as a dash.
    put_text(out, "<text>", l.text.empty() || !is_set(l.text) ? std::string("-") : l.text.str(), "</text>\n");
    put(out, "</lyric>\n");
}

void write_notations(const notations& n, std::string& out) {
    if (!n.present) return;
    put(out, "<notations>\n");
    write_arpeggiate(n.arpeggiate, out);
    write_articulations(n.articulations, out);
    write_ornaments(n.ornaments, out);
    write_dynamics(n.dynamics, out);
    write_fermata(n.fermata, out);
    write_glissando(n.glissando, out);
    write_slide(n.slide, out);
    write_tied(n.tied, out);
    write_tuplet(n.tuplet, out);
    // A note can end one slur and start another, so slurs are a list while the other notations
    // here have one record each. The number attribute lets a reader pair each start with its stop.
    for (const slur& s : n.slurs) write_slur(s, out);
    put(out, "</notations>\n");
}

void write_arpeggiate(const arpeggiate& a, std::string& out) {
    if (!a.present) return;
    put(out, "<arpeggiate ");
    put_text_if_set(out, " direction=\"", a.direction, "\" ");
    put_int_if_set(out, " number=\"", a.number, "\" ");
    put(out, " />\n");
}

void write_articulations(const mark_list& m, std::string& out) { write_mark_list(m, "articulations", out); }

void write_ornaments(const mark_list& m, std::string& out) { write_mark_list(m, "ornaments", out); }

// Called for notes through write_notations and for directions through write_direction_type, so a
// change here shows in both places. The value itself becomes an empty element: "mf" gives an "mf"
// tag inside "dynamics". If the value is unset, the wrapper is written with nothing in it.
void write_dynamics(const dynamics& d, std::string& out) {
    if (!d.present) return;
    put(out, "<dynamics ");
    put_text_if_set(out, "placement=\"", d.placement, "\" ");
    put(out, " >\n");
    if (is_set(d.value)) {
        out += '<';
        out += d.value;
        out += "/>\n";
    }
    put(out, "</dynamics>\n");
}

void write_fermata(const fermata& f, std::string& out) {
    if (!f.present) return;
    put(out, "<fermata ");
    put_text_if_set(out, "type=\"", f.type, "\" ");
    put_text_if_set(out, "placement=\"", f.placement, "\" ");
    put(out, " />\n");
}

void write_glissando(const glissando& g, std::string& out) { write_glissando_like(g, "<glissando ", out); }

void write_slide(const glissando& g, std::string& out) { write_glissando_like(g, "<slide ", out); }

// Repeats the flags of write_tie under another tag: MusicXML keeps the sounding tie on the note
// and the drawn one among the notations. The two come from separate records, so setting one in the
// model does not set the other.
void write_tied(const tie& t, std::string& out) {
    if (!t.present) return;
    if (t.stop) put(out, "<tied type=\"stop\" />\n");
    if (t.start) put(out, "<tied type=\"start\" />\n");
}

void write_tuplet(const tuplet& t, std::string& out) { write_spanner(t, "<tuplet ", out); }

void write_slur(const slur& s, std::string& out) { write_spanner(s, "<slur ", out); }

void write_backup(const backup& b, std::string& out) {
    if (!b.present) return;
    put(out, "<backup>\n");
    put_int_if_set(out, "<duration>", b.duration, "</duration>\n");
    put(out, "</backup>\n");
}

void write_forward(const forward& f, std::string& out) {
    if (!f.present) return;
    put(out, "<forward>\n");
    put_int_if_set(out, "<duration>", f.duration, "</duration>\n");
    put(out, "</forward>\n");
}

void write_barline(const barline& b, std::string& out) {
    if (!b.present) return;
    put(out, "<barline");
    put_text_if_set(out, " location=\"", b.location, "\"");
    put(out, ">\n");
    put_text_if_set(out, "<bar-style>", b.bar_style, "</bar-style>\n");
    // The marks, the ending and the repeat come after the bar style because the DTD fixes this
    // order for a barline.
    if (b.segno) put(out, "<segno/>");
    if (b.coda) put(out, "<coda/>");
    if (b.fermata) put(out, "<fermata/>");
    write_ending(b.ending, out);
    write_repeat(b.repeat, out);
    put(out, "</barline>\n");
}

void write_ending(const ending& e, std::string& out) {
    if (!e.present) return;
    put(out, "<ending");
    put_int_if_set(out, " end-length=\"", e.end_length, "\"");
    put_text_if_set(out, " number=\"", e.number, "\"");
    put_text_if_set(out, " type=\"", e.type, "\"");
    // The opening tag is still unfinished here. With text, the piece ">" closes it and the text
    // and end tag follow; with unset or empty text, the tag closes itself. Either way exactly one
    // of the two calls has to run.
    if (is_set(e.text) && !e.text.empty())
        put_text(out, ">", e.text, "</ending>\n");
    else
        put(out, "/>\n");
}

void write_repeat(const repeat& r, std::string& out) {
    if (!r.present) return;
    put(out, "<repeat");
    put_text_if_set(out, " direction=\"", r.direction, "\"");
    put_text_if_set(out, " times=\"", r.times, "\"");
    put(out, "/>\n");
}

void write_harmony(const harmony& h, std::string& out) {
    if (!h.present) return;
    put(out, "<harmony ");
    put(out, " >\n");
    put_text_if_set(out, "<function>", h.function, "</function>");
    put_int_if_set(out, "<inversion>", h.inversion, "</inversion>");
    write_root(h.root, out);
    write_bass(h.bass, out);
    write_kind(h.kind, out);
    put(out, "</harmony>\n");
}

void write_root(const harmony_pitch& r, std::string& out) {
    if (!r.present) return;
    put(out, "<root>\n");
    put_text_if_set(out, "<root-step>", r.step, "</root-step>\n");
    put_int_if_set(out, "<root-alter>", r.alter, "</root-alter>\n");
    put(out, "</root>\n");
}

void write_bass(const harmony_pitch& b, std::string& out) {
    if (!b.present) return;
    put(out, "<bass>\n");
    put_text_if_set(out, "<bass-step>", b.step, "</bass-step>\n");
    put_int_if_set(out, "<bass-alter>", b.alter, "</bass-alter>\n");
    put(out, "</bass>\n");
}

void write_kind(const kind& k, std::string& out) {
    if (!k.present) return;
    put(out, "<kind ");
    put_text_if_set(out, "use-symbols=\"", k.use_symbols, "\"");
    // These attribute pieces carry no blanks of their own, so one is added only when both are
    // present. With just one of them set, the blank after "kind" in the opening piece is enough.
    if (is_set(k.use_symbols) && is_set(k.text)) put(out, " ");
    put_text_if_set(out, "text=\"", k.text, "\"");
    put(out, ">\n");
    put_text_if_set(out, "", k.value, "");
    put(out, "</kind>\n");
}

// Each direction type keeps its own "direction-type" element: one element
// holds at most one member of each kind, so sharing one element would lose
// all but the last words or dynamics when the file is read again.
void write_direction(const direction& d, std::string& out) {
    if (!d.present) return;
    // Keeps a direction whose types are all absent from being written as an empty element. The
    // test also holds for an empty list, since none_of is true when there is nothing to check.
    if (std::none_of(d.direction_types.begin(), d.direction_types.end(),
                     [](const direction_type& t) { return t.present; }))
        return;
    put(out, "<direction");
    put_text_if_set(out, " placement=\"", d.placement, "\"");
    put_text_if_set(out, " directive=\"", d.directive, "\"");
    put(out, ">\n");
    for (const direction_type& t : d.direction_types) write_direction_type(t, out);
    put(out, "</direction>\n");
}

void write_direction_type(const direction_type& d, std::string& out) {
    if (!d.present) return;
    put(out, "<direction-type>\n");
    if (d.pedal.present) {
        put(out, "<pedal ");
        put_text_if_set(out, "type=\"", d.pedal.type, "\" ");
        put_text_if_set(out, "line=\"", d.pedal.line, "\" ");
        put_text_if_set(out, "sign=\"", d.pedal.sign, "\" ");
        put(out, " />\n");
    }
    if (d.octave_shift.present) {
        put(out, "<octave-shift ");
        put_text_if_set(out, "type=\"", d.octave_shift.type, "\" ");
        put_int_if_set(out, "number=\"", d.octave_shift.number, "\" ");
        put_int_if_set(out, "size=\"", d.octave_shift.size, "\" ");
        put(out, " />\n");
    }
    // Rehearsal and words need both the flag and a text that is not empty. When that is the only
    // content and it is empty, the surrounding "direction-type" element is still written, because
    // it depends on the record's own flag.
    if (d.rehearsal.present && !d.rehearsal.text.empty()) put_text(out, "<rehearsal>", d.rehearsal.text, "</rehearsal>\n");
    if (d.wedge.present) {
        put(out, "<wedge ");
        put_text_if_set(out, "type=\"", d.wedge.type, "\" ");
        put_int_if_set(out, "spread=\"", d.wedge.spread, "\" ");
        put(out, " />\n");
    }
    if (d.segno) put(out, "<segno/>");
    if (d.coda) put(out, "<coda/>");
    write_dynamics(d.dynamics, out);
    if (d.words.present && !d.words.text.empty()) put_text(out, "<words>", d.words.text, "</words>\n");
    put(out, "</direction-type>\n");
}

std::string score_text(const score_partwise& score) {
    std::string out;
    put(out,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.0 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\" >\n");
    put(out, "<score-partwise>\n");
    write_work(score, out);
    write_part_list(score, out);
    // Parts and score parts are matched by position, not by id, so both vectors have to keep the
    // same order. If score part 1 is hidden, the part at index 1 is skipped and the others are
    // still written.
    for (std::size_t i = 0; i < score.parts.size(); ++i) {
        // A part without a score part at its position has nothing that
        // hides it: it is written, so that what was read is kept.
        if (i < score.score_parts.size() && !score.score_parts[i].visible) continue;
        write_part(score.parts[i], out);
    }
    put(out, "</score-partwise>\n");
    return out;
}

bool write_score(const score_partwise& score, const std::string& path) {
    // Tested before the file is opened, because opening it for writing would already empty an
    // existing file. A score that is not writable thus leaves the file at `path` untouched.
    if (!score.writable) return false;
    std::string text = score_text(score);
    // Binary mode keeps each line feed as a single byte; text mode on Windows would turn it into
    // two, and the output would differ between platforms.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Output is buffered, so a full disk may show up only when the file is closed, and the result
    // of fclose has to count too. It stands on the left of the && so that the file is closed even
    // after a short write.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

}  // namespace musicxml
