// An output device that keeps what it was sent, for the router tests.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devices/output_device.h"

namespace rondel::test {

using Bytes = std::vector<unsigned char>;

// Stores a copy of each message in the order of the calls, under a mutex so that one thread may
// send while another reads.
class RecordingOutput : public OutputDevice {
public:
    bool send(const std::uint8_t *bytes, std::size_t size) override
    {
        std::lock_guard lock(mutex_);
        // A refused message is recorded too: refuse() changes only the result that the caller
        // gets.
        sent_.emplace_back(bytes, bytes + size);
        return accept_;
    }
    std::string name() const override { return "recorder"; }

    // Hands over the list and leaves it empty, so the next call returns only newer messages;
    // sent() leaves it as it is.
    std::vector<Bytes> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(sent_, {});
    }
    std::vector<Bytes> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void refuse() { accept_ = false; }

private:
    mutable std::mutex mutex_;
    std::vector<Bytes> sent_;
    bool accept_ = true;
};

}  // namespace rondel::test
