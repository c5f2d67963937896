#include "lilypond_source_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

#include "lilypond_source.h"

namespace cantorello::engraving {

namespace {

// A word of the source: blanks separate words, a quoted part keeps its
// blanks, "%" starts a comment to the end of the line. The converter wraps
// its lines between words, so a command and its argument can lie on two
// lines; the rules work on words.
struct word {
    size_t line;
    size_t column;
    std::string_view text;
};

std::vector<word> splitWords(const std::vector<std::string> &lines) {
    std::vector<word> words;
    for (size_t l = 0; l < lines.size(); ++l) {
        const std::string_view s = lines[l];
        size_t i = 0;
        while (i < s.size()) {
            if (std::isspace(static_cast<unsigned char>(s[i]))) {
                ++i;
                continue;
            }
            if (s[i] == '%') break;
            const size_t start = i;
            bool quoted = false;
            while (i < s.size()) {
                const char c = s[i];
                if (quoted && c == '\\' && i + 1 < s.size()) {
                    i += 2;
                    continue;
                }
                if (c == '"') quoted = !quoted;
                else if (!quoted && std::isspace(static_cast<unsigned char>(c))) break;
                ++i;
            }
            words.push_back({l, start, s.substr(start, i - start)});
        }
    }
    return words;
}

// How a word changes the brace depth; quoted text and Scheme do not count.
int braceChange(std::string_view w) {
    if (w.empty() || w[0] == '#' || w[0] == '"') return 0;
    int change = 0;
    bool quoted = false;
    for (char c : w) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '{') ++change;
        if (c == '}') --change;
    }
    return change;
}

// The word that closes the brace opened at `open`, or words.size().
size_t closingBrace(const std::vector<word> &words, size_t open) {
    int depth = 0;
    for (size_t k = open; k < words.size(); ++k) {
        depth += braceChange(words[k].text);
        if (depth <= 0) return k;
    }
    return words.size();
}

std::string_view unquoted(std::string_view w) {
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') return w.substr(1, w.size() - 2);
    return w;
}

bool isGraceCommand(std::string_view w) {
    return w == "\\grace" || w == "\\acciaccatura" || w == "\\appoggiatura" || w == "\\slashedGrace";
}

// A length in whole notes.
struct length {
    std::int64_t num = 0;
    std::int64_t den = 1;
};

length add(length a, length b) {
    length r{a.num * b.den + b.num * a.den, a.den * b.den};
    const std::int64_t g = std::gcd(r.num, r.den);
    if (g > 1) r = {r.num / g, r.den / g};
    return r;
}

length scaled(length a, std::int64_t num, std::int64_t den) {
    length r{a.num * num, a.den * den};
    const std::int64_t g = std::gcd(r.num, r.den);
    if (g > 1) r = {r.num / g, r.den / g};
    return r;
}

bool less(length a, length b) { return a.num * b.den < b.num * a.den; }

// The written length of a note, chord, rest or skip word such as "c'4.",
// "<f c'>8", "r16", "s1*3" or "R1*2/3"; nothing for any other word.
std::optional<length> writtenLength(std::string_view w) {
    size_t i = 0;
    const size_t chordEnd = w.find('>');
    if (w.starts_with("<<") || w.starts_with(">>")) return std::nullopt;
    if (chordEnd != std::string_view::npos) {
        i = chordEnd + 1;
    } else if (!w.empty() && (w[0] == 'r' || w[0] == 's' || w[0] == 'R')) {
        i = 1;
    } else if (!w.empty() && w[0] >= 'a' && w[0] <= 'g') {
        i = 1;
        while (i < w.size() && w[i] >= 'a' && w[i] <= 'z') ++i;
        while (i < w.size() && (w[i] == '\'' || w[i] == ',' || w[i] == '!' || w[i] == '?')) ++i;
    } else {
        return std::nullopt;
    }
    std::int64_t value = 0;
    size_t digits = 0;
    while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])) && digits < 4) {
        value = value * 10 + (w[i++] - '0');
        ++digits;
    }
    if (digits == 0 || value < 1 || value > 128 || (value & (value - 1)) != 0) return std::nullopt;
    length l{1, value};
    std::int64_t dotted = 1;
    while (i < w.size() && w[i] == '.') {
        dotted *= 2;
        l = add(l, length{1, value * dotted});
        ++i;
    }
    if (i < w.size() && w[i] == '*') {
        std::int64_t num = 0, den = 0;
        ++i;
        while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])) && num < 100000) num = num * 10 + (w[i++] - '0');
        if (i < w.size() && w[i] == '/') {
            ++i;
            while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])) && den < 100000)
                den = den * 10 + (w[i++] - '0');
        } else {
            den = 1;
        }
        if (num > 0 && den > 0) l = scaled(l, num, den);
    }
    return l;
}

