/*
 * Connects the engine to MIDI devices on a JACK server or the ALSA sequencer. Each input's own
 * thread writes into a lock-free ring; one dispatcher thread merges the rings by arrival time,
 * counts the keys held and calls the input handler. A watcher thread sleeps until a port change is
 * announced, compares the open slots with the current port names, reconnects what came back and
 * calls the change handler. mutex_ guards the slots and the port lists, while epochs tell the
 * dispatcher which ring records still count. open() starts both threads; close() joins them before
 * it frees what they use.
 */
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
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>

#if defined(RONDEL_HAVE_JACK)
#include <jack/jack.h>
#include "midi/jack_midi.h"
#endif
#if defined(RONDEL_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace rondel {
namespace {

// None and unknown values map to RtMidi's dummy API, which has no ports, so a caller gets a valid
// enum value in every case.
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

// RtMidi's APIs are picked when the library is built, so the list is asked for at run time instead
// of being assumed from this program's own build flags.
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
    // Debug warnings are dropped before the log is looked at; all other types, plain warnings
    // included, are logged.
    if (type == RtMidiError::DEBUG_WARNING)
        return;
    // `user` is the address of the system's log_ member, given to setErrorCallback, so the
    // MidiSystem has to stay at its address for as long as an RtMidi object of its own lives.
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
    // An empty variable counts as unset. For user 1000 and no variable the first path tried is
    // /dev/shm/jack_default_1000_0, then the same file name under /tmp.
    const char *name = std::getenv("JACK_DEFAULT_SERVER");
    if (!name || !*name)
        name = "default";
    for (const char *dir : {"/dev/shm", "/tmp"}) {
        std::string path = std::string(dir) + "/jack_" + name + "_" + std::to_string(getuid()) + "_0";
        sockaddr_un addr{};
        // A path that fills sun_path leaves no room for its terminating zero, so `>=` and not `>`;
        // the memcpy below copies size() + 1 bytes and relies on this check.
        if (path.size() >= sizeof addr.sun_path || access(path.c_str(), F_OK) != 0)
            continue;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        // A socket file can outlive its server, so the file being there proves nothing: only a
        // connection that is accepted counts. Nothing is sent over it, and it is closed at once.
        bool answered = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        if (answered)
            return true;
    }
    return false;
}

#endif


#if defined(RONDEL_HAVE_ALSA)
void alsaQuiet(const char *, int, const char *, int, const char *, ...) {}
#endif


}  // namespace

void quietAlsa()
{
#if defined(RONDEL_HAVE_ALSA)
    // The handler is set for the whole process, not for this object: libasound then prints none of
    // its own messages, whoever calls it.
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
    // Both functions are process-wide and are set before the first libjack call that could print
    // something.
    jack_set_info_function(jackQuiet);
    if (!jackSocketAnswers())
        return false;
    // The engine's own client answers for the server (it is opened once and
    // kept). A busy server can refuse a client for a moment: asked three
    // times, unless it does not answer at all.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Each attempt is timed to tell a refusal from silence. A client refused after 5 ms is
        // asked for again after a 20 ms pause; an attempt that used up its 3 seconds ends the
        // loop, since two more could keep the caller waiting another 6 seconds.
        const auto start = std::chrono::steady_clock::now();
        const auto limit = std::chrono::milliseconds(3000);
        if (JackMidiClient::shared(limit))
            return true;
        if (std::chrono::steady_clock::now() - start >= limit)
            return false;
    }
    return false;
#else
    return false;
#endif
}

// The environment variable wins without any check that the API works; open() finds that out. A
// value other than the three names is ignored and the search goes on as if it were unset. JACK is
// asked before ALSA, so a running server is preferred even where the sequencer is there too.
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
        // The constructor throws when the sequencer cannot be opened, and that is all the probe is
        // for; it is destroyed on return, before the real ports are made.
        try {
            RtMidiIn probe(RtMidi::LINUX_ALSA, "cantorello-probe");
            return MidiApi::Alsa;
        } catch (const std::exception &) {
        }
    }
    return MidiApi::None;
}


// Strips the sequencer address from the end of a port name, reading backwards so that digits and
// colons inside the name itself do no harm. "Synth:Synth MIDI 1 24:0" gives "Synth:Synth MIDI 1":
// first "0" and its colon go, then "24" and the space before it. A name that does not end this way
// comes back whole, which makes the call harmless on any name. reconcile() uses it to know a
// device again under a new address.
std::string deviceBaseName(std::string_view name)
{
    // "client:port <client>:<port>", the numbers decimal.
    const std::size_t end = name.size();
    std::size_t i = end;
    const auto digitsBefore = [&](std::size_t at) {
        std::size_t j = at;
        while (j > 0 && name[j - 1] >= '0' && name[j - 1] <= '9')
            --j;
        return j;
    };
    i = digitsBefore(end);
    if (i == end || i == 0 || name[i - 1] != ':')
        return std::string(name);
    const std::size_t colon = i - 1;
    i = digitsBefore(colon);
    if (i == colon || i == 0 || name[i - 1] != ' ')
        return std::string(name);
    // What is left is "client:port" itself.
    const std::string_view base = name.substr(0, i - 1);
    // Without this, "Synth 24:0" would be cut down to "Synth", although what is left is no
    // "client:port" and the end may belong to the name.
    if (base.find(':') == std::string_view::npos)
        return std::string(name);
    return std::string(base);
}

