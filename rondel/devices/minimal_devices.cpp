// A device layer without devices: every luabass function that the program
// and the scripts call exists, records what it was given (readable from Lua
// with luabass.recorded()) and logs it. The getters answer as an empty
// machine would: no MIDI ports, no audio devices, no DMX port.
#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

#include "core/device_layer.h"

namespace rondel {

namespace {

// Calls from the host and most calls from Lua end in record(), which keeps a text line and logs
// it. Of the settings, the volumes alone are remembered, so that their getters can give them back.
class MinimalDevices final : public DeviceLayer {
public:
    explicit MinimalDevices(Host &host) : host_(host) {}

    bool open(bool openDevices) override {
        record(openDevices ? "open devices" : "open null devices");
        return true;
    }
    void close() override {
        // The caller does not hold the engine lock here, and record() changes a list that the Lua
        // functions use too.
        std::lock_guard guard(host_.lock());
        record("close");
    }
    void tick() override {}
    void pushModule(lua_State *L) override;

    bool midiInOpen(std::span<const int> indexes) override {
        std::string line = "midiInOpen";
        for (int index : indexes) append(line, index);
        record(line);
        return true;
    }
    bool selectorSet(int selector, int action, char kind, int device, int channel,
                     std::string_view event, std::span<const int> range, bool stopOnMatch,
                     std::string_view parameter) override {
        // A call may give "selectorSet 0 3 b 1 2 <on> 60 72 stop <x>". The angle brackets keep an
        // empty event or parameter visible in the line.
        std::string line = "selectorSet";
        append(line, selector);
        append(line, action);
        line += ' ';
        line += kind;
        append(line, device);
        append(line, channel);
        line += " <";
        line += event;
        line += '>';
        for (int value : range) append(line, value);
        line += stopOnMatch ? " stop <" : " go <";
        line += parameter;
        line += '>';
        record(line);
        // Accepts the same two kinds as the full engine, so a script sees the same answer for a
        // wrong one.
        return kind == 'x' || kind == 'b';
    }
    bool selectorTrigger(int selector, int device, int channel, int type, int data1,
                         int data2) override {
        std::string line = "selectorTrigger";
        for (int value : {selector, device, channel, type, data1, data2}) append(line, value);
        record(line);
        // No selectors are kept, so unlike the full engine this cannot tell whether the selector
        // was set.
        return true;
    }
    void inputReplay(int device, int type, int channel, int data1, int data2) override {
        std::string line = "inputReplay";
        for (int value : {device, type, channel, data1, data2}) append(line, value);
        record(line);
    }

    static void append(std::string &line, int value) {
        line += ' ';
        line += std::to_string(value);
    }

    void record(std::string_view line) {
        // If memory runs out the line is dropped from the list, and logging it is still tried.
        try {
            recorded_.emplace_back(line);
        } catch (...) {
        }
        std::string text = "devices: ";
        text += line;
        host_.log(text);
    }

