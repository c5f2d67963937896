// Settings files: a chosen part of the settings store in a small text file
// with a free description, written by Export, read by Import, by Open and by
// the presets of the Setting menu (the settings files of the resources
// folder). The file:
//
//   Configuration CantorelloV3
//   --mode score                 (or improvisation, or na: the play mode)
//   --first line of the description
//   --...
//   /mixer/main=64               the sections chosen, in the order chosen
//
// Keys never carry the hardware prefix; the first line of a key wins. The
// sections themselves belong to their dialogs; this file knows them only
// through SettingsSection. Questions go through the prompt interface.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/modes.h"

namespace cantorello {

class SettingsLines;
class SettingsStore;

// One section of a settings file: the lines it writes and reads.
class SettingsSection {
public:
    virtual ~SettingsSection() = default;
    virtual void exportSection(SettingsLines &lines) = 0;
    virtual void importSection(SettingsLines &lines) = 0;
};

// The sections, in the order of the export's choice.
enum SettingsSectionId { kMixerSection, kExpressionSection, kShortcutSection, kLuaSection,
                         kSectionCount };
// The choice texts of the export, in that order.
const std::array<std::string, kSectionCount> &settingsSectionChoices();
// What each section is made of; nullptr where its dialog does not exist.
using SettingsSections = std::array<SettingsSection *, kSectionCount>;

// The Lua files' section: "/script/luascript", "/script/luaparameter" and
// "/shortcut/keyboardconfig". A script is read only as a bare ".lua" file
// name, so a shared file can only name a script of the program's or the
// resources folder.
class LuaFilesSection final : public SettingsSection {
public:
    void exportSection(SettingsLines &lines) override;
    void importSection(SettingsLines &lines) override;
};

// Line 2 of a file written in the play mode (0 none, 1 score, 2 improvisation).
std::string settingsModeLine(base::PlayMode playMode);
// The description of a file as Export offers it again: every "--" line
// without its "--", each followed by "\n" (the mode line among them).
std::string settingsDescription(const std::vector<std::string> &lines);
// The lines of a file: header, mode line, one "--" line per non-empty line
// of the description (a line that would be a second mode line is left out:
// the file has the mode it is written in), then the sections of `order`.
std::vector<std::string> settingsFileLines(base::PlayMode playMode, const std::string &description,
                                           const std::vector<int> &order,
                                           const SettingsSections &sections,
                                           SettingsStore &store);

// Export: asks for the file, the sections and the description, and writes
// it. `settingsFile` becomes the file chosen; true when it was written.
bool exportSettings(std::string &settingsFile, const std::string &folder, base::PlayMode playMode,
                    const SettingsSections &sections, SettingsStore &store);

enum class ImportResult {
    unreadable,  // no such file, or it cannot be read
    refused,     // not a settings file (said so)
    cancelled,   // the user turned the description down
    imported,
};

// A file larger than this is not read.
inline constexpr size_t kMaxSettingsFileBytes = 16u << 20;

// Import: reads the file (any encoding the text files may have), shows its
// description, and hands its lines to every section there is. The mode
// line sets "/midi_setting" (1 score, 2 improvisation) once the user has
// said OK. Every line that no section took is skipped with one line to
// `log` (after the first 100, one line says how many more).
ImportResult importSettings(const std::string &settingsFile, const SettingsSections &sections,
                            SettingsStore &store,
                            const std::function<void(const std::string &)> &log);

// A preset: a settings file of the resources folder with a description.
struct SettingsPreset {
    std::string name;  // the file name without ".txt": the menu label
    std::string help;  // the first line of its description
};
// The preset a file is, from its first lines; nothing when it is no
// settings file or has no description.
std::optional<SettingsPreset> settingsPreset(const std::string &name,
                                             const std::vector<std::string> &lines);
// The presets of a folder's ".txt" files, by name.
std::vector<SettingsPreset> scanPresets(const std::string &folder);

}  // namespace cantorello
