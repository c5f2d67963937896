// The MIDI learn of the shortcut editor without its window: the line shown
// for each MIDI message that arrives while the editor is open, and what a
// double-click on such a line puts into the form.
#pragma once

#include <optional>
#include <string>

#include "dialogs/midishortcut_model.h"

namespace cantorello {

// "%12s device=%2d channel=%2d d1=%3d d2=%3d" with the kind of message and
// device and channel counted from 1; nothing for a message that no shortcut
// can match (pitch bend, aftertouch, ...). The values are those of a MIDI
// input notification: device and channel from 0, type the status high nibble.
std::optional<std::string> shortcutMessageLine(int device, int type, int channel, int data1,
                                               int data2);

// The form's choices a message line selects; the other fields stay.
struct LearnedMessage {
    int event = 0;    // position among the event entries (the first of its kind)
    int device = 0;   // position among the device entries; 0 ("all Midi-In") when not opened
    int channel = 0;  // position among the channel entries (1 is channel#1)
    int min = 0;      // position among the minimum entries
    bool operator==(const LearnedMessage &) const = default;
};
// Nothing for a line that is not a message line (the two first lines).
std::optional<LearnedMessage> learnFromLine(const std::string &line, const ShortcutLists &lists);

}  // namespace cantorello
