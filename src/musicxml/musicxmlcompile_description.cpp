// The score description: the text file beside a score that names its marks,
// the order of its sections, its parts, its ornaments and a recorded playback.
#include "musicxmlcompile.h"
#include "musicxmlcompile_text.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace musicxml {

using namespace compile_text;

namespace {

// Turns the description file into the compiler's marks, play list, part settings, ornaments and
// playback, and turns that state back into text. read_description finds the section each line
// belongs to and hands the line to parse_description_line, which leans on mark_index, find_part
// and parse_ornament_line to resolve names. Play list entries and ornaments refer to marks by
// index, so the marks must be known first; description_text writes the sections in that order. A
// line that cannot be parsed is turned into a comment in the file, and ornament_line writes what
// parse_ornament_line reads.
enum section {
    section_none,
    section_musicxml,
    section_title,
    section_play_marks,
    section_set_marks,
    section_parts,
    section_ornaments,
    section_playback,
};

// The word is compared with the start of the upper-cased line, so it must itself be in capitals; a
// line "parts :" then opens PARTS as well.
struct section_word {
    const char* word;
    section id;
};

// Tested in this order, so that each line opens at most one section.
constexpr section_word section_words[] = {
    {"MUSICXML", section_musicxml},     {"TITLE", section_title},         {"PLAY MARKS", section_play_marks},
    {"SET MARKS", section_set_marks},   {"PARTS", section_parts},         {"ORNAMENTS", section_ornaments},
    {"~PLAYBACK", section_playback},
};

// The cut is made at the first two dashes wherever they stand, so "3:piano -- soft" leaves
// "3:piano " and a line that starts with them leaves nothing.
std::string cut_comment(const std::string& line) {
    const auto p = line.find("--");
    return p == std::string::npos ? line : line.substr(0, p);
}

// Later colons belong to the value: "TITLE : Suite: Air" gives "Suite: Air". Without a colon the
// result is empty, which callers take as no value given.
std::string after_first_colon(const std::string& s) {
    const auto p = s.find(':');
    return p == std::string::npos ? std::string() : trim(s.substr(p + 1));
}

// Goes by the id, so a part that merely has the same name is still treated as one of the score's
// own.
bool is_generated(const score_part& sp) { return sp.id == musicxmlcompile::generated_part_id; }

}  // namespace

// The position of a name is the type stored in an ornament, so adding a name in the middle would
// shift the types after it and the hints of the catalogue. Names must be lower case, because the
// parser lowers the text before it looks here.
const std::vector<std::string>& musicxmlcompile::ornament_names() {
    static const std::vector<std::string> names = {
        "divisions_per_quarter", "dynamic", "random_delay", "pedal_bar", "pedal", "lua", "text", "pianissimo",
        "piano", "mesopiano", "mesoforte", "forte", "fortissimo", "crescendo", "diminuendo", "tenuto", "staccato",
        "breath_mark", "fermata", "accent", "grace", "mordent", "turn", "btrill", "trill", "arpeggiate",
        "transpose", "delay", "before", "after", "flagend"};
    return names;
}

