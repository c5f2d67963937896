/*
 * Carries calls from C++ into a Lua state and brings results back as C values. callFunction,
 * tableOperation and callHook each fill a request struct and hand its address to runProtected,
 * which passes it as light userdata to a C function that does the Lua work. protectedCall wraps
 * that function in lua_pcall, so a Lua error becomes text in error and the stack returns to its
 * former height. No lock is taken here: the caller must keep other threads off the state.
 */
#include "lua/lua_calls.h"

#include <cmath>
#include <climits>
#include <cstring>

#include <lua.hpp>

namespace rondel {

namespace {

bool isValueLetter(char c) { return c == 'i' || c == 's' || c == 'b'; }

// Pushes the table that names a module: the globals for "_G", otherwise the
// entry of package.loaded. Pushes nil when there is no such table.
void pushModuleTable(lua_State *L, const char *module) {
    if (std::strcmp(module, "_G") == 0) {
        lua_pushglobaltable(L);
        return;
    }
    // Both paths leave exactly one value on the stack, which the callers rely on when they index
    // from the top.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(L, -1, module);
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// Lua integers are normally 64 bits wide: 3000000000 becomes INT_MAX instead of wrapping to a
// negative number.
int clampToInt(lua_Integer n) {
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

// A Lua value as a C int: integers as they are (clamped), other numbers
// truncated toward zero, booleans 0/1, anything else 0.
int toInt(lua_State *L, int index, bool *isNumber = nullptr) {
    int ok = 0;
    // Also accepts 3.0 and numeric strings such as "12". A value like 3.7 fails here and is cut to
    // 3 further down.
    const lua_Integer n = lua_tointegerx(L, index, &ok);
    // Stays true for booleans and NaN as well; only a value with no numeric reading sets it to
    // false.
    if (isNumber != nullptr) *isNumber = true;
    if (ok) return clampToInt(n);
    const lua_Number d = lua_tonumberx(L, index, &ok);
    if (ok) {
        if (std::isnan(d)) return 0;
        // The limits are tested before the cast because converting a double outside the range of
        // int is undefined.
        if (d >= static_cast<lua_Number>(INT_MAX)) return INT_MAX;
        if (d <= static_cast<lua_Number>(INT_MIN)) return INT_MIN;
        return static_cast<int>(d);
    }
    if (lua_isboolean(L, index)) return lua_toboolean(L, index) ? 1 : 0;
    if (isNumber != nullptr) *isNumber = false;
    return 0;
}

// A Lua value as text into a caller's buffer: strings as their bytes,
// numbers as Lua writes them, booleans "true"/"false", anything else empty.
void toText(lua_State *L, int index, char *buffer, size_t size) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING) {
        size_t length = 0;
        const char *s = lua_tolstring(L, index, &length);
        copyText(s, length, buffer, size);
    } else if (type == LUA_TNUMBER) {
        size_t length = 0;
        // luaL_tolstring pushes a separate string, hence the pop. lua_tolstring would turn the
        // number on the stack itself into a string.
        const char *s = luaL_tolstring(L, index, &length);
        copyText(s, length, buffer, size);
        lua_pop(L, 1);
    } else if (type == LUA_TBOOLEAN) {
        const char *s = lua_toboolean(L, index) ? "true" : "false";
        copyText(s, std::strlen(s), buffer, size);
    } else {
        copyText("", 0, buffer, size);
    }
}

// Borrows the caller's pointers for the length of one call. values holds the inputs first, then
// the outputs, in the order of the format letters.
struct CallRequest {
    const char *module;
    const char *function;
    const char *format;
    const rondel_value *values;
    int inputs;
    int outputs;
};

// Runs in protected mode; holds no C++ object with a destructor.
int protectedFunctionCall(lua_State *L) {
    auto *r = static_cast<CallRequest *>(lua_touserdata(L, 1));
    // The request pointer is already read, so the stack can be emptied; the results can then be
    // counted from index 1.
    lua_settop(L, 0);
    pushModuleTable(L, r->module);
    if (lua_isnil(L, -1)) return luaL_error(L, "module %s not found", r->module);
    lua_getfield(L, -1, r->function);
    // Only real functions pass; a table with a __call metamethod is refused.
    if (!lua_isfunction(L, -1))
        return luaL_error(L, "function %s.%s not found", r->module, r->function);
    // Without the module table below it, the function sits at index 1 and its results start there
    // too.
    lua_remove(L, -2);
    luaL_checkstack(L, r->inputs + LUA_MINSTACK, "too many values");

    const char *letter = r->format;
    int v = 0;
    // For "is>ib" this loop uses values[0] and values[1] and stops at the arrow with v at 2, so
    // the first result goes to values[2].
    for (; *letter != '\0' && *letter != '>'; ++letter, ++v) {
        const rondel_value &value = r->values[v];
        switch (*letter) {
        case 'i': lua_pushinteger(L, value.i); break;
        case 'b': lua_pushboolean(L, value.i != 0); break;
        default: lua_pushstring(L, value.s); break;
        }
    }
    lua_call(L, r->inputs, LUA_MULTRET);

    // Outputs are written only after the call has succeeded, so an error in the function leaves
    // them untouched. Missing results give 0, false or an empty text, and extra ones are ignored.
    const int results = lua_gettop(L);
    if (*letter == '>') ++letter;
    for (int k = 1; *letter != '\0'; ++letter, ++v, ++k) {
        const rondel_value &value = r->values[v];
        const bool present = k <= results;
        switch (*letter) {
        case 'i': *value.out_i = present ? toInt(L, k) : 0; break;
        case 'b': *value.out_b = present && lua_toboolean(L, k); break;
        default:
            if (present) toText(L, k, value.out_s.buffer, value.out_s.size);
            else copyText("", 0, value.out_s.buffer, value.out_s.size);
            break;
        }
    }
    return 0;
}

struct TableRequest {
    const char *scope;
    const char *table;
    int index;
    const char *field;
    char *buffer;
    size_t bufferSize;
    int *integer;
    int code;
    // Stays 0 until the operation has taken effect, or for a call until the function is found.
    int result;
};

int protectedTableOperation(lua_State *L) {
    auto *r = static_cast<TableRequest *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    pushModuleTable(L, r->scope);
    // A missing scope, table or element is an ordinary "not found" here: the result stays 0 and no
    // error is raised.
    if (lua_isnil(L, -1)) return 0;
    lua_getfield(L, -1, r->table);
    if (!lua_istable(L, -1)) return 0;
    if (r->index >= 0) {
        lua_geti(L, -1, static_cast<lua_Integer>(r->index) + 1);
        if (!lua_istable(L, -1)) return 0;
    }
    // An absolute index, so it still names the same table after more values are pushed.
    const int container = lua_gettop(L);

    switch (r->code) {
    case RONDEL_TABLE_GET: {
        lua_getfield(L, container, r->field);
        if (lua_isnil(L, -1)) return 0;
        // Text and number can both be delivered: 5 gives "5" and 5. For "abc" the integer keeps
        // the caller's value.
        if (r->buffer != nullptr && r->bufferSize > 0) toText(L, -1, r->buffer, r->bufferSize);
        if (r->integer != nullptr) {
            bool isNumber = false;
            const int n = toInt(L, -1, &isNumber);
            if (isNumber) *r->integer = n;
        }
        r->result = RONDEL_TABLE_GET;
        return 0;
    }
    case RONDEL_TABLE_STORE_INT:
        if (r->integer == nullptr) return luaL_error(L, "code 2 needs an integer");
        lua_pushinteger(L, *r->integer);
        lua_setfield(L, container, r->field);
        // Set after the store, because a __newindex metamethod can raise, and then 0 is reported.
        r->result = RONDEL_TABLE_STORE_INT;
        return 0;
    case RONDEL_TABLE_CALL_INT:
    case RONDEL_TABLE_CALL_TEXT_INT: {
        lua_getfield(L, container, r->field);
        if (!lua_isfunction(L, -1)) return 0;
        // The function was there: that is what the result reports, even when
        // it then raises (the error is logged).
        r->result = r->code;
        int nargs = 0;
        if (r->code == RONDEL_TABLE_CALL_TEXT_INT) {
            // strnlen stops at bufferSize, so the text need not be NUL-terminated within the
            // buffer.
            if (r->buffer != nullptr)
                lua_pushlstring(L, r->buffer, strnlen(r->buffer, r->bufferSize));
            else
                lua_pushnil(L);
            ++nargs;
        }
        if (r->integer != nullptr) {
            lua_pushinteger(L, *r->integer);
            // The call with text always gets two arguments, nil standing for an absent one. The
            // call with only an integer gets none when integer is null.
            ++nargs;
        } else if (r->code == RONDEL_TABLE_CALL_TEXT_INT) {
            lua_pushnil(L);
            ++nargs;
        }
        lua_call(L, nargs, 0);
        return 0;
    }
    case RONDEL_TABLE_TAKE_TEXT: {
        // Kept for a later call when there is nowhere to deliver it.
        if (r->buffer == nullptr || r->bufferSize == 0) return 0;
        lua_getfield(L, container, r->field);
        const int type = lua_type(L, -1);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) return 0;
        // Copied before the field is cleared, so an error while converting leaves the value in
        // place.
        toText(L, -1, r->buffer, r->bufferSize);
        lua_pushnil(L);
        lua_setfield(L, container, r->field);
        r->result = 1;
        return 0;
    }
    default:
        return luaL_error(L, "unknown code %d", r->code);
    }
}

struct HookRequest {
    const char *name;
    bool hasArgument;
    double argument;
    bool integerArgument;
};

int protectedHook(lua_State *L) {
    auto *r = static_cast<HookRequest *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_getglobal(L, r->name);
    // A script need not define the hook; its absence counts as success.
    if (!lua_isfunction(L, -1)) return 0;
    if (!r->hasArgument) {
        lua_call(L, 0, 0);
        return 0;
    }
    // Lua 5.4 keeps integers and floats apart: 25 is written as "25" when pushed as an integer and
    // "25.0" as a number.
    if (r->integerArgument)
        lua_pushinteger(L, static_cast<lua_Integer>(r->argument));
    else
        lua_pushnumber(L, r->argument);
    lua_call(L, 1, 0);
    return 0;
}

}  // namespace

