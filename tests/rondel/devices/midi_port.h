// The far end of a MIDI connection in the tests: a JACK client of the test's
// own with one port that records what arrives, or sends what the test gives
// (a keyboard or a synthesizer: closing it is unplugging the device). They
// are built on the engine's own JACK ports (midi/jack_midi.h), not RtMidi's,
// whose JACK ports crashed when they closed while their client ran.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "midi/jack_midi.h"

namespace rondel::test {

using Message = std::vector<unsigned char>;

// A message as the probe's JACK thread received it.
struct Stamped {
    Message bytes;
    std::int64_t steadyNs;
};

class ProbeIn {
public:
    // An input port "client:port" that nothing is connected to yet, or
    // connected from `source`.
    explicit ProbeIn(const std::string &client, const std::string &port = "in",
                     const std::string &source = "")
        : ring_(1 << 16), reader_([this] { read(); })
    {
        std::string error;
        if (auto jack = JackMidiClient::open(client, error))
            in_ = JackMidiInput::open(jack, port, source, ring_, wake_, 0, 1, error);
        if (!in_) {
            stop();
            throw std::runtime_error("probe " + client + ": " + error);
        }
    }
    // The port and its client go first, which stops the thread that fills
    // the ring.
    ~ProbeIn()
    {
        in_.reset();
        stop();
    }

    // Waits until at least n messages arrived (or the timeout passed).
    std::vector<Message> waitFor(size_t n, int timeoutMs = 3000)
    {
        std::unique_lock lock(mutex_);
        wake_up_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return messages_.size() >= n; });
        std::vector<Message> out;
        for (const auto &m : messages_)
            out.push_back(m.bytes);
        return out;
    }
    std::vector<Message> take()
    {
        std::vector<Message> out;
        for (const auto &m : takeStamped())
            out.push_back(m.bytes);
        return out;
    }
    std::vector<Stamped> takeStamped()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }
    size_t count()
    {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }
    // Whether a message from the n-th on fits `match`.
    template <typename Match>
    bool anySince(size_t n, Match match)
    {
        std::lock_guard lock(mutex_);
        for (size_t i = n; i < messages_.size(); ++i)
            if (match(messages_[i].bytes))
                return true;
        return false;
    }
    std::uint64_t dropped() const { return in_->dropped(); }

private:
    void read()
    {
        while (!done_) {
            wake_.waitFor(std::chrono::milliseconds(20));
            MidiRecord record;
            bool any = false;
            std::unique_lock lock(mutex_);
            while (ring_.pop(record)) {
                messages_.push_back({Message(record.bytes, record.bytes + record.size), record.steadyNs});
                any = true;
            }
            lock.unlock();
            if (any)
                wake_up_.notify_all();
        }
    }
    void stop()
    {
        done_ = true;
        wake_.post();
        if (reader_.joinable())
            reader_.join();
    }

    MidiRing ring_;
    Wakeup wake_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::condition_variable wake_up_;
    std::vector<Stamped> messages_;
    std::thread reader_;
    std::unique_ptr<JackMidiInput> in_;
};

class ProbeOut {
public:
    // An output port "client:port" that nothing is connected to yet, or
    // connected to `target`.
    explicit ProbeOut(const std::string &client, const std::string &port = "out",
                      const std::string &target = "")
    {
        std::string error;
        if (auto jack = JackMidiClient::open(client, error))
            out_ = JackMidiOutput::open(jack, port, target, error);
        if (!out_)
            throw std::runtime_error("probe " + client + ": " + error);
    }
    // False when the ring is full (the server is not running its cycles).
    bool send(const Message &message) { return out_->send(message.data(), message.size()); }

private:
    std::unique_ptr<JackMidiOutput> out_;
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
