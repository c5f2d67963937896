/*
 * Lists JACK audio ports and connects one client's outputs to another's inputs, all through a
 * single shared client handle. The public functions pass their work to withClient(), which returns
 * an empty list or false when there is no handle. Built without JACK, they give those same answers
 * directly.
 */
#include "synth/jack_ports.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>

#if defined(RONDEL_HAVE_JACK)
#include <jack/jack.h>

#include "midi/jack_midi.h"
#endif

namespace rondel {

#if defined(RONDEL_HAVE_JACK)
namespace {

// The audio ports with `flags`, as full names.
std::vector<std::string> audioPorts(jack_client_t *client, unsigned long flags)
{
    return jackPortNames(client, JACK_DEFAULT_AUDIO_TYPE, flags);
}

// "synth:out_1" gives "synth". A name without a colon comes back whole, as find() then returns
// npos.
std::string clientOf(const std::string &port) { return port.substr(0, port.find(':')); }

// Runs `work` with the engine's own JACK client (opened once and kept: a
// client opened and closed for each question is what hangs libjack under
// load, see midi/jack_midi.h); `fallback` when no server answers in time.
template <typename T>
T withClient(std::function<T(jack_client_t *)> work, T fallback)
{
    const auto client = JackMidiClient::shared(std::chrono::seconds(3));
    if (!client || !client->handle())
        return fallback;
    return work(client->handle());
}

}  // namespace

std::vector<std::string> jackAudioSinks(const std::string &ownPrefix)
{
    return withClient<std::vector<std::string>>(
        [ownPrefix](jack_client_t *client) {
            std::vector<std::string> sinks;
            for (const auto &port : audioPorts(client, JackPortIsInput)) {
                const auto name = clientOf(port);
                // rfind() from position 0 tests only the start of the name. An empty prefix would
                // match, and so leave out, all clients.
                if (name.rfind(ownPrefix, 0) == 0)
                    continue;
                // A client has one port for each channel, so a stereo one turns up twice. It is
                // listed once, at the place of its first port.
                if (std::find(sinks.begin(), sinks.end(), name) == sinks.end())
                    sinks.push_back(name);
            }
            return sinks;
        },
        {});
}

std::vector<std::string> jackAudioOutputs()
{
    return withClient<std::vector<std::string>>(
        [](jack_client_t *client) { return audioPorts(client, JackPortIsOutput); }, {});
}

bool jackConnectClients(const std::string &from, const std::string &to)
{
    return withClient<bool>(
        [from, to](jack_client_t *client) {
            std::vector<std::string> outs, ins;
            for (const auto &port : audioPorts(client, JackPortIsOutput))
                if (clientOf(port) == from)
                    outs.push_back(port);
            for (const auto &port : audioPorts(client, JackPortIsInput))
                if (clientOf(port) == to)
                    ins.push_back(port);
            // Also keeps `ins.size() - 1` below from wrapping around on an empty list.
            if (outs.empty() || ins.empty())
                return false;
            bool any = false;
            for (std::size_t i = 0; i < outs.size(); ++i) {
                // Three outputs and two inputs connect as 0 to 0, 1 to 1 and 2 to 1. With a single
                // input, all outputs go to it.
                const auto &in = ins[std::min(i, ins.size() - 1)];
                const int rc = jack_connect(client, outs[i].c_str(), in.c_str());
                // EEXIST means that the two ports were already connected, which counts as success.
                // One connected pair is enough for true.
                any |= rc == 0 || rc == EEXIST;
            }
            return any;
        },
        false);
}

#else

// Same signatures without JACK, so callers need no conditional code.
std::vector<std::string> jackAudioSinks(const std::string &) { return {}; }
std::vector<std::string> jackAudioOutputs() { return {}; }
bool jackConnectClients(const std::string &, const std::string &) { return false; }

#endif

}  // namespace rondel