// "is>b" gives two inputs and one output. A second '>' counts as a wrong letter, and the counts
// are complete only when ok is set.
CallFormat parseCallFormat(const char *format) {
    CallFormat f;
    bool outputs = false;
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p == '>' && !outputs) {
            outputs = true;
        } else if (isValueLetter(*p)) {
            ++(outputs ? f.outputs : f.inputs);
        } else {
            f.badLetter = *p;
            return f;
        }
    }
    f.ok = true;
    return f;
}

// size must be at least 1, since size - 1 would wrap at 0; the callers check this first. "hello"
// into 4 bytes gives "hel" and the NUL.
void copyText(const char *text, size_t length, char *buffer, size_t size) {
    const size_t n = length < size - 1 ? length : size - 1;
    if (n > 0) std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// Runs before lua_pcall unwinds the stack, the only moment when the failing calls can still be
// listed. An error object whose __tostring gives a string is returned as that text, without a
// traceback.
int tracebackHandler(lua_State *L) {
    const char *message = lua_tostring(L, 1);
    if (message == nullptr) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

bool protectedCall(lua_State *L, int nargs, int nresults, std::string &error) {
    // Expects the function and its nargs arguments on top of the stack. With 5 values and nargs 2
    // the function is at 3; the handler takes that place and moves the function to 4.
    const int function = lua_gettop(L) - nargs;
    lua_pushcfunction(L, tracebackHandler);
    lua_insert(L, function);
    const int status = lua_pcall(L, nargs, nresults, function);
    if (status == LUA_OK) {
        // Taking out the handler moves the results down to where the function was.
        lua_remove(L, function);
        return true;
    }
    const char *message = lua_tostring(L, -1);
    // Copied before the stack is cut, since Lua may free the string once nothing refers to it.
    error = message != nullptr ? message : "error without a message";
    lua_settop(L, function - 1);
    return false;
}

namespace {

bool runProtected(lua_State *L, lua_CFunction f, void *request, std::string &error) {
    const int top = lua_gettop(L);
    lua_pushcfunction(L, f);
    lua_pushlightuserdata(L, request);
    const bool ok = protectedCall(L, 1, 0, error);
    lua_settop(L, top);
    return ok;
}

}  // namespace

bool callFunction(lua_State *L, const char *module, const char *function, const char *format,
                  const rondel_value *values, std::string &error) {
    if (module == nullptr || function == nullptr || format == nullptr) {
        error = "null module, function or format";
        return false;
    }
    const CallFormat shape = parseCallFormat(format);
    if (!shape.ok) {
        error = std::string("wrong format letter '") + shape.badLetter + "' in \"" + format + "\"";
        return false;
    }
    const int count = shape.inputs + shape.outputs;
    if (count > 0 && values == nullptr) {
        error = "no values for format \"" + std::string(format) + "\"";
        return false;
    }
    // Every pointer the format names must be there before anything runs.
    bool afterArrow = false;
    // Counts values, not characters, because the arrow has none. For "s>i" the text is values[0]
    // and the output pointer values[1].
    int v = 0;
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p == '>') {
            afterArrow = true;
            continue;
        }
        const rondel_value &value = values[v];
        bool missing = false;
        // Inputs 'i' and 'b' carry their value directly, so only a text can be missing.
        if (!afterArrow)
            missing = *p == 's' && value.s == nullptr;
        else if (*p == 'i')
            missing = value.out_i == nullptr;
        else if (*p == 'b')
            missing = value.out_b == nullptr;
        else
            missing = value.out_s.buffer == nullptr || value.out_s.size == 0;
        if (missing) {
            error = "value " + std::to_string(v + 1) + " of format \"" + format +
                    "\" is a null pointer";
            return false;
        }
        ++v;
    }
    CallRequest request{module, function, format, values, shape.inputs, shape.outputs};
    return runProtected(L, protectedFunctionCall, &request, error);
}