// "s16", "s8." or "s1*5/32": a skip of that length.
std::string skipText(length l) {
    auto powerOfTwo = [](std::int64_t v) { return v > 0 && (v & (v - 1)) == 0; };
    char text[64];
    if (l.num == 1 && powerOfTwo(l.den) && l.den <= 128)
        std::snprintf(text, sizeof text, "s%lld", static_cast<long long>(l.den));
    else if (l.num == 3 && powerOfTwo(l.den) && l.den >= 2 && l.den <= 256)
        std::snprintf(text, sizeof text, "s%lld.", static_cast<long long>(l.den / 2));
    else
        std::snprintf(text, sizeof text, "s1*%lld/%lld", static_cast<long long>(l.num), static_cast<long long>(l.den));
    return text;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

struct voice_definition {
    std::string name;
    size_t open = 0;   // the word "{" that opens the music
    size_t close = 0;  // the word that closes it
};

// The music variables: "Name = \relative c' {" or "Name = {" at the start
// of a line; lyrics, chord and figure modes are not voices.
std::vector<voice_definition> voiceDefinitions(const std::vector<word> &words) {
    std::vector<voice_definition> voices;
    for (size_t k = 0; k + 2 < words.size(); ++k) {
        const std::string_view name = words[k].text;
        if (words[k].column != 0 || words[k + 1].text != "=" || name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            continue;
        size_t open = k + 2;
        bool music = true;
        while (open < words.size() && open < k + 5 && braceChange(words[open].text) <= 0) {
            const std::string_view w = words[open].text;
            if (w.starts_with("\\") && w != "\\relative") music = false;
            ++open;
        }
        if (open >= words.size() || words[open].text != "{") continue;
        const size_t close = closingBrace(words, open);
        if (music) voices.push_back({std::string(name), open, close});
        k = close;
    }
    return voices;
}

struct edit {
    size_t line;
    size_t column;
    size_t length;
    std::string text;
};

// Applies the edits from the end, so that each one's place holds; a line
// that the edits leave blank goes.
void applyEdits(std::vector<std::string> &lines, std::vector<edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const edit &a, const edit &b) {
        return a.line != b.line ? a.line > b.line : a.column > b.column;
    });
    auto blank = [](const std::string &line) {
        return std::all_of(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    };
    std::vector<bool> emptied(lines.size(), false);
    for (const edit &e : edits) {
        lines[e.line].replace(e.column, e.length, e.text);
        emptied[e.line] = blank(lines[e.line]);
    }
    size_t kept = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (emptied[l]) continue;
        if (kept != l) lines[kept] = std::move(lines[l]);
        ++kept;
    }
    lines.resize(kept);
}

void replaceWord(std::vector<edit> &edits, const word &w, std::string text) {
    edits.push_back({w.line, w.column, w.text.size(), std::move(text)});
}

void insertBefore(std::vector<edit> &edits, const word &w, std::string text) {
    edits.push_back({w.line, w.column, 0, std::move(text)});
}

void insertAfter(std::vector<edit> &edits, const word &w, std::string text) {
    edits.push_back({w.line, w.column + w.text.size(), 0, std::move(text)});
}

