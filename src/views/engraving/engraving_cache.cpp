/*
 * Keeps engraved layouts in a cache folder and clears out files that engraving leaves behind.
 * Storing counts the page images in a working folder, copies them and the positions file, and
 * writes a marker with the count last; reading starts from that count and wants each file it
 * implies before it copies the first. File errors arrive as error codes: clearing passes over what
 * it cannot remove, while storing and reading return false.
 */
#include "engraving_cache.h"

#include <atomic>
#include <charconv>
#include <fstream>
#include <functional>
#include <vector>

#include <unistd.h>

#include "crc64.h"
#include "note_positions.h"
#include "text_files.h"

namespace cantorello::engraving {

namespace fs = std::filesystem;

namespace {

bool copyOver(const fs::path &from, const fs::path &to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Lists the regular files directly in the folder before a caller removes one, since it is
// unspecified whether a running directory_iterator notices removals. A folder that cannot be
// opened gives an empty list, and an error on the way ends the list early.
std::vector<fs::path> filesOf(const fs::path &dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_regular_file(fileEc)) files.push_back(it->path());
    }
    return files;
}

// "cantorello_out-N.<extension>" with N a page number.
bool isPageFile(const std::string &name, const std::string &extension) {
    static const std::string stem = "cantorello_out-";
    if (!name.starts_with(stem) || !name.ends_with(extension)) return false;
    const size_t digitsEnd = name.size() - extension.size();
    // In "cantorello_out-12.png" the digits lie at 15 and 16, between the stem and digitsEnd = 21
    // - 4 = 17. In "cantorello_out-.png" digitsEnd is 15, the stem's own length, and the name is
    // refused.
    if (digitsEnd <= stem.size()) return false;
    for (size_t i = stem.size(); i < digitsEnd; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

}  // namespace

void cleanWorkingFiles(const fs::path &cacheDir) {
    for (const auto &file : filesOf(cacheDir)) {
        const std::string name = file.filename().string();
        if (!name.starts_with("cantorello")) continue;
        std::string ext = file.extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        if (ext == "png" || ext == "pdf" || ext == "pos" || ext == "xml" || ext == "log" || ext.starts_with("ly")) {
            std::error_code ec;
            fs::remove(file, ec);
        }
    }
}

void removeWorkingPages(const fs::path &cacheDir) {
    for (const auto &file : filesOf(cacheDir)) {
        const std::string name = file.filename().string();
        if (isPageFile(name, ".png") || isPageFile(name, ".pdf")) {
            std::error_code ec;
            fs::remove(file, ec);
        }
    }
}

void cleanCache(const fs::path &cacheDir, int days, fs::file_time_type now) {
    // With 7 days the limit lies 168 hours back, and a file written exactly then stays. The -1
    // case does not look at the limit, so files dated in the future go too.
    const auto limit = now - std::chrono::hours(24) * days;
    for (const auto &file : filesOf(cacheDir)) {
        const std::string name = file.filename().string();
        if (!name.starts_with(cacheWord) || name.find('.') == std::string::npos) continue;
        std::error_code ec;
        if (days != -1) {
            auto written = fs::last_write_time(file, ec);
            // A file whose time cannot be read is kept.
            if (ec || written >= limit) continue;
        }
        fs::remove(file, ec);
    }
}

int countWorkingPages(const fs::path &dir) {
    std::error_code ec;
    int pages = 0;
    while (fs::is_regular_file(dir / pageImageName(pages + 1), ec)) ++pages;
    return pages;
}

bool readFromCache(const fs::path &cacheDir, const std::string &prefix, const fs::path &workDir) {
    const auto marker = readBytes(cacheDir / (prefix + cacheMarkerName));
    if (!marker) return false;
    int pages = 0;
    // A marker of "3\n" gives 3, as the reading stops at the line break. An empty marker, a number
    // too large for int and a count below 1 are refused.
    const auto [end, ec] = std::from_chars(marker->data(), marker->data() + marker->size(), pages);
    if (ec != std::errc() || end == marker->data() || pages < 1) return false;
    std::error_code fileEc;
    // Everything is looked for before the first copy, so an incomplete layout leaves workDir as it
    // was. A copy that fails later can leave it with some of the files.
    if (!fs::is_regular_file(cacheDir / (prefix + positionsFileName), fileEc)) return false;
    for (int n = 1; n <= pages; ++n)
        if (!fs::is_regular_file(cacheDir / (prefix + pageImageName(n)), fileEc)) return false;
    bool ok = copyOver(cacheDir / (prefix + positionsFileName), workDir / positionsFileName);
    for (int n = 1; ok && n <= pages; ++n) ok = copyOver(cacheDir / (prefix + pageImageName(n)), workDir / pageImageName(n));
    return ok;
}

namespace {

// A name in the cache folder that no other writer uses at the same time.
fs::path partName(const fs::path &cacheDir, const std::string &finalName) {
    static std::atomic<unsigned> counter{0};
    return cacheDir / (finalName + ".part" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// Writes the cache file `name` under a name of its own, then renames it
// into place, so that a reader sees it whole or not at all.
bool putInPlace(const fs::path &cacheDir, const std::string &name, const std::function<bool(const fs::path &)> &write) {
    // The part lies in the cache folder itself because a rename cannot cross file systems.
    const fs::path part = partName(cacheDir, name);
    std::error_code ec;
    if (write(part)) {
        fs::rename(part, cacheDir / name, ec);
        if (!ec) return true;
    }
    fs::remove(part, ec);
    return false;
}

}  // namespace

bool storeInCache(const fs::path &cacheDir, const std::string &prefix, const fs::path &workDir) {
    const int pages = countWorkingPages(workDir);
    std::error_code ec;
    if (pages == 0 || !fs::is_regular_file(workDir / positionsFileName, ec)) return false;
    auto copied = [](const fs::path &from) {
        return [from](const fs::path &to) { return copyOver(from, to); };
    };
    bool ok = true;
    for (int n = 1; ok && n <= pages; ++n)
        ok = putInPlace(cacheDir, prefix + pageImageName(n), copied(workDir / pageImageName(n)));
    ok = ok && putInPlace(cacheDir, prefix + positionsFileName, copied(workDir / positionsFileName));
    ok = ok && putInPlace(cacheDir, prefix + cacheMarkerName, [pages](const fs::path &to) {
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << pages << "\n";
        // The flush brings out a failed write, as on a full disk, while the stream can still be
        // tested; the destructor would swallow it.
        out.flush();
        return static_cast<bool>(out);
    });
    return ok;
}

}  // namespace cantorello::engraving
