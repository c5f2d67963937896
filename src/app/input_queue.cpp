/*
 * Passes MIDI input from the callback to a reader that polls. lock_ guards the entries and the
 * drop count, wakeLock_ the hook alone; push takes them one after the other, never nested, so the
 * hook may read the queue. It must not call push or setWakeUp, which would lock wakeLock_ again on
 * the same thread.
 */
#include "app/input_queue.h"

#include <utility>

namespace cantorello {

void MidiInputQueue::push(const MidiInputEntry &entry) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (entries_.size() >= kCapacity) {
            entries_.pop_front();
            ++dropped_;
        }
        entries_.push_back(entry);
    }
    // Under its own lock, so that clearing the hook waits for a wake-up in
    // flight (its owner may be going away).
    std::lock_guard<std::mutex> hold(wakeLock_);
    if (wake_) wake_();
}

std::optional<MidiInputEntry> MidiInputQueue::pop() {
    std::lock_guard<std::mutex> hold(lock_);
    if (entries_.empty()) return std::nullopt;
    MidiInputEntry entry = entries_.front();
    entries_.pop_front();
    return entry;
}

bool MidiInputQueue::empty() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.empty();
}

std::size_t MidiInputQueue::size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.size();
}

std::size_t MidiInputQueue::takeDropped() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(dropped_, 0);
}

void MidiInputQueue::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    // The drop count stays, so takeDropped still reports earlier losses.
    entries_.clear();
}

void MidiInputQueue::setWakeUp(std::function<void()> wake) {
    std::lock_guard<std::mutex> hold(wakeLock_);
    wake_ = std::move(wake);
}

MidiInputQueue &midiInputQueue() {
    // Built on the first call; C++ guarantees one construction even when two threads arrive
    // together.
    static MidiInputQueue queue;
    return queue;
}

void midiInputCallback(double time, int device, int type, int channel, int data1, int data2,
                       bool) {
    if (time == -9999.0) return;
    midiInputQueue().push({static_cast<long long>(time * 1000.0), device, type, channel, data1, data2});
}

}  // namespace cantorello
