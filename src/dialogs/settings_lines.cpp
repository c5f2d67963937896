/*
 * Moves single values between the settings store and "key=value" lines. Exporting reads the store
 * with the caller's hardware flag, importing writes with it, but both build the line's key with
 * the flag off, so the two sides match.
 */
#include "dialogs/settings_lines.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "settings/settings.h"

namespace cantorello {

int SettingsLines::exportInt(std::string_view name, int defaultValue, bool hardware,
                             std::string_view index) {
    const int value = store_.readInt(name, defaultValue, hardware, index);
    // An object made over read-only lines has no list to append to; the value is still returned.
    if (lines_) lines_->push_back(store_.keyPath(name, false, index) + "=" + std::to_string(value));
    return value;
}

std::string SettingsLines::exportText(std::string_view name, std::string_view defaultValue,
                                      bool hardware, std::string_view index) {
    std::string value = store_.readText(name, defaultValue, hardware, index);
    if (lines_) lines_->push_back(store_.keyPath(name, false, index) + "=" + value);
    return value;
}

const std::string *SettingsLines::find(const std::string &key, std::string &value) const {
    // The "=" is part of the comparison, so the key "a/vol" does not match the line "a/volume=3".
    const std::string head = key + "=";
    for (const std::string &line : lines()) {
        if (line.compare(0, head.size(), head) != 0) continue;
        // The value is what follows the key's own "=" (a key may hold one).
        value = line.substr(head.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        return &line;
    }
    return nullptr;
}

bool SettingsLines::importInt(std::string_view name, bool hardware, std::string_view index) {
    std::string text;
    if (!find(store_.keyPath(name, false, index), text)) return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error must be
    // removed first.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Rejects an empty or non-numeric value and one outside int; the explicit limits matter where
    // long is wider than int.
    if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    store_.writeInt(name, static_cast<int>(value), hardware, index);
    return true;
}

bool SettingsLines::importText(std::string_view name, bool hardware, std::string_view index) {
    std::string text;
    if (!find(store_.keyPath(name, false, index), text)) return false;
    store_.writeText(name, text, hardware, index);
    return true;
}

}  // namespace cantorello
