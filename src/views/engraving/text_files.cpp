#include "text_files.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace cantorello::engraving {

namespace {

void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::optional<std::string> readBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::string>> readTextLines(const std::filesystem::path &path) {
    auto bytes = readBytes(path);
    if (!bytes) return std::nullopt;
    std::string text;
    std::string_view b = *bytes;
    if (b.starts_with("\xEF\xBB\xBF")) {
        text = std::string(b.substr(3));
    } else if (b.starts_with("\xFF\xFE")) {
        text = utf16ToUtf8(b.substr(2), false);
    } else if (b.starts_with("\xFE\xFF")) {
        text = utf16ToUtf8(b.substr(2), true);
    } else {
        text = std::move(*bytes);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool writeTextLines(const std::filesystem::path &path, const std::vector<std::string> &lines, bool crlf) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto &line : lines) out << line << (crlf ? "\r\n" : "\n");
    out.flush();
    return static_cast<bool>(out);
}

namespace {

template <typename Value, typename Insert>
std::string fillFields(std::string_view format, const std::vector<Value> &values, char kind,
                       Insert insert) {
    std::string out;
    out.reserve(format.size());
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            char f = format[i + 1];
            if (f == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (f == kind && next < values.size()) {
                insert(out, values[next++]);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string fillFormat(std::string_view format, const std::vector<std::string> &texts) {
    return fillFields(format, texts, 's', [](std::string &out, const std::string &v) { out += v; });
}

std::string fillFormat(std::string_view format, const std::vector<long long> &numbers) {
    return fillFields(format, numbers, 'd',
                      [](std::string &out, long long v) { out += std::to_string(v); });
}

std::string printfText(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

std::vector<std::string> splitArguments(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                current += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inArgument) {
                args.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

std::vector<std::string> fillArguments(std::string_view line, const std::vector<std::string> &values) {
    std::vector<std::string> args = splitArguments(line);
    size_t next = 0;
    for (auto &arg : args) {
        std::string out;
        for (size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] == '%' && i + 1 < arg.size()) {
                if (arg[i + 1] == '%') {
                    out += '%';
                    ++i;
                    continue;
                }
                if (arg[i + 1] == 's' && next < values.size()) {
                    out += values[next++];
                    ++i;
                    continue;
                }
            }
            out += arg[i];
        }
        arg = std::move(out);
    }
    return args;
}

}  // namespace cantorello::engraving
