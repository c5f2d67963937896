// The native module "luabass": thin bindings over the device layer. Each
// function checks its arguments (a wrong type is a Lua error), then calls
// the layer inside a guard so that no C++ exception reaches Lua and no Lua
// error unwinds C++ objects. Out-of-range values give a false result.
#include <lua.hpp>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "devices/engine_devices.h"

namespace rondel {
namespace {

// The layer's address is the light userdata that pushLuabass attaches to each closure as upvalue
// 1, so this works only inside functions registered that way. Lua does not own the object: it has
// to outlive every call the script can still make.
EngineDevices &self(lua_State *L)
{
    return *static_cast<EngineDevices *>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Clamps instead of narrowing, so a huge number stays out of range rather than wrapping into a
// plausible one: 4294967297 would typically be cut to 1 by a plain cast, but arrives here as
// INT_MAX. A float with an integral value such as 3.0 is accepted; 3.5 raises.
int checkInt(lua_State *L, int arg)
{
    const lua_Integer v = luaL_checkinteger(L, arg);
    return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// Only a missing or nil argument takes the fallback; a wrong type still raises through checkInt. A
// script can therefore pass nil to skip one argument and still give a later one.
int optInt(lua_State *L, int arg, int fallback)
{
    return lua_isnoneornil(L, arg) ? fallback : checkInt(L, arg);
}

double optNumber(lua_State *L, int arg)
{
    return lua_isnoneornil(L, arg) ? 0.0 : static_cast<double>(luaL_checknumber(L, arg));
}

// A flag given as a boolean or as a number (0 is false).
bool optFlag(lua_State *L, int arg)
{
    // The order of the tests matters: luaL_checkinteger raises on nil and on booleans, so both are
    // dealt with before it. Any nonzero integer, -1 included, counts as true.
    if (lua_isnoneornil(L, arg))
        return false;
    if (lua_isboolean(L, arg))
        return lua_toboolean(L, arg);
    return luaL_checkinteger(L, arg) != 0;
}

// Runs `body` (which pushes its results and returns their count) with C++
// exceptions turned into one Lua error raised after the C++ frames are gone.
template <typename Body>
int guarded(lua_State *L, const char *name, Body &&body)
{
    // A plain array, because luaL_error may leave by longjmp, which would skip the destructor of a
    // std::string. The text is copied out while the exception still exists, and cut to 255
    // characters.
    char message[256] = "";
    // Stays -1 only when body threw. A body that pushes nothing returns 0, which must not be taken
    // for a failure.
    int results = -1;
    try {
        results = body();
    } catch (const std::exception &e) {
        std::snprintf(message, sizeof message, "%s", e.what());
    } catch (...) {
        std::snprintf(message, sizeof message, "unknown failure");
    }
    // Raised outside the try block, once the handler has ended and the exception object is
    // released. luaL_error does not return; the return statement only satisfies the compiler.
    if (results < 0)
        return luaL_error(L, "luabass.%s: %s", name, message);
    return results;
}

// Lua copies the bytes, so the caller may pass a temporary. The explicit length keeps zero bytes
// inside the text. Returning the count 1 lets a body return this call directly, as with pushBool.
int pushText(lua_State *L, const std::string &text)
{
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int pushBool(lua_State *L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

// ------------------------------------------------------------ device lists

int inGetMidiName(lua_State *L)
{
    // Arguments are read before guarded throughout these bindings: a check that raises leaves the
    // function at once, and at this point only plain values are on the C++ stack.
    const int n = checkInt(L, 1);
    return guarded(L, "inGetMidiName", [&] { return pushText(L, self(L).midiInName(n)); });
}

int outGetMidiName(lua_State *L)
{
    const int n = checkInt(L, 1);
    return guarded(L, "outGetMidiName", [&] { return pushText(L, self(L).midiOutName(n)); });
}

int outOpenMidi(lua_State *L)
{
    const int n = checkInt(L, 1);
    return guarded(L, "outOpenMidi", [&] { return pushBool(L, self(L).openMidiOut(n)); });
}

int getAudioName(lua_State *L)
{
    const int n = checkInt(L, 1);
    return guarded(L, "getAudioName", [&] { return pushText(L, self(L).audioName(n)); });
}

int audioDefaultDevice(lua_State *L)
{
    const int n = checkInt(L, 1);
    return guarded(L, "audioDefaultDevice", [&] {
        self(L).audioDefaultDevice(n);
        return 0;
    });
}

int asioSet(lua_State *L)
{
    // No ASIO here: choosing the device is all it takes.
    const int n = checkInt(L, 1);
    return guarded(L, "asioSet", [&] {
        self(L).audioDefaultDevice(n);
        return 0;
    });
}

int audioSet(lua_State *L)
{
    const int n = checkInt(L, 1);
    // Each default applies by itself: audioSet(1, nil, 40) gives a period of 25 and a buffer of
    // 40.
    const int period = optInt(L, 2, 25);
    const int buffer = optInt(L, 3, 25);
    return guarded(L, "audioSet", [&] {
        self(L).audioSet(n, period, buffer);
        return 0;
    });
}

int audioClose(lua_State *L)
{
    return guarded(L, "audioClose", [&] {
        self(L).audioClose();
        return 0;
    });
}

int outSoundPlay(lua_State *L)
{
    // The pointer belongs to the Lua string in argument 1, which stays on the stack and so stays
    // valid for the whole call. No copy is needed here.
    const char *path = luaL_checkstring(L, 1);
    return guarded(L, "outSoundPlay", [&] { return pushBool(L, self(L).soundPlay(path)); });
}

int outListProgramVi(lua_State *L)
{
    const char *path = luaL_checkstring(L, 1);
    return guarded(L, "outListProgramVi", [&] {
        lua_pushinteger(L, self(L).programCount(path));
        return 1;
    });
}

int outGetDmxName(lua_State *L)
{
    const int n = checkInt(L, 1);
    return guarded(L, "outGetDmxName", [&] { return pushText(L, self(L).dmxName(n)); });
}

int outOpenDmx(lua_State *L)
{
    const int port = checkInt(L, 1);
    const int channels = optInt(L, 2, 4);
    return guarded(L, "outOpenDmx", [&] { return pushBool(L, self(L).openDmx(port, channels)); });
}

int outSetDmx(lua_State *L)
{
    const int tenuto = checkInt(L, 1);
    const int ramping = checkInt(L, 2);
    // Null, unlike an empty string, marks an argument that was not given, so setDmx can tell
    // "absent" from "empty".
    const char *tracks = luaL_optstring(L, 3, nullptr);
    const char *map = luaL_optstring(L, 4, nullptr);
    return guarded(L, "outSetDmx", [&] {
        // The strings are built inside the body, so they are destroyed before guarded can raise an
        // error.
        self(L).setDmx(tenuto, ramping,
                       tracks ? std::optional<std::string>(tracks) : std::nullopt,
                       map ? std::optional<std::string>(map) : std::nullopt);
        return 0;
    });
}

int outDmx(lua_State *L)
{
    const int channel = checkInt(L, 1);
    const int level = checkInt(L, 2);
    const double delay = optNumber(L, 3);
    return guarded(L, "outDmx", [&] { return pushBool(L, self(L).dmx(channel, level, delay)); });
}

// ------------------------------------------------------------ tracks

int outTracksClose(lua_State *L)
{
    return guarded(L, "outTracksClose", [&] {
        self(L).closeTracks();
        return 0;
    });
}

int outTrackOpenMidi(lua_State *L)
{
    const int track = checkInt(L, 1);
    const int channel = checkInt(L, 2);
    const char *instrument = luaL_optstring(L, 3, "");
    // Required although the instrument before it is optional: a script without an instrument has
    // to pass nil in third place. The path of outTrackOpenVi sits in the same position under the
    // same rule.
    const int output = checkInt(L, 4);
    const int extended = optInt(L, 5, 0);
    const char *name = luaL_optstring(L, 6, "");
    const bool localOff = optFlag(L, 7);
    return guarded(L, "outTrackOpenMidi", [&] {
        return pushBool(L, self(L).openMidiTrack(track, channel, instrument, output, extended,
                                                 name, localOff));
    });
}

int outTrackOpenVi(lua_State *L)
{
    const int track = checkInt(L, 1);
    const int channel = checkInt(L, 2);
    const char *instrument = luaL_optstring(L, 3, "");
    const char *path = luaL_checkstring(L, 4);
    const int extended = optInt(L, 5, 0);
    return guarded(L, "outTrackOpenVi", [&] {
        return pushBool(L, self(L).openViTrack(track, channel, instrument, path, extended));
    });
}

int outSetTrackInstrument(lua_State *L)
{
    // The text comes first and the track second, the reverse of the playing functions, which start
    // with the track. Existing scripts depend on this order.
    const char *text = luaL_checkstring(L, 1);
    const int track = checkInt(L, 2);
    return guarded(L, "outSetTrackInstrument",
                   [&] { return pushBool(L, self(L).router().setInstrument(track, text)); });
}

int outSetVolume(lua_State *L)
{
    const int v = checkInt(L, 1);
    return guarded(L, "outSetVolume", [&] { return pushBool(L, self(L).router().setVolume(v)); });
}

int outGetVolume(lua_State *L)
{
    return guarded(L, "outGetVolume", [&] {
        lua_pushinteger(L, self(L).router().volume());
        return 1;
    });
}

int outSetSoundLevel(lua_State *L)
{
    const int level = checkInt(L, 1);
    // The sound level goes to the device layer itself, while outSetVolume goes to its router; the
    // two are separate settings with separate getters.
    return guarded(L, "outSetSoundLevel", [&] { return pushBool(L, self(L).setSoundLevel(level)); });
}

int outGetSoundLevel(lua_State *L)
{
    return guarded(L, "outGetSoundLevel", [&] {
        lua_pushinteger(L, self(L).soundLevel());
        return 1;
    });
}

int outSetTrackVolume(lua_State *L)
{
    // Volume first, then track, as in outSetTrackInstrument. Both are integers, so swapped
    // arguments raise no type error.
    const int v = checkInt(L, 1);
    const int track = checkInt(L, 2);
    return guarded(L, "outSetTrackVolume",
                   [&] { return pushBool(L, self(L).router().setTrackVolume(v, track)); });
}

int outGetTrackVolume(lua_State *L)
{
    const int track = checkInt(L, 1);
    return guarded(L, "outGetTrackVolume", [&] {
        lua_pushinteger(L, self(L).router().trackVolume(track));
        return 1;
    });
}

int outAllNoteOff(lua_State *L)
{
    // Only the first character is passed on, so "a" and "all" select the same mode. An empty
    // string passes its terminating zero.
    const char *mode = luaL_optstring(L, 1, "a");
    const int track = optInt(L, 2, 0);
    return guarded(L, "outAllNoteOff",
                   [&] { return pushBool(L, self(L).router().allNoteOff(mode[0], track)); });
}

// ------------------------------------------------------------ playing

int outNoteOn(lua_State *L)
{
    const int track = checkInt(L, 1);
    const int pitch = checkInt(L, 2);
    const int velocity = optInt(L, 3, 64);
    const double delay = optNumber(L, 4);
    const double duration = optNumber(L, 5);
    return guarded(L, "outNoteOn", [&] {
        const int id = self(L).router().noteOn(track, pitch, velocity, delay, duration);
        // An id of 0 or below becomes nil, because 0 counts as true in Lua and a script's "if id
        // then" would take a failed note for a started one. outNoteOffId accepts that nil in turn.
        if (id > 0)
            lua_pushinteger(L, id);
        else
            lua_pushnil(L);
        return 1;
    });
}

int outNoteOff(lua_State *L)
{
    const int track = checkInt(L, 1);
    const int pitch = checkInt(L, 2);
    const double delay = optNumber(L, 3);
    return guarded(L, "outNoteOff",
                   [&] { return pushBool(L, self(L).router().noteOff(track, pitch, delay)); });
}

int outNoteOffId(lua_State *L)
{
    // Tested before checkInt, which would raise on nil. A script can thus hand the result of
    // outNoteOn straight back without checking it, and gets false.
    if (lua_isnoneornil(L, 1))
        return pushBool(L, false);  // the id of a note that never started
    const int id = checkInt(L, 1);
    const double delay = optNumber(L, 2);
    return guarded(L, "outNoteOffId",
                   [&] { return pushBool(L, self(L).router().noteOffId(id, delay)); });
}

int outControl(lua_State *L)
{
    const int track = checkInt(L, 1);
    const int control = checkInt(L, 2);
    const int value = checkInt(L, 3);
    const double delay = optNumber(L, 4);
    return guarded(L, "outControl", [&] {
        return pushBool(L, self(L).router().control(track, control, value, delay));
    });
}

int outProgram(lua_State *L)
{
    const int track = checkInt(L, 1);
    const int program = checkInt(L, 2);
    // -1 lies outside the 0 to 127 of a MIDI data byte, so an omitted value stays distinct from an
    // explicit 0.
    const int msb = optInt(L, 3, -1);
    const int lsb = optInt(L, 4, -1);
    return guarded(L, "outProgram", [&] {
        return pushBool(L, self(L).router().program(track, program, msb, lsb));
    });
}

int outPitchBend(lua_State *L)
{
    const int track = checkInt(L, 1);
    const int value = checkInt(L, 2);
    const double delay = optNumber(L, 3);
    return guarded(L, "outPitchBend",
                   [&] { return pushBool(L, self(L).router().pitchBend(track, value, delay)); });
}

int timeMs(lua_State *L)
{
    lua_pushnumber(L, self(L).host().nowMs());
    return 1;
}

int logLine(lua_State *L)
{
    size_t length = 0;
    // Accepts values of other types than strings too, and honours a __tostring metamethod. The
    // converted string is pushed on the stack, which keeps text alive until the function returns;
    // returning 0 then discards it.
    const char *text = luaL_tolstring(L, 1, &length);
    self(L).log(std::string_view(text, length));
    return 0;
}

int playMode(lua_State *L)
{
    lua_pushinteger(L, self(L).host().playMode());
    return 1;
}

// A binding is reachable from scripts only through its entry here. The last three have script
// names that differ from their C++ names. The names passed to guarded are separate literals, so
// renaming an entry means changing the error text there as well. The null pair ends the list for
// luaL_setfuncs.
const luaL_Reg functions[] = {
    {"inGetMidiName", inGetMidiName},
    {"outGetMidiName", outGetMidiName},
    {"outOpenMidi", outOpenMidi},
    {"getAudioName", getAudioName},
    {"audioDefaultDevice", audioDefaultDevice},
    {"audioSet", audioSet},
    {"audioClose", audioClose},
    {"asioSet", asioSet},
    {"outSoundPlay", outSoundPlay},
    {"outListProgramVi", outListProgramVi},
    {"outGetDmxName", outGetDmxName},
    {"outOpenDmx", outOpenDmx},
    {"outSetDmx", outSetDmx},
    {"outDmx", outDmx},
    {"outTracksClose", outTracksClose},
    {"outTrackOpenMidi", outTrackOpenMidi},
    {"outTrackOpenVi", outTrackOpenVi},
    {"outSetTrackInstrument", outSetTrackInstrument},
    {"outSetVolume", outSetVolume},
    {"outSetSoundLevel", outSetSoundLevel},
    {"outGetSoundLevel", outGetSoundLevel},
    {"outGetVolume", outGetVolume},
    {"outSetTrackVolume", outSetTrackVolume},
    {"outGetTrackVolume", outGetTrackVolume},
    {"outAllNoteOff", outAllNoteOff},
    {"outNoteOn", outNoteOn},
    {"outNoteOff", outNoteOff},
    {"outNoteOffId", outNoteOffId},
    {"outControl", outControl},
    {"outProgram", outProgram},
    {"outPitchBend", outPitchBend},
    {"time", timeMs},
    {"log", logLine},
    {"mode", playMode},
    {nullptr, nullptr},
};

}  // namespace

// Declared here and not in a shared header, so a change of signature has to be made in both
// places.
void addRecordFunctions(lua_State *L, EngineDevices &devices);  // lua/wrap_record.cpp

// Leaves the finished module table on top of the stack for the caller.
void pushLuabass(lua_State *L, EngineDevices &devices)
{
    // A macro that takes the table's size from the array itself, so functions must remain an array
    // and not become a pointer.
    luaL_newlibtable(L, functions);
    lua_pushlightuserdata(L, &devices);
    // Gives each closure its own copy of the upvalue and pops the original. That puts the table
    // back on top, where addRecordFunctions expects it.
    luaL_setfuncs(L, functions, 1);
    addRecordFunctions(L, devices);
}

}  // namespace rondel
