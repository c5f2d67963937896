// libFuzzer target: a chord grid as a performer may type it, read by the
// improvisation script ("luachord" with "texttochord", from data/) in a Lua
// state of its own, with a stand-in for the engine's native module. The
// script must never raise on a text; the chords it recognises lie inside the
// text; every recognised chord can be made current, described and voiced.
//
// libFuzzer sees no coverage inside the Lua interpreter, so a line hook
// feeds it the script's own: each (previous line, line) pair of the scripts
// bumps a counter in libFuzzer's extra-counters section.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <lua.hpp>

namespace {

constexpr std::size_t counter_count = 1 << 16;
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t script_counters[counter_count];

lua_State* L = nullptr;
std::uintptr_t previous_line = 0;

void line_hook(lua_State* state, lua_Debug* ar) {
    if (!lua_getinfo(state, "S", ar)) return;
    // The source text's address tells the chunks apart; it lives as long as
    // the function.
    const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(ar->source) * 31u + std::uintptr_t(ar->currentline);
    const std::size_t slot = (here ^ (previous_line << 1)) % counter_count;
    if (script_counters[slot] < 255) ++script_counters[slot];
    previous_line = here;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "chord_grid_fuzz: %s\n", what.c_str());
    std::abort();
}

// Any field of the stand-in module is a function that does nothing and
// returns 0.
int do_nothing(lua_State* state) {
    lua_pushinteger(state, 0);
    return 1;
}
int stand_in_index(lua_State* state) {
    lua_pushcfunction(state, do_nothing);
    return 1;
}

// Calls luachord.<name> with `in` arguments already pushed; leaves `out`
// results. A Lua error is a finding.
void call(const char* name, int in, int out) {
    lua_getglobal(L, "luachord");
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
    lua_insert(L, -1 - in);
    if (lua_pcall(L, in, out, 0) != LUA_OK) fail(std::string("luachord.") + name + ": " + lua_tostring(L, -1));
}

long long integer_result(int at) {
    int ok = 0;
    const long long v = lua_tointegerx(L, at, &ok);
    if (!ok) fail("a position that is not a whole number");
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    L = luaL_newstate();
    luaL_openlibs(L);
    // The engine's native module: a table whose every field does nothing.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, stand_in_index);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "luabass");
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "luabass");
    lua_pop(L, 3);

    const std::string path = std::string(CANTORELLO_SOURCE_DIR) + "/data/?.lua";
    lua_getglobal(L, "package");
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    lua_getglobal(L, "require");
    lua_pushstring(L, "luachord");
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) fail(std::string("cannot load luachord: ") + lua_tostring(L, -1));
    lua_setglobal(L, "luachord");
    lua_sethook(L, line_hook, LUA_MASKLINE, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    previous_line = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    lua_pushlstring(L, text.data(), text.size());
    call("setScore", 1, 0);

    // Positions count characters (UTF-8 ones when the text is UTF-8).
    lua_getglobal(L, "utf8");
    lua_getfield(L, -1, "len");
    lua_remove(L, -2);
    lua_pushlstring(L, text.data(), text.size());
    lua_call(L, 1, 1);
    const long long length = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : static_cast<long long>(size);
    lua_pop(L, 1);

    long long chords = 0;
    for (;; ++chords) {
        if (chords > static_cast<long long>(size)) fail("more recognised chords than characters");
        call("getRecognizedScore", 0, 2);
        const long long first = integer_result(-2), last = integer_result(-1);
        lua_pop(L, 2);
        if (first == -1 && last == -1) break;
        if (first < 1 || last < first || last > length)
            fail("a recognised chord at " + std::to_string(first) + ".." + std::to_string(last) + " of " +
                 std::to_string(length));
    }
    for (long long n = 1; n <= chords && n <= 64; ++n) {
        lua_pushinteger(L, n);
        call("setNrEvent", 1, 0);
        call("getPosition", 0, 3);
        const long long index = integer_result(-1);
        lua_pop(L, 3);
        if (index < 0 || index >= chords) fail("the current chord is not a recognised one");
        call("getTextPosition", 0, 3);
        for (int i = -3; i < 0; ++i)
            if (!lua_isstring(L, i)) fail("getTextPosition gives a value that is not a text");
        lua_pop(L, 3);
        for (int pitch : {0, 40, 60, 61, 84, 127}) {
            call("currentChord", 0, 1);
            lua_pushinteger(L, pitch);
            call("voicing", 2, 2);
            lua_pop(L, 2);
        }
        call("nextChord", 0, 0);
    }
    // A caret anywhere, before the text and past its end.
    for (long long caret : {-1LL, 0LL, length / 2, length, length + 10}) {
        lua_pushinteger(L, caret);
        call("setPosition", 1, 0);
    }
    call("previousChord", 0, 0);
    call("firstChord", 0, 0);
    lua_settop(L, 0);
    return 0;
}
