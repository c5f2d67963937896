// The lines of a settings file that each section (the mixer, the expression
// values, the MIDI shortcuts, the Lua files) writes and reads: "key=value"
// with the key path as the store has it but without the hardware prefix, so
// a file moves between machines with other MIDI outputs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cantorello {

class SettingsStore;

// A text value longer than this is not a setting but a damaged file.
inline constexpr size_t kMaxSettingValue = 4096;

class SettingsLines {
public:
    // Writing: the export functions append to `lines`.
    SettingsLines(SettingsStore &store, std::vector<std::string> &lines)
        : store_(store), lines_(&lines), readOnly_(nullptr) {}
    // Reading: the import functions look the keys up in `lines`.
    SettingsLines(SettingsStore &store, const std::vector<std::string> &lines)
        : store_(store), lines_(nullptr), readOnly_(&lines) {}

    // Read the value as the store's readInt/readText do and append its line.
    int exportInt(std::string_view name, int defaultValue, bool hardware,
                  std::string_view index = {});
    std::string exportText(std::string_view name, std::string_view defaultValue, bool hardware,
                           std::string_view index = {});

    // Store the value of the first line of the key, under the key with the
    // given hardware flag; false (nothing changed) when no line has the key,
    // or when its value is refused: a number that is not a whole number
    // within int, a text longer than kMaxSettingValue, or a value that
    // `accept` (when given) turns down.
    bool importInt(std::string_view name, bool hardware, std::string_view index = {});
    bool importText(std::string_view name, bool hardware, std::string_view index = {},
                    bool (*accept)(std::string_view value) = nullptr);

    // After the imports, for each line (by its position): whether an import
    // took it, and why a value was refused (empty when it was not).
    bool taken(size_t line) const { return line < taken_.size() && taken_[line]; }
    const std::string &refusal(size_t line) const;

private:
    // The position of the first line that starts with key + "=", or npos.
    size_t find(const std::string &key);
    const std::vector<std::string> &lines() const { return lines_ ? *lines_ : *readOnly_; }
    void refuse(size_t line, std::string reason);

    SettingsStore &store_;
    std::vector<std::string> *lines_;
    const std::vector<std::string> *readOnly_;
    // Every text before an "=" of a line, to the first line that has it:
    // a file of many lines is read once, not once per key.
    std::unordered_map<std::string, size_t> keys_;
    bool indexed_ = false;
    std::vector<bool> taken_;
    std::unordered_map<size_t, std::string> refusals_;
};

}  // namespace cantorello
