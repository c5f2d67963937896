// The range of every whole-number setting the program reads. A value
// outside it (a hand-edited file, an old release, a damaged store) is
// brought back into it when it is read: clamped to the nearest bound, or,
// where the program gives out-of-range values their own meaning, replaced
// by the default. A key without an entry is only kept within int.
// Add a numeric setting here when you add its readInt.
#pragma once

#include <span>
#include <string_view>

namespace cantorello {

struct SettingRange {
    std::string_view name;  // as readInt is given it: no hardware prefix, no index
    int min, max;
    bool outsideGivesDefault = false;
};

// The range of the setting `name`, or null.
const SettingRange *settingRange(std::string_view name);

// Every entry, for the tests.
std::span<const SettingRange> settingRanges();

}  // namespace cantorello
