// The engine's tests take the test JACK server of the program's tests.
#pragma once

#include "../../support/jack_server.h"

namespace rondel::test {
using JackServer = cantorello::testing::JackServer;
}  // namespace rondel::test