// ---------------------------------------------------------------- slots

// An output on the ALSA sequencer through RtMidi. Its port can be replaced
// (the device came back under another sequencer number) while the router
// keeps this object.
class MidiSystem::AlsaOutput : public OutputDevice {
public:
    AlsaOutput(std::unique_ptr<RtMidiOut> port, std::string name)
        : port_(std::move(port)), name_(std::move(name))
    {
    }
    bool send(const std::uint8_t *bytes, std::size_t size) override
    {
        // Senders and replace() take turns here, so a port is never swapped out in the middle of a
        // message. A missing or closed port, or an RtMidi exception, comes back as false and does
        // not reach the caller as an exception.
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
    void replace(std::unique_ptr<RtMidiOut> port)
    {
        // Declared outside the locked block, so the old port is closed after the mutex is released
        // and a sender does not wait for the closing.
        std::unique_ptr<RtMidiOut> old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(port_, std::move(port));
        }
    }

private:
    std::mutex mutex_;
    std::unique_ptr<RtMidiOut> port_;
    // The name from the first opening; it stays the same when replace() brings in a port with
    // another sequencer number.
    std::string name_;
};

// One opened output. `device` owns the object; `jack` and `alsa` are plain pointers to that same
// object under its real type, at most one of them set, and valid only as long as `device` is. The
// slot stays in outputs_ while its device is away, so the pointer openOutput() gave out holds
// until close().
struct MidiSystem::OutputSlot {
    int index = 0;
    std::string name;
    // Whether the name was in the port list when reconcile() last looked, or the reopening has
    // since succeeded. Only a change of this flag makes an event, so repeated looks at the same
    // list report nothing twice.
    bool present = true;
    std::unique_ptr<OutputDevice> device;
#if defined(RONDEL_HAVE_JACK)
    JackMidiOutput *jack = nullptr;  // `device` on JACK
#endif
    AlsaOutput *alsa = nullptr;      // `device` on ALSA
};

// One opened input. It is held by unique_ptr because RtMidi's callback keeps its address: the slot
// must not move while its port is open. `slot` picks the ring and the epoch entry, `device` is the
// number the handlers see. The two differ: opening devices 4 and 7 gives slots 0 and 1.
struct MidiSystem::InputSlot {
    MidiSystem *system = nullptr;
    int slot = 0;      // which ring
    int device = 0;    // the position it was opened at
    // Copied into every record of this input. The dispatcher plays a record only while epochs_
    // holds the same number for the slot, so what an earlier opening left in a reused ring is
    // thrown away.
    std::uint32_t epoch = 0;
    std::string name;
    bool present = true;
#if defined(RONDEL_HAVE_JACK)
    std::unique_ptr<JackMidiInput> jack;
#endif
    std::unique_ptr<RtMidiIn> port;  // ALSA
};

// ---------------------------------------------------------------- the system

MidiSystem::MidiSystem(Log log, Clock clock) : log_(std::move(log)), clock_(std::move(clock)) {}

// Both threads must be joined before the members go: destroying a std::thread that is still
// joinable ends the process.
MidiSystem::~MidiSystem() { close(); }

void MidiSystem::logLine(std::string_view line) const
{
    if (log_)
        log_(line);
}

