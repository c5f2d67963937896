// The JACK side of the audio output: which clients can take our sound (those
// with audio inputs) and connecting our outputs to one of them. Every call
// opens a short-lived client of its own and gives up after a few seconds, so
// that a hung server cannot hang the caller. Call only when a server runs.
#pragma once

#include <string>
#include <vector>

namespace rondel {

// Clients with audio input ports, in the server's order, without ours
// (names starting with `ownPrefix`).
std::vector<std::string> jackAudioSinks(const std::string &ownPrefix);
// Every audio output port, "client:port". JACK renames a client whose name
// is taken (even by a client with no ports), so our own client is found as
// the one whose ports are new after it opened.
std::vector<std::string> jackAudioOutputs();
// Connects the audio outputs of client `from` to the audio inputs of client
// `to`, first to first, second to second (the last input takes what is left
// over). False when either has no such port or nothing could be connected.
bool jackConnectClients(const std::string &from, const std::string &to);

}  // namespace rondel
