/*
 * Turns notes and direct settings into DMX frames. setLevel and note only change the per-channel
 * level_, target_ and hold_; step then moves each level towards its target and returns the bytes
 * to send. When open starts the thread, run calls step about every kFrameMs and writes the result
 * to link_. mutex_ guards this state and is not recursive, so a method holding it must not call
 * another that locks it.
 */
#include "dmx/dmx_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rondel {

std::vector<int> parseNumberList(std::string_view text)
{
    std::vector<int> out;
    size_t i = 0;
    const auto separator = [](char c) {
        return c == ',' || c == ';' || c == ':' || c == '/' || c == ' ' || c == '\t';
    };
    while (i < text.size()) {
        while (i < text.size() && separator(text[i]))
            ++i;
        size_t j = i;
        while (j < text.size() && !separator(text[j]))
            ++j;
        int v = 0;
        const auto part = text.substr(i, j - i);
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // A part counts only when from_chars consumes it whole: "1,2x;-3" gives 1 and -3. A number
        // too large for int is dropped as well.
        if (!part.empty() && ec == std::errc() && end == part.data() + part.size())
            out.push_back(v);
        i = j;
    }
    return out;
}

DmxOutput::DmxOutput(Log log) : log_(std::move(log)) {}

DmxOutput::~DmxOutput() { close(); }

bool DmxOutput::open(std::unique_ptr<SerialLink> link, int channels, bool sendFrames)
{
    // Comes before the argument check, so a failed open also leaves the output closed.
    close();
    if (!link || channels < 1 || channels > 512)
        return false;
    {
        std::lock_guard lock(mutex_);
        link_ = std::move(link);
        channels_ = channels;
        level_.assign(static_cast<size_t>(channels), 0.0);
        target_.assign(static_cast<size_t>(channels), 0);
        hold_.assign(static_cast<size_t>(channels), -1);
        stop_ = false;
    }
    // Set before the thread starts, because run clears it when the port fails and a later store
    // would hide that.
    running_ = true;
    if (sendFrames)
        thread_ = std::thread([this] { run(); });
    return true;
}

void DmxOutput::close()
{
    {
        std::lock_guard lock(mutex_);
        // Changed under the mutex so that run cannot miss the wake-up between testing stop_ and
        // sleeping. The join happens without the mutex, which run needs to finish its frame.
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    if (link_ && running_) {
        std::vector<std::uint8_t> dark(static_cast<size_t>(channels_) + 1, 0);
        link_->sendBreak();
        link_->write(dark.data(), dark.size());
    }
    running_ = false;
    link_.reset();
    channels_ = 0;
}

int DmxOutput::channels() const
{
    std::lock_guard lock(mutex_);
    return channels_;
}

bool DmxOutput::setLevel(int channel, int level)
{
    std::lock_guard lock(mutex_);
    if (channel < 0 || channel >= channels_ || level < 0 || level > 255)
        return false;
    // Level and target change together, or the next step would ramp back to the old target; -1
    // cancels a pending release.
    level_[static_cast<size_t>(channel)] = level;
    target_[static_cast<size_t>(channel)] = level;
    hold_[static_cast<size_t>(channel)] = -1;
    return true;
}

void DmxOutput::setTiming(int tenuto, int ramping)
{
    std::lock_guard lock(mutex_);
    tenuto_ = std::clamp(tenuto, 0, 100000);
    ramping_ = std::clamp(ramping, 0, 256);
}

void DmxOutput::setFollow(int tenuto, int ramping, std::string_view tracks, std::string_view map)
{
    setTiming(tenuto, ramping);
    std::lock_guard lock(mutex_);
    tracks_ = parseNumberList(tracks);
    map_ = parseNumberList(map);
}

bool DmxOutput::follows(int track) const
{
    std::lock_guard lock(mutex_);
    return std::find(tracks_.begin(), tracks_.end(), track) != tracks_.end();
}

void DmxOutput::note(int pitch, int velocity)
{
    std::lock_guard lock(mutex_);
    if (map_.empty() || channels_ == 0 || pitch < 0)
        return;
    // With the map "1,4,7", pitch 61 gives 61 % 3 = 1, so entry 4, which is index 3 here.
    const int channel = map_[static_cast<size_t>(pitch) % map_.size()] - 1;
    if (channel < 0 || channel >= channels_)
        return;
    const auto c = static_cast<size_t>(channel);
    if (velocity > 0) {
        // Spreads velocities 1-127 over 3-255: 64 gives 129.
        target_[c] = std::min(255, velocity * 2 + 1);
        hold_[c] = -1;
    } else {
        hold_[c] = tenuto_;
    }
}

std::vector<std::uint8_t> DmxOutput::step()
{
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> out(static_cast<size_t>(channels_));
    // Capped at 255/256, since a factor of 1 would freeze the level. With ramping 4, a rise from 0
    // to 255 gives 251, then 255.
    const double keep = std::min(ramping_, 255) / 256.0;
    for (size_t c = 0; c < out.size(); ++c) {
        // A release with tenuto 4 counts down over four steps, and the fifth sets the target to 0.
        // -1 means no release is pending.
        if (hold_[c] == 0) {
            target_[c] = 0;
            hold_[c] = -1;
        } else if (hold_[c] > 0) {
            --hold_[c];
        }
        double &l = level_[c];
        l = l * keep + target_[c] * (1 - keep);
        // The approach alone only gets ever closer, so the last half unit is snapped to the
        // target.
        if (std::fabs(l - target_[c]) < 0.5)
            l = target_[c];
        out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(l, 0.0, 255.0)));
    }
    return out;
}

std::vector<std::uint8_t> DmxOutput::levels() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> out(level_.size());
    for (size_t c = 0; c < out.size(); ++c)
        out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(level_[c], 0.0, 255.0)));
    return out;
}

void DmxOutput::run()
{
    std::vector<std::uint8_t> frame;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(kFrameMs), [this] { return stop_; }))
                return;
        }
        const auto levels = step();
        frame.assign(1, 0);  // start code
        frame.insert(frame.end(), levels.begin(), levels.end());
        // step has released the mutex by now, as it locks for itself. It is held again while
        // sending, so setLevel and note wait until the frame is written.
        std::lock_guard lock(mutex_);
        if (!link_->sendBreak() || !link_->write(frame.data(), frame.size())) {
            // The port went away: stop sending, say so once.
            if (log_)
                log_("DMX : serial port lost, output stopped");
            link_.reset();
            running_ = false;
            return;
        }
    }
}

}  // namespace rondel
