#include "midi/midi_system.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>

#include <pthread.h>
#include <unistd.h>
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>

#if defined(RONDEL_HAVE_JACK)
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#endif
#if defined(RONDEL_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace rondel {
namespace {

RtMidi::Api rtApi(MidiApi api)
{
    switch (api) {
    case MidiApi::Alsa:
        return RtMidi::LINUX_ALSA;
    case MidiApi::Jack:
        return RtMidi::UNIX_JACK;
    case MidiApi::None:
        break;
    }
    return RtMidi::RTMIDI_DUMMY;
}

bool apiCompiled(MidiApi api)
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (auto a : apis)
        if (a == rtApi(api))
            return true;
    return false;
}

// RtMidi reports errors through this instead of throwing once it is set.
void rtError(RtMidiError::Type type, const std::string &text, void *user)
{
    if (type == RtMidiError::DEBUG_WARNING)
        return;
    const auto *log = static_cast<const MidiSystem::Log *>(user);
    if (log && *log)
        (*log)("MIDI : " + text);
}

#if defined(RONDEL_HAVE_JACK)
void jackQuiet(const char *) {}

// Whether a JACK server listens on its socket. Asking libjack itself when no
// server runs is not safe: jack_client_open can block for good on a lock
// that a killed server left behind, and the program must start regardless.
bool jackSocketAnswers()
{
    const char *name = std::getenv("JACK_DEFAULT_SERVER");
    if (!name || !*name)
        name = "default";
    for (const char *dir : {"/dev/shm", "/tmp"}) {
        std::string path = std::string(dir) + "/jack_" + name + "_" + std::to_string(getuid()) + "_0";
        sockaddr_un addr{};
        if (path.size() >= sizeof addr.sun_path || access(path.c_str(), F_OK) != 0)
            continue;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        bool answered = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        if (answered)
            return true;
    }
    return false;
}

enum class JackProbe { Opened, Refused, NoAnswer };

// jack_client_open on a thread of its own, given up after `limit`: a server
// that hangs must not hang the caller (the thread is left to finish alone).
JackProbe jackClientOpens(std::chrono::milliseconds limit)
{
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> opened = result->get_future();
    std::thread([result] {
        jack_status_t status{};
        jack_client_t *client = jack_client_open("cantorello-probe", JackNoStartServer, &status);
        if (client)
            jack_client_close(client);
        result->set_value(client != nullptr);
    }).detach();
    if (opened.wait_for(limit) != std::future_status::ready)
        return JackProbe::NoAnswer;
    return opened.get() ? JackProbe::Opened : JackProbe::Refused;
}
#endif

