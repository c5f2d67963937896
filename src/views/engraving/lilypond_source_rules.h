// The rules of the source adaptation that need the whole LilyPond source at
// once (the score block names what the voice definitions refer to), used by
// adaptSource after its line-by-line rules.
#pragma once

#include <string>
#include <vector>

namespace cantorello::engraving {

// Applies, in place, over the bar marks and the converter's source:
// - each named staff of a multi-staff part is named after its part, and the
//   part's "\change Staff" commands name the renamed staff;
// - a voice whose beams never end has its written beams dropped and is
//   beamed by LilyPond;
// - when a voice opens on grace notes, every other voice opens on a grace
//   skip of the same length, so that clefs, keys and time signatures are
//   set at one moment;
// - the rhythm voice's unknown clef "None" becomes the percussion clef;
// - the rhythm staff is named "keys" and drawn in grey;
// - Finale's automatic part name is no name; names that would not fit are
//   dropped, and the indents make room for the ones that are shown.
void applyScoreRules(std::vector<std::string> &lines);

}  // namespace cantorello::engraving
