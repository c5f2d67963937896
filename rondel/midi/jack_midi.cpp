#include "midi/jack_midi.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace rondel {

struct JackMidiClient::Slot {
    enum State : int { Free, Filling, Active, Leaving, Parked, Lost };
    std::atomic<int> state{Free};
    bool output = false;
    std::string name;  // the port's own name (without the client's)
    jack_port_t *port = nullptr;
    jack_ringbuffer_t *outRing = nullptr;  // output: length-prefixed messages
    MidiRing *inRing = nullptr;            // input
    Wakeup *wake = nullptr;
    int device = 0;
    std::uint32_t epoch = 0;
    std::atomic<std::uint64_t> dropped{0};
};

namespace {

constexpr std::size_t kOutputRingBytes = 64 * 1024;
constexpr std::size_t kMaxOutputMessage = 1024;

bool connected(int rc) { return rc == 0 || rc == EEXIST; }

std::string currentServer()
{
    const char *name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

// The process's client per server. The holders are never freed: libjack's
// threads may still call into a client while the process exits, and a
// client is not closed while its server runs (see the header).
std::mutex sharedMutex;
std::shared_ptr<JackMidiClient> *sharedClient = nullptr;
std::string sharedServer;

// The output's real-time part. A message is taken only once all its bytes are
// in the ring. A cycle holds a few dozen messages (JACK sizes a port's buffer
// by the period): what does not fit waits for the next cycle, as a panic's 49
// messages at once would otherwise lose their end.
void writeOutput(JackMidiClient::Slot &slot, jack_nframes_t frames)
{
    void *buffer = jack_port_get_buffer(slot.port, frames);
    jack_midi_clear_buffer(buffer);
    std::uint32_t length = 0;
    bool any = false;
    while (jack_ringbuffer_peek(slot.outRing, reinterpret_cast<char *>(&length), sizeof length) ==
               sizeof length &&
           jack_ringbuffer_read_space(slot.outRing) >= sizeof length + length) {
        jack_midi_data_t *data = jack_midi_event_reserve(buffer, 0, length);
        if (!data && any)
            break;  // the cycle is full
        jack_ringbuffer_read_advance(slot.outRing, sizeof length);
        if (data)
            jack_ringbuffer_read(slot.outRing, reinterpret_cast<char *>(data), length);
        else
            jack_ringbuffer_read_advance(slot.outRing, length);  // larger than any cycle holds
        any = true;
    }
}

// The input's real-time part: copies, no lock, no allocation; one post per
// cycle that brought something.
void readInput(JackMidiClient::Slot &slot, jack_nframes_t frames, std::int64_t now)
{
    void *buffer = jack_port_get_buffer(slot.port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    bool queued = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || !isChannelMessage(event.buffer, event.size))
            continue;
        MidiRecord record;
        record.steadyNs = now;
        record.epoch = slot.epoch;
        record.device = static_cast<std::int16_t>(slot.device);
        record.size = static_cast<std::uint8_t>(event.size);
        for (std::size_t b = 0; b < event.size; ++b)
            record.bytes[b] = event.buffer[b];
        if (slot.inRing->push(record))
            queued = true;
        else
            slot.dropped.fetch_add(1, std::memory_order_relaxed);
    }
    if (queued)
        slot.wake->post();
}

}  // namespace