// A voice whose beams do not pair ("[" while a beam is open, "]" without
// one, or one left open) comes from a file that never ends its beams
// (some exporters write "continue" where the beam ends): the beam then runs
// on for the rest of the voice, and a beam forbids the line breaks under
// it. Such a voice loses its written beams and is beamed by LilyPond.
// Grace notes keep theirs: LilyPond beams them apart from the main notes.
void mendBeams(const std::vector<word> &words, const voice_definition &v, std::vector<edit> &edits) {
    std::vector<size_t> beams;
    std::vector<int> graceDepths;
    int depth = 0;
    bool graceNext = false;
    int afterGraceMain = -1;  // depth of the main note group of an \afterGrace
    bool afterGraceNext = false;
    bool open = false, broken = false;
    for (size_t k = v.open + 1; k < v.close; ++k) {
        const std::string_view w = words[k].text;
        if (isGraceCommand(w)) {
            graceNext = true;
            continue;
        }
        if (w == "\\afterGrace") {
            afterGraceNext = true;
            continue;
        }
        const int change = braceChange(w);
        for (int c = 0; c < change; ++c) {
            ++depth;
            if (graceNext) graceDepths.push_back(depth);
            else if (afterGraceNext) afterGraceMain = depth;
            graceNext = afterGraceNext = false;
        }
        for (int c = 0; c > change; --c) {
            if (!graceDepths.empty() && graceDepths.back() == depth) graceDepths.pop_back();
            if (afterGraceMain == depth) {
                afterGraceMain = -1;
                graceNext = true;
            }
            --depth;
        }
        if (!graceDepths.empty() || (w != "[" && w != "]")) continue;
        if ((w == "[") == open) broken = true;
        open = w == "[";
        beams.push_back(k);
    }
    if (!broken && !open) return;
    for (size_t k : beams) replaceWord(edits, words[k], "");
    insertAfter(edits, words[v.open], " \\autoBeamOn");
}

// Where a voice's music begins (after its clef, key and time), and the
// length of the grace notes it begins with.
struct voice_start {
    size_t first = 0;       // the first word of music
    size_t graceOpen = 0;   // the "{" of its opening grace notes
    length grace;           // 0 when it begins on the beat
};

std::optional<voice_start> voiceStart(const std::vector<word> &words, const voice_definition &v) {
    for (size_t k = v.open + 1; k < v.close; ++k) {
        const std::string_view w = words[k].text;
        if (braceChange(w) > 0) {  // the markup of a mark or a tempo
            k = closingBrace(words, k);
            continue;
        }
        const bool grace = isGraceCommand(w);
        const bool music = grace || w == "\\afterGrace" || w == "\\times" || w == "\\tuplet" ||
                           (w.starts_with("<") && !w.starts_with("<<")) || writtenLength(w).has_value();
        if (!music) continue;
        voice_start start;
        start.first = k;
        if (!grace || k + 1 >= v.close || words[k + 1].text != "{") return start;
        start.graceOpen = k + 1;
        const size_t end = std::min(closingBrace(words, k + 1), v.close);
        // Tuplets inside the grace notes scale what they hold.
        std::vector<std::pair<int, length>> factors;  // depth, factor
        length factor{1, 1};
        length pending{0, 1};  // a tuplet's factor for the next group
        int depth = 0;
        for (size_t g = k + 1; g < end; ++g) {
            const std::string_view n = words[g].text;
            if ((n == "\\times" || n == "\\tuplet") && g + 1 < end) {
                const std::string_view fraction = words[g + 1].text;
                const size_t slash = fraction.find('/');
                if (slash != std::string_view::npos) {
                    std::int64_t a = 0, b = 0;
                    for (char c : fraction.substr(0, slash))
                        if (std::isdigit(static_cast<unsigned char>(c)) && a < 1000) a = a * 10 + (c - '0');
                    for (char c : fraction.substr(slash + 1))
                        if (std::isdigit(static_cast<unsigned char>(c)) && b < 1000) b = b * 10 + (c - '0');
                    if (a > 0 && b > 0) pending = n == "\\times" ? length{a, b} : length{b, a};
                }
                ++g;
                continue;
            }
            const int change = braceChange(n);
            if (change > 0) {
                depth += change;
                if (pending.num > 0) {
                    factors.push_back({depth, factor});
                    factor = scaled(factor, pending.num, pending.den);
                    pending = {0, 1};
                }
                continue;
            }
            if (change < 0) {
                if (!factors.empty() && factors.back().first == depth) {
                    factor = factors.back().second;
                    factors.pop_back();
                }
                depth += change;
                continue;
            }
            if (auto l = writtenLength(n)) start.grace = add(start.grace, scaled(*l, factor.num, factor.den));
        }
        return start;
    }
    return std::nullopt;
}

