// The checksum that keys the page cache: the reflected table-driven CRC-64
// over the ECMA-182 polynomial (the table of CRC-64/XZ, built from
// 0xC96C5795D7870F42), with the register starting at 0 and no final
// inversion, so that it can run over several inputs in turn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cantorello::engraving {

std::uint64_t crc64Update(std::uint64_t crc, std::string_view bytes);

// The cache key of a layout: the checksum, from 0, over the bytes of each
// file in turn (a file that cannot be read adds nothing), then over each
// text in turn.
std::uint64_t layoutChecksum(const std::vector<std::filesystem::path> &files,
                             const std::vector<std::string> &texts);

// "CACHE_CANTORELLO_<checksum in decimal>_", the prefix of a layout's files
// in the cache folder.
std::string cachePrefix(std::uint64_t checksum);

inline constexpr std::string_view cacheWord = "CACHE_CANTORELLO";

}  // namespace cantorello::engraving
