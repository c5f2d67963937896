// The MIDI input queue: the engine's input callback (possibly on an engine
// thread) appends under one lock; the poll loop on the user-interface thread
// takes entries off. A wake-up hook lets the loop run at once on new input.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace cantorello {

struct MidiInputEntry {
    long long time = 0;  // ms, from the engine's time stamp
    int device = 0, type = 0, channel = 0, data1 = 0, data2 = 0;
};

class MidiInputQueue {
public:
    // A flood while the window is busy (or with nothing to read the input)
    // must not take the machine's memory: past this many entries the oldest
    // is dropped, and counted.
    static constexpr std::size_t kCapacity = 8192;

    void push(const MidiInputEntry &entry);
    std::optional<MidiInputEntry> pop();
    bool empty() const;
    std::size_t size() const;
    void clear();
    // The entries dropped since the last call.
    std::size_t takeDropped();
    // Called after each push (outside the queue's lock); must be safe on any
    // thread. Setting it waits for a call in progress.
    void setWakeUp(std::function<void()> wake);

private:
    mutable std::mutex lock_;
    std::deque<MidiInputEntry> entries_;
    std::size_t dropped_ = 0;
    std::mutex wakeLock_;
    std::function<void()> wake_;
};

// The process-wide queue that the engine's callback fills.
MidiInputQueue &midiInputQueue();

// The callback handed to the engine: a time of exactly -9999 is ignored,
// other times (seconds) are stored in ms, truncated toward zero.
void midiInputCallback(double time, int device, int type, int channel, int data1, int data2,
                       bool flag);

}  // namespace cantorello
