#include "midi/jack_midi.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace rondel {
namespace {

constexpr std::size_t kOutputRingBytes = 64 * 1024;
constexpr std::size_t kMaxOutputMessage = 1024;

// A client with one MIDI port (`flags`: input or output) running `process`
// on its real-time thread. False, with the reason in `error`, when the
// client, the port or the start fails; what was made is left in `client` and
// `port` for the caller to close.
bool startClient(const std::string &clientName, const std::string &portName, unsigned long flags,
                 JackProcessCallback process, void *arg, jack_client_t *&client, jack_port_t *&port,
                 std::string &error)
{
    jack_status_t status{};
    client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!client) {
        error = "no JACK client";
        return false;
    }
    port = jack_port_register(client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
    if (!port) {
        error = "no JACK port";
        return false;
    }
    if (jack_set_process_callback(client, process, arg) != 0 || jack_activate(client) != 0) {
        error = "the JACK client does not start";
        return false;
    }
    return true;
}

bool connected(int rc) { return rc == 0 || rc == EEXIST; }

}  // namespace

std::vector<std::string> jackPortNames(jack_client_t *client, const char *type, unsigned long flags)
{
    std::vector<std::string> names;
    if (const char **ports = jack_get_ports(client, nullptr, type, flags)) {
        for (const char **p = ports; *p; ++p)
            names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

// ---------------------------------------------------------------- output

std::unique_ptr<JackMidiOutput> JackMidiOutput::open(const std::string &clientName,
                                                     const std::string &portName,
                                                     const std::string &target, std::string &error)
{
    std::unique_ptr<JackMidiOutput> out(new JackMidiOutput(target));
    out->ring_ = jack_ringbuffer_create(kOutputRingBytes);
    if (!out->ring_) {
        error = "no room for the messages";
        return nullptr;
    }
    if (!startClient(clientName, portName, JackPortIsOutput, &JackMidiOutput::process, out.get(),
                     out->client_, out->port_, error))
        return nullptr;
    if (!target.empty() && !out->reconnect()) {
        error = "no connection to " + target;
        return nullptr;
    }
    return out;
}

JackMidiOutput::~JackMidiOutput()
{
    if (client_) {
        // The last messages (the note-offs of a closing engine above all) are
        // still in the ring: the process thread takes them within a cycle or
        // two. A server that no longer runs its cycles is not waited for long.
        if (ring_ && port_) {
            for (int i = 0; i < 50 && jack_ringbuffer_read_space(ring_) > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The cycle that took them hands them on as it ends: two periods.
            const jack_nframes_t rate = jack_get_sample_rate(client_);
            const jack_nframes_t frames = jack_get_buffer_size(client_);
            const long long us = rate > 0 ? 2000000LL * frames / rate : 0;
            std::this_thread::sleep_for(std::chrono::microseconds(std::min(us, 100000LL)));
        }
        jack_client_close(client_);
    }
    if (ring_)
        jack_ringbuffer_free(ring_);
}

bool JackMidiOutput::send(const std::uint8_t *bytes, std::size_t size)
{
    if (size == 0 || size > kMaxOutputMessage || !bytes)
        return false;
    const auto length = static_cast<std::uint32_t>(size);
    // One writer at a time; the process thread is the one reader.
    std::lock_guard lock(mutex_);
    if (jack_ringbuffer_write_space(ring_) < sizeof length + size)
        return false;
    jack_ringbuffer_write(ring_, reinterpret_cast<const char *>(&length), sizeof length);
    jack_ringbuffer_write(ring_, reinterpret_cast<const char *>(bytes), size);
    return true;
}

bool JackMidiOutput::reconnect()
{
    return connected(jack_connect(client_, jack_port_name(port_), target_.c_str()));
}

std::string JackMidiOutput::portName() const { return jack_port_name(port_); }

// The real-time thread. A message is taken only once all its bytes are in
// the ring.
int JackMidiOutput::process(std::uint32_t frames, void *arg)
{
    auto *self = static_cast<JackMidiOutput *>(arg);
    void *buffer = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buffer);
    std::uint32_t length = 0;
    while (jack_ringbuffer_peek(self->ring_, reinterpret_cast<char *>(&length), sizeof length) ==
               sizeof length &&
           jack_ringbuffer_read_space(self->ring_) >= sizeof length + length) {
        jack_ringbuffer_read_advance(self->ring_, sizeof length);
        if (jack_midi_data_t *data = jack_midi_event_reserve(buffer, 0, length))
            jack_ringbuffer_read(self->ring_, reinterpret_cast<char *>(data), length);
        else
            jack_ringbuffer_read_advance(self->ring_, length);  // the cycle is full
    }
    return 0;
}

// ---------------------------------------------------------------- input

std::unique_ptr<JackMidiInput> JackMidiInput::open(const std::string &clientName,
                                                   const std::string &portName,
                                                   const std::string &source, MidiRing &ring,
                                                   Wakeup &wake, int device, std::uint32_t epoch,
                                                   std::string &error)
{
    std::unique_ptr<JackMidiInput> in(new JackMidiInput(source, ring, wake, device, epoch));
    if (!startClient(clientName, portName, JackPortIsInput, &JackMidiInput::process, in.get(),
                     in->client_, in->port_, error))
        return nullptr;
    if (!source.empty() && !in->reconnect()) {
        error = "no connection from " + source;
        return nullptr;
    }
    return in;
}

JackMidiInput::~JackMidiInput()
{
    if (client_)
        jack_client_close(client_);
}

bool JackMidiInput::reconnect()
{
    return connected(jack_connect(client_, source_.c_str(), jack_port_name(port_)));
}

std::string JackMidiInput::portName() const { return jack_port_name(port_); }

// The real-time thread: copies, no lock, no allocation; one post per cycle
// that brought something.
int JackMidiInput::process(std::uint32_t frames, void *arg)
{
    auto *self = static_cast<JackMidiInput *>(arg);
    void *buffer = jack_port_get_buffer(self->port_, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    if (count == 0)
        return 0;
    const std::int64_t now = steadyNowNs();
    bool queued = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || !isChannelMessage(event.buffer, event.size))
            continue;
        MidiRecord record;
        record.steadyNs = now;
        record.epoch = self->epoch_;
        record.device = static_cast<std::int16_t>(self->device_);
        record.size = static_cast<std::uint8_t>(event.size);
        for (std::size_t b = 0; b < event.size; ++b)
            record.bytes[b] = event.buffer[b];
        if (self->ring_.push(record))
            queued = true;
        else
            self->dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    if (queued)
        self->wake_.post();
    return 0;
}

}  // namespace rondel
