#include "engraving_cache.h"

#include <vector>

#include "crc64.h"
#include "note_positions.h"

namespace cantorello::engraving {

namespace fs = std::filesystem;

namespace {

bool copyOver(const fs::path &from, const fs::path &to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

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
    const auto limit = now - std::chrono::hours(24) * days;
    for (const auto &file : filesOf(cacheDir)) {
        const std::string name = file.filename().string();
        if (!name.starts_with(cacheWord) || name.find('.') == std::string::npos) continue;
        std::error_code ec;
        if (days != -1) {
            auto written = fs::last_write_time(file, ec);
            if (ec || written >= limit) continue;
        }
        fs::remove(file, ec);
    }
}

bool readFromCache(const fs::path &cacheDir, const std::string &prefix) {
    std::error_code ec;
    const fs::path cachedPositions = cacheDir / (prefix + positionsFileName);
    if (!fs::is_regular_file(cachedPositions, ec)) return false;
    bool ok = copyOver(cachedPositions, cacheDir / positionsFileName);
    int pages = 0;
    for (int n = 1;; ++n) {
        const fs::path cached = cacheDir / (prefix + pageImageName(n));
        if (!fs::is_regular_file(cached, ec)) break;
        ok = copyOver(cached, cacheDir / pageImageName(n)) && ok;
        ++pages;
    }
    return ok && pages > 0;
}

void storeInCache(const fs::path &cacheDir, const std::string &prefix) {
    copyOver(cacheDir / positionsFileName, cacheDir / (prefix + positionsFileName));
    std::error_code ec;
    for (int n = 1; fs::is_regular_file(cacheDir / pageImageName(n), ec); ++n)
        copyOver(cacheDir / pageImageName(n), cacheDir / (prefix + pageImageName(n)));
}

}  // namespace cantorello::engraving
