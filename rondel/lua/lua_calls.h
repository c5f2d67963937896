// Calls from C into the Lua state: rondel_call, rondel_table and the
// script's optional hooks. Everything that touches Lua runs inside lua_pcall,
// so a Lua error never unwinds through C++ code; a failure comes back as a
// message (with the Lua traceback) for the log.
#pragma once

#include <cstddef>
#include <string>

#include "rondel.h"

struct lua_State;

namespace rondel {

// The shape of a rondel_call format: letters 'i', 's', 'b', then optionally
// '>' and the output letters.
struct CallFormat {
    bool ok = false;
    int inputs = 0;
    int outputs = 0;
    char badLetter = 0;  // the first letter that is not allowed, when !ok
};
CallFormat parseCallFormat(const char *format);

// Message handler for lua_pcall: the message followed by a traceback.
int tracebackHandler(lua_State *L);

// lua_pcall of the function below its nargs arguments, with tracebackHandler.
// On failure the stack loses the function and its arguments, `error` gets the
// message and false is returned.
bool protectedCall(lua_State *L, int nargs, int nresults, std::string &error);

// module.function(values...) as rondel_callv describes. False with `error`
// set when the call is malformed, the function is missing or it raised.
bool callFunction(lua_State *L, const char *module, const char *function, const char *format,
                  const rondel_value *values, std::string &error);

// rondel_table. Returns the result code; `error` is set when something was
// logged-worthy (a raising function, an unknown code, a missing pointer).
int tableOperation(lua_State *L, const char *scope, const char *table, int index,
                   const char *field, char *buffer, size_t bufferSize, int *integer, int code,
                   std::string &error);

// Calls the global function `name` with one number when the script defines
// it. Returns false with `error` set when it raised; true otherwise (also
// when the script does not define it).
bool callHook(lua_State *L, const char *name, double argument, bool integerArgument,
              std::string &error);
// The same without an argument.
bool callHook(lua_State *L, const char *name, std::string &error);

// Copies `length` bytes into a caller's buffer of `size` bytes (size > 0),
// truncating, and NUL-terminates.
void copyText(const char *text, size_t length, char *buffer, size_t size);

}  // namespace rondel