int tableOperation(lua_State *L, const char *scope, const char *table, int index,
                   const char *field, char *buffer, size_t bufferSize, int *integer, int code,
                   std::string &error) {
    if (scope == nullptr || table == nullptr || field == nullptr) {
        error = "null scope, table or field";
        return 0;
    }
    // Only for the codes that write to the buffer; for a call with text it holds the argument and
    // must stay as it is.
    if ((code == RONDEL_TABLE_GET || code == RONDEL_TABLE_TAKE_TEXT) && buffer != nullptr &&
        bufferSize > 0)
        buffer[0] = '\0';  // an absent field reads as an empty text
    if (index < -1) return 0;
    TableRequest request{scope, table, index, field, buffer, bufferSize, integer, code, 0};
    // The outcome is not tested because result and error are separate: a function that was found
    // and then raised returns its code and also fills error.
    runProtected(L, protectedTableOperation, &request, error);
    return request.result;
}

// Calls the global function with one argument; the double is converted to an integer first when
// integerArgument is set.
bool callHook(lua_State *L, const char *name, double argument, bool integerArgument,
              std::string &error) {
    HookRequest request{name, true, argument, integerArgument};
    return runProtected(L, protectedHook, &request, error);
}

bool callHook(lua_State *L, const char *name, std::string &error) {
    HookRequest request{name, false, 0, false};
    return runProtected(L, protectedHook, &request, error);
}

}  // namespace rondel
