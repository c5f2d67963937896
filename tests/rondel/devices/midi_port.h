// The far end of a MIDI connection in the tests: a virtual JACK port of the
// test's own that records what arrives, or sends what the test gives.
#pragma once

#include <rtmidi/RtMidi.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rondel::test {

class ProbeIn {
public:
    explicit ProbeIn(const std::string &client, const std::string &port = "in")
        : in_(std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, client))
    {
        in_->ignoreTypes(true, true, true);
        in_->setCallback(&ProbeIn::received, this);
        in_->openVirtualPort(port);
    }
    // The port goes first, which stops the thread that runs received(): the
    // messages, lock and condition it uses stay until then.
    ~ProbeIn() { in_.reset(); }

    // Waits until at least n messages arrived (or the timeout passed).
    std::vector<std::vector<unsigned char>> waitFor(size_t n, int timeoutMs = 3000)
    {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return messages_.size() >= n; });
        return messages_;
    }
    std::vector<std::vector<unsigned char>> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    static void received(double, std::vector<unsigned char> *message, void *user)
    {
        auto *self = static_cast<ProbeIn *>(user);
        {
            std::lock_guard lock(self->mutex_);
            self->messages_.push_back(*message);
        }
        self->wake_.notify_all();
    }

    // Made before the port, whose JACK client starts the thread that runs
    // received(): that thread never meets a lock still being made.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::vector<unsigned char>> messages_;
    std::unique_ptr<RtMidiIn> in_;
};

class ProbeOut {
public:
    explicit ProbeOut(const std::string &client, const std::string &port = "out")
        : out_(std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client))
    {
        out_->openVirtualPort(port);
    }
    void send(std::vector<unsigned char> message) { out_->sendMessage(&message); }

private:
    std::unique_ptr<RtMidiOut> out_;
};

inline int indexOf(const std::vector<std::string> &names, const std::string &name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

// Waits until a port of that name is listed; JACK registers ports asynchronously.
template <typename Lister>
int waitForPort(Lister list, const std::string &name)
{
    for (int i = 0; i < 200; ++i) {
        const int index = indexOf(list(), name);
        if (index >= 0)
            return index;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace rondel::test
