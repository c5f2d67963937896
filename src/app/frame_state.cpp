/*
 * Turns plain numbers and paths into the frame's layout, sizes, title and report texts without
 * touching a window or a file; facts such as whether a file is readable come in as arguments. The
 * thumb functions write the sash positions that splitLayout takes, and both rest on one
 * convention: a vertical position of 50 means side by side. Only SizeTracker keeps state between
 * calls, so its events must reach it in the order they happen.
 */
#include "app/frame_state.h"

#include <algorithm>
#include <cstdio>

namespace cantorello {

// The position is the first view's share, and past 50 the score comes first, so the score gets the
// larger part except at an even 50. Vertical 50 with horizontal 30 puts the text left with 30 and
// the score right with 70; vertical 70 stacks them, score on top with 70.
SplitLayout splitLayout(int vertical, int horizontal) {
    SplitLayout layout;
    layout.sideBySide = vertical == 50;
    int c = layout.sideBySide ? horizontal : vertical;
    c = std::clamp(c, 20, 80);
    layout.scoreFirst = c > 50;
    layout.firstShare = c;
    layout.secondShare = 100 - c;
    return layout;
}

void horizontalThumbReleased(Sashes &sashes, int position) {
    sashes.horizontal = position == 50 ? 51 : position;
    sashes.vertical = 50;
}

// A vertical 50 would mean side by side to splitLayout, so a thumb dropped there counts as 51 and
// the views stay stacked, 51 to 49.
void verticalThumbReleased(Sashes &sashes, int position) {
    sashes.vertical = position == 50 ? 51 : position;
    sashes.horizontal = 50;
}

void SizeTracker::start(int width, int height, bool maximized) {
    normalWidth_ = width;
    normalHeight_ = height;
    state_ = maximized ? 1 : 0;
}

// State 0 records each size as the normal one, 1 awaits the size event of a maximize, 2 the one
// that ends it. From 1000x600, onMaximize and then 1920x1080 returns nothing; the next event,
// whatever its size, returns 1000x600.
std::optional<std::pair<int, int>> SizeTracker::onSize(int width, int height) {
    switch (state_) {
    case 0:
        normalWidth_ = width;
        normalHeight_ = height;
        return std::nullopt;
    case 1:
        state_ = 2;
        return std::nullopt;
    case 2:
        state_ = 0;
        return std::make_pair(normalWidth_, normalHeight_);
    default:
        state_ = 0;
        return std::nullopt;
    }
}

std::pair<int, int> startSize(int width, int height) {
    return {std::max(width, 780), std::max(height, 480)};
}

namespace {
std::string extensionOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot in a folder name does not count: "/my.songs/tune" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    if (dot == (slash == std::string::npos ? 0 : slash + 1)) return {};  // ".hidden"
    return path.substr(dot + 1);
}
}  // namespace

ViewChoice viewForFile(const std::string &path, bool readable) {
    if (!readable || path.empty()) return ViewChoice::empty;
    std::string ext = extensionOf(path);
    if (ext == "xml" || ext == "musicxml" || ext == "mxl") return ViewChoice::musicxml;
    if (ext == "png") return ViewChoice::image;
    if (ext == "txt") return ViewChoice::description;
    return ViewChoice::empty;
}

std::string frameTitle(const std::string &currentFile) {
    size_t slash = currentFile.find_last_of('/');
    std::string name = slash == std::string::npos ? currentFile : currentFile.substr(slash + 1);
    return "CantorelloV3 - " + name;
}

int zoomFontSize(int level) {
    if (level < -3 || level > 3) return 12;
    return 12 + 2 * level;
}

// Relative, score measure 12 with repetition 1, beat 2 and tick 3 gives "12*2.3.3:"; absolute,
// start measure 5 with beat 0 and tick 0 gives "!5.1:".
std::string ornamentLine(bool absolute, const OrnamentPosition &p, const std::string &ornament) {
    char position[64];
    if (absolute) std::snprintf(position, sizeof position, "!%d", p.startMeasure);
    else if (p.repetition != 0)
        std::snprintf(position, sizeof position, "%d*%d", p.scoreMeasure, p.repetition + 1);
    else std::snprintf(position, sizeof position, "%d", p.scoreMeasure);
    char tick[32] = "";
    if (p.tick > 0) std::snprintf(tick, sizeof tick, ".%d", p.tick);
    char head[128];
    std::snprintf(head, sizeof head, "%s.%d%s%s:", position, p.beat + 1, tick, "");
    return head + ornament;
}

std::pair<std::string, bool> configReport(const ConfigCheckInput &in) {
    std::string failures;
    for (const auto &f : in.files) {
        if (!f.exists) failures += f.path + " does not exist\n";
        else if (!f.readable) failures += f.path + " exists but not readable\n";
    }
    // Devices have no say in the returned flag, and an empty file list counts as OK.
    bool allFiles = failures.empty();
    std::string out = allFiles ? "check files : OK\n" : "check files : FAIL\n" + failures;
    out += "\n";
    auto devices = [&](const std::vector<DeviceCheck> &list, const char *some, const char *none) {
        if (list.empty()) out += none;
        else out += std::to_string(list.size()) + some;
        for (const auto &d : list)
            out += "    - " + d.name +
                   (d.opened ? " : opened\n" : " : NOT opened (cf. MIDI configuration)\n");
        out += "\n";
    };
    devices(in.midiIn, " valid Midi-in\n", "No valid MIDI-in\n");
    devices(in.midiOut, " valid Midi-out\n", "No valid MIDI-out\n");
    // For audio, opened marks the default output, so the others get no "NOT opened" remark.
    if (in.audio.empty()) out += "No valid Audio output\n";
    else out += std::to_string(in.audio.size()) + " valid Audio output\n";
    for (const auto &a : in.audio)
        out += "    - " + a.name + (a.opened ? " : DEFAULT sound output\n" : "\n");
    out += "\nConf=" + in.storeHint + "\n";
    out += "Working directory=" + in.workingFolder + "\n";
    out += "App directory=" + in.programFolder + "\n";
    out += "User directory=" + in.userFolder + "\n";
    out += "Temp directory=" + in.tempFolder + "\n";
    return {out, allFiles};
}

// Names are joined on as they are, so each folder must end in its separator.
std::vector<std::string> configCheckFiles(const std::string &program, const std::string &resources,
                                          const std::string &user) {
    std::vector<std::string> files;
    for (const char *name : {"test.wav", "cantorello_setting_template.ly", "wizard_audio.jpg",
                             "all_note_off.png", "cantocmd.lua", "luachord.lua", "luascore.lua",
                             "texttochord.lua", "cantorello.lua"})
        files.push_back(program + name);
    for (const char *name : {"default_piano.sf2", "guitare.sf2", "default_piano.txt"})
        files.push_back(resources + name);
    for (const char *name : {"A_la_claire_fontaine.txt", "A_la_claire_fontaine.mxl",
                             "fairy_chords.txb", "fairy_chords.txt", "fairy_chords.png"})
        files.push_back(user + name);
    return files;
}

}  // namespace cantorello
