#include "settings/setting_ranges.h"

namespace cantorello {

namespace {

// Screen coordinates and sizes: X11 and the toolkit take 16-bit ones.
constexpr int kCoordinate = 32767;

constexpr SettingRange kRanges[] = {
    // The program and its frame.
    {"/initialized", 0, 1},
    {"/versionchecked", 0, 1'000'000},
    {"/localoff", 0, 1},
    {"/main/width", 0, kCoordinate},
    {"/main/height", 0, kCoordinate},
    {"/main/maximized", 0, 1},
    {"/main/sashhorizontal", 0, 100},
    {"/main/sashvertical", 0, 100},
    // The text view gives any other level the size of level 0.
    {"/edit/zoomtext", -3, 3, true},
    {"/edit/zoommusicxml", -3, 3},
    // At least a day: fewer would empty the whole page cache at every close
    // (-1 is "everything" to the cache itself); at most ten years, so that
    // the age in hours cannot overflow.
    {"/daycache", 1, 3650},
    // Each run of LilyPond or its converter: at least 10 s, at most a day.
    {"/lilypond/deadline", 10, 86'400},
    {"/midi_setting", 0, 2},  // 0: no purpose known, 1 score, 2 improvisation
    {"/warningscore", 0, 1},
    {"/bitmapscore/warningtagimage", 0, 1},
    // The dialogs' places.
    {"/mixer/x", -kCoordinate, kCoordinate},
    {"/mixer/y", -kCoordinate, kCoordinate},
    {"/mixer/width", 0, kCoordinate},
    {"/mixer/height", 0, kCoordinate},
    {"/mixer/visible", 0, 1},
    {"/expression/x", -kCoordinate, kCoordinate},
    {"/expression/y", -kCoordinate, kCoordinate},
    {"/expression/width", 0, kCoordinate},
    {"/expression/height", 0, kCoordinate},
    {"/expression/visible", 0, 1},
    {"/shortcut/x", -kCoordinate, kCoordinate},
    {"/shortcut/y", -kCoordinate, kCoordinate},
    {"/shortcut/width", 0, kCoordinate},
    {"/shortcut/height", 0, kCoordinate},
    {"/shortcut/visible", 0, 1},
    {"/shortcut/widthlist", -1, kCoordinate},
    // "/shortcut/selectornb" is bounded by the shortcut list itself, which
    // says how many it read.
    // Mixing and expression (MIDI values).
    {"/mixer/main", 0, 127},
    {"/mixer/volume", 0, 127},
    {"/mixer/channel", 0, 15},
    {"/mixer/extendedchannel", 0, 1},
    {"/expression/value_", 0, 127},
    // Devices.
    {"/dmx/device", -1, 255},
    {"/dmx/nbchannel", 1, 512},
    {"/dmx/tenuto", 0, 10'000},
    {"/dmx/ramping", 0, 256},
    {"/audio/update", 1, 1000},
    // Added to the device's own buffer, or taken from it: the audio page
    // offers -100 to 100 ms.
    {"/audio/buffer", -100, 100},
};

}  // namespace

const SettingRange *settingRange(std::string_view name) {
    for (const SettingRange &r : kRanges)
        if (r.name == name) return &r;
    return nullptr;
}

std::span<const SettingRange> settingRanges() { return kRanges; }

}  // namespace cantorello
