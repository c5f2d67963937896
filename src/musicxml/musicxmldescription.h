// The sections of a score description, as every reader of the text finds
// them, and the replacement of its recorded playback.
#pragma once

#include <string>
#include <string_view>

namespace musicxml {

enum class description_section { none, musicxml, title, play_marks, set_marks, parts, ornaments, playback };

// The section a line opens: with its comment cut and upper-cased, and its
// trailing blanks stripped, the line starts with a section word (MUSICXML,
// TITLE, PLAY MARKS, SET MARKS, PARTS, ORNAMENTS, ~PLAYBACK, tested in that
// order); none otherwise, and for a line that starts with blanks.
description_section section_opened_by(std::string_view line);

// The description with its ~PLAYBACK section (from its section line up to
// the next section line or the end; every one, should there be several)
// replaced by `playback`, which takes the place of the first. Without such
// a section the playback is appended on a line of its own. Every other
// line stays as it was, a "~" in a title or a comment included.
std::string with_playback_section(std::string_view description, std::string_view playback);

}  // namespace musicxml
