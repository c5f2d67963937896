// Reading MusicXML partwise files into the document model, the normalisation
// of durations that follows, and the copies the performed score is built on.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "musicxml.h"
#include "musicxmlarchive.h"
#include "musicxmlmessages.h"

namespace musicxml {

inline constexpr const char* load_caption = "MusicXML load";
inline constexpr const char* wrong_root_text = "Only musicXML score-partwise is accepted";

// The most memory the records of one loaded score may take.
inline constexpr std::size_t max_model_bytes = std::size_t{1} << 30;

// How the loader parses: text is kept inside its element rather than in a
// node of its own; nearly every MusicXML element is a leaf with text, so
// this halves the nodes of the document.
inline constexpr unsigned load_parse_options = pugi::parse_default | pugi::parse_embed_pcdata;

enum class load_status {
    loaded,
    unreadable,  // the file or the archive cannot be read
    malformed,   // not well-formed XML
    wrong_root,  // the root is not "score-partwise" (the user is told)
    incomplete,  // no part list, no part, or a first part without measures
    too_large,   // the file, or the score it holds, is larger than a score may be
};

struct load_result {
    std::unique_ptr<score_partwise> score;  // null unless status is loaded
    load_status status = load_status::unreadable;
    std::string reason;  // one line saying why it was refused; empty when loaded
};

// Reads a MusicXML file, or a compressed archive (recognised by its content,
// read by read_score_file). The score is not normalised. Messages for the user go to
// `messages` when it is given.
[[nodiscard]] load_result load_score(const std::string& path, message_sink* messages = nullptr);
[[nodiscard]] load_result load_score_from_bytes(std::string_view bytes, message_sink* messages = nullptr,
                                                std::size_t model_limit = max_model_bytes);

// Text functions over one element. The small ones are here, to be inlined
// into the reader, which calls them for nearly every node of a score.
std::string attribute_text(pugi::xml_node element, const char* name);
std::string content_name(pugi::xml_node element);
// Parses a base-10 32-bit whole number (blanks around it allowed); unset_int otherwise.
int parse_int(std::string_view text);

inline int parse_int(const char* text) {
    // The usual number of a file ("4", "-1") read in one pass; anything
    // else (blanks, a sign, many digits) by the general rule.
    const char* c = text;
    bool negative = *c == '-';
    if (negative) ++c;
    int value = 0;
    int digits = 0;
    for (; *c >= '0' && *c <= '9' && digits < 9; ++c, ++digits) value = value * 10 + (*c - '0');
    if (*c == 0 && digits > 0) return negative ? -value : value;
    return parse_int(std::string_view(text));
}

// The text of an element ("" when it has none). A leaf's text is kept in
// the element itself (the loader parses with parse_embed_pcdata); otherwise
// it is the first text child.
inline const char* element_text(pugi::xml_node element) {
    const char* embedded = element.value();
    return *embedded ? embedded : element.text().get();
}

inline int attribute_int(pugi::xml_node element, const char* name) {
    pugi::xml_attribute a = element.attribute(name);
    return a ? parse_int(a.value()) : unset_int;
}

inline int content_int(pugi::xml_node element) { return parse_int(element_text(element)); }

// One reading operation per record; each returns a record with present true.
score_partwise read_score_partwise(pugi::xml_node element);
// The same, into a score that is built where it stays.
void read_score_partwise(pugi::xml_node element, score_partwise& score);
score_part read_score_part(pugi::xml_node element);
measure read_measure(pugi::xml_node element);
attributes read_attributes(pugi::xml_node element);
pitch read_pitch(pugi::xml_node element, bool unpitched);
note read_note(pugi::xml_node element);
lyric read_lyric(pugi::xml_node element);
mark_list read_mark_list(pugi::xml_node element);
dynamics read_dynamics(pugi::xml_node element);
// The first "tie" (or "tied") of a record clears it; each one adds its type.
void read_tie(pugi::xml_node element, tie& record);
notations read_notations(pugi::xml_node element);
harmony read_harmony(pugi::xml_node element);
barline read_barline(pugi::xml_node element);
direction_type read_direction_type(pugi::xml_node element);
direction read_direction(pugi::xml_node element);

// A new score with the work title, the part list, the flags and one empty
// part (same id and present flag) for each part of `score`.
score_partwise copy_header(const score_partwise& score);

// The largest common unit normalisation accepts: a measure of many whole
// notes still fits a 32-bit time.
inline constexpr long long max_common_divisions = 1 << 24;
inline constexpr const char* too_fine_text =
    "the parts' divisions per quarter have no common unit below 16777216";

// Running values of one normalisation pass.
struct normalise_state {
    int max_divisions = -1;
    int transposition = 0;
};

// Brings every part to one number of divisions per quarter note, the least
// common multiple of the divisions the file declares (times 12 unless it is
// a multiple of 12 already), and fills the derived fields. Durations are
// scaled on the first call only. Returns why the score cannot be timed in one
// unit (too_fine_text), or an empty text; a refused score is left unscaled.
std::string normalise(score_partwise& score);
// Fills one part's derived fields; returns the largest divisions met, or -1.
int normalise_part(part& p, int index, bool scale);
void apply_attributes(attributes& element, measure& m, bool scale, normalise_state& state);

}  // namespace musicxml