// LilyPond sets a staff's clef, key and time when its music begins: in a
// staff that begins on grace notes that is before the beat, in the others
// on it, and the time signature is then printed twice on every staff. Each
// voice is made to begin with grace notes, or a grace skip, of the longest
// opening grace length.
length alignOpeningGraces(const std::vector<word> &words, const std::vector<voice_definition> &voices,
                          std::vector<edit> &edits) {
    std::vector<std::optional<voice_start>> starts;
    length longest;
    for (const voice_definition &v : voices) {
        starts.push_back(voiceStart(words, v));
        if (starts.back() && less(longest, starts.back()->grace)) longest = starts.back()->grace;
    }
    if (longest.num == 0) return longest;
    for (const auto &start : starts) {
        if (!start || !less(start->grace, longest)) continue;
        const length missing = add(longest, length{-start->grace.num, start->grace.den});
        const std::string skip = skipText(missing);
        if (start->grace.num > 0) {
            insertAfter(edits, words[start->graceOpen], std::string(" ").append(skip));
        } else {
            std::string grace = "\\grace { ";
            grace.append(skip).append(" } ");
            insertBefore(edits, words[start->first], std::move(grace));
        }
    }
    return longest;
}

// The part of a voice's name that names its part: "PartPOne" of
// "PartPOneVoiceTwo".
std::string partOfVoice(std::string_view voice) {
    const size_t at = voice.rfind("Voice");
    return std::string(at == std::string_view::npos || at == 0 ? voice : voice.substr(0, at));
}

// A staff, or the staves of a multi-staff part, in the score block.
struct staff_group {
    std::string type;                // "Staff", "PianoStaff", "DrumStaff" ...
    size_t typeWord = 0;             // the word after "\new"
    size_t withOpen = 0;             // the "{" of its "\with" block, or 0
    std::vector<std::string> voices;
    std::vector<size_t> staffNames;  // the quoted name words of its staves
    std::vector<int> staffVoices;    // how many voices each of them holds
    std::vector<size_t> names;       // the "\set" of instrumentName
    std::vector<size_t> shortNames;  // the "\set" of shortInstrumentName
};

std::vector<staff_group> staffGroups(const std::vector<word> &words, size_t from, size_t to) {
    std::vector<staff_group> groups;
    staff_group *current = nullptr;
    for (size_t k = from; k < to; ++k) {
        const std::string_view w = words[k].text;
        if (w == "\\new" && k + 1 < to) {
            const std::string_view type = words[k + 1].text;
            if (type == "StaffGroup" || type == "ChoirStaff" || type == "GrandStaff") {
                current = nullptr;
            } else if (type.ends_with("Staff")) {
                staff_group g;
                g.type = std::string(type);
                g.typeWord = k + 1;
                if (k + 3 < to && words[k + 2].text == "\\with" && words[k + 3].text == "{") g.withOpen = k + 3;
                groups.push_back(std::move(g));
                current = &groups.back();
            }
            continue;
        }
        if (!current || k + 3 >= to) continue;
        if (w == "\\context" && words[k + 2].text == "=") {
            const std::string_view type = words[k + 1].text;
            if (type.ends_with("Staff") && words[k + 3].text.starts_with("\"")) {
                current->staffNames.push_back(k + 3);
                current->staffVoices.push_back(0);
            } else if (type.ends_with("Voice")) {
                current->voices.emplace_back(unquoted(words[k + 3].text));
                if (!current->staffVoices.empty()) ++current->staffVoices.back();
            }
        } else if (w == "\\set" && words[k + 2].text == "=" && words[k + 3].text.starts_with("\"")) {
            const std::string_view property = words[k + 1].text;
            if (property == current->type + ".shortInstrumentName") current->shortNames.push_back(k);
            else if (property == current->type + ".instrumentName") current->names.push_back(k);
        }
    }
    return groups;
}

