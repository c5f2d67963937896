// The subcommands of cantoscore. Each takes the arguments after its name and
// returns the exit status: 0 done, 1 the input was refused, 2 wrong arguments.
#pragma once

#include <string>
#include <vector>

namespace cantoscore {

using arguments = std::vector<std::string>;

struct subcommand {
    const char* name;
    const char* usage;  // the arguments, for the help text
    int (*run)(const arguments& args);
};

int read(const arguments& args);
int compile(const arguments& args);
int engrave(const arguments& args);
int play(const arguments& args);

// Prints "cantoscore: what" on standard error.
void complain(const std::string& what);

}  // namespace cantoscore
