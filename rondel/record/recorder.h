// Keeps every message the engine sends, with its time, and writes them as a
// Standard MIDI File when the recording stops: one track for each output and
// channel that played (named after the output, with its port), ticks of one
// millisecond from the start of the recording. A note still sounding when
// the recording stops gets its note-off at the stop, so every note-on of the
// file has its note-off. Thread-safe: add() is the router's output tap.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rondel {

class Recorder {
public:
    using Namer = std::function<std::string(int device)>;

    // Starts a recording at `nowMs` (the clock the tap's times use); a
    // recording that runs is dropped. `format` 0 or 1.
    void start(double nowMs, int format = 1);
    bool recording() const;

    // One message sent at `ms` to `device`. Ignored when not recording.
    void add(double ms, int device, const std::uint8_t *bytes, std::size_t size);

    // Ends the recording at `nowMs` and returns the file's bytes ("" when
    // none was running). Track names come from `namer`.
    std::string finish(double nowMs, const Namer &namer = {});

    // finish() written to `path` (through a temporary file beside it, so a
    // reader never sees half a file). False with a reason on failure.
    bool finishTo(const std::string &path, double nowMs, const Namer &namer, std::string &error);

    std::size_t messageCount() const;

private:
    struct Message {
        std::uint32_t tick;
        int device;
        std::uint8_t bytes[3];
        std::uint8_t size;
    };

    mutable std::mutex mutex_;
    bool recording_ = false;
    int format_ = 1;
    double startMs_ = 0;
    std::vector<Message> messages_;
};

}  // namespace rondel