#if defined(RONDEL_HAVE_JACK)
// A JACK client of its own with one MIDI port (`flags`: input or output),
// running `process` on its real-time thread. False, with the reason in
// `error`, when the client, the port or the start fails; what was made is
// left in `client` and `port` for the caller to close.
bool startJackMidiClient(const std::string &clientName, const std::string &portName, unsigned long flags,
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

// An output port on a JACK client of its own, connected to one input port.
// Messages go through a ring buffer to the client's process thread, which
// writes them into the port at the start of the next cycle. On close the
// client goes first, which stops that thread, and only then the ring buffer:
// RtMidi's JACK output frees its buffer while its process thread may still
// be reading it, which crashed the program when an output was closed.
class JackOutput : public OutputDevice {
public:
    JackOutput(const JackOutput &) = delete;
    JackOutput &operator=(const JackOutput &) = delete;
    ~JackOutput() override
    {
        if (client_)
            jack_client_close(client_);
        if (ring_)
            jack_ringbuffer_free(ring_);
    }

    // Null (with the reason in `error`) when the client, the port or the
    // connection cannot be made.
    static std::unique_ptr<JackOutput> open(const std::string &clientName, const std::string &portName,
                                            const std::string &target, std::string &error)
    {
        std::unique_ptr<JackOutput> out(new JackOutput(target));
        out->ring_ = jack_ringbuffer_create(kRingBytes);
        if (!out->ring_) {
            error = "no room for the messages";
            return nullptr;
        }
        if (!startJackMidiClient(clientName, portName, JackPortIsOutput, &JackOutput::process, out.get(),
                                 out->client_, out->port_, error))
            return nullptr;
        if (jack_connect(out->client_, jack_port_name(out->port_), target.c_str()) != 0) {
            error = "no connection to " + target;
            return nullptr;
        }
        return out;
    }

    bool send(const std::uint8_t *bytes, std::size_t size) override
    {
        if (size == 0 || size > kMaxMessage)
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
    std::string name() const override { return name_; }

private:
    static constexpr std::size_t kRingBytes = 64 * 1024;
    static constexpr std::size_t kMaxMessage = 1024;

    explicit JackOutput(std::string name) : name_(std::move(name)) {}

    // The real-time thread: no locks, no allocation. A message is taken only
    // once all its bytes are in the ring.
    static int process(jack_nframes_t frames, void *arg)
    {
        auto *self = static_cast<JackOutput *>(arg);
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

    std::string name_;
    std::mutex mutex_;
    jack_client_t *client_ = nullptr;
    jack_port_t *port_ = nullptr;
    jack_ringbuffer_t *ring_ = nullptr;
};
#endif

#if defined(RONDEL_HAVE_JACK)
// An input port on a JACK client of its own, connected from one output port.
// The client's process thread hands each message of the cycle to `deliver`.
// On close the client goes first, which stops that thread before its port
// goes: RtMidi's JACK input unregistered its port while its client was still
// running, and libjack's own thread, walking the client's ports at that
// moment, could crash.
class JackInput {
public:
    using Deliver = void (*)(void *user, const std::uint8_t *bytes, std::size_t size);

    JackInput(const JackInput &) = delete;
    JackInput &operator=(const JackInput &) = delete;
    ~JackInput()
    {
        if (client_)
            jack_client_close(client_);
    }

    // Null (with the reason in `error`) when the client, the port or the
    // connection cannot be made.
    static std::unique_ptr<JackInput> open(const std::string &clientName, const std::string &portName,
                                           const std::string &source, Deliver deliver, void *user,
                                           std::string &error)
    {
        std::unique_ptr<JackInput> in(new JackInput(deliver, user));
        if (!startJackMidiClient(clientName, portName, JackPortIsInput, &JackInput::process, in.get(), in->client_,
                                 in->port_, error))
            return nullptr;
        if (jack_connect(in->client_, source.c_str(), jack_port_name(in->port_)) != 0) {
            error = "no connection from " + source;
            return nullptr;
        }
        return in;
    }

private:
    JackInput(Deliver deliver, void *user) : deliver_(deliver), user_(user) {}

    // The real-time thread.
    static int process(jack_nframes_t frames, void *arg)
    {
        auto *self = static_cast<JackInput *>(arg);
        void *buffer = jack_port_get_buffer(self->port_, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0)
                self->deliver_(self->user_, event.buffer, event.size);
        }
        return 0;
    }

    Deliver deliver_;
    void *user_;
    jack_client_t *client_ = nullptr;
    jack_port_t *port_ = nullptr;
};
#endif

#if defined(RONDEL_HAVE_ALSA)
void alsaQuiet(const char *, int, const char *, int, const char *, ...) {}
#endif


}  // namespace

void quietAlsa()
{
#if defined(RONDEL_HAVE_ALSA)
    snd_lib_error_set_handler(alsaQuiet);
#endif
}

const char *midiApiName(MidiApi api)
{
    switch (api) {
    case MidiApi::Alsa:
        return "alsa";
    case MidiApi::Jack:
        return "jack";
    case MidiApi::None:
        break;
    }
    return "none";
}

bool jackServerRunning()
{
#if defined(RONDEL_HAVE_JACK)
    // libjack prints its failure to connect; a missing server is normal here.
    jack_set_error_function(jackQuiet);
    jack_set_info_function(jackQuiet);
    if (!jackSocketAnswers())
        return false;
    // A busy server can refuse a client for a moment: ask three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        switch (jackClientOpens(std::chrono::milliseconds(3000))) {
        case JackProbe::Opened:
            return true;
        case JackProbe::NoAnswer:
            return false;
        case JackProbe::Refused:
            break;
        }
    }
    return false;
#else
    return false;
#endif
}

MidiApi chooseMidiApi()
{
    if (const char *forced = std::getenv("RONDEL_MIDI_API")) {
        if (std::strcmp(forced, "jack") == 0)
            return MidiApi::Jack;
        if (std::strcmp(forced, "alsa") == 0)
            return MidiApi::Alsa;
        if (std::strcmp(forced, "none") == 0)
            return MidiApi::None;
    }
    if (apiCompiled(MidiApi::Jack) && jackServerRunning())
        return MidiApi::Jack;
    // The sequencer is a device file: without it RtMidi would only complain.
    if (apiCompiled(MidiApi::Alsa) && access("/dev/snd/seq", R_OK | W_OK) == 0) {
        quietAlsa();
        try {
            RtMidiIn probe(RtMidi::LINUX_ALSA, "cantorello-probe");
            return MidiApi::Alsa;
        } catch (const std::exception &) {
        }
    }
    return MidiApi::None;
}

