// MIDI ports on a JACK client of the engine's own, in place of RtMidi's JACK
// backend, which freed its output buffer while its process thread could
// still read it, and unregistered an input port while its client ran
// (libjack's thread, walking the client's ports, crashed).
//
// One client carries every port; it is made once for the server and kept
// while that server runs, the ports coming and going on it. Closing a JACK
// client is what hangs a process under load: jack_client_close cancels the
// client's notification thread, and when that thread is in the middle of
// the server's news of another client coming or going it dies holding
// libjack's process-wide lock; every later JACK call of the process then
// waits for good. So the engine closes no client of its own while the
// server runs, and before FluidSynth's audio client is closed it waits until
// the news of other clients has been taken (jackQuietBeforeClose).
//
// The process thread never locks, allocates or waits: an output's messages
// come through a lock-free ring; an input puts what each cycle brings into a
// lock-free ring (MidiRing) that an ordinary thread drains. A port is taken
// out of the process thread's hands (and a cycle waited for) before it goes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <jack/ringbuffer.h>
#include <jack/types.h>

#include "core/wakeup.h"
#include "devices/output_device.h"
#include "midi/midi_record.h"

namespace rondel {

// The full names ("client:port") of the server's ports of that type
// (JACK_DEFAULT_MIDI_TYPE, JACK_DEFAULT_AUDIO_TYPE) and flags, in its order.
std::vector<std::string> jackPortNames(jack_client_t *client, const char *type, unsigned long flags);

class JackMidiClient {
public:
    // The process's client on the server that JACK_DEFAULT_SERVER names,
    // opened at the first call and kept while that server runs. Null when no
    // server answers within `limit` (jack_client_open can block for good on
    // a server that hangs: it is asked on a thread of its own).
    static std::shared_ptr<JackMidiClient> shared(std::chrono::milliseconds limit = std::chrono::seconds(3));
    // A client of its own (the tests' devices), closed when the last handle
    // goes. Null, with the reason in `error`, when it cannot be opened.
    static std::shared_ptr<JackMidiClient> open(const std::string &name, std::string &error);
    ~JackMidiClient();
    JackMidiClient(const JackMidiClient &) = delete;
    JackMidiClient &operator=(const JackMidiClient &) = delete;

    // Null once its server has shut the client down: libjack allows one
    // server per process, and the first client opened on the next server
    // frees what is left of the clients of the old one.
    jack_client_t *handle() const { return closed_.load() ? nullptr : client_; }
    std::string name() const;
    // False once the server has shut the client down.
    bool alive() const { return alive_.load(); }

    // `listener(arg)` is called on libjack's notification thread whenever a
    // port of the server is registered or unregistered, or the server shut
    // the client down (it must only wake someone). Once removePortListener
    // returns, no call to it is in progress.
    void addPortListener(void (*listener)(void *), void *arg);
    void removePortListener(void *arg);

    // Ports carried by the process thread. Each slot is filled before the
    // thread is given it and emptied after it let go (removePort).
    struct Slot;
    // Where an input port's messages go.
    struct InputTarget {
        MidiRing *ring;
        Wakeup *wake;
        int device;
        std::uint32_t epoch;
    };
    // An output port (input null) or an input port, handed to the process
    // thread as soon as it exists, so that nothing sent to it is missed.
    Slot *addPort(const std::string &portName, const InputTarget *input, std::string &error);
    void removePort(Slot *slot);
    // Waits until the process thread has run `cycles` more cycles (at most
    // half a second).
    void waitCycles(int cycles) const;

    // Steady-clock ns of the last client the server said came or went.
    std::int64_t lastClientChangeNs() const { return lastClientChange_.load(); }

    static constexpr int kMaxPorts = 64;

private:
    JackMidiClient() = default;
    bool start(const std::string &name, std::string &error);
    static int process(jack_nframes_t frames, void *arg);
    static void portRegistered(jack_port_id_t, int, void *arg);
    static void clientRegistered(const char *, int, void *arg);
    static void shutDown(void *arg);

    jack_client_t *client_ = nullptr;
    std::atomic<bool> closeOnDestroy_{true};
    std::atomic<bool> alive_{true};
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> started_{0}, finished_{0};  // process cycles
    std::atomic<std::int64_t> lastClientChange_{0};
    std::mutex listenerMutex_;
    std::vector<std::pair<void (*)(void *), void *>> listeners_;
    std::mutex slotsMutex_;  // adding and removing ports
    std::unique_ptr<Slot[]> slots_;
};

// Waits until the JACK server's news of clients that came or went has been
// taken by the clients of this process (a client closed meanwhile could die
// holding libjack's lock): no such news for 20 ms, at most a second.
void jackQuietBeforeClose();

class JackMidiOutput : public OutputDevice {
public:
    // The output port `portName` on `client`, connected to the input port
    // `target` (none when empty). Null, with the reason in `error`, when the
    // port or the connection cannot be made.
    static std::unique_ptr<JackMidiOutput> open(std::shared_ptr<JackMidiClient> client,
                                                const std::string &portName,
                                                const std::string &target, std::string &error);
    // What was sent leaves first (a few cycles at most), then the port goes.
    ~JackMidiOutput() override;
    JackMidiOutput(const JackMidiOutput &) = delete;
    JackMidiOutput &operator=(const JackMidiOutput &) = delete;

    // Any thread but a real-time one (senders take turns under a mutex).
    bool send(const std::uint8_t *bytes, std::size_t size) override;
    // The target given to open().
    std::string name() const override { return target_; }
    // Connects to the target again (after it came back); true when connected.
    bool reconnect();
    // Waits until a new connection carries messages (what is sent before is
    // lost): the server has switched to the graph that has it (at most a
    // second), and two cycles of the client's have run since.
    void settle() const;
    std::string portName() const;

private:
    JackMidiOutput(std::shared_ptr<JackMidiClient> client, std::string target)
        : client_(std::move(client)), target_(std::move(target))
    {
    }

    std::shared_ptr<JackMidiClient> client_;
    std::string target_;
    std::mutex mutex_;
    JackMidiClient::Slot *slot_ = nullptr;
};

class JackMidiInput {
public:
    // The input port `portName` on `client`, connected from the output port
    // `source` (none when empty). Each channel message goes into `ring`
    // stamped with `device` and `epoch`; `wake` is posted after a cycle that
    // queued something. The ring and the wakeup must outlive the input.
    static std::unique_ptr<JackMidiInput> open(std::shared_ptr<JackMidiClient> client,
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
    std::uint64_t dropped() const;

private:
    JackMidiInput(std::shared_ptr<JackMidiClient> client, std::string source)
        : client_(std::move(client)), source_(std::move(source))
    {
    }

    std::shared_ptr<JackMidiClient> client_;
    std::string source_;
    JackMidiClient::Slot *slot_ = nullptr;
};

}  // namespace rondel
