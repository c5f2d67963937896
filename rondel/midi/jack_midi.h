// MIDI ports on JACK clients of the engine's own, one client per port, in
// place of RtMidi's JACK backend, which freed its output buffer while its
// process thread could still read it, and unregistered an input port while
// its client ran (libjack's thread, walking the client's ports, crashed).
// Here the client always goes first, which stops its process thread, and
// only then what that thread used.
//
// The process threads never lock, allocate or wait: an output's messages
// come through a lock-free ring; an input puts what each cycle brings into a
// lock-free ring (MidiRing) that an ordinary thread drains.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/wakeup.h"
#include "devices/output_device.h"
#include "midi/midi_record.h"

#include <jack/ringbuffer.h>
#include <jack/types.h>

namespace rondel {

// The full names ("client:port") of the server's ports of that type
// (JACK_DEFAULT_MIDI_TYPE, JACK_DEFAULT_AUDIO_TYPE) and flags, in its order.
std::vector<std::string> jackPortNames(jack_client_t *client, const char *type, unsigned long flags);

class JackMidiOutput : public OutputDevice {
public:
    // A client `clientName` with the output port `portName`, connected to the
    // input port `target` (none when empty). Null, with the reason in
    // `error`, when the client, the port or the connection cannot be made.
    static std::unique_ptr<JackMidiOutput> open(const std::string &clientName,
                                                const std::string &portName,
                                                const std::string &target, std::string &error);
    // What was sent leaves first (a few cycles at most), then the client goes.
    ~JackMidiOutput() override;
    JackMidiOutput(const JackMidiOutput &) = delete;
    JackMidiOutput &operator=(const JackMidiOutput &) = delete;

    // Any thread but a real-time one (senders take turns under a mutex).
    bool send(const std::uint8_t *bytes, std::size_t size) override;
    // The target given to open().
    std::string name() const override { return target_; }
    // Connects to the target again (after it came back); true when connected.
    bool reconnect();
    std::string portName() const;  // "client:port"
    jack_client_t *client() const { return client_; }

private:
    explicit JackMidiOutput(std::string target) : target_(std::move(target)) {}
    static int process(std::uint32_t frames, void *arg);

    std::string target_;
    std::mutex mutex_;
    jack_client_t *client_ = nullptr;
    jack_port_t *port_ = nullptr;
    jack_ringbuffer_t *ring_ = nullptr;
};

class JackMidiInput {
public:
    // A client `clientName` with the input port `portName`, connected from the
    // output port `source` (none when empty). Each channel message goes into
    // `ring` stamped with `device` and `epoch`; `wake` is posted after a cycle
    // that queued something. The ring and the wakeup must outlive the input.
    static std::unique_ptr<JackMidiInput> open(const std::string &clientName,
                                               const std::string &portName,
                                               const std::string &source, MidiRing &ring,
                                               Wakeup &wake, int device, std::uint32_t epoch,
                                               std::string &error);
    ~JackMidiInput();
    JackMidiInput(const JackMidiInput &) = delete;
    JackMidiInput &operator=(const JackMidiInput &) = delete;

    bool reconnect();  // from the source again; true when connected
    std::string portName() const;
    const std::string &source() const { return source_; }
    // Messages that found the ring full and were dropped.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    JackMidiInput(std::string source, MidiRing &ring, Wakeup &wake, int device, std::uint32_t epoch)
        : source_(std::move(source)), ring_(ring), wake_(wake), device_(device), epoch_(epoch)
    {
    }
    static int process(std::uint32_t frames, void *arg);

    std::string source_;
    MidiRing &ring_;
    Wakeup &wake_;
    const int device_;
    const std::uint32_t epoch_;
    std::atomic<std::uint64_t> dropped_{0};
    jack_client_t *client_ = nullptr;
    jack_port_t *port_ = nullptr;
};

}  // namespace rondel
