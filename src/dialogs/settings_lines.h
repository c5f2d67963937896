// The lines of a settings file that the mixer and the expression dialog write
// and read: "key=value" with the key path as the store has it but without the
// hardware prefix, so a file moves between machines with other MIDI outputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cantorello {

class SettingsStore;

class SettingsLines {
public:
    SettingsLines(SettingsStore &store, std::vector<std::string> &lines)
        : store_(store), lines_(&lines), readOnly_(nullptr) {}
    SettingsLines(SettingsStore &store, const std::vector<std::string> &lines)
        : store_(store), lines_(nullptr), readOnly_(&lines) {}

    // Read the value as the store's readInt/readText do and append its line.
    int exportInt(std::string_view name, int defaultValue, bool hardware,
                  std::string_view index = {});
    std::string exportText(std::string_view name, std::string_view defaultValue, bool hardware,
                           std::string_view index = {});

    // Store the value of the first line of the key, under the key with the
    // given hardware flag; false (nothing changed) when no line has the key,
    // or, for a number, when its value is not a whole number.
    bool importInt(std::string_view name, bool hardware, std::string_view index = {});
    bool importText(std::string_view name, bool hardware, std::string_view index = {});

private:
    const std::string *find(const std::string &key, std::string &value) const;
    const std::vector<std::string> &lines() const { return lines_ ? *lines_ : *readOnly_; }

    SettingsStore &store_;
    std::vector<std::string> *lines_;
    const std::vector<std::string> *readOnly_;
};

}  // namespace cantorello
