#include "score_input.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

#include <pugixml.hpp>
#include <zip.h>

#include "text_files.h"

namespace cantorello::engraving {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const fs::path &p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

input_copy fail(std::string message = {}) { return input_copy{false, std::move(message)}; }

// The score an archive names in META-INF/container.xml (the first rootfile),
// as its entry index; -1 when there is no usable container.
zip_int64_t containerRootFile(zip_t *archive) {
    const zip_int64_t container = zip_name_locate(archive, "META-INF/container.xml", 0);
    if (container < 0) return -1;
    zip_stat_t info;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(container), 0, &info) != 0 ||
        !(info.valid & ZIP_STAT_SIZE) || info.size > (1u << 20))
        return -1;
    zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(container), 0);
    if (!file) return -1;
    std::string text(static_cast<size_t>(info.size), '\0');
    const zip_int64_t n = zip_fread(file, text.data(), info.size);
    zip_fclose(file);
    if (n != static_cast<zip_int64_t>(info.size)) return -1;
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) return -1;
    const pugi::xml_node rootfile = doc.select_node("//rootfile").node();
    const char *path = rootfile.attribute("full-path").value();
    if (!*path) return -1;
    return zip_name_locate(archive, path, 0);
}

input_copy copyFromArchive(const fs::path &source, const fs::path &destination) {
    const std::string archiveName = source.string();
    int error = 0;
    zip_t *archive = zip_open(archiveName.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        if (error == ZIP_ER_OPEN || error == ZIP_ER_READ || error == ZIP_ER_NOENT)
            return fail(printfText("Error opening stream file %s", archiveName.c_str()));
        return fail(printfText("Error reading zip structure of %s", archiveName.c_str()));
    }
    struct closer {
        zip_t *a;
        ~closer() { zip_discard(a); }
    } close{archive};

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    const zip_int64_t rootFile = containerRootFile(archive);
    for (zip_int64_t i = rootFile >= 0 ? rootFile : 0; i < count; ++i) {
        const char *name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        const std::string entry = name;
        // Without a container, a root entry is the score; the archive's
        // "mimetype" is not.
        if (i != rootFile && (entry.empty() || entry.find('/') != std::string::npos || entry == "mimetype"))
            continue;

        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        if (!out) return fail(printfText("Error reading zip entry %s of %s", entry.c_str(), archiveName.c_str()));
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file) return fail(printfText("Error reading zip entry %s of %s", entry.c_str(), archiveName.c_str()));
        std::uint64_t copied = 0;
        char buffer[65536];
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
            out.write(buffer, static_cast<std::streamsize>(n));
            copied += static_cast<std::uint64_t>(n);
        }
        zip_fclose(file);
        out.flush();
        if (n < 0 || !out)
            return fail(printfText("Error reading zip entry %s of %s", entry.c_str(), archiveName.c_str()));
        if (copied >= 10) return input_copy{true, {}};
        return fail(printfText("Error content in zip entry %s of %s", entry.c_str(), archiveName.c_str()));
    }
    return fail();
}

std::string upperTrimmed(const std::string &line) {
    std::string u = line;
    while (!u.empty() && (u.back() == ' ' || u.back() == '\t')) u.pop_back();
    std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return std::toupper(c); });
    return u;
}

// Replaces the first `from` by `to`; true when there was one.
bool replaceFirst(std::string &line, const std::string &from, const std::string &to) {
    size_t at = line.find(from);
    if (at == std::string::npos) return false;
    line.replace(at, from.size(), to);
    return true;
}

// The line's word ("played" or "visible") set from a list of track digits.
bool applyList(std::string &line, const std::string &list, char digit, const std::string &word) {
    const std::string negated = "not " + word;
    if (list != "*" && list.find(digit) == std::string::npos) {
        if (line.find(negated) != std::string::npos) return false;
        return replaceFirst(line, word, negated);
    }
    return replaceFirst(line, negated, word);
}

}  // namespace

input_copy copyScoreInput(const fs::path &source, const fs::path &destination) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return fail();
    const std::string ext = lowerExtension(source);
    if (ext == ".xml") {
        fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return fail(printfText("File %s cannot be copy in %s", source.string().c_str(),
                                   destination.string().c_str()));
        return input_copy{true, {}};
    }
    if (ext == ".mxl") return copyFromArchive(source, destination);
    return fail();
}

std::optional<std::vector<std::string>> rewriteTracks(const std::vector<std::string> &lines, const std::string &text,
                                                      const part_finder &findPart, bool &changed) {
    changed = false;
    std::optional<std::string> playList, visibleList;
    int step = 0;  // +n or -n
    if (size_t slash = text.find('/'); slash != std::string::npos) {
        const std::string before = text.substr(0, slash), after = text.substr(slash + 1);
        if (!before.empty()) playList = before;
        if (!after.empty())
            visibleList = after;
        else if (!before.empty())
            visibleList = before;
        else
            visibleList = std::string();
    } else if (text.starts_with("+") || text.starts_with("-")) {
        int n = 0;
        const char *begin = text.data() + 1, *end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(begin, end, n);
        if (begin == end || ec != std::errc() || ptr != end || n == 0) return std::nullopt;
        step = text[0] == '+' ? n : -n;
    } else {
        playList = text;
    }

    static const char *sections[] = {"MUSICXML", "TITLE", "PLAY MARKS", "SET MARKS", "PARTS", "ORNAMENTS", "~PLAYBACK"};
    std::vector<std::string> out = lines;
    std::string section;
    for (auto &line : out) {
        const std::string u = upperTrimmed(line);
        if (u.starts_with("--")) continue;
        bool header = false;
        for (const char *word : sections) {
            if (u.starts_with(word)) {
                section = word;
                header = true;
                break;
            }
        }
        if (header || section != "PARTS" || !findPart) continue;
        const int index = findPart(line);
        if (index < 0 || index > 8) continue;
        const int track = index + 1;
        const char digit = static_cast<char>('0' + track);
        std::string updated = line;
        bool replaced = false;
        if (playList) replaced = applyList(updated, *playList, digit, "played") || replaced;
        if (visibleList) replaced = applyList(updated, *visibleList, digit, "visible") || replaced;
        if (step == track) replaced = replaceFirst(updated, "not played", "played") || replaced;
        if (step == -track && updated.find("not played") == std::string::npos)
            replaced = replaceFirst(updated, "played", "not played") || replaced;
        if (replaced && updated != line) {
            line = std::move(updated);
            changed = true;
        }
    }
    return out;
}

bool setTracks(const fs::path &description, const std::string &text, const part_finder &findPart) {
    auto lines = readTextLines(description);
    if (!lines) return false;
    bool changed = false;
    auto rewritten = rewriteTracks(*lines, text, findPart, changed);
    if (!rewritten || !changed) return false;
    // The file keeps its line ends.
    const bool crlf = readBytes(description).value_or("").find("\r\n") != std::string::npos;
    return writeTextLines(description, *rewritten, crlf);
}

}  // namespace cantorello::engraving