// Closes what was open, makes the client or the RtMidi listers, then starts the dispatcher and the
// watcher. On false api_ is None and no thread runs, so the other methods find nothing to do. A
// watcher that cannot start is only logged: MIDI works without it.
bool MidiSystem::open(MidiApi api, std::string clientName)
{
    close();
    clientName_ = std::move(clientName);
    // Only ALSA is asked of RtMidi here, because the JACK ports go through JackMidiClient and not
    // through RtMidi.
    if (api == MidiApi::None || (api == MidiApi::Alsa && !apiCompiled(api))) {
        api_ = MidiApi::None;
        return false;
    }
    quietAlsa();
    if (api == MidiApi::Jack) {
#if defined(RONDEL_HAVE_JACK)
        // This comes before shared(), because it looks at the server's socket first and does not
        // touch jack_client_open when nobody listens there.
        if (!jackServerRunning()) {
            logLine("MIDI : no JACK server, no MIDI");
            api_ = MidiApi::None;
            return false;
        }
        jack_ = JackMidiClient::shared();
        if (!jack_) {
            logLine("MIDI : jack unavailable (no client)");
            api_ = MidiApi::None;
            return false;
        }
#else
        api_ = MidiApi::None;
        return false;
#endif
    } else {
        try {
            // These two objects never open a port; they stay only to list names, so a listing does
            // not disturb the ports that carry messages.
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
    }
    // Set before the threads start, as startWatcher() and reconcile() choose their path by it.
    api_ = api;
    // close() left this true. It has to be cleared before the thread exists, or dispatch() would
    // return at its first wake-up.
    stopping_ = false;
    dispatcher_ = std::thread([this] { dispatch(); });
    if (!startWatcher())
        logLine("MIDI : devices that come and go are not followed");
    return true;
}

// Stops input and both threads; outputs stay open and can still send until close(). The order
// matters: the watcher goes first, since it could reopen an input behind closeInputs(), then the
// inputs, so that nothing writes a ring, then the dispatcher. Neither handler may call this or
// close(): they run on the threads that are joined here.
void MidiSystem::stop()
{
    stopWatcher();
    closeInputs();
    // Set before the post: the dispatcher reads the flag right after it wakes, and in the other
    // order it could see false and go back to sleep for good.
    stopping_ = true;
    wake_.post();
    if (dispatcher_.joinable())
        dispatcher_.join();
}

void MidiSystem::close()
{
    // Called without mutex_, because closeInputs() takes it and so does the watcher, which stop()
    // waits for. Holding it here would lock both up.
    stop();
    std::lock_guard lock(mutex_);
    // Pointers from openOutput() end here, so whoever sends must have let go of them by now.
    outputs_.clear();
    inLister_.reset();
    outLister_.reset();
#if defined(RONDEL_HAVE_JACK)
    jack_.reset();
#endif
    // The dispatcher is gone: nothing reads the rings any more.
    ringCount_ = 0;
    for (auto &ring : rings_)
        ring.reset();
    {
        std::lock_guard injected(injectedMutex_);
        injected_.clear();
    }
    // Taken without a lock: outside this line only the dispatcher touches held_, and it has been
    // joined.
    held_.clear();
    api_ = MidiApi::None;
}

std::vector<std::string> MidiSystem::inputNames()
{
    std::lock_guard lock(mutex_);
    return inputNamesLocked();
}

std::vector<std::string> MidiSystem::outputNames()
{
    std::lock_guard lock(mutex_);
    return outputNamesLocked();
}

std::vector<std::string> MidiSystem::inputNamesLocked()
{
    std::vector<std::string> names;
#if defined(RONDEL_HAVE_JACK)
    // An input of ours reads from ports that others write to, so the list is of ports flagged as
    // outputs. outputNamesLocked() asks for the opposite flag for the same reason.
    if (jack_)
        return jackPortNames(jack_->handle(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
#endif
    if (!inLister_)
        return names;
    // When RtMidi throws half way, the names read so far are returned; a position in this list is
    // the number by which openInputs() opens a device.
    try {
        const unsigned n = inLister_->getPortCount();
        for (unsigned i = 0; i < n; ++i)
            names.push_back(inLister_->getPortName(i));
    } catch (const std::exception &) {
    }
    return names;
}

std::vector<std::string> MidiSystem::outputNamesLocked()
{
    std::vector<std::string> names;
#if defined(RONDEL_HAVE_JACK)
    if (jack_)
        return jackPortNames(jack_->handle(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
#endif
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

// Opens the output at that position of the current list, or gives back the one already opened
// under the same index. The object belongs to this system and stays valid until close(), also
// while its device is unplugged. The index keeps meaning the device it was first opened for, even
// if the list is ordered differently later. Null on a bad index or a failed opening.
OutputDevice *MidiSystem::openOutput(int index)
{
    std::lock_guard lock(mutex_);
    if (api_ == MidiApi::None || index < 0)
        return nullptr;
    for (auto &slot : outputs_)
        if (slot->index == index)
            return slot->device.get();
    const auto names = outputNamesLocked();
    if (static_cast<size_t>(index) >= names.size())
        return nullptr;
    auto slot = std::make_unique<OutputSlot>();
    slot->index = index;
    slot->name = names[static_cast<size_t>(index)];
#if defined(RONDEL_HAVE_JACK)
    if (api_ == MidiApi::Jack) {
        std::string error;
        auto out = JackMidiOutput::open(jack_, "out " + std::to_string(index + 1), slot->name, error);
        if (!out) {
            logLine("MIDI : cannot open output " + slot->name + " (" + error + ")");
            return nullptr;
        }
        // What is sent before the connection takes effect (the bank and
        // program of a track being opened) would be lost.
        out->settle();
        // The raw pointer is taken before the move; afterwards `out` is null.
        slot->jack = out.get();
        slot->device = std::move(out);
        outputs_.push_back(std::move(slot));
        return outputs_.back()->device.get();
    }
#endif
    try {
        auto port = std::make_unique<RtMidiOut>(rtApi(api_), clientName_);
        port->setErrorCallback(rtError, &log_);
        port->openPort(static_cast<unsigned>(index), "out " + std::to_string(index + 1));
        if (!port->isPortOpen())
            return nullptr;
        auto out = std::make_unique<AlsaOutput>(std::move(port), slot->name);
        slot->alsa = out.get();
        slot->device = std::move(out);
        outputs_.push_back(std::move(slot));
        return outputs_.back()->device.get();
    } catch (const std::exception &e) {
        logLine("MIDI : cannot open output " + names[static_cast<size_t>(index)] + " (" + e.what() + ")");
        return nullptr;
    }
}

// ---------------------------------------------------------------- inputs

MidiRing &MidiSystem::ringOf(int slot)
{
    // Rings are only added, under mutex_, and published by ringCount_.
    while (ringCount_.load(std::memory_order_relaxed) <= slot) {
        // Every slot below the wanted one gets its ring too: with none made yet, a call for slot 2
        // makes rings 0, 1 and 2. Rings outlive their inputs and are used again by the next
        // opening, until close() frees them.
        const int next = ringCount_.load(std::memory_order_relaxed);
        // At 5,000 messages a second, close to a second of input.
        rings_[static_cast<size_t>(next)] = std::make_unique<MidiRing>(4096);
        // Release, paired with the acquire load in drain(): a dispatcher that sees the new count
        // also sees the ring pointer stored before it.
        ringCount_.store(next + 1, std::memory_order_release);
    }
    return *rings_[static_cast<size_t>(slot)];
}

// Runs without mutex_. It reads only slot fields that were set before the port was opened, and a
// ring that openInputLocked() has already made. RtMidi's own time stamp is unused; the steady
// clock gives one scale on which drain() can compare all inputs.
void MidiSystem::onAlsaInput(double, std::vector<unsigned char> *message, void *user)
{
    // RtMidi's ALSA thread, the one producer of this slot's ring.
    auto *input = static_cast<InputSlot *>(user);
    // This also bounds the copy below: a longer message, such as a system exclusive one, would
    // overrun the three bytes of a record.
    if (!message || !input || !isChannelMessage(message->data(), message->size()))
        return;
    MidiRecord record;
    record.steadyNs = steadyNowNs();
    record.epoch = input->epoch;
    record.device = static_cast<std::int16_t>(input->device);
    record.size = static_cast<std::uint8_t>(message->size());
    std::memcpy(record.bytes, message->data(), message->size());
    // When the ring does not take the record there is nothing new to play, so the dispatcher is
    // not woken.
    if (input->system->rings_[static_cast<size_t>(input->slot)]->push(record))
        input->system->wake_.post();
}

// Opens the slot's input on the device at `position` of the list.
bool MidiSystem::openInputLocked(InputSlot &input, int position)
{
#if defined(RONDEL_HAVE_JACK)
    if (api_ == MidiApi::Jack) {
        std::string error;
        // On JACK the port is connected by name, so `position` plays no part; the port's own name
        // comes from the device number, "in 5" for device 4.
        input.jack = JackMidiInput::open(jack_, "in " + std::to_string(input.device + 1), input.name,
                                         ringOf(input.slot), wake_, input.device, input.epoch, error);
        if (!input.jack) {
            logLine("MIDI : cannot open input " + input.name + " (" + error + ")");
            return false;
        }
        return true;
    }
#endif
    try {
        // The ring must exist before the port opens: the callback indexes rings_ directly and does
        // not create one.
        ringOf(input.slot);
        auto port = std::make_unique<RtMidiIn>(rtApi(api_), clientName_);
        port->setErrorCallback(rtError, &log_);
        // Leaves out system exclusive, timing and active sensing messages already inside RtMidi;
        // isChannelMessage() would refuse them anyway.
        port->ignoreTypes(true, true, true);
        // Set before openPort(), so that no early message lands in RtMidi's own queue, which
        // nobody here reads.
        port->setCallback(&MidiSystem::onAlsaInput, &input);
        port->openPort(static_cast<unsigned>(position), "in " + std::to_string(input.device + 1));
        if (!port->isPortOpen())
            return false;
        input.port = std::move(port);
        return true;
    } catch (const std::exception &e) {
        logLine("MIDI : cannot open input " + input.name + " (" + e.what() + ")");
        return false;
    }
}

// Replaces all open inputs with those at the given positions. A bad or failing index is logged and
// skipped while the others still open; true means that every one of them opened. With no API, or
// after stop(), only an empty list counts as success.
bool MidiSystem::openInputs(std::span<const int> indexes, InputHandler handler)
{
    std::lock_guard lock(mutex_);
    closeInputsLocked();
    {
        std::lock_guard guard(handlerMutex_);
        // Kept in a shared_ptr so that the dispatcher, which copies the pointer, can finish a call
        // to the previous handler while this one takes its place.
        handler_ = std::make_shared<const InputHandler>(std::move(handler));
    }
    if (api_ == MidiApi::None || stopping_)
        return indexes.empty();
    const auto names = inputNamesLocked();
    bool all = true;
    for (int index : indexes) {
        if (index < 0 || static_cast<size_t>(index) >= names.size()) {
            logLine("MIDI : no input #" + std::to_string(index));
            all = false;
            continue;
        }
        if (inputs_.size() >= static_cast<size_t>(kMaxInputs)) {
            logLine("MIDI : no more than " + std::to_string(kMaxInputs) + " inputs, not opened: " +
                    names[static_cast<size_t>(index)]);
            all = false;
            continue;
        }
        auto input = std::make_unique<InputSlot>();
        input->system = this;
        // The next free ring. An input that fails to open is not added, so the following one takes
        // its slot: if the first of two fails, the second gets slot 0.
        input->slot = static_cast<int>(inputs_.size());
        input->device = index;
        input->name = names[static_cast<size_t>(index)];
        input->epoch = nextEpoch_++;
        // Stored before the port opens. Otherwise the dispatcher could meet the first message
        // while the old epoch still stood there, and drop it.
        epochs_[static_cast<size_t>(input->slot)].store(input->epoch, std::memory_order_release);
        if (!openInputLocked(*input, index)) {
            epochs_[static_cast<size_t>(input->slot)].store(0, std::memory_order_release);
            all = false;
            continue;
        }
        inputs_.push_back(std::move(input));
    }
    return all;
}

void MidiSystem::closeInputsLocked()
{
    // Each input's client (or RtMidi port) goes first, which stops the thread
    // that writes its ring; what it left there no longer counts.
    for (auto &input : inputs_) {
#if defined(RONDEL_HAVE_JACK)
        input->jack.reset();
#endif
        try {
            input->port.reset();
        } catch (const std::exception &) {
        }
        // An opening's records no longer match from here on, so drain() pops them unplayed. The
        // slot's ring itself stays for the next opening.
        epochs_[static_cast<size_t>(input->slot)].store(0, std::memory_order_release);
    }
    inputs_.clear();
    std::lock_guard injected(injectedMutex_);
    injected_.clear();
}

void MidiSystem::closeInputs()
{
    std::lock_guard lock(mutex_);
    closeInputsLocked();
}

int MidiSystem::openInputCount() const
{
    std::lock_guard lock(mutex_);
    // Inputs whose device is unplugged still count, since they keep their slot until they are
    // closed.
    return static_cast<int>(inputs_.size());
}

// ---------------------------------------------------------------- dispatcher

void MidiSystem::dispatch()
{
    // Input is played at once: ask for a real-time priority below JACK's own
    // threads, as MIDI programs do; without the right to it, stay as we are.
    sched_param param{};
    // Linux gives 1 as the lowest SCHED_FIFO priority, which makes 5 here; the max keeps the value
    // at 1 or more should the query fail and return -1.
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 4);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

    while (true) {
        wake_.wait();
        if (stopping_.load(std::memory_order_acquire))
            return;
        std::shared_ptr<const InputHandler> handler;
        {
            std::lock_guard lock(handlerMutex_);
            handler = handler_;
        }
        static const InputHandler none;
        // Without a handler the rings are still emptied and the held keys still counted, so a ring
        // does not fill up with old input.
        drain(handler ? *handler : none);
    }
}

// Plays everything waiting, one message per turn, until the rings and the queued releases are both
// empty. Each turn looks at the front of every ring again, so a message that arrives meanwhile is
// sorted in. With fronts at 500 and 300 ns the second ring is played first; at equal times the
// lower ring goes first.
void MidiSystem::drain(const InputHandler &handler)
{
    const int rings = ringCount_.load(std::memory_order_acquire);
    while (!stopping_.load(std::memory_order_acquire)) {
        // The oldest message of all the rings, so that inputs keep their
        // order among each other too.
        int first = -1;
        std::int64_t firstNs = 0;
        for (int r = 0; r < rings; ++r) {
            MidiRing &ring = *rings_[static_cast<size_t>(r)];
            const MidiRecord *record = ring.front();
            // Leftovers of a closed input are popped until a record of the present opening, or an
            // empty ring, is found. Only the dispatcher pops, which keeps to the queue's single
            // consumer.
            while (record && record->epoch != epochs_[static_cast<size_t>(r)].load(std::memory_order_acquire)) {
                ring.pop();
                record = ring.front();
            }
            if (record && (first < 0 || record->steadyNs < firstNs)) {
                first = r;
                firstNs = record->steadyNs;
            }
        }
        std::optional<Injected> release;
        {
            std::lock_guard lock(injectedMutex_);
            // A release waits for every record older than itself, so the last notes of an
            // unplugged device are counted before its keys are let go. With a front at 300 ns a
            // release stamped 350 waits, one stamped 300 goes now.
            if (!injected_.empty() && (first < 0 || injected_.front().steadyNs <= firstNs)) {
                // Only taken out here and played below, because the handler must not run while
                // injectedMutex_ is held: reconcile() needs that lock to queue the next release.
                release = injected_.front();
                injected_.pop_front();
            }
        }
        if (release) {
            releaseHeld(handler, release->device, release->steadyNs);
            continue;
        }
        if (first < 0)
            return;
        MidiRing &ring = *rings_[static_cast<size_t>(first)];
        // Copied before the pop, since popping gives the cell back to the producer, which may
        // overwrite it at once.
        const MidiRecord record = *ring.front();
        ring.pop();
        deliver(handler, record.device, record.steadyNs, record.bytes, record.size);
    }
}

void MidiSystem::deliver(const InputHandler &handler, int device, std::int64_t steadyNs,
                         const std::uint8_t *bytes, std::size_t size)
{
    // The keys held and the sustain pedal, to release them when the device goes.
    HeldKeys &held = held_[device];
    const int channel = bytes[0] & 0x0F;
    const int kind = bytes[0] & 0xF0;
    if ((kind == 0x90 || kind == 0x80) && size >= 2) {
        // One counter per channel and key: channel 2, key 60 is entry 2 * 128 + 60 = 316. It
        // counts, because the same key can be struck twice before it is released, and each strike
        // is then owed its own note-off.
        std::uint8_t &count = held.notes[static_cast<size_t>(channel * 128 + (bytes[1] & 0x7F))];
        if (kind == 0x90 && size == 3 && bytes[2] > 0) {
            // Stops at 255, as one more would wrap the byte to 0 and lose the key.
            if (count < 255)
                ++count;
        } else if (count > 0) {
            --count;
        }
    } else if (kind == 0xB0 && size == 3) {
        // Controller 64 is the sustain pedal, down from value 64 up. Controllers 120 and 123
        // silence the whole channel, so its 128 counters go to zero and no release is owed for
        // them; the pedal is kept as it was.
        if (bytes[1] == 64)
            held.sustain[static_cast<size_t>(channel)] = bytes[2] >= 64;
        else if (bytes[1] == 123 || bytes[1] == 120)
            std::fill_n(held.notes.begin() + channel * 128, 128, std::uint8_t{0});
    }
    if (!handler)
        return;
    // The time it arrived, on the engine's clock.
    const double ageMs = static_cast<double>(steadyNowNs() - steadyNs) / 1e6;
    // The age of the message is taken off the engine's time: received 3 ms ago with the clock at
    // 100 ms gives 97. The max keeps a message from being dated in the future. Without a clock the
    // time counts from 0 and can be negative.
    const double timeMs = (clock_ ? clock_() : 0.0) - std::max(0.0, ageMs);
    // This runs on the dispatcher thread, and an exception that left it would end the process. One
    // failing message is logged and the next is played.
    try {
        handler(device, timeMs, bytes, size);
    } catch (const std::exception &e) {
        logLine(std::string("MIDI : an input message failed (") + e.what() + ")");
    } catch (...) {
        logLine("MIDI : an input message failed");
    }
}

// Lets go of everything a vanished device still held, as if it had sent the note-offs itself: a
// key counted twice gets two, and a pedal that is down gets controller 64 with value 0. They pass
// through deliver(), so the handler sees them like any other input. Nothing happens for a device
// that has sent nothing.
void MidiSystem::releaseHeld(const InputHandler &handler, int device, std::int64_t steadyNs)
{
    const auto it = held_.find(device);
    if (it == held_.end())
        return;
    // A copy, with the entry erased first: deliver() looks the device up in held_ again and
    // changes what it finds, which must not be the table this loop walks.
    const HeldKeys held = it->second;
    held_.erase(it);
    for (int channel = 0; channel < 16; ++channel) {
        for (int pitch = 0; pitch < 128; ++pitch)
            for (int n = held.notes[static_cast<size_t>(channel * 128 + pitch)]; n > 0; --n) {
                const std::uint8_t off[] = {static_cast<std::uint8_t>(0x80 | channel),
                                            static_cast<std::uint8_t>(pitch), 0};
                deliver(handler, device, steadyNs, off, 3);
            }
        if (held.sustain[static_cast<size_t>(channel)]) {
            const std::uint8_t pedal[] = {static_cast<std::uint8_t>(0xB0 | channel), 64, 0};
            deliver(handler, device, steadyNs, pedal, 3);
        }
    }
    held_.erase(device);  // what the releases themselves left
}

// ---------------------------------------------------------------- watcher

void MidiSystem::onPortRegistration(void *arg)
{
    // libjack's notification thread: only a word to the watcher.
    static_cast<MidiSystem *>(arg)->notifyWatcher();
}

void MidiSystem::notifyWatcher()
{
    const std::uint64_t one = 1;
    // Does nothing while there is no watcher. The descriptor is non-blocking, so libjack's
    // notification thread is not held up here.
    if (watchFd_ >= 0 && ::write(watchFd_, &one, sizeof one) < 0) {
        // The counter is full: the watcher has a wake-up waiting anyway.
    }
}

// Opens the wake-up descriptor, then the source of the news, then the thread. The descriptor comes
// first because the JACK listener may write to it as soon as it is added. When no source can be
// opened everything is undone and false returned, so the thread never waits for news that cannot
// come.
bool MidiSystem::startWatcher()
{
    watchStop_ = false;
    watchFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watchFd_ < 0)
        return false;
    bool ok = false;
#if defined(RONDEL_HAVE_JACK)
    if (api_ == MidiApi::Jack && jack_) {
        jack_->addPortListener(&MidiSystem::onPortRegistration, this);
        ok = true;
    }
#endif
#if defined(RONDEL_HAVE_ALSA)
    if (api_ == MidiApi::Alsa) {
        // The sequencer announces every client and port that starts or ends
        // on its system port; a client of ours listens to it.
        snd_seq_t *seq = nullptr;
        // Non-blocking, so that watch() can read events until none is left and then go back to
        // poll().
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) == 0) {
            snd_seq_set_client_name(seq, (clientName_ + "-watch").c_str());
            const int port = snd_seq_create_simple_port(
                seq, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                SND_SEQ_PORT_TYPE_APPLICATION);
            if (port >= 0 &&
                snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) == 0) {
                // Kept as an untyped pointer and cast back where it is used. It is set before the
                // thread starts and cleared after it was joined, so the watcher reads it without a
                // lock.
                alsaWatch_ = seq;
                ok = true;
            } else {
                snd_seq_close(seq);
            }
        }
    }
#endif
    if (!ok) {
        ::close(watchFd_);
        watchFd_ = -1;
        return false;
    }
    watcher_ = std::thread([this] { watch(); });
    return true;
}

// Also right when no watcher was started. It must not be called with mutex_ held, since the
// watcher may be waiting for that lock in reconcile().
void MidiSystem::stopWatcher()
{
#if defined(RONDEL_HAVE_JACK)
    // No notification comes once the listener is gone.
    if (jack_)
        jack_->removePortListener(this);
#endif
    watchStop_ = true;
    // The watcher may be in a poll() without a time limit; the flag alone would not wake it.
    notifyWatcher();
    if (watcher_.joinable())
        watcher_.join();
#if defined(RONDEL_HAVE_ALSA)
    // Closed only now, as the watcher polls this descriptor and the one below until it has been
    // joined.
    if (alsaWatch_) {
        snd_seq_close(static_cast<snd_seq_t *>(alsaWatch_));
        alsaWatch_ = nullptr;
    }
#endif
    if (watchFd_ >= 0) {
        ::close(watchFd_);
        watchFd_ = -1;
    }
}

void MidiSystem::watch()
{
    using std::chrono::steady_clock;
    // After a notification the ports are looked at again for a second (a
    // device registers its ports one by one, and a port that goes may still
    // be listed when its notification comes); a failed reconnection is tried
    // again every 100 ms. Otherwise the thread sleeps until told.
    steady_clock::time_point settleUntil{};
    // Whether the last look left a device that is listed but could not be reopened. It keeps the
    // 100 ms tries going until the device opens or leaves the list.
    bool again = false;
    std::vector<pollfd> fds;
    while (!watchStop_.load()) {
        // Built anew each round: the first entry is our own wake-up, the sequencer's descriptors
        // follow it.
        fds.assign(1, pollfd{watchFd_, POLLIN, 0});
#if defined(RONDEL_HAVE_ALSA)
        auto *seq = static_cast<snd_seq_t *>(alsaWatch_);
        if (seq) {
            const int n = snd_seq_poll_descriptors_count(seq, POLLIN);
            fds.resize(1 + static_cast<size_t>(std::max(0, n)));
            snd_seq_poll_descriptors(seq, fds.data() + 1, static_cast<unsigned>(std::max(0, n)), POLLIN);
        }
#endif
        // Taken before the wait, so that a wait which runs past the end of the second is still
        // followed by one last look.
        const bool settling = steady_clock::now() < settleUntil;
        const int ready = poll(fds.data(), fds.size(), again || settling ? 100 : -1);
        if (watchStop_.load())
            break;
        bool changed = false;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t count = 0;
            // Reading sets the eventfd's counter back to zero, so ten notifications since the last
            // round cost one look and not ten.
            changed = ::read(watchFd_, &count, sizeof count) == sizeof count;
        }
#if defined(RONDEL_HAVE_ALSA)
        if (seq) {
            snd_seq_event_t *event = nullptr;
            int rc = 0;
            // All events are read, not just the first, or poll() would return at once for the
            // rest. The loop ends on the negative result of an empty queue; -ENOSPC is the
            // exception, as it reports an overrun and more events may follow.
            while ((rc = snd_seq_event_input(seq, &event)) >= 0 || rc == -ENOSPC) {
                if (rc == -ENOSPC || !event)
                    changed = true;  // events were lost: look anyway
                else if (event->type == SND_SEQ_EVENT_PORT_START || event->type == SND_SEQ_EVENT_PORT_EXIT ||
                         event->type == SND_SEQ_EVENT_PORT_CHANGE ||
                         event->type == SND_SEQ_EVENT_CLIENT_START ||
                         event->type == SND_SEQ_EVENT_CLIENT_EXIT)
                    changed = true;
            }
        }
#endif
        // Each new change starts the second afresh: changes at 0 and 0.4 s keep the looks going
        // until 1.4 s.
        if (changed)
            settleUntil = steady_clock::now() + std::chrono::seconds(1);
        // A wake-up that brought nothing of interest, such as another kind of sequencer event,
        // costs no port listing.
        if (changed || again || settling)
            again = reconcile();
    }
}

