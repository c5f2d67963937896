/*
 * Chooses how a file is opened from its extension and, for "txt", from its first line, which tells
 * settings and lists from plain text. It also words a warning when the play mode and the MIDI
 * setting disagree.
 */
#include "files/open_route.h"

#include <filesystem>

#include "files/file_list.h"
#include "files/text_file.h"

namespace cantorello {

namespace {
std::string extensionOf(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // extension() keeps the dot, so ".png" becomes "png".
    return ext.empty() ? ext : ext.substr(1);
}
}  // namespace

OpenRoute openRoute(const std::string &path, const std::optional<std::string> &firstLine) {
    const std::string ext = extensionOf(path);
    if (ext == "txt") {
        // No first line means the text could not be looked into, so no route is given.
        if (!firstLine) return OpenRoute::none;
        if (*firstLine == kSettingsHeader) return OpenRoute::settings;
        if (*firstLine == kListHeader) return OpenRoute::list;
        return OpenRoute::text;
    }
    if (ext == "xml" || ext == "musicxml" || ext == "mxl") return OpenRoute::musicxml;
    if (ext == "png") return OpenRoute::image;
    return OpenRoute::none;
}

OpenRoute openRoute(const std::string &path) {
    // Only a "txt" file is read here; the others are routed by name alone.
    if (extensionOf(path) != "txt") return openRoute(path, std::nullopt);
    return openRoute(path, readFirstLine(path));
}

std::string midiPurposeWarning(base::PlayMode playMode, int midiSetting) {
    if (playMode == base::PlayMode::score && midiSetting == 2)
        return "MIDI setting seems not done for Score purpose (Menu Setting/MIDI presets)";
    if (playMode == base::PlayMode::improvisation && midiSetting == 1)
        return "MIDI setting seems not done for Improvisation purpose (Menu Setting/MIDI presets)";
    return {};
}

}  // namespace cantorello
