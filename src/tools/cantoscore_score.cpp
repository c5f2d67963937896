// What the subcommands that compile share: the score files and the copy of
// the score the compiler works on.
#include <filesystem>
#include <fstream>

#include "cantoscore.h"
#include "musicxmlcompile.h"
#include "musicxmlread.h"

namespace cantoscore {

namespace fs = std::filesystem;

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool prepare_score(musicxml::musicxmlcompile& c, const std::string& in, const std::filesystem::path& folder,
                   bool& has_description) {
    // A description names its score; a score has its description beside it.
    if (fs::path(in).extension() == ".txt") {
        c.set_files(in, "");
        c.read_description(false);
        if (c.score_path.empty()) {
            complain(in + ": no MUSICXML line names a score");
            return false;
        }
    } else {
        c.set_files(fs::path(in).replace_extension(".txt").string(), in);
    }
    has_description = fs::exists(c.description_path);

    // The compiler works on a copy, as the program does in its cache; an
    // archive is unpacked to its MusicXML text first, by the reader the
    // program uses.
    musicxml::score_file_text text = musicxml::read_score_file(c.score_path);
    if (text.status != musicxml::score_file_status::read) {
        complain(c.score_path + ": " + text.reason);
        return false;
    }
    const std::string& bytes = text.xml;
    c.input_path = (folder / "cantorello_in.xml").string();
    if (!write_bytes(c.input_path, bytes)) {
        complain("cannot write " + c.input_path);
        return false;
    }
    return true;
}

}  // namespace cantoscore
