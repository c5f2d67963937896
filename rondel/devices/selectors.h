// MIDI shortcuts: an ordered list of selectors, each matching MIDI input by
// device, channel, kind of event and a range of its first data byte, and
// naming a script action to run. Matching stops at the first matching
// selector that says so.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rondel {

enum class EventKind { None, NoteOnOff, NoteOn, Control, Program };

// "note-on&off", "note-on", "control", "program"; anything else never matches.
EventKind eventKindFromName(std::string_view name);

struct Selector {
    int action = -1;   // 0-based element of the script's "actions" table
    int device = -1;   // -1: any input
    int channel = -1;  // -1: any channel, else 0-15
    EventKind kind = EventKind::None;
    int min = 0;
    int max = 127;
    bool stop = true;
    std::string parameter;
};

// One input message as the input path carries it: type is the status high
// nibble (8 note-off, 9 note-on, 11 control, 12 program, 14 pitch bend).
struct InputMessage {
    int device = 0;
    int type = 0;
    int channel = 0;
    int data1 = 0;
    int data2 = 0;
    double timeMs = 0;
};

bool selectorMatches(const Selector &selector, const InputMessage &message);

class SelectorTable {
public:
    void clear();
    // Sets selector `index` (0-based); the table grows as needed, holes never match.
    bool set(int index, const Selector &selector);
    bool get(int index, Selector &out) const;

    struct Match {
        int index;
        Selector selector;
    };
    // The selectors that match, in order, up to and including the first that
    // stops; `stopped` tells whether one did.
    std::vector<Match> match(const InputMessage &message, bool &stopped) const;
    // The same, starting at `first` (the selectors from `first` on).
    std::vector<Match> matchFrom(int first, const InputMessage &message, bool &stopped) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<bool, Selector>> selectors_;
};

}  // namespace rondel