bool MidiSystem::reopenInputLocked(InputSlot &input, int position)
{
#if defined(RONDEL_HAVE_JACK)
    // On JACK our own port is still there and only its connection was lost, so it is connected
    // again by name; ring, epoch and device number all stay.
    if (input.jack)
        return input.jack->reconnect();
#endif
    // ALSA: a port of ours subscribed to the device's new sequencer address.
    // The old port goes first, which stops its thread: one writer per ring.
    try {
        input.port.reset();
    } catch (const std::exception &) {
    }
    // The slot keeps its ring, epoch and device number; only `position` is new. If this fails the
    // slot has no port, and a later reconcile() comes here again.
    return openInputLocked(input, position);
}

bool MidiSystem::reopenOutputLocked(OutputSlot &output, int position)
{
#if defined(RONDEL_HAVE_JACK)
    if (output.jack)
        return output.jack->reconnect();
#endif
    if (!output.alsa)
        return false;
    try {
        // The new port is opened in full before it replaces the old one, so a failed try leaves
        // the output as it was. The router's pointer stays good because only the port inside
        // AlsaOutput changes.
        auto port = std::make_unique<RtMidiOut>(rtApi(api_), clientName_);
        port->setErrorCallback(rtError, &log_);
        port->openPort(static_cast<unsigned>(position), "out " + std::to_string(output.index + 1));
        if (!port->isPortOpen())
            return false;
        output.alsa->replace(std::move(port));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Works in two parts. Under mutex_ it compares each slot with the port list, reopens what came
// back and notes the events; after that, without the lock, it queues key releases and calls the
// change handler, which may therefore call openOutput() or list names. Returns true when a listed
// device could not be reopened and should be tried again.
bool MidiSystem::reconcile()
{
    struct Event {
        Change change;
        int device;
        std::string name;
    };
    std::vector<Event> events;
    bool again = false;
    {
        std::lock_guard lock(mutex_);
        if (api_ == MidiApi::None)
            return false;
        const bool alsa = api_ == MidiApi::Alsa;
        // The position of the device by its name; on ALSA, a device plugged in
        // again keeps its name but not its sequencer number.
        const auto find = [alsa](const std::vector<std::string> &names, const std::string &name) {
            // The exact name is tried over the whole list first, so a device still at its old
            // address is preferred to another of the same base name.
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == name)
                    return static_cast<int>(i);
            if (alsa) {
                // A slot opened as "Synth:Synth MIDI 1 24:0" is found again as "Synth:Synth MIDI 1
                // 28:0". The slot keeps its first name, so later looks come through here as well.
                const std::string base = deviceBaseName(name);
                for (size_t i = 0; i < names.size(); ++i)
                    if (deviceBaseName(names[i]) == base)
                        return static_cast<int>(i);
            }
            return -1;
        };
        // Each slot against the list: gone when its name left it, reopened
        // when the name is back.
        const auto follow = [&](auto &slots, const std::vector<std::string> &names, Change gone,
                                Change back, auto reopen, auto deviceOf) {
            for (auto &slot : slots) {
                const int at = find(names, slot->name);
                if (slot->present && at < 0) {
                    slot->present = false;
                    events.push_back({gone, deviceOf(*slot), slot->name});
                } else if (!slot->present && at >= 0) {
                    // The slot counts as back, and is reported, only once its port really works;
                    // until then it stays absent and the next look tries again.
                    if (reopen(*slot, at)) {
                        slot->present = true;
                        events.push_back({back, deviceOf(*slot), slot->name});
                    } else {
                        again = true;
                    }
                }
            }
        };
        follow(
            inputs_, inputNamesLocked(), Change::InputGone, Change::InputBack,
            [this](InputSlot &slot, int at) { return reopenInputLocked(slot, at); },
            [](const InputSlot &slot) { return slot.device; });
        follow(
            outputs_, outputNamesLocked(), Change::OutputGone, Change::OutputBack,
            [this](OutputSlot &slot, int at) { return reopenOutputLocked(slot, at); },
            [](const OutputSlot &slot) { return slot.index; });
    }
    // Used below without mutex_. That holds because outputs_ is cleared only in close(), after the
    // watcher running this has been joined. Events stand in the order of reopening, so the pointer
    // ends on the last JACK output that came back.
    JackMidiOutput *settle = nullptr;
    for (const auto &event : events) {
        if (event.change == Change::InputGone) {
            // The keys held on it will send no note-off: the dispatcher
            // releases them after what the device sent before it went.
            {
                std::lock_guard lock(injectedMutex_);
                // Stamped with the present time, which places it behind the records the device's
                // thread had already queued.
                injected_.push_back({steadyNowNs(), event.device});
            }
            wake_.post();
        }
#if defined(RONDEL_HAVE_JACK)
        if (event.change == Change::OutputBack) {
            std::lock_guard lock(mutex_);
            for (auto &output : outputs_)
                if (output->index == event.device && output->jack)
                    settle = output->jack;
        }
#endif
    }
    // What the handler sends again (the tracks' instruments) must not be lost.
    if (settle)
        settle->settle();
    // Called on the watcher thread, after the waiting above. Exceptions are caught one event at a
    // time, so a failure neither ends the thread nor keeps the remaining events from the handler.
    for (const auto &event : events) {
        if (!changeHandler_)
            continue;
        try {
            changeHandler_(event.change, event.device, event.name);
        } catch (const std::exception &e) {
            logLine(std::string("MIDI : a device change failed (") + e.what() + ")");
        } catch (...) {
            logLine("MIDI : a device change failed");
        }
    }
    return again;
}

}  // namespace rondel
