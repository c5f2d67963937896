// MIDI in and out: on JACK through clients of the engine's own
// (midi/jack_midi.h), on the ALSA sequencer through RtMidi, or a null backend
// when neither is there (the lists are then empty and every call returns
// cleanly). The environment variable RONDEL_MIDI_API ("jack", "alsa",
// "none") forces a choice.
//
// Threads: each input's receiving thread (JACK's process thread, RtMidi's
// ALSA thread) puts messages into a lock-free ring of its own; one
// dispatcher thread drains the rings in arrival order and calls the input
// handler. A watcher thread follows the system's notifications of ports that
// come and go (JACK's port registrations, the ALSA sequencer's announce
// port): an input or output whose device disappears is reported gone, and
// reopened in its slot when a device of the same name comes back.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/wakeup.h"
#include "devices/output_device.h"
#include "midi/midi_record.h"

class RtMidiIn;
class RtMidiOut;

namespace rondel {

class JackMidiClient;
class JackMidiInput;
class JackMidiOutput;

enum class MidiApi { None, Alsa, Jack };

const char *midiApiName(MidiApi api);
// A machine without sound devices is normal for the engine: the ALSA
// library's own complaints about it stay off the terminal.
void quietAlsa();
// Whether a JACK server (the one JACK_DEFAULT_SERVER names) answers.
bool jackServerRunning();
// The API to use here: RONDEL_MIDI_API when set, else JACK when a server
// runs, else ALSA when its sequencer opens, else None.
MidiApi chooseMidiApi();

// The part of a port name that names the device: RtMidi's ALSA names end in
// the sequencer's client and port numbers ("Keys:Keys MIDI 1 24:0"), which a
// device plugged in again does not keep; they are left out.
std::string deviceBaseName(std::string_view name);

class MidiSystem {
public:
    using Log = std::function<void(std::string_view)>;
    using Clock = std::function<double()>;  // ms, the time stamp of input
    // An input message: device (the position given to openInputs), time in ms,
    // one channel message.
    using InputHandler =
        std::function<void(int device, double timeMs, const std::uint8_t *bytes, std::size_t size)>;
    enum class Change { InputGone, InputBack, OutputGone, OutputBack };
    // device: an input's position as given to openInputs, or an output's
    // index as given to openOutput; name: the name it was opened by.
    using ChangeHandler = std::function<void(Change change, int device, const std::string &name)>;

    // Inputs open at the same time (the program has sixteen slots).
    static constexpr int kMaxInputs = 16;

    explicit MidiSystem(Log log = {}, Clock clock = {});
    ~MidiSystem();
    MidiSystem(const MidiSystem &) = delete;
    MidiSystem &operator=(const MidiSystem &) = delete;

    // Called on the watcher thread, with no lock of the system held, after an
    // input's held keys were released (when it went) or once it plays again.
    // Set before open().
    void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }

    // Opens the backend; None (or a backend that fails) gives the null backend.
    // Returns false for the null backend.
    bool open(MidiApi api, std::string clientName = "cantorello");
    // Stops everything that runs on its own: the watcher, the inputs and the
    // dispatcher, which is joined, so no input handler runs once stop()
    // returns. The outputs stay until close(). Call it without holding
    // anything the input handler takes.
    void stop();
    void close();
    MidiApi api() const { return api_.load(); }

    std::vector<std::string> inputNames();
    std::vector<std::string> outputNames();

    // Opens output `index` (0-based in outputNames). The device stays owned by
    // the system and lives until close(); opening the same index again gives
    // the same device. Null when it cannot be opened.
    OutputDevice *openOutput(int index);

    // Opens the inputs at these 0-based positions of inputNames (closing those
    // open before); each message goes to `handler` on the dispatcher thread,
    // in arrival order. Returns true when all opened.
    bool openInputs(std::span<const int> indexes, InputHandler handler);
    void closeInputs();
    int openInputCount() const;

private:
    class AlsaOutput;
    struct InputSlot;
    struct OutputSlot;
    struct HeldKeys {
        std::array<std::uint8_t, 16 * 128> notes{};
        std::array<bool, 16> sustain{};
    };
    // A message or a release of held keys put in by the system itself.
    struct Injected {
        std::int64_t steadyNs;
        int device;
    };

    void logLine(std::string_view line) const;
    std::vector<std::string> inputNamesLocked();
    std::vector<std::string> outputNamesLocked();
    bool openInputLocked(InputSlot &slot, int position);
    void closeInputsLocked();
    MidiRing &ringOf(int slot);

    void dispatch();
    void drain(const InputHandler &handler);
    void deliver(const InputHandler &handler, int device, std::int64_t steadyNs,
                 const std::uint8_t *bytes, std::size_t size);
    void releaseHeld(const InputHandler &handler, int device, std::int64_t steadyNs);
    static void onAlsaInput(double, std::vector<unsigned char> *message, void *user);

    bool reopenInputLocked(InputSlot &input, int position);
    bool reopenOutputLocked(OutputSlot &output, int position);
    static void onPortRegistration(void *arg);
    bool startWatcher();
    void stopWatcher();
    void watch();
    void notifyWatcher();
    // One look at what is there now; true when another look is due soon (a
    // reconnection failed, or notifications came a moment ago).
    bool reconcile();

    Log log_;
    Clock clock_;
    ChangeHandler changeHandler_;
    std::atomic<MidiApi> api_{MidiApi::None};
    std::string clientName_;

    // The device lists and the opened inputs and outputs. Taken by the
    // calling thread and the watcher; never by the dispatcher or a real-time
    // thread.
    mutable std::mutex mutex_;
    std::unique_ptr<RtMidiIn> inLister_;    // ALSA
    std::unique_ptr<RtMidiOut> outLister_;  // ALSA
    std::shared_ptr<JackMidiClient> jack_;  // JACK: carries the ports, lists them, hears of changes
    std::vector<std::unique_ptr<OutputSlot>> outputs_;
    std::vector<std::unique_ptr<InputSlot>> inputs_;

    // One ring per input slot, made once and kept until close(), so that the
    // dispatcher never reads a ring that goes. A record counts only when its
    // epoch is its slot's current one: what a closed input left is dropped.
    std::array<std::unique_ptr<MidiRing>, kMaxInputs> rings_;
    std::array<std::atomic<std::uint32_t>, kMaxInputs> epochs_{};
    std::atomic<int> ringCount_{0};
    std::uint32_t nextEpoch_ = 1;
    Wakeup wake_;
    std::atomic<bool> stopping_{false};
    std::thread dispatcher_;

    std::mutex handlerMutex_;
    std::shared_ptr<const InputHandler> handler_;
    std::mutex injectedMutex_;
    std::deque<Injected> injected_;
    std::map<int, HeldKeys> held_;  // the dispatcher's own

    int watchFd_ = -1;  // eventfd that wakes the watcher
    void *alsaWatch_ = nullptr;  // snd_seq_t subscribed to the announce port
    std::atomic<bool> watchStop_{false};
    std::thread watcher_;
};

}  // namespace rondel
