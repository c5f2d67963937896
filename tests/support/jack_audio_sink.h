// A JACK client with two audio inputs that keeps the loudest sample it has
// heard, for tests that check the program's audio output is not silent.
// Its process callback only reads the buffers and stores into an atomic.
#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace cantorello::testing {

class JackAudioSink {
public:
    JackAudioSink() = default;
    JackAudioSink(const JackAudioSink &) = delete;
    JackAudioSink &operator=(const JackAudioSink &) = delete;
    ~JackAudioSink() {
        if (client_) jack_client_close(client_);
    }

    // On the server JACK_DEFAULT_SERVER names; false when it is not there.
    bool open(const std::string &name) {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (!client_) return false;
        in_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!in_[0] || !in_[1]) return false;
        jack_set_process_callback(client_, &JackAudioSink::process, this);
        return jack_activate(client_) == 0;
    }

    // Connects the audio outputs of the clients whose names start with
    // `prefix` to the inputs, in turn; the number of outputs found.
    int connectFrom(const std::string &prefix) {
        const std::vector<std::string> from = outputs(prefix);
        for (size_t n = 0; n < from.size(); ++n)
            jack_connect(client_, from[n].c_str(), jack_port_name(in_[n % 2]));
        return static_cast<int>(from.size());
    }

    // The audio outputs of the clients whose names start with `prefix`.
    std::vector<std::string> outputs(const std::string &prefix) const {
        std::vector<std::string> names;
        if (!client_) return names;
        const char **ports =
            jack_get_ports(client_, ("^" + prefix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        for (const char **p = ports; p && *p; ++p) names.emplace_back(*p);
        if (ports) jack_free(ports);
        return names;
    }

    // The loudest sample since the last reset, in full scale (1.0 = 0 dBFS).
    float peak() const { return peak_.load(); }
    static double dbfs(float peak) { return peak > 0 ? 20.0 * std::log10(peak) : -200.0; }
    void reset() { peak_ = 0.0f; }

private:
    static int process(jack_nframes_t frames, void *self) {
        auto *sink = static_cast<JackAudioSink *>(self);
        float loudest = 0.0f;
        for (jack_port_t *port : sink->in_) {
            const auto *samples = static_cast<const float *>(jack_port_get_buffer(port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i) loudest = std::max(loudest, std::fabs(samples[i]));
        }
        float seen = sink->peak_.load(std::memory_order_relaxed);
        while (loudest > seen && !sink->peak_.compare_exchange_weak(seen, loudest)) {
        }
        return 0;
    }

    jack_client_t *client_ = nullptr;
    jack_port_t *in_[2] = {nullptr, nullptr};
    std::atomic<float> peak_{0.0f};
};

}  // namespace cantorello::testing