std::vector<std::string> musicxmlcompile::ornament_catalogue() {
    // One hint for each type from 1 on, in the order of ornament_names(). Types without a hint, 0
    // and those past the end of this list, get no menu entry.
    static const char* const hints[] = {
        "=127 -- (=0 .. =127)",
        "=50 -- in ms",
        "=64 -- add a pedal on each bar (=0 .. =127)",
        "=64 -- add a pedal (=0 .. =127)",
        "=trackvolume 1 80 -- =mainvolume 65 =chord G7 =instrument piano(P1) =tune 415 =bendrange 2 =gm 2 "
        "=scale just G =scale arabian ...",
        "=remark -- text added in Cantorello part",
        " -- pianissimo on part(s)",
        " -- pianio on part(s)",
        " -- mesopiano on part(s)",
        " -- mesoforte on part(s)",
        " -- forte on part(s)",
        " -- fortissimo on part(s)",
        " -- creschendo between two nuances",
        " -- diminuendo between two nuances",
        " -- tenuto up to the next note",
        "=1/2 -- (=1/2, =3/4, =1/3, =2/3, =display)",
        "",
        "",
        "=20 --  (=-127 .. =127)",
        "=up -- (=up, =inverted, list of pitches like =C4/E4,G4)",
        "=normal -- (=normal, =inverted)",
        "=normal -- (=normal, =inverted)",
        "=2 -- =nb bemol trills",
        " =2 -- =nb trills",
        "=up -- (=up , =down)",
        "=0 -- (=-24 .. =24 half-tone)",
        "=100 -- in ms",
    };
    std::vector<std::string> out;
    const auto& names = ornament_names();
    // The first hint belongs to type 1, hence the shift by one: hints[0] makes "dynamic=127 -- (=0
    // .. =127)".
    for (size_t i = 0; i < std::size(hints); ++i) out.push_back(names[i + 1] + hints[i]);
    return out;
}

// Tries the text before the first colon as a part number, then as a full label or an alias. The
// count is set even when no part is found, and is 0 without a score.
int musicxmlcompile::find_part(const std::string& text, int* count) const {
    const int n = loaded_score ? static_cast<int>(loaded_score->score_parts.size()) : 0;
    if (count) *count = n;
    if (!loaded_score) return -1;
    const std::string t = text.substr(0, text.find(':'));
    if (!t.empty() && (t[0] == 'P' || t[0] == 'p')) {
        // "P2" gives index 1. A number outside the score is no error yet: with three parts, "P9"
        // can still be the alias of one of them.
        if (const auto k = parse_int(t.substr(1)); k && *k >= 1 && *k <= n) return *k - 1;
    }
    for (int i = 0; i < n; ++i) {
        const score_part& sp = loaded_score->score_parts[static_cast<size_t>(i)];
        if (t == format("P%d_%s", i + 1, sp.part_name.c_str()) || t == sp.alias_name) return i;
        // Ornament lines are written with the part's alias in the performed
        // score; they must read back after a PARTS line renamed the part.
        if (performed_score && static_cast<size_t>(i) < performed_score->score_parts.size()) {
            const score_part& pp = performed_score->score_parts[static_cast<size_t>(i)];
            if (!pp.alias_name.empty() && t == format("P%d_%s", i + 1, pp.alias_name.c_str())) return i;
        }
    }
    return -1;
}

// Leaves out the part that the compiler adds, so the count stays the same whether or not that part
// is present.
int musicxmlcompile::track_count() const {
    if (!loaded_score) return 0;
    return static_cast<int>(std::count_if(loaded_score->score_parts.begin(), loaded_score->score_parts.end(),
                                          [](const score_part& sp) { return !is_generated(sp); }));
}

// The name is the alias in the performed score, so it follows what a PARTS line set. An index out
// of range or a missing score gives an empty name.
std::string musicxmlcompile::track_name(int i) const {
    if (!loaded_score || !performed_score || i < 0 || i >= track_count()) return {};
    if (static_cast<size_t>(i) >= performed_score->score_parts.size()) return {};
    const std::string& name = performed_score->score_parts[static_cast<size_t>(i)].alias_name;
    return is_set(name) ? name : std::string();
}

int musicxmlcompile::tick_unit() const {
    // The result is at least 1, which matters because the parser and the writer of ornaments both
    // divide by it.
    return loaded_score && loaded_score->tick_unit > 0 ? loaded_score->tick_unit : 12;
}

// Names are compared exactly, case included, and the first of several equal names wins. The index
// holds only as long as the marks keep their order.
int musicxmlcompile::mark_index(const std::string& name) const {
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i].name == name) return static_cast<int>(i);
    return -1;
}

