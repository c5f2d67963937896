/*
 * Keeps one number per element of the script's "values" table in step between the sliders, the
 * settings and the script. The constructor reads the names, picks each start value and hands it
 * over; sliderMoved later takes the same path for one value. refresh() runs the other way, from
 * script to sliders. Settings are filed under a sub key made from the value's name, so a renamed
 * value looks under another key.
 */
#include "dialogs/expression_model.h"

#include <algorithm>
#include <cstdlib>

#include "devices/device_opener.h"
#include "engine.h"
#include "settings/settings.h"
#include "settings/settings_lines.h"

namespace cantorello {

namespace {

constexpr int kMaxValues = 1000;
constexpr const char *kKey = "/expression/value_";

int clamp127(int value) { return std::min(std::max(value, 0), 127); }

// The whole text must parse: "12" and "1.5" pass, "12a" and the empty text do not.
bool isNumber(const std::string &text) {
    if (text.empty()) return false;
    char *end = nullptr;
    std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

}  // namespace

expression_model::expression_model(Engine &engine, SettingsStore &store)
    : engine_(engine), store_(store) {
    // With the engine closed the list stays empty, and the other methods then find nothing to loop
    // over.
    if (!engine_.isOpen()) return;
    for (int k = 0; k < kMaxValues; ++k) {
        TableValue name = engine_.tableGet("values", k, "name");
        // The first element without a name ends the list, so elements after a gap are not seen.
        if (!name.found) break;
        TableValue help = engine_.tableGet("values", k, "help");
        values_.push_back({name.text, help.found ? help.text : std::string(), 0});
    }
    int carried = 0;
    // A second loop, so that no script function runs while the list is still being read.
    for (size_t k = 0; k < values_.size(); ++k) {
        const int value = startValue(k, carried);
        values_[k].value = value;
        handOver(k, value);
        store_.writeInt(kKey, value, false, settingsSubKey(values_[k].name));
    }
}

// A value without a numeric default takes over the previous one: defaults 64, none, 20 give 64,
// 64, 20. For the first value the fallback is 0.
int expression_model::scriptDefault(size_t k, int carried) {
    TableValue d = engine_.tableGet("values", static_cast<int>(k), "defaultValue");
    return d.found && isNumber(d.text) ? d.number : carried;
}

// carried keeps the script's default, not the stored value. With default 64 and 100 stored, this
// slider starts at 100, yet a next value without a default falls back to 64.
int expression_model::startValue(size_t k, int &carried) {
    carried = scriptDefault(k, carried);
    int value = carried;
    const std::string sub = settingsSubKey(values_[k].name);
    if (store_.hasKey(kKey, sub)) value = store_.readInt(kKey, value, false, sub);
    return clamp127(value);
}

// Stored first, then called, so that callFunction already finds the new number under the value's
// name.
void expression_model::handOver(size_t k, int value) {
    engine_.tableStoreInt("values", -1, values_[k].name, value);
    engine_.tableCallInt("values", static_cast<int>(k), "callFunction", value);
}

void expression_model::reapply() {
    int carried = 0;
    // Start values are worked out again from script and settings, in list order because of the
    // carry; values_[k].value is neither used nor changed.
    for (size_t k = 0; k < values_.size(); ++k) handOver(k, startValue(k, carried));
}

std::string expression_model::sliderMoved(size_t k, int value) {
    if (k >= values_.size()) return {};
    value = clamp127(value);
    values_[k].value = value;
    store_.writeInt(kKey, value, false, settingsSubKey(values_[k].name));
    handOver(k, value);
    return values_[k].name + " " + std::to_string(value) + " ";
}

bool expression_model::refresh() {
    bool changed = false;
    for (ExpressionValue &v : values_) {
        TableValue stored = engine_.tableGet("values", -1, v.name);
        // An entry that is missing or not a number leaves its slider where it is.
        if (!stored.found || !isNumber(stored.text)) continue;
        if (stored.number != v.value) {
            v.value = stored.number;
            changed = true;
        }
    }
    return changed;
}

void expression_model::exportLines(std::vector<std::string> &lines) {
    SettingsLines out(store_, lines);
    exportLines(out);
}

void expression_model::importLines(const std::vector<std::string> &lines) {
    SettingsLines in(store_, lines);
    importLines(in);
}

void expression_model::exportLines(SettingsLines &out) {
    int carried = 0;
    for (size_t k = 0; k < values_.size(); ++k) {
        // Repeats the carry of the constructor, so the default passed for each value is the one it
        // would start from.
        carried = scriptDefault(k, carried);
        out.exportInt(kKey, carried, false, settingsSubKey(values_[k].name));
    }
}

void expression_model::importLines(SettingsLines &in) {
    // values_ stays as it was and the script is not told; reapply() is what reads the settings
    // again and hands them over.
    for (const ExpressionValue &v : values_) in.importInt(kKey, false, settingsSubKey(v.name));
}

}  // namespace cantorello
