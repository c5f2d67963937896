// A small ".mxl" archive whose one root entry inflates to `inflated` bytes
// (blanks inside a score element), and the same archive with headers that
// claim another size, as a crafted archive may.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <zip.h>

namespace cantorello::testing {

inline std::string inflatingArchive(std::size_t inflated) {
    std::string entry = "<score-partwise>";
    entry.resize(inflated - 17, ' ');
    entry += "</score-partwise>";
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_source_t *source = zip_source_buffer(archive, entry.data(), entry.size(), 0);
    if (!archive || !source || zip_file_add(archive, "score.xml", source, 0) < 0 ||
        zip_set_file_compression(archive, 0, ZIP_CM_DEFLATE, 1) != 0 || zip_close(archive) != 0)
        throw std::runtime_error("cannot build the archive");
    zip_source_open(target);
    zip_stat_t st;
    zip_source_stat(target, &st);
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    zip_source_read(target, bytes.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);

    return bytes;
}

// The archive of inflatingArchive with its one entry's uncompressed size
// (in the local header, offset 22, and in the central directory, offset 24,
// little-endian) set to `declared`; unchanged without one.
inline std::string declaringSize(std::string bytes, std::optional<std::uint32_t> declared) {
    if (!declared) return bytes;
    auto patch = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((*declared >> (8 * i)) & 0xFF);
    };
    patch(22);
    const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
    if (central == std::string::npos) throw std::runtime_error("no central directory");
    patch(central + 24);
    return bytes;
}

}  // namespace cantorello::testing
