// MIDI through RtMidi: the JACK API when a JACK server runs, the ALSA
// sequencer otherwise, or a null backend when neither is there (the lists are
// then empty and every call returns cleanly). The environment variable
// RONDEL_MIDI_API ("jack", "alsa", "none") forces a choice.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devices/output_device.h"

class RtMidiIn;
class RtMidiOut;

namespace rondel {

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

class MidiSystem {
public:
    using Log = std::function<void(std::string_view)>;
    using Clock = std::function<double()>;  // ms, the time stamp of input
    // An input message: device (the position given to openInputs), time in ms,
    // one channel message.
    using InputHandler =
        std::function<void(int device, double timeMs, const std::uint8_t *bytes, std::size_t size)>;

    explicit MidiSystem(Log log = {}, Clock clock = {});
    ~MidiSystem();
    MidiSystem(const MidiSystem &) = delete;
    MidiSystem &operator=(const MidiSystem &) = delete;

    // Opens the backend; None (or a backend that fails) gives the null backend.
    // Returns false for the null backend.
    bool open(MidiApi api, std::string clientName = "cantorello");
    void close();
    MidiApi api() const { return api_; }

    std::vector<std::string> inputNames();
    std::vector<std::string> outputNames();

    // Opens output `index` (0-based in outputNames). The device stays owned by
    // the system and lives until close(); opening the same index again gives
    // the same device. Null when it cannot be opened.
    OutputDevice *openOutput(int index);

    // Opens the inputs at these 0-based positions of inputNames (closing those
    // open before); each message goes to `handler` on the system's input
    // thread, in arrival order. Returns true when all opened.
    bool openInputs(std::span<const int> indexes, InputHandler handler);
    void closeInputs();
    int openInputCount() const;

private:
    class Output;
    struct Input;
    struct Queued {
        int device;
        double timeMs;
        std::uint8_t bytes[3];
        std::uint8_t size;
    };

    void logLine(std::string_view line) const;
    void enqueue(int device, const std::uint8_t *bytes, std::size_t size);
    void dispatch();
    static void onInput(double, std::vector<unsigned char> *message, void *user);
    static void onInputBytes(void *user, const std::uint8_t *bytes, std::size_t size);

    Log log_;
    Clock clock_;
    MidiApi api_ = MidiApi::None;
    std::string clientName_;
    std::unique_ptr<RtMidiIn> inLister_;
    std::unique_ptr<RtMidiOut> outLister_;
    std::vector<std::pair<int, std::unique_ptr<OutputDevice>>> outputs_;
    std::vector<std::unique_ptr<Input>> inputs_;

    InputHandler handler_;
    mutable std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::deque<Queued> queue_;
    bool stopping_ = false;
    std::thread dispatcher_;
};

}  // namespace rondel
