// Small text helpers shared by the compiler's source files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace musicxml::compile_text {

std::string trim(std::string_view s);
std::string trim_right(std::string_view s);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
// A whole base-10 number filling the text (blanks around it allowed).
std::optional<std::int64_t> parse_long(std::string_view s);
std::optional<int> parse_int(std::string_view s);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The file's text as UTF-8, whatever its encoding: UTF-8 with or without
// BOM, UTF-16 with BOM, else Latin-1. False when it cannot be read.
bool read_text_file(const std::string& path, std::string& out);
std::vector<std::string> split_lines(const std::string& text);
bool write_text_file(const std::string& path, const std::string& text);

std::string folder_of(const std::string& path);
std::string file_name_of(const std::string& path);
std::string join_path(const std::string& folder, const std::string& name);

}  // namespace musicxml::compile_text
