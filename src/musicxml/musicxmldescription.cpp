/*
 * Tells which section of a score description a line opens, and swaps the recorded playback for a
 * new one. with_playback_section walks the text line by line, asks section_opened_by about each,
 * and carries the answer forward, as a line that opens nothing belongs to the section before it.
 */
#include "musicxmldescription.h"

#include <cctype>

namespace musicxml {

namespace {

struct section_word {
    std::string_view word;
    description_section section;
};

// The words must be in upper case, as starts_with_word raises the letters of the line alone.
constexpr section_word section_words[] = {
    {"MUSICXML", description_section::musicxml},    {"TITLE", description_section::title},
    {"PLAY MARKS", description_section::play_marks}, {"SET MARKS", description_section::set_marks},
    {"PARTS", description_section::parts},          {"ORNAMENTS", description_section::ornaments},
    {"~PLAYBACK", description_section::playback},
};

// Starts with `word`, letters compared upper-cased.
bool starts_with_word(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != static_cast<unsigned char>(word[i])) return false;
    return true;
}

}  // namespace

description_section section_opened_by(std::string_view line) {
    // What the comment leaves; trailing blanks cannot change a match of a
    // word that starts the line, as no word ends with a blank.
    if (std::size_t comment = line.find("--"); comment != std::string_view::npos) line = line.substr(0, comment);
    // The match is on the start of the line, so "Parts list" opens parts too.
    for (const section_word& w : section_words)
        if (starts_with_word(line, w.word)) return w.section;
    return description_section::none;
}

std::string with_playback_section(std::string_view description, std::string_view playback) {
    std::string out;
    out.reserve(description.size() + playback.size() + 1);
    bool inPlayback = false, placed = false;
    for (std::size_t at = 0; at < description.size();) {
        std::size_t end = description.find('\n', at);
        // The line keeps its '\n', so copying it out changes nothing; the last line may have none.
        end = end == std::string_view::npos ? description.size() : end + 1;
        const std::string_view line = description.substr(at, end - at);
        at = end;
        const description_section opened = section_opened_by(line);
        if (opened != description_section::none) inPlayback = opened == description_section::playback;
        if (!inPlayback) {
            out += line;
            continue;
        }
        // Later playback sections are dropped. The new text goes in as given, so it must end with
        // its own line break when another section follows.
        if (!placed) {
            out += playback;
            placed = true;
        }
    }
    if (!placed) {
        if (!out.empty() && out.back() != '\n' && !playback.empty()) out += '\n';
        out += playback;
    }
    return out;
}

}  // namespace musicxml
