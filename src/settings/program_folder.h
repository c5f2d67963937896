// The program folder: where the programs read their installation data (the
// Lua scripts, the LilyPond template, images, examples, resources). In a
// build tree the data lies beside the executables; an installation keeps it
// in its data folder, <prefix>/share/cantorello beside <prefix>/bin.
// Header only, over the standard library, for every program alike.
#pragma once

#include <filesystem>
#include <system_error>

#ifndef CANTORELLO_DATA_FROM_BIN
#define CANTORELLO_DATA_FROM_BIN "../share/cantorello"
#endif

namespace cantorello {

// The program folder of an executable in `exeFolder`: that folder when the
// main script lies in it, else the installed data folder when the script
// lies there, else `exeFolder` itself.
inline std::filesystem::path programFolderFor(const std::filesystem::path &exeFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_regular_file(exeFolder / "cantorello.lua", ec)) return exeFolder;
    const fs::path installed = (exeFolder / CANTORELLO_DATA_FROM_BIN).lexically_normal();
    if (fs::is_regular_file(installed / "cantorello.lua", ec)) return installed;
    return exeFolder;
}

// The program folder of the running executable (its links resolved); the
// current folder stands for the executable's when that cannot be known.
inline std::filesystem::path runningProgramFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return programFolderFor(ec ? fs::current_path(ec) : exe.parent_path());
}

}  // namespace cantorello
