/*
 * Turns store settings into "key=value" lines and takes them back out of such lines. An export
 * reads the store and, when the object was built for writing, appends a line; an import builds the
 * same key path, finds its line through an index made on first use, checks the value and writes it
 * to the store. Imports also record, by line position, which lines they found and why a value was
 * refused, so those answers mean something only after the imports have run.
 */
#include "settings/settings_lines.h"

#include <optional>

#include "base/text.h"
#include "settings/settings.h"

namespace cantorello {

namespace {

// A key may hold "=" itself (a track named "a=b"), so each "=" of a line may
// end its key; past this many a line is a damaged one.
constexpr int kMaxKeyCandidates = 8;

// What follows the key's own "=" (a line read without splitting keeps its
// line end).
std::string valueOf(const std::string &line, const std::string &key) {
    // The line is known to start with key + "=", so only that much is cut and a later "=" stays in
    // the value: key "a" on the line "a=b=3" gives "b=3".
    std::string value = line.substr(key.size() + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    return value;
}

}  // namespace

int SettingsLines::exportInt(std::string_view name, int defaultValue, bool hardware,
                             std::string_view index) {
    const int value = store_.readInt(name, defaultValue, hardware, index);
    // The path is built with hardware false whatever the caller passed; the imports do the same,
    // so both sides agree on the key.
    if (lines_) lines_->push_back(store_.keyPath(name, false, index) + "=" + std::to_string(value));
    return value;
}

std::string SettingsLines::exportText(std::string_view name, std::string_view defaultValue,
                                      bool hardware, std::string_view index) {
    std::string value = store_.readText(name, defaultValue, hardware, index);
    if (lines_) {
        // One line per setting: a line break inside a value would make its
        // rest a line of its own.
        std::string line = store_.keyPath(name, false, index) + "=" + value;
        // Each break character becomes one space, so an import gets "a b" for "a\nb"; the caller
        // still gets the value unchanged.
        for (char &c : line)
            if (c == '\r' || c == '\n') c = ' ';
        lines_->push_back(std::move(line));
    }
    return value;
}

size_t SettingsLines::find(const std::string &key) {
    if (!indexed_) {
        // The index is built once: lines added after the first lookup are not found.
        indexed_ = true;
        const auto &all = lines();
        taken_.assign(all.size(), false);
        for (size_t i = 0; i < all.size(); ++i) {
            const std::string &line = all[i];
            size_t at = 0;
            for (int n = 0; n < kMaxKeyCandidates; ++n) {
                at = line.find('=', at);
                if (at == std::string::npos) break;
                // try_emplace keeps an existing entry, so the first of several lines with a key
                // wins. "a=b=3" at position 0 enters both "a" and "a=b" for 0.
                keys_.try_emplace(line.substr(0, at), i);
                ++at;
            }
        }
    }
    auto it = keys_.find(key);
    return it == keys_.end() ? std::string::npos : it->second;
}

void SettingsLines::refuse(size_t line, std::string reason) { refusals_[line] = std::move(reason); }

const std::string &SettingsLines::refusal(size_t line) const {
    static const std::string none;
    auto it = refusals_.find(line);
    return it == refusals_.end() ? none : it->second;
}

bool SettingsLines::importInt(std::string_view name, bool hardware, std::string_view index) {
    const std::string key = store_.keyPath(name, false, index);
    const size_t at = find(key);
    if (at == std::string::npos) return false;
    // Marked before the value is checked, so a refused line counts as taken too; refusal() tells
    // the two apart.
    taken_[at] = true;
    const std::string text = valueOf(lines()[at], key);
    const std::optional<int> value = base::parse_int(text);
    if (!value) {
        refuse(at, "not a whole number: " + text.substr(0, 40));
        return false;
    }
    store_.writeInt(name, *value, hardware, index);
    return true;
}

bool SettingsLines::importText(std::string_view name, bool hardware, std::string_view index,
                               bool (*accept)(std::string_view value)) {
    const std::string key = store_.keyPath(name, false, index);
    const size_t at = find(key);
    if (at == std::string::npos) return false;
    taken_[at] = true;
    const std::string text = valueOf(lines()[at], key);
    // Checked before `accept`, which therefore never sees more than kMaxSettingValue characters:
    // 4096 pass, 4097 are refused.
    if (text.size() > kMaxSettingValue) {
        refuse(at, "a value of " + std::to_string(text.size()) + " characters");
        return false;
    }
    if (accept && !accept(text)) {
        refuse(at, "not a value this setting takes: " + text.substr(0, 40));
        return false;
    }
    store_.writeText(name, text, hardware, index);
    return true;
}

}  // namespace cantorello
