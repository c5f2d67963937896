/*
 * Keeps an ordered list of files and moves between their stored and written forms. Entries are
 * held as full normalised paths, so find and markCurrent can compare plain strings once they have
 * passed their argument through fullPath. read resolves each line against the list file's folder
 * and write turns it back, which lets a folder move together with its list.
 */
#include "files/file_list.h"

#include <filesystem>
#include <system_error>

#include "files/text_file.h"

namespace cantorello {

namespace fs = std::filesystem;

namespace {

// The lexically normal form without a final separator, so that a path
// reads back as it was written: the library keeps "////" as it is and ends
// "dir/." with "/", while the relative form of either reads back without.
std::string normalised(const fs::path &p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (!s.empty() && s.find_first_not_of('/') == std::string::npos) s = "/";
    return s;
}

}  // namespace

std::string fullPath(const std::string &path) {
    // An empty path stays empty instead of turning into some folder; add refuses it and
    // markCurrent matches it to nothing.
    if (path.empty()) return {};
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    // When no absolute form can be had, the path is normalised as given.
    if (ec) p = fs::path(path);
    return normalised(p);
}

std::string relativeTo(const std::string &path, const std::string &folder) {
    // Both sides are made absolute first, as a relative and an absolute path have no common root.
    // "/a/b/c.txt" from "/a/d" gives "../b/c.txt".
    fs::path rel = fs::path(fullPath(path)).lexically_relative(fs::path(fullPath(folder)));
    // Another root (no relative form): the full path is kept.
    return rel.empty() ? fullPath(path) : rel.generic_string();
}

std::string resolvedFrom(const std::string &path, const std::string &folder) {
    fs::path p(path);
    if (p.is_absolute()) return normalised(p);
    return fullPath((fs::path(folder) / p).string());
}

void file_list::clear() {
    entries_.clear();
    currentIndex_ = -1;
    modified_ = false;
}

file_list::ReadResult file_list::read(const std::string &listFile) {
    auto lines = readLines(listFile);
    if (!lines) return ReadResult::unreadable;
    // The header must match exactly. Both failures return before entries_ is touched, so the
    // present list survives them.
    if (lines->empty() || lines->front() != kListHeader) return ReadResult::notAList;
    const std::string folder = fs::path(fullPath(listFile)).parent_path().string();
    for (size_t i = 1; i < lines->size(); ++i) {
        const std::string &line = (*lines)[i];
        if (line.empty()) continue;
        entries_.push_back(resolvedFrom(line, folder));
    }
    currentIndex_ = -1;
    return ReadResult::ok;
}

bool file_list::write(const std::string &listFile) {
    const std::string folder = fs::path(fullPath(listFile)).parent_path().string();
    std::vector<std::string> lines{kListHeader};
    for (const std::string &entry : entries_) lines.push_back(relativeTo(entry, folder));
    // A failed write leaves the modified mark as it was, so the unsaved change is still known.
    if (!writeLinesCrlf(listFile, lines)) return false;
    modified_ = false;
    return true;
}

int file_list::find(const std::string &path) const {
    const std::string full = fullPath(path);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i] == full) return static_cast<int>(i);
    return -1;
}

bool file_list::add(const std::string &path) {
    if (path.empty()) return false;
    // Duplicates are allowed; remove, up and down then act on the first one, as find returns the
    // lowest index.
    entries_.push_back(fullPath(path));
    modified_ = true;
    return true;
}

bool file_list::remove(const std::string &path) {
    int i = find(path);
    if (i < 0) return false;
    entries_.erase(entries_.begin() + i);
    modified_ = true;
    return true;
}

bool file_list::up(const std::string &path) {
    int i = find(path);
    // Covers both -1, not in the list, and 0, which has no entry before it.
    if (i <= 0) return false;
    std::swap(entries_[i], entries_[i - 1]);
    modified_ = true;
    return true;
}

bool file_list::down(const std::string &path) {
    int i = find(path);
    if (i < 0 || i + 1 >= static_cast<int>(entries_.size())) return false;
    std::swap(entries_[i], entries_[i + 1]);
    modified_ = true;
    return true;
}

int file_list::markCurrent(const std::string &currentFile) {
    const std::string full = fullPath(currentFile);
    int found = -1;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!full.empty() && entries_[i] == full) found = static_cast<int>(i);
    // A file that is not in the list leaves the position where it was, so
    // that the next step goes on from there.
    if (found >= 0) currentIndex_ = found;
    return found;
}

int file_list::wrap(int n) const {
    if (entries_.empty()) return -1;
    const int count = static_cast<int>(entries_.size());
    // With three entries, 3 gives 0 and -1 gives 2. With none current, next() asks for 0 and
    // previous() for the last entry.
    if (n >= count) return 0;
    if (n < 0) return count - 1;
    return n;
}

std::string file_list::menuLabel(size_t n, const std::string &path) {
    std::string name = fs::path(path).filename().string();
    // Entry 0 gets CTRL+1 and entry 9 gets (9 + 1) % 10 = 0. In the next ten, entry 10 gets 1 and
    // entry 19 gets 10 % 10 = 0.
    if (n < 10) return name + "\tCTRL+" + std::to_string((n + 1) % 10);
    if (n < 20) return name + "\tSHIFT+CTRL+" + std::to_string((n - 9) % 10);
    return name;
}

}  // namespace cantorello
