// luabass functions of the recording: outRecordStart(path [, format]) ->
// true and the start time (ms, luabass.time's clock), or false;
// outRecordStop() -> boolean.
#include <lua.hpp>

#include <string>

#include "devices/engine_devices.h"

namespace rondel {
namespace {

EngineDevices &devicesOf(lua_State *L)
{
    return *static_cast<EngineDevices *>(lua_touserdata(L, lua_upvalueindex(1)));
}

int outRecordStart(lua_State *L)
{
    size_t length = 0;
    const char *path = luaL_checklstring(L, 1, &length);
    const lua_Integer format = luaL_optinteger(L, 2, 1);
    bool ok = false;
    {
        const std::string text(path, length);
        if (text.find('\0') == std::string::npos && (format == 0 || format == 1))
            ok = devicesOf(L).recordStart(text, static_cast<int>(format));
    }
    lua_pushboolean(L, ok);
    if (!ok)
        return 1;
    lua_pushnumber(L, devicesOf(L).recordStartMs());
    return 2;
}

int outRecordStop(lua_State *L)
{
    bool ok = false;
    {
        std::string error;
        ok = devicesOf(L).recordStop(error);
    }
    lua_pushboolean(L, ok);
    return 1;
}

const luaL_Reg functions[] = {
    {"outRecordStart", outRecordStart},
    {"outRecordStop", outRecordStop},
    {nullptr, nullptr},
};

}  // namespace

// Adds the functions to the luabass table on top of the stack.
void addRecordFunctions(lua_State *L, EngineDevices &devices)
{
    lua_pushlightuserdata(L, &devices);
    luaL_setfuncs(L, functions, 1);
}

}  // namespace rondel
