// Small text helpers of the engraving: text files read with their byte-order
// mark honoured, the template's printf-like fields, and the splitting of a
// command line into arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantorello::engraving {

// The lines of a text file as UTF-8, without their line ends, decoded by the
// program's one rule (base/text_decoding.h). nullopt when the file cannot be
// opened.
std::optional<std::vector<std::string>> readTextLines(const std::filesystem::path &path);

// Writes the lines as UTF-8, each ended by "\n" (or CR LF). False when the
// file cannot be created or written.
bool writeTextLines(const std::filesystem::path &path, const std::vector<std::string> &lines, bool crlf = false);

// Whether a file can be written in `dir` (no rights, a full disk or no
// folder say no): a byte is written to the probe file and removed.
bool canWriteIn(const std::filesystem::path &dir);
std::filesystem::path writeProbePath(const std::filesystem::path &dir);

// The whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> readBytes(const std::filesystem::path &path);

// Fills a printf-like format: "%%" gives "%", "%s" takes the next text and
// "%d" the next number; a field without a value, or of another kind, stays
// as it is written. Values are inserted as they are and never scanned again.
std::string fillFormat(std::string_view format, const std::vector<std::string> &texts);
std::string fillFormat(std::string_view format, const std::vector<long long> &numbers);

// printf into a text, for the log and trace lines.
std::string printfText(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Splits a command line into arguments: blanks separate them; a part in
// double quotes keeps its blanks (the quotes are dropped); a backslash
// before a double quote or another backslash inside quotes stands for that
// character.
std::vector<std::string> splitArguments(std::string_view line);

// A command line, split, with its "%s" fields filled argument by argument:
// the values can hold blanks, quotes or any other character without
// changing the number or order of the arguments.
std::vector<std::string> fillArguments(std::string_view line, const std::vector<std::string> &values);

}  // namespace cantorello::engraving
