// Reading and writing the program's text files: the encoding is found from
// the content by the program's one rule (base/text_decoding.h: a byte-order
// mark, else UTF-8 when the bytes are valid UTF-8, else Windows-1252), any
// line end is accepted, and lists are written with CRLF.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cantorello {

// The bytes of a file as UTF-8 text, without a byte-order mark.
std::string decodeText(const std::string &bytes);
// Lines split at "\r\n", "\n" or "\r"; a final line end adds no empty line.
std::vector<std::string> splitLines(const std::string &text);
// The whole file as UTF-8 text; nothing when it cannot be read or is larger
// than any text of the program may be (base::max_text_file_bytes, 16 MB).
std::optional<std::string> readText(const std::string &path);
std::optional<std::vector<std::string>> readLines(const std::string &path);
// The first line, or nothing when the file cannot be read or is empty.
std::optional<std::string> readFirstLine(const std::string &path);
// Every line followed by "\r\n", in UTF-8; false when it cannot be written.
bool writeLinesCrlf(const std::string &path, const std::vector<std::string> &lines);

}  // namespace cantorello