// The "\key" words before a voice's music, as they are written.
std::string openingKey(const std::vector<word> &words, const voice_definition &v) {
    const auto start = voiceStart(words, v);
    const size_t end = start ? start->first : v.close;
    for (size_t k = v.open + 1; k + 2 < end; ++k)
        if (words[k].text == "\\key") {
            std::string key(words[k].text);
            key.append(" ").append(words[k + 1].text).append(" ").append(words[k + 2].text).append(" ");
            return key;
        }
    return {};
}

// The converter names the staves of every multi-staff part "1", "2" ...,
// so a "\change Staff" of a second piano part goes to the first one's
// staff. Each such staff takes its part's name in front of its number.
// A staff that holds no voice of its own (its notes all come by "\change
// Staff") ends at once and cannot be changed to: it gets a voice of skips
// as long as the part, with the part's opening key.
void nameStaves(const std::vector<word> &words, const std::vector<staff_group> &groups,
                const std::vector<voice_definition> &voices, length openingGrace, std::vector<edit> &edits) {
    std::map<std::string, std::map<std::string, std::string>, std::less<>> staffOfVoice;  // voice -> old -> new
    std::set<std::string> used;
    for (size_t g = 0; g < groups.size(); ++g) {
        const staff_group &group = groups[g];
        if (group.staffNames.empty()) continue;
        std::string part = group.voices.empty() ? "Part" + std::to_string(g + 1) : partOfVoice(group.voices.front());
        while (used.count(part)) part += "x";
        used.insert(part);
        std::map<std::string, std::string> renamed;
        for (size_t s = 0; s < group.staffNames.size(); ++s) {
            const size_t k = group.staffNames[s];
            const std::string old(unquoted(words[k].text));
            const std::string name = part + "-" + old;
            renamed[old] = name;
            replaceWord(edits, words[k], quoted(name));
            if (group.staffVoices[s] > 0 || group.voices.empty() || k + 1 >= words.size() ||
                words[k + 1].text != "<<")
                continue;
            const auto first = std::find_if(voices.begin(), voices.end(),
                                            [&](const voice_definition &v) { return v.name == group.voices.front(); });
            std::string keep = " \\new Voice { ";
            if (first != voices.end()) keep += openingKey(words, *first);
            if (openingGrace.num > 0) keep.append("\\grace { ").append(skipText(openingGrace)).append(" } ");
            keep.append("\\skip \\").append(group.voices.front()).append(" }");
            insertAfter(edits, words[k + 1], std::move(keep));
        }
        for (const std::string &v : group.voices) staffOfVoice[v] = renamed;
    }
    if (staffOfVoice.empty()) return;
    for (const voice_definition &v : voices) {
        const auto found = staffOfVoice.find(v.name);
        if (found == staffOfVoice.end()) continue;
        const auto &renamed = found->second;
        for (size_t k = v.open + 1; k + 1 < v.close; ++k) {
            if (words[k].text != "\\change") continue;
            const word &target = words[k + 1];
            std::string_view staff = target.text;
            if (!staff.starts_with("Staff=")) continue;
            const auto to = renamed.find(std::string(unquoted(staff.substr(6))));
            if (to != renamed.end()) replaceWord(edits, target, "Staff=" + quoted(to->second));
        }
    }
}

// An upper bound of a name's printed width in staff spaces, at any staff
// size (the text scales with the staff).
double nameWidth(std::string_view name) {
    double w = 1.5;  // the gap before the system
    for (unsigned char c : name) {
        if (c == 'M' || c == 'W') w += 2.3;
        else if (std::isupper(c) || c >= 0xC0) w += 1.7;  // a capital, or the first byte of a wider character
        else if (c == 'm' || c == 'w') w += 1.8;
        else if (c >= 0x80) w += 0.0;  // the following bytes of that character
        else if (c == ' ') w += 0.6;
        else w += 1.25;
    }
    return w;
}

// The widest name room is made for; a wider one is left out rather than
// cut at the page edge.
constexpr double widestName = 30.0;
constexpr double widestShortName = 14.0;