class MidiSystem::Output : public OutputDevice {
public:
    Output(std::unique_ptr<RtMidiOut> port, std::string name)
        : port_(std::move(port)), name_(std::move(name))
    {
    }
    bool send(const std::uint8_t *bytes, std::size_t size) override
    {
        std::lock_guard lock(mutex_);
        if (!port_ || !port_->isPortOpen())
            return false;
        try {
            port_->sendMessage(bytes, size);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    std::string name() const override { return name_; }

private:
    std::mutex mutex_;
    std::unique_ptr<RtMidiOut> port_;
    std::string name_;
};

struct MidiSystem::Input {
    MidiSystem *system = nullptr;
    int device = 0;
    std::unique_ptr<RtMidiIn> port;
#if defined(RONDEL_HAVE_JACK)
    std::unique_ptr<JackInput> jack;  // instead of `port` on JACK
#endif
};

MidiSystem::MidiSystem(Log log, Clock clock) : log_(std::move(log)), clock_(std::move(clock)) {}

MidiSystem::~MidiSystem() { close(); }

void MidiSystem::logLine(std::string_view line) const
{
    if (log_)
        log_(line);
}

bool MidiSystem::open(MidiApi api, std::string clientName)
{
    close();
    clientName_ = std::move(clientName);
    if (api == MidiApi::None || !apiCompiled(api)) {
        api_ = MidiApi::None;
        return false;
    }
    quietAlsa();
    if (api == MidiApi::Jack && !jackServerRunning()) {
        logLine("MIDI : no JACK server, no MIDI");
        api_ = MidiApi::None;
        return false;
    }
    try {
        inLister_ = std::make_unique<RtMidiIn>(rtApi(api), clientName_);
        inLister_->setErrorCallback(rtError, &log_);
        outLister_ = std::make_unique<RtMidiOut>(rtApi(api), clientName_);
        outLister_->setErrorCallback(rtError, &log_);
    } catch (const std::exception &e) {
        logLine(std::string("MIDI : ") + midiApiName(api) + " unavailable (" + e.what() + ")");
        inLister_.reset();
        outLister_.reset();
        api_ = MidiApi::None;
        return false;
    }
    api_ = api;
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = false;
    }
    dispatcher_ = std::thread([this] { dispatch(); });
    return true;
}

void MidiSystem::close()
{
    closeInputs();
    outputs_.clear();
    inLister_.reset();
    outLister_.reset();
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueWake_.notify_all();
    if (dispatcher_.joinable())
        dispatcher_.join();
    api_ = MidiApi::None;
}

std::vector<std::string> MidiSystem::inputNames()
{
    std::vector<std::string> names;
    if (!inLister_)
        return names;
    try {
        const unsigned n = inLister_->getPortCount();
        for (unsigned i = 0; i < n; ++i)
            names.push_back(inLister_->getPortName(i));
    } catch (const std::exception &) {
    }
    return names;
}

std::vector<std::string> MidiSystem::outputNames()
{
    std::vector<std::string> names;
    if (!outLister_)
        return names;
    try {
        const unsigned n = outLister_->getPortCount();
        for (unsigned i = 0; i < n; ++i)
            names.push_back(outLister_->getPortName(i));
    } catch (const std::exception &) {
    }
    return names;
}

OutputDevice *MidiSystem::openOutput(int index)
{
    if (api_ == MidiApi::None || index < 0)
        return nullptr;
    for (auto &[i, out] : outputs_)
        if (i == index)
            return out.get();
    const auto names = outputNames();
    if (static_cast<size_t>(index) >= names.size())
        return nullptr;
#if defined(RONDEL_HAVE_JACK)
    if (api_ == MidiApi::Jack) {
        std::string error;
        auto out = JackOutput::open(clientName_, "out " + std::to_string(index + 1), names[index], error);
        if (!out) {
            logLine("MIDI : cannot open output " + names[index] + " (" + error + ")");
            return nullptr;
        }
        // A JACK connection takes effect a cycle or two later: what is sent
        // before (the bank and program of a track being opened) would be lost.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        outputs_.emplace_back(index, std::move(out));
        return outputs_.back().second.get();
    }
#endif
    try {
        auto port = std::make_unique<RtMidiOut>(rtApi(api_), clientName_);
        port->setErrorCallback(rtError, &log_);
        port->openPort(static_cast<unsigned>(index), "out " + std::to_string(index + 1));
        if (!port->isPortOpen())
            return nullptr;
        // A JACK connection takes effect a cycle or two later: what is sent
        // before (the bank and program of a track being opened) would be lost.
        if (api_ == MidiApi::Jack)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        outputs_.emplace_back(index, std::make_unique<Output>(std::move(port), names[index]));
        return outputs_.back().second.get();
    } catch (const std::exception &e) {
        logLine(std::string("MIDI : cannot open output ") + names[index] + " (" + e.what() + ")");
        return nullptr;
    }
}

void MidiSystem::onInput(double, std::vector<unsigned char> *message, void *user)
{
    auto *input = static_cast<Input *>(user);
    if (message && input && input->system)
        input->system->enqueue(input->device, message->data(), message->size());
}

void MidiSystem::onInputBytes(void *user, const std::uint8_t *bytes, std::size_t size)
{
    auto *input = static_cast<Input *>(user);
    if (input && input->system)
        input->system->enqueue(input->device, bytes, size);
}

void MidiSystem::enqueue(int device, const std::uint8_t *bytes, std::size_t size)
{
    // Channel messages only; running status is resolved by RtMidi (JACK
    // messages always carry their status).
    if (size == 0 || size > 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0)
        return;
    Queued q{device, clock_ ? clock_() : 0.0, {0, 0, 0}, static_cast<std::uint8_t>(size)};
    std::memcpy(q.bytes, bytes, size);
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(q);
    }
    queueWake_.notify_one();
}

