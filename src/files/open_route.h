// How a file is opened: chosen by its extension (case included) and, for a
// ".txt", by its first line; and the warning when the MIDI settings do not
// suit the play mode. Plain functions the frame acts on.
#pragma once

#include <optional>
#include <string>

#include "base/modes.h"

namespace cantorello {

enum class OpenRoute {
    none,      // ignored: unreadable, empty, or another extension
    settings,  // a settings file to import
    list,      // a list of files
    text,      // a chord text or a score description
    musicxml,  // ".xml", ".musicxml" or ".mxl"
    image,     // ".png"
};

// `firstLine` is the ".txt" file's first line, nothing when it could not
// be read or has no line.
OpenRoute openRoute(const std::string &path, const std::optional<std::string> &firstLine);
// The same, reading the first line of a ".txt".
OpenRoute openRoute(const std::string &path);

// The message of the MIDI-purpose check for the mode (1 score, 2
// improvisation) and the setting "/midi_setting"; empty when it suits.
std::string midiPurposeWarning(base::PlayMode playMode, int midiSetting);

}  // namespace cantorello
