// The working files and the page cache of the engraving, both in the cache
// folder. A cached layout is its positions file and page images, stored
// under a prefix made from the layout's checksum.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace cantorello::engraving {

// Removes the working files a previous score left: names starting with
// "cantorello" and ending in png, pdf, pos, xml, log or an extension that
// starts with "ly". Cache files are kept.
void cleanWorkingFiles(const std::filesystem::path &cacheDir);

// Removes the page files "cantorello_out-N.png" and "-N.pdf" of an earlier
// layout, so that a layout with fewer pages cannot pick them up.
void removeWorkingPages(const std::filesystem::path &cacheDir);

// Removes the cache files older than `days` days before `now` (all of them
// with -1; those modified before `now` with 0).
void cleanCache(const std::filesystem::path &cacheDir, int days,
                std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

// A cached layout is complete once its marker is there: the marker, which
// holds the page count, is put in place after the pages and the positions
// file, each of which is written under a name of its own first and renamed
// into place. A layout cut short (a full disk, a program killed while it
// stored) thus never counts as cached.
inline constexpr const char *cacheMarkerName = "cantorello_out.pages";

// Copies a complete cached layout over the working files of `workDir`.
// True when its marker, positions file and every page were there and every
// copy succeeded.
bool readFromCache(const std::filesystem::path &cacheDir, const std::string &prefix,
                   const std::filesystem::path &workDir);

// Stores the positions file and the page images of the layout just
// engraved in `workDir` into the cache. False when something could not be
// written; what was written then does not count as cached.
bool storeInCache(const std::filesystem::path &cacheDir, const std::string &prefix,
                  const std::filesystem::path &workDir);

// The page images "cantorello_out-N.png" of `dir`, from page 1 while there
// is one.
int countWorkingPages(const std::filesystem::path &dir);

}  // namespace cantorello::engraving
