// A JACK server of the test's own with the dummy backend, found by clients
// through JACK_DEFAULT_SERVER (tests/support/jack_server.h).
#pragma once

#include "../support/jack_server.h"

namespace cantorello::test {
using OwnJackServer = cantorello::testing::JackServer;
}  // namespace cantorello::test
