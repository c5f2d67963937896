#include "files/text_file.h"

#include <fstream>
#include <iterator>

#include <wx/convauto.h>
#include <wx/string.h>

namespace cantorello {

std::string decodeText(const std::string &bytes) {
    if (bytes.empty()) return {};
    // wxConvAuto reads the byte-order marks and UTF-8; what is not UTF-8 is
    // taken as Latin-1, which every byte sequence is.
    wxConvAuto conv(wxFONTENCODING_ISO8859_1);
    wxString text(bytes.data(), conv, bytes.size());
    if (text.empty()) text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    std::string out = text.utf8_string();
    // A mark that wxConvAuto left in place (a UTF-8 mark after Latin-1 fallback cannot occur).
    if (out.rfind("\xEF\xBB\xBF", 0) == 0) out.erase(0, 3);
    return out;
}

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

std::optional<std::string> readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return decodeText(bytes);
}

std::optional<std::vector<std::string>> readLines(const std::string &path) {
    auto text = readText(path);
    if (!text) return std::nullopt;
    return splitLines(*text);
}

std::optional<std::string> readFirstLine(const std::string &path) {
    auto lines = readLines(path);
    if (!lines || lines->empty()) return std::nullopt;
    return lines->front();
}

bool writeLinesCrlf(const std::string &path, const std::vector<std::string> &lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const std::string &line : lines) out << line << "\r\n";
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace cantorello