// Finale names an unnamed part "MusicXML Part"; the converter leaves that
// name out, but the score reader keeps only the letters and digits of part
// names, which makes it "MusicXMLPart".
constexpr std::string_view automaticPartName = "MusicXMLPart";

// The rhythm staff's name and looks, and the names of the other staves:
// LilyPond leaves no room for the short names of the later systems, and the
// first indent follows the paper width, not the names. The names and looks
// are given to each staff when it is made (its "\with" block): a "\set" in
// its music comes on the first beat, after opening grace notes, when the
// first system's names are already drawn.
void nameParts(const std::vector<word> &words, const std::vector<staff_group> &groups, std::vector<edit> &edits,
               double &nameRoom, double &shortNameRoom) {
    for (const staff_group &group : groups) {
        const bool rhythm = std::find(group.voices.begin(), group.voices.end(), rhythmVoiceName) != group.voices.end();
        std::string with;
        for (const bool isShort : {false, true}) {
            for (size_t k : isShort ? group.shortNames : group.names) {
                const std::string_view name =
                    rhythm ? std::string_view(rhythmStaffName) : unquoted(words[k + 3].text);
                for (size_t w = k; w < k + 4; ++w) replaceWord(edits, words[w], "");
                if (name.empty() || name == automaticPartName ||
                    nameWidth(name) > (isShort ? widestShortName : widestName))
                    continue;
                with.append(isShort ? " shortInstrumentName = " : " instrumentName = ").append(quoted(name));
                double &room = isShort ? shortNameRoom : nameRoom;
                room = std::max(room, nameWidth(name));
            }
        }
        if (rhythm) {
            for (const char *grob : {"StaffSymbol", "Clef", "TimeSignature", "KeySignature", "BarLine", "NoteHead",
                                     "Stem", "Flag", "Beam", "Dots", "Rest", "MultiMeasureRest", "Tie", "Script",
                                     "InstrumentName"})
                with.append(" \\override ").append(grob).append(".color = #grey");
        }
        if (with.empty()) continue;
        if (group.withOpen)
            insertAfter(edits, words[group.withOpen], with);
        else
            insertAfter(edits, words[group.typeWord], std::string(" \\with {").append(with).append(" }"));
    }
}

std::string staffSpaces(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

void applyScoreRules(std::vector<std::string> &lines) {
    const std::vector<word> words = splitWords(lines);
    const std::vector<voice_definition> voices = voiceDefinitions(words);
    std::vector<edit> edits;

    for (const voice_definition &v : voices) {
        mendBeams(words, v, edits);
        if (v.name != rhythmVoiceName) continue;
        for (size_t k = v.open + 1; k + 1 < v.close; ++k)
            if (words[k].text == "\\clef" && words[k + 1].text == "\"None\"")
                replaceWord(edits, words[k + 1], "\"percussion\"");
    }
    const length openingGrace = alignOpeningGraces(words, voices, edits);

    double nameRoom = 0, shortNameRoom = 0;
    for (size_t k = 0; k + 1 < words.size(); ++k) {
        if (words[k].text != "\\score" || words[k + 1].text != "{") continue;
        const size_t close = closingBrace(words, k + 1);
        const std::vector<staff_group> groups = staffGroups(words, k + 2, close);
        nameStaves(words, groups, voices, openingGrace, edits);
        nameParts(words, groups, edits, nameRoom, shortNameRoom);
        k = close;
    }
    applyEdits(lines, std::move(edits));

    if (nameRoom > 0 || shortNameRoom > 0) {
        std::string paper = "\\paper {";
        if (nameRoom > 0) paper += " indent = #(max indent (* " + staffSpaces(nameRoom) + " staff-space))";
        if (shortNameRoom > 0) paper += " short-indent = #(* " + staffSpaces(shortNameRoom) + " staff-space)";
        paper += " }";
        // After "\\version", where LilyPond's own settings are read.
        auto at = std::find_if(lines.begin(), lines.end(),
                               [](const std::string &line) { return line.starts_with("\\version"); });
        lines.insert(at == lines.end() ? lines.begin() : at + 1, paper);
    }
}

}  // namespace cantorello::engraving