std::vector<std::string> jackPortNames(jack_client_t *client, const char *type, unsigned long flags)
{
    std::vector<std::string> names;
    if (!client)
        return names;
    if (const char **ports = jack_get_ports(client, nullptr, type, flags)) {
        for (const char **p = ports; *p; ++p)
            names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

// ---------------------------------------------------------------- client

bool JackMidiClient::start(const std::string &name, std::string &error)
{
    slots_ = std::make_unique<Slot[]>(kMaxPorts);
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_) {
        error = "no JACK client";
        return false;
    }
    jack_on_shutdown(client_, &JackMidiClient::shutDown, this);
    if (jack_set_process_callback(client_, &JackMidiClient::process, this) != 0 ||
        jack_set_port_registration_callback(client_, &JackMidiClient::portRegistered, this) != 0 ||
        jack_set_client_registration_callback(client_, &JackMidiClient::clientRegistered, this) != 0 ||
        jack_activate(client_) != 0) {
        error = "the JACK client does not start";
        return false;
    }
    return true;
}

std::shared_ptr<JackMidiClient> JackMidiClient::open(const std::string &name, std::string &error)
{
    std::shared_ptr<JackMidiClient> client(new JackMidiClient);
    if (!client->start(name, error))
        return nullptr;
    return client;
}

std::shared_ptr<JackMidiClient> JackMidiClient::shared(std::chrono::milliseconds limit)
{
    const std::string server = currentServer();
    const auto current = [&server]() -> std::shared_ptr<JackMidiClient> {
        std::lock_guard lock(sharedMutex);
        if (sharedClient && *sharedClient && (*sharedClient)->alive() && sharedServer == server)
            return *sharedClient;
        return nullptr;
    };
    if (auto client = current())
        return client;
    // Opened on a thread of its own, which keeps it for later calls even when
    // this one has stopped waiting; one opening at a time (openMutex), and
    // sharedMutex only ever held for a moment.
    auto result = std::make_shared<std::promise<std::shared_ptr<JackMidiClient>>>();
    auto answer = result->get_future();
    std::thread([result, server, current] {
        static std::mutex openMutex;
        std::lock_guard opening(openMutex);
        if (auto client = current()) {
            result->set_value(client);
            return;
        }
        std::string error;
        std::shared_ptr<JackMidiClient> client(new JackMidiClient);
        if (!client->start("cantorello", error)) {
            result->set_value(nullptr);  // it never started: it goes at once
            return;
        }
        client->closeOnDestroy_ = false;
        std::lock_guard lock(sharedMutex);
        if (!sharedClient)
            sharedClient = new std::shared_ptr<JackMidiClient>;
        *sharedClient = client;
        sharedServer = server;
        result->set_value(client);
    }).detach();
    if (answer.wait_for(limit) != std::future_status::ready)
        return nullptr;
    return answer.get();
}

JackMidiClient::~JackMidiClient()
{
    if (!client_)
        return;
    if (!closed_.load()) {
        if (!closeOnDestroy_) {
            // Left to the process's end (its server still runs): stopped only.
            jack_deactivate(client_);
            return;
        }
        // Its own notification thread is the one cancelled here: the news of
        // other clients is let through first (see the header).
        jackQuietBeforeClose();
        for (int i = 0; i < 1000 && steadyNowNs() - lastClientChange_.load() < 20'000'000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        jack_client_close(client_);
    }
    // No thread of the client runs any more.
    for (int i = 0; i < kMaxPorts; ++i)
        if (jack_ringbuffer_t *ring = slots_[static_cast<size_t>(i)].outRing)
            jack_ringbuffer_free(ring);
}

std::string JackMidiClient::name() const { return handle() ? jack_get_client_name(client_) : ""; }

void JackMidiClient::addPortListener(void (*listener)(void *), void *arg)
{
    std::lock_guard lock(listenerMutex_);
    listeners_.emplace_back(listener, arg);
}

void JackMidiClient::removePortListener(void *arg)
{
    std::lock_guard lock(listenerMutex_);
    std::erase_if(listeners_, [arg](const auto &l) { return l.second == arg; });
}

void JackMidiClient::portRegistered(jack_port_id_t, int, void *arg)
{
    // libjack's notification thread.
    auto *self = static_cast<JackMidiClient *>(arg);
    std::lock_guard lock(self->listenerMutex_);
    for (const auto &[listener, listenerArg] : self->listeners_)
        listener(listenerArg);
}

void JackMidiClient::clientRegistered(const char *, int, void *arg)
{
    static_cast<JackMidiClient *>(arg)->lastClientChange_ = steadyNowNs();
}

void JackMidiClient::shutDown(void *arg)
{
    // libjack's thread. The client is not closed, now or later: the thread
    // that called this is still inside libjack and would be cancelled by the
    // close while it may hold libjack's lock; the first client opened on the
    // next server frees what is left of it ("clients are still allocated,
    // cleanup"). From here on nothing of ours calls libjack with it.
    auto *self = static_cast<JackMidiClient *>(arg);
    self->closed_ = true;
    self->alive_ = false;
    // Whoever follows the ports hears that they all went.
    portRegistered(0, 0, arg);
}

int JackMidiClient::process(jack_nframes_t frames, void *arg)
{
    auto *self = static_cast<JackMidiClient *>(arg);
    self->started_.fetch_add(1, std::memory_order_acq_rel);
    const std::int64_t now = steadyNowNs();
    for (int i = 0; i < kMaxPorts; ++i) {
        Slot &slot = self->slots_[static_cast<size_t>(i)];
        if (slot.state.load(std::memory_order_acquire) != Slot::Active)
            continue;
        if (slot.output)
            writeOutput(slot, frames);
        else
            readInput(slot, frames, now);
    }
    self->finished_.fetch_add(1, std::memory_order_release);
    return 0;
}

void JackMidiClient::waitCycles(int cycles) const
{
    const std::uint64_t target = finished_.load(std::memory_order_acquire) + static_cast<std::uint64_t>(cycles);
    for (int i = 0; i < 500 && alive() && finished_.load(std::memory_order_acquire) < target; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

JackMidiClient::Slot *JackMidiClient::addPort(const std::string &portName, const InputTarget *input,
                                              std::string &error)
{
    const bool output = input == nullptr;
    // Ports are never unregistered while the client runs: libjack's own
    // notification thread, handling the news of a port that went, has been
    // seen to crash on it. A port that closes is parked (disconnected, out of
    // the process thread's hands) and taken again by the next port of its
    // direction, under its name when it has it, else renamed.
    std::lock_guard lock(slotsMutex_);
    if (closed_.load()) {
        error = "the JACK server has gone";
        return nullptr;
    }
    Slot *slot = nullptr;
    const auto find = [&](auto &&fits) {
        for (int i = 0; i < kMaxPorts && !slot; ++i)
            if (fits(slots_[static_cast<size_t>(i)]))
                slot = &slots_[static_cast<size_t>(i)];
    };
    find([&](Slot &s) { return s.state.load() == Slot::Parked && s.output == output && s.name == portName; });
    if (!slot)
        find([](Slot &s) { return s.state.load() == Slot::Free; });
    if (!slot)
        find([&](Slot &s) { return s.state.load() == Slot::Parked && s.output == output; });
    if (!slot) {
        error = "no more JACK ports";
        return nullptr;
    }
    if (slot->state.load() == Slot::Parked && slot->name != portName) {
        if (jack_port_rename(client_, slot->port, portName.c_str()) != 0) {
            error = "the JACK port cannot be renamed";
            return nullptr;
        }
        slot->name = portName;
    }
    if (output && !slot->outRing) {
        slot->outRing = jack_ringbuffer_create(kOutputRingBytes);
        if (!slot->outRing) {
            error = "no room for the messages";
            return nullptr;
        }
    }
    if (input) {
        slot->inRing = input->ring;
        slot->wake = input->wake;
        slot->device = input->device;
        slot->epoch = input->epoch;
    }
    slot->output = output;
    slot->dropped = 0;
    if (!slot->port) {
        slot->port = jack_port_register(client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                        output ? JackPortIsOutput : JackPortIsInput, 0);
        if (!slot->port) {
            error = "no JACK port";
            return nullptr;
        }
        slot->name = portName;
    }
    slot->state.store(Slot::Active, std::memory_order_release);
    return slot;
}

void JackMidiClient::removePort(Slot *slot)
{
    if (!slot)
        return;
    std::lock_guard lock(slotsMutex_);
    // Out of the process thread's hands: once every cycle that may have
    // started with it has ended, nothing touches it any more.
    slot->state.store(Slot::Leaving, std::memory_order_release);
    if (closed_.load()) {
        // The client went with its server, and its ports with it.
        slot->state = Slot::Lost;
        return;
    }
    const std::uint64_t begun = started_.load(std::memory_order_acquire);
    for (int i = 0; i < 2000 && alive() && finished_.load(std::memory_order_acquire) < begun; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (alive() && finished_.load(std::memory_order_acquire) < begun) {
        slot->state = Slot::Lost;  // a stuck cycle may still hold it: kept for good
        return;
    }
    jack_port_disconnect(client_, slot->port);
    if (slot->outRing)
        jack_ringbuffer_reset(slot->outRing);  // nobody else reads or writes it now
    slot->inRing = nullptr;
    slot->wake = nullptr;
    slot->state = Slot::Parked;
}

void jackQuietBeforeClose()
{
    std::shared_ptr<JackMidiClient> client;
    {
        std::lock_guard lock(sharedMutex);
        if (sharedClient)
            client = *sharedClient;
    }
    if (!client || !client->alive())
        return;
    constexpr std::int64_t quietNs = 20'000'000;
    for (int i = 0; i < 1000 && steadyNowNs() - client->lastClientChangeNs() < quietNs; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---------------------------------------------------------------- output

std::unique_ptr<JackMidiOutput> JackMidiOutput::open(std::shared_ptr<JackMidiClient> client,
                                                     const std::string &portName,
                                                     const std::string &target, std::string &error)
{
    if (!client) {
        error = "no JACK client";
        return nullptr;
    }
    std::unique_ptr<JackMidiOutput> out(new JackMidiOutput(client, target));
    out->slot_ = client->addPort(portName, nullptr, error);
    if (!out->slot_)
        return nullptr;
    if (!target.empty() && !out->reconnect()) {
        error = "no connection to " + target;
        return nullptr;
    }
    return out;
}

JackMidiOutput::~JackMidiOutput()
{
    if (!slot_)
        return;
    // The last messages (the note-offs of a closing engine above all) are
    // still in the ring: the process thread takes them within a cycle or
    // two, and hands them on as the cycle ends. A server that no longer runs
    // its cycles is not waited for long.
    if (slot_->state.load() == JackMidiClient::Slot::Active) {
        for (int i = 0; i < 250 && client_->alive() && jack_ringbuffer_read_space(slot_->outRing) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        client_->waitCycles(2);
    }
    client_->removePort(slot_);
}

void JackMidiOutput::settle() const
{
    // A connection is made in the graph the server prepares; the cycles run
    // on the one before until the server switches, which it puts off while a
    // late client has not finished its cycle (a loaded machine: seen to lose
    // a track's first program change). jack_port_connected reads the graph
    // the cycles run on: once it counts the connection, the next cycle has it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (client_->handle() && slot_ && jack_port_connected(slot_->port) <= 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client_->waitCycles(2);
}

bool JackMidiOutput::send(const std::uint8_t *bytes, std::size_t size)
{
    if (size == 0 || size > kMaxOutputMessage || !bytes || !slot_)
        return false;
    const auto length = static_cast<std::uint32_t>(size);
    // One writer at a time; the process thread is the one reader.
    std::lock_guard lock(mutex_);
    jack_ringbuffer_t *ring = slot_->outRing;
    if (jack_ringbuffer_write_space(ring) < sizeof length + size)
        return false;
    jack_ringbuffer_write(ring, reinterpret_cast<const char *>(&length), sizeof length);
    jack_ringbuffer_write(ring, reinterpret_cast<const char *>(bytes), size);
    return true;
}

bool JackMidiOutput::reconnect()
{
    jack_client_t *client = client_->handle();
    return client && connected(jack_connect(client, jack_port_name(slot_->port), target_.c_str()));
}

std::string JackMidiOutput::portName() const { return client_->handle() ? jack_port_name(slot_->port) : ""; }

// ---------------------------------------------------------------- input

std::unique_ptr<JackMidiInput> JackMidiInput::open(std::shared_ptr<JackMidiClient> client,
                                                   const std::string &portName,
                                                   const std::string &source, MidiRing &ring,
                                                   Wakeup &wake, int device, std::uint32_t epoch,
                                                   std::string &error)
{
    if (!client) {
        error = "no JACK client";
        return nullptr;
    }
    std::unique_ptr<JackMidiInput> in(new JackMidiInput(client, source));
    const JackMidiClient::InputTarget target{&ring, &wake, device, epoch};
    in->slot_ = client->addPort(portName, &target, error);
    if (!in->slot_)
        return nullptr;
    if (!source.empty() && !in->reconnect()) {
        error = "no connection from " + source;
        return nullptr;
    }
    return in;
}

JackMidiInput::~JackMidiInput() { client_->removePort(slot_); }

bool JackMidiInput::reconnect()
{
    jack_client_t *client = client_->handle();
    return client && connected(jack_connect(client, source_.c_str(), jack_port_name(slot_->port)));
}

std::string JackMidiInput::portName() const { return client_->handle() ? jack_port_name(slot_->port) : ""; }

std::uint64_t JackMidiInput::dropped() const
{
    return slot_ ? slot_->dropped.load(std::memory_order_relaxed) : 0;
}

}  // namespace rondel
