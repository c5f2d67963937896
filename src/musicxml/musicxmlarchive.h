// The one reader of the MusicXML text in a score file: a plain file, or a
// compressed ".mxl" archive, whose score entry is the root file that
// META-INF/container.xml names, else the first file at the root of the
// archive (a "mimetype" entry left out). Nothing larger than a score may
// be is read or unpacked, whatever the archive declares. The loader, the
// score view's copy of its input and cantoscore all read through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace musicxml {

// Files and archive entries larger than this are refused; the parsed
// document of such a file can take many times its size.
inline constexpr std::size_t max_score_bytes = std::size_t{64} << 20;

enum class score_file_status {
    read,
    cannot_open,     // the file cannot be opened
    cannot_read,     // the file, or an entry of the archive, cannot be read or unpacked
    not_an_archive,  // the archive's structure cannot be read
    no_score,        // the archive holds no entry that can be the score
    too_large,       // the file or the score entry is larger than max_score_bytes
};

struct score_file_text {
    std::string xml;
    score_file_status status = score_file_status::cannot_read;
    std::string reason;  // one line saying what failed; empty when read
    std::string entry;   // the archive entry taken as the score (empty for a plain file)
};

// True when the bytes start as a zip archive does.
bool looks_like_archive(std::string_view bytes);
// The score entry of an archive held in memory.
[[nodiscard]] score_file_text read_archive(std::string_view bytes);
// The score entry of the archive at `path` (read where it lies, not copied).
[[nodiscard]] score_file_text read_archive_file(const std::string& path);
// The MusicXML text of the file at `path`: the file itself, or its score
// entry when its content is an archive.
[[nodiscard]] score_file_text read_score_file(const std::string& path);

}  // namespace musicxml
