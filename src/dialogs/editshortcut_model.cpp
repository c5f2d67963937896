/*
 * Turns an incoming MIDI message into one line of text and reads such a line back into positions
 * in the form's lists. That text is all that passes from one half to the other, so the format in
 * shortcutMessageLine and the word positions in learnFromLine have to change together. Neither
 * function keeps state.
 */
#include "dialogs/editshortcut_model.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace cantorello {

namespace {

// Digits alone pass, so "-1" gives nothing. The limit of nine digits keeps the value at or below
// 999999999, which fits a 32-bit int.
std::optional<int> decimal(const std::string &word) {
    if (word.empty() || word.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

int positionOf(const std::vector<std::string> &list, const std::string &text) {
    const auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

std::optional<std::string> shortcutMessageLine(int device, int type, int channel, int data1,
                                               int data2) {
    const char *kind = nullptr;
    switch (type) {
    case 8: kind = "note-on&off"; break;
    // In MIDI a note-on with velocity 0 means note-off, so it is listed with the kind used for
    // type 8.
    case 9: kind = data2 <= 0 ? "note-on&off" : "note-on"; break;
    case 11: kind = "control"; break;
    case 12: kind = "program"; break;
    default: return std::nullopt;
    }
    const char *format = "%12s device=%2d channel=%2d d1=%3d d2=%3d";
    // The first call just measures. Its result leaves out the terminating null, hence the + 1 when
    // the second call writes.
    const int size = std::snprintf(nullptr, 0, format, kind, device + 1, channel + 1, data1, data2);
    std::string line(static_cast<size_t>(size), '\0');
    std::snprintf(line.data(), line.size() + 1, format, kind, device + 1, channel + 1, data1, data2);
    return line;
}

std::optional<LearnedMessage> learnFromLine(const std::string &line, const ShortcutLists &lists) {
    std::vector<std::string> words;
    std::string word;
    // The added space pushes out the last word. "note-on device= 1 channel= 2 d1= 60 d2=100"
    // splits into nine words, with device, channel and d1 at 2, 4 and 6.
    for (char c : line + " ") {
        if (c == ' ' || c == '=') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (words.size() != 9) return std::nullopt;
    const std::optional<int> d = decimal(words[2]), c = decimal(words[4]), a = decimal(words[6]);
    LearnedMessage m;
    m.event = positionOf(lists.events, words[0]);
    if (m.event < 0 || !d || !c || !a) return std::nullopt;
    if (*c >= static_cast<int>(lists.channels.size())) return std::nullopt;
    m.min = positionOf(lists.mins, std::to_string(*a));
    if (m.min < 0) return std::nullopt;
    m.channel = *c;
    m.device = 0;
    // The line counts devices from 1 over allMidiIn, while the form lists other entries, so the
    // name links the two. A name that is not found gives -1, raised to 0.
    if (*d >= 1 && *d <= static_cast<int>(lists.allMidiIn.size()))
        m.device = std::max(0, positionOf(lists.devices, lists.allMidiIn[*d - 1]));
    return m;
}

}  // namespace cantorello
