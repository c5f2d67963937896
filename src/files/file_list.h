// The list of files the performer steps through: entries kept as full
// paths, read from and written to a list file whose paths are relative to
// its own folder, with the menu labels and the wrap-around of the steps.
// A plain class: the frame puts its entries in the List menu.
#pragma once

#include <string>
#include <vector>

namespace cantorello {

inline constexpr const char *kListHeader = "list of files CantorelloV3";
inline constexpr const char *kSettingsHeader = "Configuration CantorelloV3";

// `path` written relative to `folder` ("." and ".." as needed).
std::string relativeTo(const std::string &path, const std::string &folder);
// `path` read relative to `folder` (unless absolute), "." and ".." resolved.
std::string resolvedFrom(const std::string &path, const std::string &folder);
// The absolute, normalised form of a path, as the entries keep it.
std::string fullPath(const std::string &path);

class file_list {
public:
    enum class ReadResult { ok, unreadable, notAList };

    const std::vector<std::string> &entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    int currentIndex() const { return currentIndex_; }
    bool modified() const { return modified_; }

    void clear();
    // Appends the entries of `listFile` (the entries present stay);
    // current becomes -1.
    ReadResult read(const std::string &listFile);
    // Writes the header and the entries relative to the list file's folder,
    // with CRLF line ends; clears the modified mark.
    bool write(const std::string &listFile);

    // Each marks the list modified when it changed it; false when not.
    bool add(const std::string &path);
    bool remove(const std::string &path);  // the first equal entry
    bool up(const std::string &path);      // swapped with the one before
    bool down(const std::string &path);    // swapped with the one after

    // The entry that equals `currentFile` (the last one when several do)
    // becomes current and is returned; -1 (current unchanged) when none.
    int markCurrent(const std::string &currentFile);
    // The position `n` opens: past the end gives 0, negative the last;
    // -1 with an empty list.
    int wrap(int n) const;
    int previous() const { return wrap((currentIndex_ < 0 ? static_cast<int>(size()) : currentIndex_) - 1); }
    int next() const { return wrap(currentIndex_ + 1); }
    void setCurrent(int n) { currentIndex_ = n; }
    bool isFile(size_t n, const std::string &currentFile) const {
        return n < entries_.size() && entries_[n] == fullPath(currentFile);
    }

    // The menu label of entry n: its file name, with Ctrl+1..9, Ctrl+0,
    // Shift+Ctrl+1..9, Shift+Ctrl+0 for the first twenty entries.
    static std::string menuLabel(size_t n, const std::string &path);

private:
    int find(const std::string &path) const;

    std::vector<std::string> entries_;
    int currentIndex_ = -1;
    bool modified_ = false;
};

}  // namespace cantorello
