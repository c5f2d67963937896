// Small text helpers shared by the compiler's source files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace musicxml::compile_text {

// The program's one version of each (base/text.h).
using base::lower;
using base::parse_int;
using base::parse_long;
using base::trim;
using base::trim_right;
using base::upper;
bool starts_with(std::string_view s, std::string_view prefix);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The file's text as UTF-8 by the program's one rule (base/text_decoding.h:
// a byte-order mark, else UTF-8, else Windows-1252). False when it cannot
// be read or is larger than 16 MB (base::max_text_file_bytes).
bool read_text_file(const std::string& path, std::string& out);
std::vector<std::string> split_lines(const std::string& text);
bool write_text_file(const std::string& path, const std::string& text);

std::string folder_of(const std::string& path);
std::string file_name_of(const std::string& path);
std::string join_path(const std::string& folder, const std::string& name);

}  // namespace musicxml::compile_text
