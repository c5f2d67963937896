/*
 * Builds formatted strings, reads and writes whole text files, splits text into lines, and takes
 * paths apart or joins them. No state is kept between calls. Reading leaves the decoding to
 * base::read_text_file, while writing puts the bytes out unchanged.
 */
#include "musicxmlcompile_text.h"

#include "base/text_decoding.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace musicxml::compile_text {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // Measuring uses up ap, so the second pass needs its own copy. An encoding error gives a
    // negative length and so an empty string.
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // One byte more for the terminator vsnprintf writes; it is cut off again below.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

bool read_text_file(const std::string& path, std::string& out) {
    std::optional<std::string> text = base::read_text_file(path);
    if (!text) return false;
    out = std::move(*text);
    return true;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\r\n\nb\n" gives "a", "" and "b": a break at the very end starts no further line.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text, start, stop - start);
        start = end + 1;
    }
    return lines;
}

bool write_text_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose runs first, so the file is closed even after a short write; it also flushes, so its
    // failure counts.
    return std::fclose(f) == 0 && ok;
}

std::string folder_of(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace musicxml::compile_text
