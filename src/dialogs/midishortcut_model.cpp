/*
 * Converts rows of ten texts into engine selectors and menu triggers. load() fills rows_ from the
 * settings and save() writes them back; send() runs each row through selectorValues() and gives
 * the results to the engine and to trigger_. A row's position is also its selector number and its
 * slot in the trigger's list, so these must stay aligned. For the menu, send() comes first, then
 * menuEntries() to build the position map, then trigger(). Export and import work on stored texts,
 * without a model object.
 */
#include "dialogs/midishortcut_model.h"

#include <algorithm>
#include <utility>

#include "engine.h"
#include "settings/settings.h"
#include "settings/settings_lines.h"

namespace cantorello {

// Indexed by ShortcutColumn, so the entries must keep the enum's order; a swapped pair would store
// one field under another's key.
const std::array<ShortcutColumnInfo, kShortcutColumns> kShortcutColumnInfo = {{
    {"name", "/shortcut/name", ""},
    {"ALT+key", "/shortcut/key", ""},
    {"device", "/shortcut/devicename", kAllMidiIn},
    {"channel", "/shortcut/channel", kAllChannels},
    {"event", "/shortcut/event", ""},
    {"min", "/shortcut/min", ""},
    {"max", "/shortcut/max", ""},
    {"action", "/shortcut/action", ""},
    {"param", "/shortcut/param", ""},
    {"on match", "/shortcut/stoponmatch", "stop"},
}};

namespace {

constexpr const char *kCountKey = "/shortcut/selectornb";

int positionOf(const std::vector<std::string> &list, std::string_view text) {
    const auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// A whole decimal number from 0 to 127, digits only.
std::optional<int> dataByte(std::string_view text) {
    // At most three characters keep the value at 999 or below, so it cannot overflow. Leading
    // zeros pass: "007" gives 7, while "128", "-1" and " 5" are refused.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 127) return std::nullopt;
    return value;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

}  // namespace

ShortcutLists shortcutLists(std::vector<std::string> actions, std::vector<std::string> allMidiIn,
                            const std::vector<std::string> &openedMidiIn) {
    ShortcutLists l;
    l.actions = std::move(actions);
    l.allMidiIn = std::move(allMidiIn);
    l.devices.push_back(kAllMidiIn);
    l.devices.insert(l.devices.end(), openedMidiIn.begin(), openedMidiIn.end());
    // Position doubles as number: 0 is any channel and "channel#3" sits at 3, from which
    // selectorValues() takes one to get the 0-based channel 2.
    l.channels.push_back(kAllChannels);
    for (int c = 1; c <= 16; ++c) l.channels.push_back("channel#" + std::to_string(c));
    l.events = {"(none)", "note-on&off", "note-on&off", "note-on", "control", "program"};
    l.keys.push_back("");
    for (char c = 'A'; c <= 'Z'; ++c) l.keys.push_back(std::string(1, c));
    // A blank maximum is offered but no blank minimum, since selectorValues() reads a blank max as
    // equal to min and refuses a blank min.
    l.maxs.push_back("");
    for (int v = 0; v <= 127; ++v) {
        l.mins.push_back(std::to_string(v));
        l.maxs.push_back(std::to_string(v));
    }
    l.matches = {"stop", "continue"};
    return l;
}

std::string normaliseShortcutKey(std::string_view key) {
    if (key.empty()) return {};
    char c = key[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return {};
    return std::string(1, c);
}

// The first check that fails sets problem and returns with values still empty. The key is copied
// unchecked, because a row without a usable letter is still sent and menuEntries() leaves it out.
SelectorSend selectorValues(const ShortcutRow &row, const ShortcutLists &lists) {
    SelectorSend out;
    SelectorValues v;
    v.name = row[kShortcutName];
    v.action = row[kShortcutAction];
    v.parameter = row[kShortcutParam];
    v.key = row[kShortcutKey];
    v.event = row[kShortcutEvent];

    // An unknown action is not sent: a selector that stops on match would
    // swallow its messages without running anything.
    v.actionNumber = positionOf(lists.actions, v.action);
    if (v.actionNumber < 0) {
        out.problem = "unknown action " + quoted(v.action);
        return out;
    }
    const std::string &device = row[kShortcutDevice];
    // The number is a position in allMidiIn, not in lists.devices, which starts with the catch-all
    // entry. An absent input leaves the row valid with -2, whereas an unknown channel or event
    // rejects it.
    if (device == kAllMidiIn) v.device = -1;
    else if (int p = positionOf(lists.allMidiIn, device); p >= 0) v.device = p;
    else v.device = -2;  // not there now; it may come back
    const int channel = positionOf(lists.channels, row[kShortcutChannel]);
    if (channel < 0) {
        out.problem = "channel " + quoted(row[kShortcutChannel]) + " is not one of 1 to 16";
        return out;
    }
    v.channel = channel - 1;
    if (!v.event.empty() && positionOf(lists.events, v.event) < 0) {
        out.problem = "unknown event " + quoted(v.event);
        return out;
    }
    const std::optional<int> min = dataByte(row[kShortcutMin]);
    if (!min) {
        out.problem = "min " + quoted(row[kShortcutMin]) + " is not a number from 0 to 127";
        return out;
    }
    v.min = *min;
    // A blank max narrows the range to one value: min "60" alone gives 60 to 60. Text that is
    // present but invalid is an error, not a fallback.
    if (row[kShortcutMax].empty()) {
        v.max = v.min;
    } else if (const std::optional<int> max = dataByte(row[kShortcutMax])) {
        v.max = *max;
    } else {
        out.problem = "max " + quoted(row[kShortcutMax]) + " is not a number from 0 to 127";
        return out;
    }
    if (v.min > v.max) {
        out.problem = "min " + std::to_string(v.min) + " above max " + std::to_string(v.max);
        return out;
    }
    v.stop = row[kShortcutOnMatch].find("stop") != std::string::npos;
    out.values = std::move(v);
    return out;
}

int triggerType(std::string_view event) {
    // These are the upper four bits of MIDI status bytes: 9 stands for 0x90, note on. The release
    // for "note-on&off" is added by trigger() as type 8.
    if (event == "note-on&off" || event == "note-on") return 9;
    if (event == "control") return 11;
    if (event == "program") return 12;
    return 0;
}

int triggerData2(std::string_view parameter) {
    // Without a space, find() gives npos and substr() takes the whole text. "100 5" gives 100;
    // "200", an empty parameter or one starting with a space gives 64.
    const std::optional<int> first = dataByte(parameter.substr(0, parameter.find(' ')));
    return first ? *first : 64;
}

// ---------------------------------------------------------------- trigger

void shortcut_trigger::setSelectors(std::vector<std::optional<SelectorValues>> sent) {
    sent_ = std::move(sent);
    // The map and last_ hold positions in the replaced list, so they are dropped with it. Until
    // menuEntries() runs again, trigger() finds an empty map and returns no calls.
    menu_.clear();
    last_ = -1;
}

std::vector<std::string> shortcut_trigger::menuEntries() {
    menu_.clear();
    std::vector<std::string> labels;
    for (size_t p = 0; p < sent_.size(); ++p) {
        // Skipped rows make menu and selector positions differ: with letters on rows 0 and 2
        // alone, menu_ becomes {0, 2}. Labels and menu_ grow together, so a label's index is its
        // menu position.
        if (!sent_[p]) continue;
        const std::string key = normaliseShortcutKey(sent_[p]->key);
        if (key.empty()) continue;
        if (static_cast<int>(labels.size()) == kMaxShortcutMenuEntries) break;
        labels.push_back(sent_[p]->name + "\tALT+" + key);
        menu_.push_back(static_cast<int>(p));
    }
    return labels;
}

std::vector<TriggerCall> shortcut_trigger::trigger(int menuPosition) {
    std::vector<TriggerCall> calls;
    if (menuPosition < 0 || menuPosition >= static_cast<int>(menu_.size())) return calls;
    // The note started last time is released before the next begins, even when the same entry is
    // chosen twice. With min 60 and an empty parameter, the first trigger returns type 9 with data
    // 60 and 64; the second puts type 8 with 60 and 0 ahead of it. Clearing last_ afterwards keeps
    // a release from being repeated.
    if (last_ >= 0 && last_ < static_cast<int>(sent_.size()) && sent_[last_] &&
        sent_[last_]->event == "note-on&off") {
        const SelectorValues &p = *sent_[last_];
        calls.push_back({last_, p.device, p.channel, 8, p.min, 0});
    }
    last_ = -1;
    const int s = menu_[menuPosition];
    // menuEntries() maps filled slots alone, and setSelectors() empties the map when it replaces
    // them, so this slot holds a value.
    const SelectorValues &v = *sent_[s];
    if (const int type = triggerType(v.event)) {
        calls.push_back({s, v.device, v.channel, type, v.min, triggerData2(v.parameter)});
        last_ = s;
    }
    return calls;
}

// ---------------------------------------------------------------- the list

midishortcut_model::midishortcut_model(Engine &engine, SettingsStore &store, ShortcutLists lists)
    : engine_(engine), store_(store), lists_(std::move(lists)) {
    // Saving at once writes back the normalised letters and the count of rows really found. The
    // engine gets nothing until send() is called.
    load();
    save();
}

void midishortcut_model::load() {
    rows_.clear();
    int count = store_.readInt(kCountKey, 0);
    if (count < 0 || count > kMaxShortcuts) {
        const int kept = count < 0 ? 0 : kMaxShortcuts;
        engine_.log("MIDI shortcuts: " + std::to_string(count) + " stored, " +
                    std::to_string(kept) + " read");
        count = kept;
    }
    int missing = 0;
    for (int p = 0; p < count; ++p) {
        const std::string index = std::to_string(p);
        // A position without any of its keys holds nothing to read; reading
        // would store its defaults.
        bool present = false;
        for (const ShortcutColumnInfo &c : kShortcutColumnInfo)
            present = present || store_.hasKey(c.key, index);
        if (!present) {
            ++missing;
            continue;
        }
        ShortcutRow row;
        for (int c = 0; c < kShortcutColumns; ++c)
            row[c] = store_.readText(kShortcutColumnInfo[c].key, kShortcutColumnInfo[c].defaultValue,
                                     false, index);
        row[kShortcutKey] = normaliseShortcutKey(row[kShortcutKey]);
        // Rows close up over missing positions: with a count of 3 and position 1 absent, the row
        // stored at 2 becomes rows_[1], and the next save() sets the count to 2.
        rows_.push_back(std::move(row));
    }
    if (missing > 0)
        engine_.log("MIDI shortcuts: " + std::to_string(missing) + " of the " +
                    std::to_string(count) + " counted are not stored");
}

void midishortcut_model::save() {
    store_.writeInt(kCountKey, static_cast<int>(rows_.size()));
    for (size_t p = 0; p < rows_.size(); ++p) {
        rows_[p][kShortcutKey] = normaliseShortcutKey(rows_[p][kShortcutKey]);
        const std::string index = std::to_string(p);
        for (int c = 0; c < kShortcutColumns; ++c)
            store_.writeText(kShortcutColumnInfo[c].key, rows_[p][c], false, index);
    }
}

void midishortcut_model::send() {
    const bool open = engine_.isOpen();
    // Cleared first, since there may now be fewer rows than selectors set earlier. With the engine
    // closed the rows are still converted, so the menu entries stay current.
    if (open) engine_.selectorClear();
    std::vector<std::optional<SelectorValues>> sent;
    for (size_t p = 0; p < rows_.size(); ++p) {
        SelectorSend s = selectorValues(rows_[p], lists_);
        if (!s.values) {
            engine_.log("MIDI shortcut #" + std::to_string(p) + " " + quoted(rows_[p][kShortcutName]) +
                        " skipped : " + s.problem);
            // An empty slot keeps the following rows at their own positions; without it a trigger
            // would name the wrong selector.
            sent.emplace_back();
            continue;
        }
        const SelectorValues &v = *s.values;
        if (open)
            engine_.selectorSet(static_cast<int>(p), v.actionNumber, v.device, v.channel, v.event,
                                v.min, v.max, v.stop, v.parameter);
        // Moved last, because v refers into s.values until the engine call is done.
        sent.push_back(std::move(s.values));
    }
    trigger_.setSelectors(std::move(sent));
}

void midishortcut_model::commit() {
    changed_ = true;
    save();
    send();
}

void midishortcut_model::remove(std::vector<int> positions) {
    // Duplicates are dropped so that a position given twice does not take its neighbour too.
    // Erasing from the highest down keeps the lower positions valid: {3, 1, 3} erases 3, then 1.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        if (*it >= 0 && *it < static_cast<int>(rows_.size())) rows_.erase(rows_.begin() + *it);
    commit();
}

int midishortcut_model::add(int position) {
    if (position < 0 || position > static_cast<int>(rows_.size()))
        position = static_cast<int>(rows_.size());
    ShortcutRow row;
    row[kShortcutName] = "trigger#" + std::to_string(position);
    row[kShortcutDevice] = kAllMidiIn;
    row[kShortcutChannel] = kAllChannels;
    row[kShortcutOnMatch] = "stop";
    // The list in memory is what changes here; commit() stores and sends it. While min is blank,
    // selectorValues() turns the row down.
    rows_.insert(rows_.begin() + position, std::move(row));
    return position;
}

void midishortcut_model::setRow(int position, const ShortcutRow &row) {
    if (position < 0 || position >= static_cast<int>(rows_.size())) return;
    rows_[position] = row;
    save();
}

bool midishortcut_model::moveUp(int position) {
    if (position <= 0 || position >= static_cast<int>(rows_.size())) return false;
    std::swap(rows_[position], rows_[position - 1]);
    commit();
    return true;
}

bool midishortcut_model::moveDown(int position) {
    if (position < 0 || position + 1 >= static_cast<int>(rows_.size())) return false;
    std::swap(rows_[position], rows_[position + 1]);
    commit();
    return true;
}

ShortcutRow midishortcut_model::rowForEditor(int position) const {
    // at() throws for a position out of range. The filled-in texts live in the returned copy, so a
    // cancelled editor leaves rows_ as it was.
    ShortcutRow row = rows_.at(position);
    if (row[kShortcutDevice].empty())
        row[kShortcutDevice] = lists_.allMidiIn.empty() ? kAllMidiIn : lists_.allMidiIn.front();
    if (row[kShortcutAction].empty() && !lists_.actions.empty())
        row[kShortcutAction] = lists_.actions.front();
    return row;
}

void midishortcut_model::trigger(int menuPosition) {
    for (const TriggerCall &c : trigger_.trigger(menuPosition))
        if (engine_.isOpen())
            engine_.selectorTrigger(c.selector, c.device, c.channel, c.type, c.data1, c.data2);
}

// ---------------------------------------------------------------- settings files

namespace {

// The order of a settings file's lines for one shortcut.
constexpr ShortcutColumn kFileOrder[] = {kShortcutName, kShortcutAction, kShortcutKey,
                                         kShortcutDevice, kShortcutChannel, kShortcutEvent,
                                         kShortcutMin, kShortcutMax, kShortcutOnMatch,
                                         kShortcutParam};

}  // namespace

void exportShortcutSection(SettingsLines &lines) {
    const int count = std::clamp(lines.exportInt(kCountKey, 0, false), 0, kMaxShortcuts);
    for (int p = 0; p < count; ++p) {
        const std::string index = std::to_string(p);
        for (ShortcutColumn c : kFileOrder)
            lines.exportText(kShortcutColumnInfo[c].key, kShortcutColumnInfo[c].defaultValue, false,
                             index);
    }
}

bool importShortcutSection(SettingsLines &lines, SettingsStore &store) {
    if (!lines.importInt(kCountKey, false)) return false;
    int count = store.readInt(kCountKey, 0);
    // The count is imported ahead of the rows because it bounds the loop. One out of range is
    // corrected in the store too, so 5000 becomes 1000 here and for a later load(), which a model
    // in use needs before it sees the new rows.
    if (count < 0 || count > kMaxShortcuts) {
        count = std::clamp(count, 0, kMaxShortcuts);
        store.writeInt(kCountKey, count);
    }
    for (int p = 0; p < count; ++p) {
        const std::string index = std::to_string(p);
        for (ShortcutColumn c : kFileOrder) lines.importText(kShortcutColumnInfo[c].key, false, index);
    }
    return true;
}

}  // namespace cantorello
