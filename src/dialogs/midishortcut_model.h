// The MIDI shortcuts (the engine's selectors) without their window: the rows
// as the settings hold them, the choice lists of the editor, what each row
// sends to the engine, the ALT+letter entries of the Action menu and their
// trigger, and the shortcut section of a settings file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantorello {

class Engine;
class SettingsStore;
class SettingsLines;

// The ten texts of one shortcut, in the order of the list's columns.
enum ShortcutColumn : int {
    kShortcutName, kShortcutKey, kShortcutDevice, kShortcutChannel, kShortcutEvent,
    kShortcutMin, kShortcutMax, kShortcutAction, kShortcutParam, kShortcutOnMatch,
    kShortcutColumns
};
using ShortcutRow = std::array<std::string, kShortcutColumns>;

struct ShortcutColumnInfo {
    const char *heading;
    const char *key;           // settings key, the row's position as sub-key
    const char *defaultValue;
};
extern const std::array<ShortcutColumnInfo, kShortcutColumns> kShortcutColumnInfo;

inline constexpr const char *kAllMidiIn = "all Midi-In";
inline constexpr const char *kAllChannels = "All channels";
// Rows read from the settings at most; the Action menu has ids for 100 entries.
inline constexpr int kMaxShortcuts = 1000;
inline constexpr int kMaxShortcutMenuEntries = 100;

// The entries the editor offers for each field.
struct ShortcutLists {
    std::vector<std::string> actions;     // the script's action names
    std::vector<std::string> allMidiIn;   // every MIDI input, in the engine's order
    std::vector<std::string> devices;     // "all Midi-In", then the opened inputs
    std::vector<std::string> channels;    // "All channels", channel#1 ... channel#16
    std::vector<std::string> events;      // "(none)", "note-on&off" (twice), ...
    std::vector<std::string> keys;        // empty, "A" ... "Z"
    std::vector<std::string> mins;        // "0" ... "127"
    std::vector<std::string> maxs;        // empty, "0" ... "127"
    std::vector<std::string> matches;     // "stop", "continue"
};
ShortcutLists shortcutLists(std::vector<std::string> actions, std::vector<std::string> allMidiIn,
                            const std::vector<std::string> &openedMidiIn);

// The first character upper-cased, or empty unless it is a letter A to Z.
std::string normaliseShortcutKey(std::string_view key);

// What the engine is given for one row, and what the trigger needs of it.
struct SelectorValues {
    std::string name, action, parameter, key, event;
    int actionNumber = 0;  // position among the action names
    int device = -1;       // -1 any input, else the position among all inputs, -2 not there
    int channel = -1;      // -1 any channel, else 0-15
    int min = 0, max = 0;
    bool stop = true;
};
// The values of a row, or why it cannot work (the row is then not sent).
struct SelectorSend {
    std::optional<SelectorValues> values;
    std::string problem;
};
SelectorSend selectorValues(const ShortcutRow &row, const ShortcutLists &lists);

// The message a menu trigger plays: 9 for the note events, 11 control,
// 12 program, 0 (none) for any other event.
int triggerType(std::string_view event);
// Data 2 of a trigger: the parameter's first word when it is a number from
// 0 to 127, else 64.
int triggerData2(std::string_view parameter);

struct TriggerCall {
    int selector, device, channel, type, data1, data2;
    bool operator==(const TriggerCall &) const = default;
};

// The ALT+letter entries and their trigger over the selectors as sent.
class shortcut_trigger {
public:
    // One entry per row position; none for a row that was not sent.
    void setSelectors(std::vector<std::optional<SelectorValues>> sent);
    // "name\tALT+K" for each sent selector whose key is a letter; fills the
    // map of menu positions to selector positions.
    std::vector<std::string> menuEntries();
    // The engine calls of a trigger from menu position m: the note-off of a
    // previous "note-on&off" trigger, then the message of this selector.
    std::vector<TriggerCall> trigger(int menuPosition);

private:
    std::vector<std::optional<SelectorValues>> sent_;
    std::vector<int> menu_;
    int last_ = -1;  // the selector last triggered
};

// The list of shortcuts, stored in the settings and handed to the engine.
class midishortcut_model {
public:
    // Loads the rows (keys normalised) and saves them back.
    midishortcut_model(Engine &engine, SettingsStore &store, ShortcutLists lists);

    const ShortcutLists &lists() const { return lists_; }
    const std::vector<ShortcutRow> &rows() const { return rows_; }
    SettingsStore &store() { return store_; }
    bool changed() const { return changed_; }

    void load();
    void save();
    // Clears the engine's selectors and binds one per row; a row that cannot
    // work is skipped with one line in the engine log.
    void send();

    // The list's buttons: each sets the changed flag, then saves and sends.
    void remove(std::vector<int> positions);
    // Inserts a new row at `position` (the row count appends); its position.
    int add(int position);
    void setRow(int position, const ShortcutRow &row);
    bool moveUp(int position);
    bool moveDown(int position);
    // After a change made without the two steps (an editor cancelled).
    void commit();

    // The row as the editor starts from it: an empty device becomes the
    // first MIDI input, an empty action the first action.
    ShortcutRow rowForEditor(int position) const;

    std::vector<std::string> menuEntries() { return trigger_.menuEntries(); }
    void trigger(int menuPosition);

private:
    Engine &engine_;
    SettingsStore &store_;
    ShortcutLists lists_;
    std::vector<ShortcutRow> rows_;
    shortcut_trigger trigger_;
    bool changed_ = false;
};

// The shortcut section of a settings file: "/shortcut/selectornb", then for
// each position name, action, key, device, channel, event, min, max, on
// match and parameter.
void exportShortcutSection(SettingsLines &lines);
// Does nothing (false) unless the lines hold "/shortcut/selectornb".
bool importShortcutSection(SettingsLines &lines, SettingsStore &store);

}  // namespace cantorello
