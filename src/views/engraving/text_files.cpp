/*
 * Reads and writes whole text files, fills printf-like formats, and turns command lines into
 * argument lists. Both format fillers run through one template that differs only in the field
 * letter and in how a value is appended. Command lines are split first and filled afterwards, so a
 * value cannot alter the split. The functions keep no state between calls.
 */
#include "text_files.h"

#include "base/text_decoding.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace cantorello::engraving {

namespace fs = std::filesystem;

std::optional<std::string> readBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. An empty file gives an empty string, not nullopt.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::string>> readTextLines(const std::filesystem::path &path) {
    const std::optional<std::string> decoded = base::read_text_file(path);
    if (!decoded) return std::nullopt;
    const std::string &text = *decoded;
    std::vector<std::string> lines;
    size_t start = 0;
    // A line end closes a line and opens no new one: "a\nb" and "a\nb\n" both give two lines, and
    // an empty file gives none.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // After a last line without a line end this is one past the size, which ends the loop.
        start = end + 1;
    }
    return lines;
}

bool writeTextLines(const std::filesystem::path &path, const std::vector<std::string> &lines, bool crlf) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // The last line gets an end as well, so a file that had none there gains one.
    for (const auto &line : lines) out << line << (crlf ? "\r\n" : "\n");
    out.flush();
    return static_cast<bool>(out);
}

namespace {

// Works in one pass and appends values straight to the result, so a "%s" inside a value stays
// text. With kind 's' and the one value "a", "%s-%d%%" gives "a-%d%". Filling a result again is
// not the same: "%%s" becomes "%s", which a second pass would take for a field.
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
            // Only the bare letter right after "%" counts, so "%02d" is copied as written, as is a
            // field left over once the values run out.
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
    // The measuring call uses up its argument list, so it gets a copy and the original stays fresh
    // for the writing call.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // vsnprintf also writes a closing null, which `n` does not count: for "abc" the text grows
        // to 4 and is then cut to 3. A negative `n`, an encoding error, leaves the result empty.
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
    // Kept apart from `current` being empty, so that "" still gives an empty argument. The line a
    // "b c"d "" splits into a, b cd and an empty one.
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // Outside quotes, or before any other character, a backslash is an ordinary character
            // and is kept.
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
                // A moved-from string has no guaranteed content, so it is cleared before the next
                // argument.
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
    // Also keeps the text of a quote that is never closed, which runs to the end of the line.
    if (inArgument) args.push_back(std::move(current));
    return args;
}

std::vector<std::string> fillArguments(std::string_view line, const std::vector<std::string> &values) {
    std::vector<std::string> args = splitArguments(line);
    // Counts across all arguments: "-o %s %s" with x and y gives -o, x, y.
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

// The process id keeps two running instances from probing with the same file.
fs::path writeProbePath(const fs::path &dir) {
    return dir / ("cantorello_probe_" + std::to_string(::getpid()) + ".tmp");
}

bool canWriteIn(const fs::path &dir) {
    const fs::path probe = writeProbePath(dir);
    // The flush forces the byte out, so that a full disk shows. The temporary stream closes at the
    // end of this statement, before the file is removed.
    bool ok = static_cast<bool>(std::ofstream(probe, std::ios::binary).put('x').flush());
    std::error_code ec;
    // Runs after a failure too, since the file may have been created but not filled; the error
    // code keeps a missing file from throwing.
    fs::remove(probe, ec);
    return ok;
}

}  // namespace cantorello::engraving
