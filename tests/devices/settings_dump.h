// Every entry of a settings store as "path=value" lines, sorted, so that a
// test can say the store is exactly as it was.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "devices/wizard_model.h"
#include "settings/settings.h"

namespace cantorello::test {

inline std::vector<std::string> dumpSettings(SettingsStore &store) {
    std::vector<std::string> out;
    for (const auto &[path, value] : settingsEntries(store, "")) out.push_back(path + "=" + value);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace cantorello::test
