/*
 * Decides which rows of a table of selectors an incoming MIDI message triggers. selectorMatches
 * tests one selector against one message; SelectorTable keeps selectors by row number and walks
 * them in that order, collecting matches until one with stop set ends the walk. The table's
 * methods lock its mutex, so rows can be changed while messages are being matched.
 */
#include "devices/selectors.h"

namespace rondel {

EventKind eventKindFromName(std::string_view name)
{
    if (name == "note-on&off")
        return EventKind::NoteOnOff;
    if (name == "note-on")
        return EventKind::NoteOn;
    if (name == "control")
        return EventKind::Control;
    if (name == "program")
        return EventKind::Program;
    return EventKind::None;
}

bool selectorMatches(const Selector &s, const InputMessage &m)
{
    // -1 in device or channel matches any.
    if (s.device != -1 && s.device != m.device)
        return false;
    if (s.channel != -1 && s.channel != m.channel)
        return false;
    // type is the upper half of the status byte, so 9 is a note-on and 8 a note-off. A note-on
    // with velocity 0 counts as a note-off.
    const bool noteOn = m.type == 9 && m.data2 > 0;
    const bool noteOff = m.type == 8 || (m.type == 9 && m.data2 == 0);
    switch (s.kind) {
    case EventKind::NoteOnOff:
        if (!noteOn && !noteOff)
            return false;
        break;
    case EventKind::NoteOn:
        if (!noteOn)
            return false;
        break;
    case EventKind::Control:
        if (m.type != 11)
            return false;
        break;
    case EventKind::Program:
        if (m.type != 12)
            return false;
        break;
    case EventKind::None:
        return false;
    }
    // data1 is the pitch, control number or program, depending on the kind. Both ends belong to
    // the range: 60 to 72 accepts 72.
    return m.data1 >= s.min && m.data1 <= s.max;
}

void SelectorTable::clear()
{
    std::lock_guard lock(mutex_);
    selectors_.clear();
}

bool SelectorTable::set(int index, const Selector &selector)
{
    // A bound on the table: the dialog numbers its rows from 0 and has a few dozen.
    if (index < 0 || index >= 4096)
        return false;
    std::lock_guard lock(mutex_);
    // Rows skipped over stay unbound: setting row 5 of an empty table creates rows 0 to 5, and get
    // and matchFrom ignore the first five.
    if (static_cast<size_t>(index) >= selectors_.size())
        selectors_.resize(static_cast<size_t>(index) + 1);
    selectors_[static_cast<size_t>(index)] = {true, selector};
    return true;
}

bool SelectorTable::get(int index, Selector &out) const
{
    std::lock_guard lock(mutex_);
    // An unbound row is reported like a missing one, and out is left untouched.
    if (index < 0 || static_cast<size_t>(index) >= selectors_.size() ||
        !selectors_[static_cast<size_t>(index)].first)
        return false;
    out = selectors_[static_cast<size_t>(index)].second;
    return true;
}

std::vector<SelectorTable::Match> SelectorTable::match(const InputMessage &message,
                                                       bool &stopped) const
{
    return matchFrom(0, message, stopped);
}

std::vector<SelectorTable::Match> SelectorTable::matchFrom(int first, const InputMessage &message,
                                                           bool &stopped) const
{
    std::vector<Match> out;
    stopped = false;
    std::lock_guard lock(mutex_);
    // A negative first starts at row 0, and one past the end gives no matches.
    for (size_t i = first < 0 ? 0 : static_cast<size_t>(first); i < selectors_.size(); ++i) {
        const auto &[bound, selector] = selectors_[i];
        if (!bound || !selectorMatches(selector, message))
            continue;
        out.push_back({static_cast<int>(i), selector});
        // The stopping selector is itself among the matches; only the rows after it are skipped.
        if (selector.stop) {
            stopped = true;
            break;
        }
    }
    return out;
}

}  // namespace rondel
