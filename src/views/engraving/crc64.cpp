/*
 * Computes a running CRC-64 over files and then texts, and makes a file name prefix of it. The
 * table is built at compile time. crc64Update carries on from the register it is given, so
 * splitting the bytes differently among calls leaves the result unchanged.
 */
#include "crc64.h"

#include <array>
#include <fstream>

namespace cantorello::engraving {

namespace {

constexpr std::array<std::uint64_t, 256> makeTable() {
    std::array<std::uint64_t, 256> table{};
    for (std::uint64_t i = 0; i < 256; ++i) {
        std::uint64_t v = i;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xC96C5795D7870F42ULL : v >> 1;
        table[i] = v;
    }
    return table;
}

constexpr auto table = makeTable();

}  // namespace

std::uint64_t crc64Update(std::uint64_t crc, std::string_view bytes) {
    for (unsigned char b : bytes) crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
    return crc;
}

std::uint64_t layoutChecksum(const std::vector<std::filesystem::path> &files,
                             const std::vector<std::string> &texts) {
    std::uint64_t crc = 0;
    std::array<char, 65536> buffer{};
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        while (in) {
            in.read(buffer.data(), buffer.size());
            // The last block of a file is usually short, so gcount gives the bytes that count. A
            // file that did not open does not enter the loop.
            crc = crc64Update(crc, std::string_view(buffer.data(), static_cast<size_t>(in.gcount())));
        }
    }
    for (const auto &text : texts) crc = crc64Update(crc, text);
    return crc;
}

std::string cachePrefix(std::uint64_t checksum) {
    return std::string(cacheWord) + "_" + std::to_string(checksum) + "_";
}

}  // namespace cantorello::engraving