bool musicxmlcompile::parse_ornament_line(const std::string& line, ornament& o) const {
    o = ornament{};
    const auto colon = line.find(':');
    std::string pos = colon == std::string::npos ? line : line.substr(0, colon);
    const std::string body = colon == std::string::npos ? std::string() : line.substr(colon + 1);

    pos = trim(pos);
    if (starts_with(pos, "!")) {
        o.played_measure = true;
        pos.erase(0, 1);
    }
    // What stands before the first dot is a mark only if a mark has that name: "A.3.2" is beat 2
    // of the third measure from A, while "3.2" stays beat 2 of measure 3 unless a mark is called
    // "3".
    if (const auto dot = pos.find('.'); dot != std::string::npos) {
        if (const int m = mark_index(pos.substr(0, dot)); m >= 0) {
            o.mark = m;
            pos = pos.substr(dot + 1);
        }
    }
    if (const auto lt = pos.rfind('<'); lt != std::string::npos) {
        o.before = true;
        // The description writes the part after the "<": keep it.
        const auto at = pos.find('@', lt);
        pos = pos.substr(0, lt) + (at == std::string::npos ? std::string() : pos.substr(at));
    }
    if (const auto at = pos.rfind('@'); at != std::string::npos) {
        std::string part = pos.substr(at + 1);
        // The staff is what follows the last dot, and it must be a number; otherwise the whole
        // line is refused.
        if (const auto dot = part.rfind('.'); dot != std::string::npos) {
            const auto staff = parse_int(part.substr(dot + 1));
            if (!staff) return false;
            o.staff = *staff;
            part = part.substr(0, dot);
        }
        o.part = find_part(trim(part));
        if (o.part < 0) return false;
        pos = pos.substr(0, at);
    }
    if (const auto star = pos.rfind('*'); star != std::string::npos) {
        const auto pass = parse_int(pos.substr(star + 1));
        // Passes are written from 1 and kept from 0, so "*2" becomes 1. The smallest int is
        // refused because taking one from it would overflow.
        if (!pass || *pass == INT32_MIN) return false;
        o.repetition = *pass - 1;
        pos = pos.substr(0, star);
    }
    if (const auto dot = pos.find('.'); dot != std::string::npos) {
        std::string rest = pos.substr(dot + 1);
        pos = pos.substr(0, dot);
        // Beat, tick and note, each of which may be missing from the end: "2.3" fills the first
        // two and leaves the note empty.
        std::string fields[3];
        for (int k = 0; k < 3; ++k) {
            const auto d = rest.find('.');
            fields[k] = k < 2 && d != std::string::npos ? rest.substr(0, d) : rest;
            if (k == 2 || d == std::string::npos) break;
            rest = rest.substr(d + 1);
        }
        // A beat or tick that is missing or no number counts as 0 and does not make the line an
        // error.
        o.beat = parse_int(fields[0]).value_or(0);
        const int tick = parse_int(fields[1]).value_or(0);
        const int unit = tick_unit();
        // Tested by division, before the product could overflow. With a unit of 12 the largest
        // tick that passes is 178956970.
        if (tick > INT32_MAX / unit || tick < INT32_MIN / unit) return false;
        o.tick = tick * unit;
        // The note may name its voice: "3v2" is the third note of voice 2
        // starting there, "0v2" any note of voice 2.
        std::string note = fields[2];
        if (const auto v = note.find_first_of("vV"); v != std::string::npos) {
            const auto voice = parse_int(note.substr(v + 1));
            if (!voice || *voice < 0) return false;
            o.voice = *voice;
            note = note.substr(0, v);
        }
        const auto n = parse_int(note);
        // Notes are written from 1 and kept from 0. Both "0" and an empty field end as -1, which
        // stands for any note.
        o.note = n && *n != INT32_MIN ? *n - 1 : -1;
    }
    // With everything else taken off, the rest must be the measure number, so stray text left in
    // the position makes the line an error here.
    const auto measure = parse_int(pos);
    if (!measure) return false;
    o.measure = *measure;

    const auto eq = body.find('=');
    // Only the right end is trimmed, so the name has to follow the colon directly.
    const std::string name = lower(trim_right(eq == std::string::npos ? body : body.substr(0, eq)));
    // Only the first equals sign separates name and value; any later one stays part of the value.
    o.value = eq == std::string::npos ? std::string() : trim_right(body.substr(eq + 1));
    const auto& names = ornament_names();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return false;
    o.type = static_cast<int>(it - names.begin());
    return true;
}

