// The subcommands of cantoscore. Each takes the arguments after its name and
// returns the exit status: 0 done, 1 the input was refused, 2 wrong arguments.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace musicxml {
class musicxmlcompile;
}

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
int engraveList(const arguments& args);
int play(const arguments& args);

// Prints "cantoscore: what" on standard error.
void complain(const std::string& what);

bool write_bytes(const std::string& path, const std::string& bytes);

// Points the compiler at the score `in` (an .xml or .mxl, or a .txt
// description naming one) and its description, and writes the MusicXML text
// it compiles into `folder` (its input_path). False, having said why, when
// the score cannot be had.
bool prepare_score(musicxml::musicxmlcompile& c, const std::string& in, const std::filesystem::path& folder,
                   bool& has_description);

}  // namespace cantoscore
