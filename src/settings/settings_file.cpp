/*
 * Writes chosen sections of the settings store to a text file, reads such a file back, and lists
 * the files of a folder that qualify as presets. Both directions hand a SettingsLines, built on
 * the store and the file's lines, to the section objects, which decide what keys they handle.
 * Export asks its questions first and writes the file last. Import checks size and header, asks
 * for consent, changes the store, and then uses the marks left in the shared SettingsLines to
 * report lines that had no effect. Nothing here flushes the store.
 */
#include "settings/settings_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include <unistd.h>

#include "base/text.h"
#include "base/text_decoding.h"
#include "files/actions.h"
#include "files/file_list.h"
#include "files/text_file.h"
#include "settings/settings.h"
#include "settings/settings_lines.h"
#include "ui/prompt.h"

namespace cantorello {

namespace fs = std::filesystem;

namespace {

constexpr const char *kModeScore = "--mode score";
constexpr const char *kModeImprovisation = "--mode improvisation";
constexpr const char *kModeNone = "--mode na";
constexpr const char *kWriteError = "error opening file for write";
// Bad lines told one by one; the rest are counted.
constexpr int kToldLines = 100;
// A preset is known by its first lines.
constexpr size_t kPresetBytes = 64u << 10;

bool startsWith(const std::string &text, const char *head) {
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.rfind(head, 0) == 0;
}

bool isModeLine(const std::string &line) {
    return startsWith(line, kModeScore) || startsWith(line, kModeImprovisation) ||
           startsWith(line, kModeNone);
}

// A script the engine may open: a ".lua" file of the program's or the
// resources folder, named without any folder.
bool bareLuaName(std::string_view name) {
    // Five characters is the shortest possible name, one letter and ".lua". Refusing a leading dot
    // also rules out hidden files.
    if (name.size() < 5 || name.size() > 255 || name.front() == '.') return false;
    if (name.substr(name.size() - 4) != ".lua") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Both kinds of separator are refused whatever the platform. The cast keeps bytes from
        // 0x80 up, negative where char is signed, from passing for control characters.
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

bool writable(const std::string &path) {
    std::error_code error;
    if (fs::exists(path, error)) {
        // Append mode tests an existing file without emptying it; export still has to read the old
        // description from it.
        std::ofstream probe(path, std::ios::binary | std::ios::app);
        return static_cast<bool>(probe);
    }
    // For a new file only the folder is tested, so giving up later leaves no empty file behind. A
    // bare file name has no parent and means the current folder.
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

// The position of a text is the section's id, because export uses the chosen indexes directly as
// ids. Keep this order equal to SettingsSectionId.
const std::array<std::string, kSectionCount> &settingsSectionChoices() {
    static const std::array<std::string, kSectionCount> choices = {
        "Mixer    :  (tuning from menu edit/Mixer)",
        "Expression   : (tuning from menu edit/Expression)",
        "MIDI Shortcuts : (settings from menu settings / MIDI - keyborad configuration)",
        "Lua Files :  (settings from menu setting/LUA files)",
    };
    return choices;
}

void LuaFilesSection::exportSection(SettingsLines &lines) {
    lines.exportText("/script/luascript", "cantorello.lua", false);
    lines.exportText("/script/luaparameter", "", false);
    lines.exportText("/shortcut/keyboardconfig", kDefaultKeyboardLayout, false);
}

// These are the keys exportSection writes, so change the two together. The name check applies to
// the script alone.
void LuaFilesSection::importSection(SettingsLines &lines) {
    lines.importText("/script/luascript", false, {}, &bareLuaName);
    lines.importText("/script/luaparameter", false);
    lines.importText("/shortcut/keyboardconfig", false);
}

std::string settingsModeLine(base::PlayMode playMode) {
    if (playMode == base::PlayMode::score) return kModeScore;
    if (playMode == base::PlayMode::improvisation) return kModeImprovisation;
    return kModeNone;
}

// The mode line comes back as text such as "mode score"; settingsFileLines drops it again, so
// repeated exports do not pile up mode lines.
std::string settingsDescription(const std::vector<std::string> &lines) {
    std::string description;
    for (const std::string &line : lines)
        if (startsWith(line, "--")) description += line.substr(2) + "\n";
    return description;
}

std::vector<std::string> settingsFileLines(base::PlayMode playMode, const std::string &description,
                                           const std::vector<int> &order,
                                           const SettingsSections &sections,
                                           SettingsStore &store) {
    std::vector<std::string> lines{kSettingsHeader, settingsModeLine(playMode)};
    // The dashes are put back before the test because the description holds its lines without
    // them. Empty lines are dropped.
    for (const std::string &line : splitLines(description))
        if (!line.empty() && !isModeLine("--" + line)) lines.push_back("--" + line);
    std::vector<bool> written(kSectionCount, false);
    for (int id : order) {
        // Ids out of range, repeated ids and sections without an object are skipped, so an order
        // of {0, 0, 9} writes section 0 once at most.
        if (id < 0 || id >= kSectionCount || written[id] || !sections[id]) continue;
        written[id] = true;
        SettingsLines out(store, lines);
        sections[id]->exportSection(out);
    }
    return lines;
}

bool exportSettings(std::string &settingsFile, const std::string &folder, base::PlayMode playMode,
                    const SettingsSections &sections, SettingsStore &store) {
    FileDialogRequest request;
    request.message = "Save setting file";
    request.wildcard = "list files (*.txt)|*.txt";
    request.save = true;
    request.defaultDir = folder;
    std::string path = prompt().file(request);
    if (path.empty()) return false;
    // The extension is replaced, not appended: "live.set" becomes "live.txt". The caller's
    // settingsFile takes this path even if a later step is cancelled.
    path = fs::path(path).replace_extension(".txt").string();
    settingsFile = path;

    std::vector<std::string> choices(settingsSectionChoices().begin(), settingsSectionChoices().end());
    const std::vector<int> order = prompt().multiChoice("Select the settings to save.", "Savec setting",
                                                        choices);
    if (order.empty()) return false;

    // Tested before the description is asked for, so the user does not type one for a file that
    // cannot be written.
    if (!writable(path)) {
        prompt().message(kWriteError, "Message", PromptIcon::error);
        return false;
    }
    // A new or unreadable file gives an empty description to start from. The old text must be
    // fetched before the write below replaces the file.
    std::string description = settingsDescription(readLines(path).value_or(std::vector<std::string>{}));
    if (!prompt().multilineEntry("description", "Setting description", description)) return false;

    // The earlier probe does not guarantee the write, so its result is checked as well.
    if (!writeLinesCrlf(path, settingsFileLines(playMode, description, order, sections, store))) {
        prompt().message(kWriteError, "Message", PromptIcon::error);
        return false;
    }
    return true;
}

ImportResult importSettings(const std::string &settingsFile, const SettingsSections &sections,
                            SettingsStore &store,
                            const std::function<void(const std::string &)> &log) {
    const auto say = [&](const std::string &line) {
        if (log) log(line);
    };
    // One byte past the limit tells a file too large from one that fits.
    const std::optional<std::string> bytes = base::read_file_bytes(settingsFile, kMaxSettingsFileBytes + 1, false);
    if (!bytes) return ImportResult::unreadable;
    if (bytes->size() > kMaxSettingsFileBytes) {
        say("settings file " + settingsFile + " not read: larger than " +
            std::to_string(kMaxSettingsFileBytes >> 20) + " MB");
        return ImportResult::unreadable;
    }
    const std::vector<std::string> lines = splitLines(decodeText(*bytes));
    // The first line must equal the header exactly. The comparison comes after decoding, so the
    // file's encoding does not matter to it.
    if (lines.empty() || lines.front() != kSettingsHeader) {
        prompt().message(std::string("This setting file does start with the expected first line ") +
                             kSettingsHeader,
                         "read setting error", PromptIcon::error);
        return ImportResult::refused;
    }

    int mode = 0;
    std::string description;
    for (const std::string &line : lines) {
        if (!startsWith(line, "--")) continue;
        // With several mode lines the last score or improvisation line decides. "--mode na" leaves
        // the mode as it is, and a final 0 means the stored play mode is not touched.
        if (startsWith(line, kModeScore)) mode = 1;
        else if (startsWith(line, kModeImprovisation)) mode = 2;
        description += line.substr(2) + "\n";
    }
    if (!description.empty()) {
        const std::string caption = fs::path(settingsFile).stem().string();
        // Index 0 is the OK button; any other answer cancels. A file without "--" lines is
        // imported without this question.
        if (prompt().buttons(description, caption, {"OK", "Cancel"}, false, PromptIcon::information) != 0)
            return ImportResult::cancelled;
    }
    // Only once the user took the file: a cancel changes nothing.
    if (mode != 0) store.writeInt("/midi_setting", mode);

    SettingsLines in(store, lines);
    // The sections run in this fixed order, whatever order the file has. They share one
    // SettingsLines, so the report below sees what all of them took.
    for (int id : {kMixerSection, kShortcutSection, kExpressionSection, kLuaSection})
        if (sections[id]) sections[id]->importSection(in);

    // Every line that set nothing is said once.
    const std::string name = fs::path(settingsFile).filename().string();
    std::unordered_set<std::string> keysSeen;
    int told = 0, untold = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (base::trim_view(line).empty() || startsWith(line, "--")) continue;
        const size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? std::string() : line.substr(0, equals);
        // insert reports whether the key is new. Lines that were taken are recorded too, so a
        // later duplicate can be explained by the earlier line.
        const bool repeated = !key.empty() && !keysSeen.insert(key).second;
        std::string why;
        // A taken line may still carry a refusal, such as a value its section did not accept; with
        // an empty one there is nothing to say.
        if (in.taken(i)) why = in.refusal(i);
        else if (equals == std::string::npos || equals == 0) why = "not a key=value line";
        else if (repeated) why = "an earlier line gives " + key.substr(0, 80);
        else why = "no setting read here is named " + key.substr(0, 80);
        if (why.empty()) continue;
        if (told < kToldLines) {
            // The index counts from 0 and the message from 1. With 130 skipped lines, 100 are
            // named and the closing message counts the other 30.
            say("settings file " + name + " line " + std::to_string(i + 1) + " skipped: " + why);
            ++told;
        } else {
            ++untold;
        }
    }
    if (untold > 0)
        say("settings file " + name + ": " + std::to_string(untold) + " more lines skipped");
    return ImportResult::imported;
}

std::optional<SettingsPreset> settingsPreset(const std::string &name,
                                             const std::vector<std::string> &lines) {
    if (lines.size() < 2 || lines[0] != kSettingsHeader) return std::nullopt;
    // The mode line is no description: the one after it is.
    std::string line = lines[1];
    // With a mode line in second place the help text comes from the third line; without one, the
    // second line itself is used.
    if (isModeLine(line)) line = lines.size() > 2 ? lines[2] : std::string();
    if (!startsWith(line, "--")) return std::nullopt;
    return SettingsPreset{name, line.substr(2)};
}

std::vector<SettingsPreset> scanPresets(const std::string &folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // The error code form does not throw: a missing folder gives an empty list, and an error on
    // the way ends the scan with the files found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->path().extension() == ".txt" && it->is_regular_file(kind)) files.push_back(it->path());
    }
    // Directory order is unspecified, so sorting keeps the presets in a stable order.
    std::sort(files.begin(), files.end());
    std::vector<SettingsPreset> presets;
    for (const fs::path &file : files) {
        // Reading is limited to the start of the file, which keeps the scan quick when a folder
        // holds large text files.
        const std::optional<std::string> bytes = base::read_file_bytes(file, kPresetBytes, false);
        if (!bytes) continue;
        if (auto preset = settingsPreset(file.stem().string(), splitLines(decodeText(*bytes))))
            presets.push_back(std::move(*preset));
    }
    return presets;
}

}  // namespace cantorello
