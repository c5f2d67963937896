/*
 * Turns file bytes into lines and lines back into a file. A failed read passes up from readText
 * through readLines to readFirstLine as nothing, while an empty file is an empty list to readLines
 * and nothing to readFirstLine.
 */
#include "files/text_file.h"

#include <fstream>

#include "base/text_decoding.h"

namespace cantorello {

std::string decodeText(const std::string &bytes) { return base::decode_text(bytes); }

// "a\r\n\nb" gives "a", "" and "b": empty lines inside the text are kept.
std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::optional<std::string> readText(const std::string &path) { return base::read_text_file(path); }

std::optional<std::vector<std::string>> readLines(const std::string &path) {
    auto text = readText(path);
    if (!text) return std::nullopt;
    return splitLines(*text);
}

// A file that starts with a line end gives an empty string, not nothing.
std::optional<std::string> readFirstLine(const std::string &path) {
    auto lines = readLines(path);
    if (!lines || lines->empty()) return std::nullopt;
    return lines->front();
}

bool writeLinesCrlf(const std::string &path, const std::vector<std::string> &lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const std::string &line : lines) out << line << "\r\n";
    // Buffered bytes go out now, so that a failed write shows in the state returned.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace cantorello
