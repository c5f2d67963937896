// The two LilyPond texts the engraving writes: the setting file, filled from
// the installation's template, and the score source, adapted from the
// converter's output.
#pragma once

#include <string>
#include <vector>

namespace cantorello::engraving {

struct template_values {
    int zoom = 0;  // -3 to 3; picks one of the template's seven staff sizes
    int width = 0;
    int height = 0;
    // Fill the convert line: interpreter, converter, converted source, score.
    std::vector<std::string> convertValues;
    // Fill the engrave line: engraver, output base, setting file, source.
    std::vector<std::string> engraveValues;
};

struct filled_template {
    std::vector<std::string> settingLines;  // "cantorello_setting.ly"
    std::string overrideText;               // put before the rhythm voice's first "\U"
    // The command lines as text (they enter the cache key) and as argument
    // lists (they are run). The argument lists are split from the template
    // before the values are filled in.
    std::string convertCommand;
    std::string engraveCommand;
    std::vector<std::string> convertArguments;
    std::vector<std::string> engraveArguments;
};

inline constexpr const char *overrideMarker = "%%%%%%%%override Cantorello:";
inline constexpr const char *convertMarker = "%%%%%%%%translate_xml_to_ly:";
inline constexpr const char *engraveMarker = "%%%%%%%%translate_ly_to_png:";

filled_template fillTemplate(const std::vector<std::string> &templateLines, const template_values &values);

// The converter's source made ready for the engraving: the bar marks put in
// front of "\version", "\pointAndClickOff" dropped (the links must stay in
// the PDF), the rhythm voice given its percussion clef and the override,
// stems left to LilyPond elsewhere, and the bar-mark voice added to the
// score; then the rules of lilypond_source_rules.h, which give every staff
// a name of its own, mend beams that never end, start every voice at the
// same grace moment and name the staves so that the names fit the page.
// `barLines` are the lines of "cantorello_out_bars.ly", or none.
std::vector<std::string> adaptSource(const std::vector<std::string> &translatedLines,
                                     const std::vector<std::string> *barLines,
                                     const std::string &overrideText);

// What the adaptation makes of a sample of converter output that every rule
// acts on. The page cache key covers it: pages engraved from a source that
// the adaptation now writes otherwise are not taken from the cache.
const std::string &adaptationFingerprint();

inline constexpr const char *rhythmVoiceName = "PartCantorelloMusicXMLPartIdVoiceOne";
// The rhythm staff's name on the page: it shows the key presses.
inline constexpr const char *rhythmStaffName = "keys";

}  // namespace cantorello::engraving
