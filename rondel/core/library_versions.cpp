// The versions of the libraries the engine runs on, as linked.
#include <algorithm>
#include <cstring>
#include <string>

#include <fluidsynth.h>
#include <libserialport.h>
#include <lua.hpp>
#include <rtmidi/RtMidi.h>

#include "rondel.h"

namespace {

// Names must match exactly, case included. An unknown one gives an empty string, which the
// exported function reports as false.
std::string versionOf(const char *library) {
    if (std::strcmp(library, "lua") == 0) return LUA_VERSION_MAJOR "." LUA_VERSION_MINOR "." LUA_VERSION_RELEASE;
    if (std::strcmp(library, "rtmidi") == 0) return RtMidi::getVersion();
    if (std::strcmp(library, "fluidsynth") == 0) return fluid_version_str();
    if (std::strcmp(library, "libserialport") == 0) return sp_get_package_version_string();
    return {};
}

}  // namespace

extern "C" RONDEL_API bool rondel_library_version(const char *library, char *buffer, size_t buffer_size) {
    if (!library || !buffer || buffer_size == 0) return false;
    std::string version;
    // An exception must not cross into a C caller.
    try {
        version = versionOf(library);
    } catch (...) {
        return false;
    }
    if (version.empty()) return false;
    // A version that is too long is cut and still counts as success: "5.4.6" in a buffer of 4
    // becomes "5.4".
    const size_t n = std::min(version.size(), buffer_size - 1);
    std::memcpy(buffer, version.data(), n);
    buffer[n] = '\0';
    return true;
}