// False means that the line is wrong and will be commented out in the file. Lines that are merely
// ignored must therefore return true, or reading would alter them.
bool musicxmlcompile::parse_description_line(int sect, const std::string& line) {
    switch (sect) {
    case section_set_marks: {
        const auto colon = line.find(':');
        const auto measure = parse_int(line.substr(0, colon));
        if (!measure) return false;
        mark m;
        m.measure = *measure;
        m.name = colon == std::string::npos ? std::string() : trim(line.substr(colon + 1));
        // A measure without a name still becomes a mark: "9" or "9:" gives the name "M9".
        if (m.name.empty()) m.name = format("M%d", *measure);
        marks.push_back(m);
        return true;
    }
    case section_play_marks: {
        const int i = mark_index(trim(line));
        // A name can only be played once a mark has it, so SET MARKS has to come before PLAY MARKS
        // in the file.
        if (i < 0) return false;
        play_list.push_back(i);
        return true;
    }
    case section_parts: {
        const auto colon = line.rfind(':');
        const std::string part = colon == std::string::npos ? line : line.substr(0, colon);
        const std::string options = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        const int i = find_part(trim(part));
        if (i < 0) return false;
        // The part exists but there is no performed score to hold its settings; the line is right,
        // so it passes without effect.
        if (!performed_score || static_cast<size_t>(i) >= performed_score->score_parts.size()) return true;
        score_part& sp = performed_score->score_parts[static_cast<size_t>(i)];
        // Only the negative words are looked for, so a line that says neither makes the part
        // visible and played. "P1:not played/visible" clears just the second flag.
        sp.visible = options.find("not visible") == std::string::npos;
        sp.played = options.find("not played") == std::string::npos;
        // In "alias=Vln/V." the text before the slash becomes the name and the rest the
        // abbreviation. Without a slash, or with nothing after it, the abbreviation is left as it
        // was.
        if (const auto eq = line.find('='); eq != std::string::npos) {
            const std::string alias = line.substr(eq + 1);
            const auto slash = alias.find('/');
            sp.alias_name = trim(alias.substr(0, slash));
            if (slash != std::string::npos) {
                const std::string abbreviation = trim(alias.substr(slash + 1));
                if (!abbreviation.empty()) sp.alias_abbreviation = abbreviation;
            }
        }
        return true;
    }
    case section_ornaments: {
        ornament o;
        if (!parse_ornament_line(line, o)) return false;
        // Type 0 is accepted but not kept, so an old line of that kind is no error and
        // description_text does not write it again.
        if (o.type != 0) ornaments.push_back(o);
        return true;
    }
    case section_playback: {
        const std::string t = trim(line);
        if (starts_with(t, "speed=")) {
            // Keeps 21 to 399 and leaves the speed alone for anything else, which also keeps zero
            // out of the division below.
            if (const auto v = parse_int(t.substr(6)); v && *v > 20 && *v < 400) speed = *v;
            return true;
        }
        // Whole numbers of 32 bits: a running time of 64 bits cannot overflow
        // from any file that fits in memory.
        std::vector<int> fields;
        size_t start = 0;
        while (start <= t.size()) {
            const auto end = t.find_first_of(":,", start);
            const auto field = parse_int(t.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (!field) return true;  // not a playback line: ignored
            fields.push_back(*field);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // One time step and five values, as in "250:1,2,3,4,5"; a line with another number of
        // fields is ignored.
        if (fields.size() != 6) return true;
        // The file holds the step since the previous entry, while the entry keeps the running
        // time. A step of 300 at speed 150 adds 200, and at speed 50 it adds 600.
        playback_time += static_cast<std::int64_t>(fields[0]) * 100 / speed;
        playback_entry e;
        e.time = playback_time;
        e.value1 = fields[1];
        e.value2 = fields[2];
        e.value3 = fields[3];
        e.value4 = fields[4];
        e.value5 = fields[5];
        playback.push_back(e);
        return true;
    }
    default:
        return true;  // before any section, or after MUSICXML or TITLE
    }
}

// A partial read walks the same lines but acts only on MUSICXML, leaving marks, parts and the file
// itself alone. A missing or unreadable file changes nothing, so whatever the state held before
// stays in force.
void musicxmlcompile::read_description(bool full) {
    std::string text;
    if (description_path.empty() || !read_text_file(description_path, text)) return;
    std::vector<std::string> lines = split_lines(text);
    bool failed = false;
    int sect = section_none;
    // Taken by reference, since a faulty line is replaced in this list before the file is written
    // back.
    for (std::string& line : lines) {
        const std::string cut = cut_comment(line);
        // The capitals serve only to find section words; names and values are parsed from the cut
        // line, which keeps its case.
        const std::string up = trim_right(upper(cut));
        if (up.empty()) continue;
        bool opened = false;
        for (const auto& w : section_words) {
            if (!starts_with(up, w.word)) continue;
            opened = true;
            sect = w.id;
            if (w.id == section_musicxml) {
                // Only a file name: the score lives in the description's folder.
                const std::string name = file_name_of(after_first_colon(cut));
                if (!name.empty()) score_path = join_path(folder_of(description_path), name);
                // The value stands on the section line itself, so the lines that follow, up to the
                // next section word, are ignored.
                sect = section_none;
            } else if (w.id == section_title) {
                if (full && performed_score) {
                    performed_score->work_title = after_first_colon(cut);
                    performed_score->work_present = true;
                }
                sect = section_none;
            } else if (full) {
                // A section that is present replaces the whole list it describes; one that is
                // absent leaves the list as it was. PARTS clears nothing, because its lines only
                // adjust parts that exist.
                switch (w.id) {
                case section_set_marks: marks.clear(); break;
                case section_play_marks:
                    // Play list entries are stored as indices, so the marks must have their sorted
                    // and merged order before the first name is looked up.
                    sort_and_merge_marks();
                    play_list.clear();
                    break;
                case section_ornaments: ornaments.clear(); break;
                case section_playback:
                    playback.clear();
                    playback_time = 0;
                    speed = 100;
                    break;
                default: break;
                }
            }
            break;
        }
        // The section line has already been dealt with above and must not be parsed as content
        // too.
        if (opened || !full) continue;
        if (!parse_description_line(sect, cut)) {
            // The two dashes make the next read skip the line, so an error is marked once and not
            // again on each load.
            line = "-- error : " + cut;
            failed = true;
        }
    }
    if (!full) return;
    // Repeated for a file that sets marks but has no PLAY MARKS section after them.
    sort_and_merge_marks();
    // The file is touched only if a line failed; the other lines go back as they were read,
    // comments included. If the writing fails it is only logged, and what was parsed stays in use.
    if (failed) {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        if (!write_text_file(description_path, out)) log(format("writeMarks : Error on file %s", description_path.c_str()));
    }
}

// Writes the parts in the order that parse_ornament_line expects to peel them. Type, voice and the
// rest come from the ornament; the marks and scores are needed only for names and the beat length.
std::string musicxmlcompile::ornament_line(const ornament& o) const {
    std::string prefix;
    if (o.played_measure) prefix = "!";
    else if (o.mark >= 0 && static_cast<size_t>(o.mark) < marks.size()) prefix = marks[static_cast<size_t>(o.mark)].name + ".";

    // The beat length of the ornament's measure.
    int b = 0;
    const measure* m = nullptr;
    if (o.played_measure) {
        if (performed_score && !performed_score->parts.empty() && o.measure >= 1 &&
            static_cast<size_t>(o.measure) <= performed_score->parts[0].measures.size())
            m = &performed_score->parts[0].measures[static_cast<size_t>(o.measure - 1)];
    } else if (loaded_score && !loaded_score->parts.empty()) {
        // A measure counted from a mark starts at 1 on the mark itself: measure 3 from a mark at
        // measure 9 is 9 + 3 - 1 = 11. The sum is made in a wider type so that extreme numbers
        // from a file cannot overflow.
        long long w = o.measure;
        if (o.mark >= 0 && static_cast<size_t>(o.mark) < marks.size()) w += marks[static_cast<size_t>(o.mark)].measure - 1LL;
        if (w >= 1 && static_cast<unsigned long long>(w) <= loaded_score->parts[0].measures.size())
            m = &loaded_score->parts[0].measures[static_cast<size_t>(w - 1)];
    }
    // The first part's measure speaks for all parts. If none was found, b stays 0 and the position
    // is written as given, which also avoids dividing by zero below.
    if (m && m->division_beat > 0) b = m->division_beat;

    std::string position;
    const int k = o.note;
    // The note's number, and its voice when the ornament has one ("0" for
    // any note of that voice).
    const bool named = k >= 0 || o.voice >= 0;
    // Note 2 of voice 2 gives ".3v2", any note of that voice gives ".0v2", and without a voice
    // note 2 gives ".3".
    const std::string note = !named ? std::string()
                             : o.voice >= 0 ? format(".%dv%d", k + 1, o.voice)
                                            : format(".%d", k + 1);
    if (o.time == -9999 || b <= 0) {
        // Not yet placed in time: write the position as it was given.
        if (o.beat != 0 || o.tick != 0 || named) position = format(".%d", o.beat);
        if (o.tick != 0 || named) position += format(".%d", o.tick / tick_unit());
        position += note;
    } else {
        const int t = o.time;
        // With a beat of 48 and a unit of 12, time 60 is beat 60 / 48 + 1 = 2 and tick 12 / 12 =
        // 1, so ".2.1". Time 48 without a note is just ".2".
        if (t % b != 0 || named) position = format(".%d.%d", t / b + 1, (t % b) / tick_unit());
        else position = format(".%d", t / b + 1);
        position += note;
    }
    const std::string repetition = o.repetition != -1 ? format("*%d", o.repetition + 1) : std::string();
    const std::string before = o.before ? "<" : "";
    std::string part;
    if (o.part != -1) {
        // The name in the label is the performed alias, which find_part accepts along with the
        // original name. Both -1 and -9999 mean that no staff was given.
        part = (o.staff == -1 || o.staff == -9999) ? format("@P%d_%s", o.part + 1, track_name(o.part).c_str())
                                                   : format("@P%d_%s.%d", o.part + 1, track_name(o.part).c_str(), o.staff);
    }
    const auto& names = ornament_names();
    const std::string name = o.type >= 0 && static_cast<size_t>(o.type) < names.size() ? names[static_cast<size_t>(o.type)] : "";
    const std::string what = o.value.empty() ? name : format("%s=%s", name.c_str(), o.value.c_str());
    return format("%s%d%s%s%s%s:%s", prefix.c_str(), o.measure, position.c_str(), repetition.c_str(), before.c_str(),
                  part.c_str(), what.c_str());
}

namespace {

// Place first (so that the description lists ornaments in score order, and
// again in the same order once read back with beats instead of times), then
// every other field, so that only exact duplicates compare equal.
auto ornament_key(const ornament& o) {
    // The tuple refers to the fields of o and must not outlive it. A field added to ornament
    // belongs here too, or ornaments that differ only in it would have no fixed order.
    return std::tie(o.played_measure, o.mark, o.measure, o.beat, o.tick, o.time, o.note, o.voice, o.part, o.staff,
                    o.repetition, o.before, o.type, o.value, o.global);
}

}  // namespace

void musicxmlcompile::sort_ornaments() {
    std::sort(ornaments.begin(), ornaments.end(),
              [](const ornament& a, const ornament& b) { return ornament_key(a) < ornament_key(b); });
    // unique drops only neighbours that are equal, so it depends on the sort just above having
    // brought duplicates together.
    ornaments.erase(std::unique(ornaments.begin(), ornaments.end()), ornaments.end());
}

// Sections come out in the order a read needs them, marks before the play list and the ornaments
// that name them. The recorded playback is not part of this text; playback_text makes it.
std::string musicxmlcompile::description_text() const {
    std::string out;
    const std::string score_name = file_name_of(score_path);
    out += format("%s : %s\n\n", "MUSICXML", score_name.c_str());
    std::string title;
    if (performed_score && is_set(performed_score->work_title) && !performed_score->work_title.empty())
        title = performed_score->work_title;
    else
        title = score_name;
    out += format("%s : %s\n\n", "TITLE", title.c_str());

    out += format("%s :\n", "SET MARKS");
    if (marks.empty()) {
        // The examples start with two dashes, so reading the text back does not turn them into
        // marks.
        out += "-- nothing defined.\n"
               "-- Example with \"A\" on measure 1, and \"B\" on measure 9 :\n"
               "--   1:A\n"
               "--   9:B\n";
    }
    // The end mark is left out here and in PLAY MARKS, so the file neither defines it nor asks for
    // it.
    for (const mark& m : marks)
        if (m.name != end_mark_name) out += format("%d:%s\n", m.measure, m.name.c_str());
    out += "\n";

    out += format("%s :\n", "PLAY MARKS");
    if (marks.empty()) {
        out += "-- Nothing defined.\n"
               "-- Example to organize MARKS A and B : \n"
               "--  A\n"
               "--  B\n"
               "--  A\n";
    }
    for (int i : play_list) {
        // Skips an index that no longer points at a mark.
        if (i < 0 || static_cast<size_t>(i) >= marks.size()) continue;
        if (marks[static_cast<size_t>(i)].name != end_mark_name) out += marks[static_cast<size_t>(i)].name + "\n";
    }
    out += "\n";

    out += format("%s :\n", "PARTS");
    if (performed_score) {
        int n = 0;
        for (const score_part& sp : performed_score->score_parts) {
            // Counted before the added part is skipped, so each number written is the part's real
            // place in the list, as find_part expects.
            ++n;
            if (is_generated(sp)) continue;
            // An alias equal to the part's name says nothing new and is not written.
            const std::string alias = sp.alias_name != sp.part_name
                                          ? format(",alias=%s/%s", sp.alias_name.c_str(), sp.alias_abbreviation.c_str())
                                          : std::string();
            // The label uses the original name, not the alias, so the line still finds its part in
            // a freshly loaded score.
            out += format("P%d_%s:%s/%s%s\n", n, sp.part_name.c_str(), sp.played ? "played" : "not played",
                          sp.visible ? "visible" : "not visible", alias.c_str());
        }
    }
    out += "\n";

    out += format("%s :\n", "ORNAMENTS");
    for (const ornament& o : ornaments)
        if (o.type != 0) out += ornament_line(o) + "\n";
    return out;
}

void musicxmlcompile::write_description() {
    // Sorting first gives the same text for the same set of ornaments, without duplicates; it
    // reorders the list itself, so positions in it do not survive this call.
    sort_ornaments();
    if (description_path.empty() || !write_text_file(description_path, description_text()))
        log(format("writeMarks : Error on file %s", description_path.c_str()));
}

// Writes each entry as the step from the one before it: times 500, 750 and 750 give 0, 250 and 0.
// Nothing recorded gives an empty text, without a section line.
std::string musicxmlcompile::playback_text() const {
    if (playback.empty()) return {};
    std::string out = format("%s :\n", "~PLAYBACK");
    // The stored times were already scaled when they were read, so the speed written is 100;
    // writing the current speed would scale them a second time on the next read.
    out += format("%s100\n", "speed=");
    std::int64_t previous = playback.front().time;
    for (const playback_entry& e : playback) {
        out += format("%lld:%d,%d,%d,%d,%d\n", static_cast<long long>(e.time - previous), e.value1, e.value2, e.value3,
                      e.value4, e.value5);
        previous = e.time;
    }
    return out;
}

}  // namespace musicxml
