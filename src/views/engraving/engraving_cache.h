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

// Copies a cached layout over the working files. True when its positions
// file and at least its first page were there and every copy succeeded.
bool readFromCache(const std::filesystem::path &cacheDir, const std::string &prefix);

// Copies the positions file and the page images of the layout just engraved
// into the cache; failures are not reported.
void storeInCache(const std::filesystem::path &cacheDir, const std::string &prefix);

}  // namespace cantorello::engraving