    Host &host_;
    std::vector<std::string> recorded_;
    // The same 64 is what outGetTrackVolume answers for a track that was not set.
    int volume_ = 64;
    std::map<int, int> trackVolumes_;
    int nextNoteId_ = 1;
};

MinimalDevices &self(lua_State *L) {
    // Works only in functions registered by pushModule, which stores the layer as their first
    // upvalue. It is a plain pointer that keeps nothing alive, so the layer must outlast the
    // calls.
    return *static_cast<MinimalDevices *>(lua_touserdata(L, lua_upvalueindex(1)));
}

// "name arg1 arg2 ..." of the current call, left on the stack.
void pushCallText(lua_State *L, const char *name) {
    // Counted before the buffer is set up, because a luaL_Buffer may put values of its own on the
    // stack, and these must not be taken for arguments.
    const int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addstring(&b, name);
    for (int i = 1; i <= n; ++i) {
        luaL_addchar(&b, ' ');
        // Turns any kind of value into text, so nil and tables are recorded too: outNoteOff(60,
        // true) gives "outNoteOff 60 true". luaL_addvalue then pops that text.
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
}

void recordCall(lua_State *L, const char *name) {
    pushCallText(L, name);
    // The text stays on the stack until record() has copied it, as Lua could otherwise free it.
    // After the pop the stack is as before, so callers can still read their arguments.
    self(L).record(lua_tostring(L, -1));
    lua_pop(L, 1);
}

// Makes a Lua function that records its call under its own name and returns nothing. The arguments
// are not checked, so a wrong call is recorded as well.
#define RECORDER(fname)                       \
    int fname(lua_State *L) {                 \
        recordCall(L, #fname);                \
        return 0;                             \
    }

RECORDER(outNoteOff)
RECORDER(outNoteOffId)
RECORDER(outControl)
RECORDER(outProgram)
RECORDER(outPitchBend)
RECORDER(outSetTrackInstrument)
RECORDER(outAllNoteOff)
RECORDER(outDmx)
RECORDER(outTracksClose)
RECORDER(outTrackOpenMidi)
RECORDER(outTrackOpenVi)
RECORDER(outOpenMidi)
RECORDER(outSetDmx)
RECORDER(audioClose)
RECORDER(audioDefaultDevice)
RECORDER(audioSet)
RECORDER(asioSet)
RECORDER(outSoundPlay)

#undef RECORDER

int outNoteOn(lua_State *L) {
    recordCall(L, "outNoteOn");
    // Ids run 1, 2, 3 and so on, and are not given again after a note-off, so each recorded note
    // can be told apart.
    lua_pushinteger(L, self(L).nextNoteId_++);
    return 1;
}

int outSetVolume(lua_State *L) {
    // Checked before recording, so a call with a wrong argument raises an error and leaves no
    // line. The line holds the value as given: 200 is recorded as 200 but stored as 127.
    const lua_Integer v = luaL_checkinteger(L, 1);
    recordCall(L, "outSetVolume");
    self(L).volume_ = static_cast<int>(v < 0 ? 0 : v > 127 ? 127 : v);
    return 0;
}

int outGetVolume(lua_State *L) {
    lua_pushinteger(L, self(L).volume_);
    return 1;
}

int outSetTrackVolume(lua_State *L) {
    const lua_Integer v = luaL_checkinteger(L, 1);
    // The volume comes first and the track second, the order in which scripts pass them.
    const lua_Integer track = luaL_checkinteger(L, 2);
    recordCall(L, "outSetTrackVolume");
    self(L).trackVolumes_[static_cast<int>(track)] = static_cast<int>(v < 0 ? 0 : v > 127 ? 127 : v);
    return 0;
}

int outGetTrackVolume(lua_State *L) {
    const lua_Integer track = luaL_checkinteger(L, 1);
    const auto &volumes = self(L).trackVolumes_;
    // Uses find, so asking about a track does not add it to the map.
    const auto it = volumes.find(static_cast<int>(track));
    lua_pushinteger(L, it != volumes.end() ? it->second : 64);
    return 1;
}

// Device names: an empty machine has none, so the first asked is already "".
int noName(lua_State *L) {
    lua_pushliteral(L, "");
    return 1;
}

int outOpenDmx(lua_State *L) {
    recordCall(L, "outOpenDmx");
    // Tells the script that no port was opened, in keeping with the empty list of DMX names.
    lua_pushboolean(L, false);
    return 1;
}

int outListProgramVi(lua_State *L) {
    recordCall(L, "outListProgramVi");
    lua_pushinteger(L, 0);
    return 1;
}

int timeMs(lua_State *L) {
    lua_pushnumber(L, self(L).host_.nowMs());
    return 1;
}

int logLine(lua_State *L) {
    size_t length = 0;
    // Accepts any value, not just strings. The length is passed along, so a text with zero bytes
    // is logged whole.
    const char *text = luaL_tolstring(L, 1, &length);
    self(L).host_.log(std::string_view(text, length));
    return 0;
}

int playMode(lua_State *L) {
    lua_pushinteger(L, self(L).host_.playMode());
    return 1;
}

int recorded(lua_State *L) {
    const auto &lines = self(L).recorded_;
    lua_createtable(L, static_cast<int>(lines.size()), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        lua_pushlstring(L, lines[i].data(), lines[i].size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    return 1;
}

int clearRecorded(lua_State *L) {
    self(L).recorded_.clear();
    return 0;
}

// The names scripts see. A new function has to be entered here to be reachable, above the null
// pair that ends the list. The four name getters share noName.
const luaL_Reg functions[] = {
    {"outNoteOn", outNoteOn},
    {"outNoteOff", outNoteOff},
    {"outNoteOffId", outNoteOffId},
    {"outControl", outControl},
    {"outProgram", outProgram},
    {"outPitchBend", outPitchBend},
    {"outSetTrackInstrument", outSetTrackInstrument},
    {"outAllNoteOff", outAllNoteOff},
    {"outSetVolume", outSetVolume},
    {"outGetVolume", outGetVolume},
    {"outSetTrackVolume", outSetTrackVolume},
    {"outGetTrackVolume", outGetTrackVolume},
    {"outDmx", outDmx},
    {"outTracksClose", outTracksClose},
    {"outTrackOpenMidi", outTrackOpenMidi},
    {"outTrackOpenVi", outTrackOpenVi},
    {"outListProgramVi", outListProgramVi},
    {"inGetMidiName", noName},
    {"outGetMidiName", noName},
    {"outOpenMidi", outOpenMidi},
    {"outOpenDmx", outOpenDmx},
    {"outSetDmx", outSetDmx},
    {"outGetDmxName", noName},
    {"getAudioName", noName},
    {"audioClose", audioClose},
    {"audioDefaultDevice", audioDefaultDevice},
    {"audioSet", audioSet},
    {"asioSet", asioSet},
    {"outSoundPlay", outSoundPlay},
    {"time", timeMs},
    {"log", logLine},
    {"mode", playMode},
    {"recorded", recorded},
    {"clearRecorded", clearRecorded},
    {nullptr, nullptr},
};

void MinimalDevices::pushModule(lua_State *L) {
    luaL_newlibtable(L, functions);
    lua_pushlightuserdata(L, this);
    // Gives each function the layer as upvalue 1, where self() looks for it, then pops that
    // pointer and leaves the module table on top for the caller.
    luaL_setfuncs(L, functions, 1);
}

}  // namespace

std::unique_ptr<DeviceLayer> createDeviceLayer(Host &host) {
    return std::make_unique<MinimalDevices>(host);
}

}  // namespace rondel