void MidiSystem::dispatch()
{
    // Input is played at once: ask for a real-time priority below JACK's own
    // threads, as MIDI programs do; without the right to it, stay as we are.
    sched_param param{};
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 4);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

    std::unique_lock lock(queueMutex_);
    while (true) {
        queueWake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const Queued q = queue_.front();
        queue_.pop_front();
        auto handler = handler_;
        lock.unlock();
        if (handler)
            handler(q.device, q.timeMs, q.bytes, q.size);
        lock.lock();
    }
}

bool MidiSystem::openInputs(std::span<const int> indexes, InputHandler handler)
{
    closeInputs();
    {
        std::lock_guard lock(queueMutex_);
        handler_ = std::move(handler);
    }
    if (api_ == MidiApi::None)
        return indexes.empty();
    const auto names = inputNames();
    bool all = true;
    for (int index : indexes) {
        if (index < 0 || static_cast<size_t>(index) >= names.size()) {
            logLine("MIDI : no input #" + std::to_string(index));
            all = false;
            continue;
        }
        auto input = std::make_unique<Input>();
        input->system = this;
        input->device = index;
#if defined(RONDEL_HAVE_JACK)
        if (api_ == MidiApi::Jack) {
            std::string error;
            input->jack = JackInput::open(clientName_, "in " + std::to_string(index + 1), names[index],
                                          &MidiSystem::onInputBytes, input.get(), error);
            if (!input->jack) {
                logLine("MIDI : cannot open input " + names[index] + " (" + error + ")");
                all = false;
                continue;
            }
            inputs_.push_back(std::move(input));
            continue;
        }
#endif
        try {
            input->port = std::make_unique<RtMidiIn>(rtApi(api_), clientName_);
            input->port->setErrorCallback(rtError, &log_);
            input->port->ignoreTypes(true, true, true);
            input->port->setCallback(&MidiSystem::onInput, input.get());
            input->port->openPort(static_cast<unsigned>(index), "in " + std::to_string(index + 1));
            if (!input->port->isPortOpen()) {
                all = false;
                continue;
            }
        } catch (const std::exception &e) {
            logLine("MIDI : cannot open input " + names[index] + " (" + e.what() + ")");
            all = false;
            continue;
        }
        inputs_.push_back(std::move(input));
    }
    return all;
}

void MidiSystem::closeInputs()
{
    // The callback stays set until the port is gone: RtMidi's JACK thread
    // may be delivering a message at this moment, and cancelling the callback
    // under it can leave it calling through a null pointer. Destroying the
    // port closes its client, which stops that thread; the Input the
    // callback points to lives until then.
    for (auto &input : inputs_) {
#if defined(RONDEL_HAVE_JACK)
        input->jack.reset();
#endif
        try {
            input->port.reset();
        } catch (const std::exception &) {
        }
    }
    inputs_.clear();
    std::lock_guard lock(queueMutex_);
    queue_.clear();
}

int MidiSystem::openInputCount() const { return static_cast<int>(inputs_.size()); }

}  // namespace rondel
