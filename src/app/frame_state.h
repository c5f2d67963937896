// The frame's decisions that need no window: split layout and scrollbar
// rules, size and maximize handling, the choice of score view by extension,
// the title, zoom sizes, the ornament line and the configuration report.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cantorello {

// How the content box holds its two views.
struct SplitLayout {
    bool sideBySide = true;  // else stacked top and bottom
    bool scoreFirst = false; // score view left/top, else the text view
    int firstShare = 50;     // stretch proportions
    int secondShare = 50;
    bool operator==(const SplitLayout &) const = default;
};
SplitLayout splitLayout(int vertical, int horizontal);

struct Sashes {
    int vertical = 50;
    int horizontal = 20;
};
// The thumb of one bar was released at `position`: that bar takes it (50
// becomes 51), the other goes back to 50.
void horizontalThumbReleased(Sashes &sashes, int position);
void verticalThumbReleased(Sashes &sashes, int position);

// Size and maximize events of the frame.
class SizeTracker {
public:
    void start(int width, int height, bool maximized);
    void onMaximize() { state_ = 1; }
    // The size to set back, when this size event is the un-maximize.
    std::optional<std::pair<int, int>> onSize(int width, int height);
    int state() const { return state_; }
    int normalWidth() const { return normalWidth_; }
    int normalHeight() const { return normalHeight_; }

private:
    int state_ = 0;
    int normalWidth_ = 1000;
    int normalHeight_ = 600;
};
// A stored frame size raised to the smallest the frame opens with.
std::pair<int, int> startSize(int width, int height);

enum class ViewChoice { empty, musicxml, image, description };
// From the file's extension, case included; an unreadable file gives empty.
ViewChoice viewForFile(const std::string &path, bool readable);

std::string frameTitle(const std::string &currentFile);

// Text zoom level -3..3 to a point size (12 for anything else).
int zoomFontSize(int level);

struct OrnamentPosition {
    int startMeasure = 0;  // the measure's place in the played order
    int scoreMeasure = 0;  // the measure number in the score
    int repetition = 0;    // the pass, 0 for the first
    int beat = 0;          // from 0
    int tick = 0;          // in the description's tick unit
};
std::string ornamentLine(bool absolute, const OrnamentPosition &position,
                         const std::string &ornament);

struct FileCheck {
    std::string path;
    bool exists = false;
    bool readable = false;
};
struct DeviceCheck {
    std::string name;
    bool opened = false;  // for audio: the default output
};
struct ConfigCheckInput {
    std::vector<FileCheck> files;
    std::vector<DeviceCheck> midiIn, midiOut, audio;
    std::string storeHint, workingFolder, programFolder, userFolder, tempFolder;
};
// The report of the configuration check and whether every file is there.
std::pair<std::string, bool> configReport(const ConfigCheckInput &input);
// The files the check looks for, with the three folders they are in.
std::vector<std::string> configCheckFiles(const std::string &programFolder,
                                          const std::string &resourcesFolder,
                                          const std::string &userFolder);

}  // namespace cantorello
