/*
 * Builds the About text from a set of version strings. linkedVersions fills in pugixml from its
 * compile-time number, lilypondVersion picks a version out of a program's printed lines, and
 * aboutText joins them all, with a placeholder for each empty one.
 */
#include "files/about.h"

#include <pugixml.hpp>

#include "files/version_check.h"

namespace cantorello {

namespace {

std::string orUnknown(const std::string &version) { return version.empty() ? "(unknown)" : version; }

}  // namespace

AboutVersions linkedVersions() {
    AboutVersions v;
    // 1130 is 1.13; before 1.10 the numbers were 190 for 1.9.
    constexpr int p = PUGIXML_VERSION;
    // The last digit is dropped: 1150 gives 1150 / 1000 = 1 and 150 / 10 = 15, so "1.15"; 190
    // gives 1 and 90 / 10 = 9, so "1.9".
    v.pugixml = p >= 1000 ? std::to_string(p / 1000) + "." + std::to_string(p % 1000 / 10)
                          : std::to_string(p / 100) + "." + std::to_string(p % 100 / 10);
    return v;
}

std::string lilypondVersion(const std::vector<std::string> &outputLines) {
    // "GNU LilyPond 2.24.1 (running Guile 2.2)"
    static const std::string head = "GNU LilyPond ";
    for (const std::string &line : outputLines) {
        const size_t at = line.find(head);
        if (at == std::string::npos) continue;
        const size_t from = at + head.size();
        // The version ends at the first character that is neither digit nor dot, or at the line's
        // end when to is npos.
        const size_t to = line.find_first_not_of("0123456789.", from);
        std::string version = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
        // A line with the head but no number after it does not end the search.
        if (!version.empty()) return version;
    }
    return {};
}

std::string aboutText(const AboutVersions &v) {
    std::string text = "Cantorello " + std::to_string(kReleaseMajor) + "." + std::to_string(kReleaseMinor) + "\n";
    text += "Made by the Cantorello developers\n";
    text += "Acknowldgment to :\n";
    text += "- wxWidgets : Cross-Platform GUI wxWidgets " + orUnknown(v.toolkit) + "\n";
    text += "- Lua : scripting language " + orUnknown(v.lua) + "\n";
    text += "- LilyPond : music engraver " + (v.lilypond.empty() ? std::string("(not found)") : v.lilypond) + "\n";
    text += "- FluidSynth : audio stack " + orUnknown(v.fluidsynth) + "\n";
    text += "- libserialport : com stack " + orUnknown(v.serialport) + "\n";
    text += "- rtmidi : MIDI stack " + orUnknown(v.rtmidi) + "\n";
    text += "- pugixml : MusicXML reading " + orUnknown(v.pugixml) + "\n";
    return text;
}

}  // namespace cantorello
