// cantoscore compile SCORE --out DIR: compiles a score as the program does
// (reading its description, or writing one when it has none), writes the
// performed score and the bar marks into DIR and prints the marks, the play
// list and the measure sequence.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cantoscore.h"
#include "musicxmlcompile.h"
#include "musicxmlread.h"
#include "musicxmlwrite.h"

namespace cantoscore {

namespace {

namespace fs = std::filesystem;

bool read_bytes(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int compile(const arguments& args) {
    std::string in, dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (in.empty() && !args[i].empty() && args[i][0] != '-') {
            in = args[i];
        } else {
            complain("compile: unexpected argument " + args[i]);
            return 2;
        }
    }
    if (in.empty() || dir.empty()) {
        complain("compile: SCORE and --out DIR are needed");
        return 2;
    }

    musicxml::message_list messages;
    musicxml::musicxmlcompile c;
    c.messages = &messages;
    // A description names its score; a score has its description beside it.
    if (fs::path(in).extension() == ".txt") {
        c.set_files(in, "");
        c.read_description(false);
        if (c.score_path.empty()) {
            complain(in + ": no MUSICXML line names a score");
            return 1;
        }
    } else {
        c.set_files(fs::path(in).replace_extension(".txt").string(), in);
    }
    const bool has_description = fs::exists(c.description_path);

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        complain("cannot create " + dir);
        return 1;
    }
    // The compiler works on a copy, as the program does in its cache; an
    // archive is unpacked to its MusicXML text first.
    std::string bytes;
    if (!read_bytes(c.score_path, bytes)) {
        complain(c.score_path + ": cannot be read");
        return 1;
    }
    if (musicxml::looks_like_archive(bytes)) {
        musicxml::archive_text unpacked = musicxml::read_archive(bytes);
        if (unpacked.xml.empty()) {
            complain(c.score_path + ": " + unpacked.reason);
            return 1;
        }
        bytes = std::move(unpacked.xml);
    }
    c.input_path = (fs::path(dir) / "cantorello_in.xml").string();
    if (!write_bytes(c.input_path, bytes)) {
        complain("cannot write " + c.input_path);
        return 1;
    }

    const bool loaded = c.load_and_compile(c.input_path, has_description);
    for (const auto& m : messages.entries) complain(m.caption + ": " + m.text);
    if (!loaded) {
        complain(c.score_path + ": " + c.load_reason);
        return 1;
    }
    for (const auto& line : c.log_lines) complain(line);

    const std::string out = (fs::path(dir) / "cantorello_out.xml").string();
    if (!musicxml::write_score(*c.performed(), out)) {
        complain("cannot write " + out);
        return 1;
    }

    std::string line = "marks:";
    for (const auto& m : c.marks) line += " " + std::to_string(m.measure) + ":" + m.name;
    std::printf("%s\n", line.c_str());
    line = "play_list:";
    for (int i : c.play_list)
        if (i >= 0 && static_cast<std::size_t>(i) < c.marks.size()) line += " " + c.marks[static_cast<std::size_t>(i)].name;
    std::printf("%s\n", line.c_str());
    line = "measures:";
    for (int w : c.measure_sequence) line += " " + std::to_string(w);
    std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace cantoscore
