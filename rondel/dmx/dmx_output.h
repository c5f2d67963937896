// DMX lights: frames of channel levels sent continuously over a serial line
// (break, start code 0, one byte per channel), channels set directly or
// driven by the notes of followed tracks with ramping and tenuto.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dmx/serial_link.h"

namespace rondel {

// The numbers in a list such as "1,2;3 4/5": parts split at ",", ";", ":",
// "/" and blanks; parts that are not decimal numbers are skipped.
std::vector<int> parseNumberList(std::string_view text);

class DmxOutput {
public:
    using Log = std::function<void(std::string_view)>;
    static constexpr int kFrameMs = 25;

    explicit DmxOutput(Log log = {});
    ~DmxOutput();
    DmxOutput(const DmxOutput &) = delete;
    DmxOutput &operator=(const DmxOutput &) = delete;

    // Starts sending frames of `channels` (1-512) levels over the link, one
    // every kFrameMs; with `sendFrames` false the caller steps the frames.
    bool open(std::unique_ptr<SerialLink> link, int channels, bool sendFrames = true);
    // Sends a last frame with every level at 0 and stops.
    void close();
    bool isOpen() const { return running_; }
    int channels() const;

    // A channel (from 0) to a level 0-255 at once. False when out of range.
    bool setLevel(int channel, int level);

    // tenuto: frames a level is held after its note ends; ramping 0-256: 0
    // jumps to the target, higher values approach it more slowly each frame.
    // tracks: the tracks followed; map: the DMX channels (from 1) that notes
    // drive, the note's pitch modulo the map's length choosing the entry.
    void setFollow(int tenuto, int ramping, std::string_view tracks, std::string_view map);
    void setTiming(int tenuto, int ramping);
    bool follows(int track) const;
    void note(int pitch, int velocity);  // velocity 0: the note ended

    // The levels of the next frame (after one step of ramping).
    std::vector<std::uint8_t> step();
    std::vector<std::uint8_t> levels() const;

private:
    void run();

    Log log_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<SerialLink> link_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    bool stop_ = false;
    int channels_ = 0;
    int tenuto_ = 4;
    int ramping_ = 4;
    std::vector<int> tracks_;
    std::vector<int> map_;
    std::vector<double> level_;
    std::vector<int> target_;
    std::vector<int> hold_;  // frames left before a released channel falls
};

}  // namespace rondel
