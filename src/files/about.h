// The About box's text: the program's release, who made it, and what it
// runs on, with the versions actually in use.
#pragma once

#include <string>
#include <vector>

namespace cantorello {

struct AboutVersions {
    std::string toolkit;     // wxWidgets, as the windows run on it: "3.2.2"
    std::string lua;         // the engine's
    std::string rtmidi;
    std::string fluidsynth;
    std::string serialport;
    std::string pugixml;
    std::string lilypond;    // the LilyPond found; empty when none
};

// The version of pugixml, which this program links itself; the toolkit's,
// the engine's and LilyPond's are the caller's to fill in.
AboutVersions linkedVersions();
// "2.24.1" from what `lilypond --version` printed; empty when it says
// nothing of the kind.
std::string lilypondVersion(const std::vector<std::string> &outputLines);
// The box's lines, in order.
std::string aboutText(const AboutVersions &versions);

}  // namespace cantorello
