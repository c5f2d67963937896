// The program's one version of each small text helper: blanks trimmed,
// ASCII case ignored, a file's lower-case extension, a whole number read
// from a text, a list joined into one line. Header-only and standard C++ alone, so that every layer may
// include it (musicxml/ too, which includes nothing else of ours). Letters
// and blanks are ASCII ones: no locale changes what these do.
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::string_view trim_view(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}
inline std::string trim(std::string_view s) { return std::string(trim_view(s)); }
inline std::string trim_right(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = ascii_lower(c);
    return out;
}
inline std::string upper(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = ascii_upper(c);
    return out;
}

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}
constexpr bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equals_ignoring_case(s.substr(0, prefix.size()), prefix);
}

// The extension with its dot, lower-cased: ".mxl" for "Song.MXL", "" for
// "README" and for ".hidden".
inline std::string lower_extension(const std::filesystem::path &path) {
    return lower(path.extension().string());
}

// A whole base-10 number filling the text, blanks around it allowed, with
// an optional sign; nothing when the text is not one or the number does not
// fit the type.
template <typename Int = int>
std::optional<Int> parse_number(std::string_view text) {
    text = trim_view(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const char *first = text.data(), *last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc() || end != last) return std::nullopt;
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) return std::nullopt;
    return static_cast<Int>(value);
}
inline std::optional<int> parse_int(std::string_view text) { return parse_number<int>(text); }
inline std::optional<std::int64_t> parse_long(std::string_view text) { return parse_number<std::int64_t>(text); }

// The texts one after the other with `separator` between them.
inline std::string join(const std::vector<std::string> &texts, std::string_view separator) {
    std::string out;
    for (const std::string &t : texts) {
        if (!out.empty()) out += separator;
        out += t;
    }
    return out;
}

}  // namespace base
