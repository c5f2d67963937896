// The program's one rule for the encoding of a text file it reads (a score
// description, a chord grid, a list of files, an instrument list): a
// byte-order mark says it (UTF-8, UTF-16 or UTF-32, either byte order) and
// is dropped; without one, text that is valid UTF-8 is UTF-8, and any other
// is Windows-1252, the code page such files were written in (its five
// unassigned bytes read as Latin-1 does). Whatever the bytes, the result is
// valid UTF-8. Header-only: every layer may include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

inline void append_utf8(std::string &out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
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

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
constexpr bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (c < 0x80) n = 0;
        else if (c >= 0xC2 && c <= 0xDF) n = 1;
        else if (c == 0xE0) n = 2, low = 0xA0;
        else if (c == 0xED) n = 2, high = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) n = 2;
        else if (c == 0xF0) n = 3, low = 0x90;
        else if (c == 0xF4) n = 3, high = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) n = 3;
        else return false;
        if (n > 0 && i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (d < low || d > high) : (d & 0xC0) != 0x80) return false;
        }
        i += n + 1;
    }
    return true;
}

// Windows-1252 bytes 0x80 to 0x9F; the unassigned ones keep their value.
constexpr char32_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

inline std::string decode_cp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        append_utf8(out, c >= 0x80 && c < 0xA0 ? cp1252_high[c - 0x80] : char32_t{c});
    }
    return out;
}

// UTF-16 or UTF-32 code units of `width` bytes; a lone or broken surrogate
// and a trailing part of a unit become U+FFFD.
inline std::string decode_utf16_32(std::string_view bytes, int width, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) {
        char32_t u = 0;
        for (int k = 0; k < width; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : width - 1 - k)]);
            u = (u << 8) | b;
        }
        return u;
    };
    std::size_t i = 0;
    for (; i + width <= bytes.size(); i += width) {
        char32_t c = unit(i);
        if (width == 2 && c >= 0xD800 && c < 0xDC00 && i + 2 * width <= bytes.size()) {
            const char32_t low = unit(i + width);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += width;
            }
        }
        append_utf8(out, c);  // what is still a surrogate becomes U+FFFD
    }
    if (i < bytes.size()) append_utf8(out, 0xFFFD);
    return out;
}

inline std::string decode_text(std::string_view bytes) {
    using namespace std::string_view_literals;
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xFF\xFE\0\0"sv)) return decode_utf16_32(bytes.substr(4), 4, false);
    if (starts("\0\0\xFE\xFF"sv)) return decode_utf16_32(bytes.substr(4), 4, true);
    if (starts("\xFF\xFE"sv)) return decode_utf16_32(bytes.substr(2), 2, false);
    if (starts("\xFE\xFF"sv)) return decode_utf16_32(bytes.substr(2), 2, true);
    if (starts("\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
    return valid_utf8(bytes) ? std::string(bytes) : decode_cp1252(bytes);
}

// No text file of the program (a description, a chord grid, a list, an
// instrument list) comes near this; a larger file is refused unread rather
// than taken into memory and into a text view.
inline constexpr std::size_t max_text_file_bytes = std::size_t{16} << 20;

// Up to `limit` bytes of the file (all of it when it is shorter); nothing
// when it cannot be read, or, with `whole`, when it is longer than `limit`.
inline std::optional<std::string> read_file_bytes(const std::filesystem::path &path,
                                                  std::size_t limit = max_text_file_bytes, bool whole = true) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    bool longer = false, failed = false;
    for (;;) {
        const std::size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
        const std::size_t n = std::fread(buffer, 1, want, file);
        bytes.append(buffer, n);
        if (bytes.size() > limit) {
            longer = true;
            bytes.resize(limit);
            break;
        }
        if (n < want) {
            failed = std::ferror(file) != 0;
            break;
        }
    }
    std::fclose(file);
    if (failed || (longer && whole)) return std::nullopt;
    return bytes;
}

// The whole text file decoded by the rule above; nothing when it cannot be
// read or is larger than max_text_file_bytes.
inline std::optional<std::string> read_text_file(const std::filesystem::path &path) {
    std::optional<std::string> bytes = read_file_bytes(path);
    if (!bytes) return std::nullopt;
    return decode_text(*bytes);
}

}  // namespace base
