// Where the notes of the rhythm part lie on the engraved pages: the notes
// found in the LilyPond source, matched with the point-and-click links of
// the page PDFs, converted to page-image pixels, kept in the positions file
// and handed to the events.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view_event.h"

namespace cantorello::engraving {

struct note_position {
    bool pending = true;  // no link matched yet
    int line = 0;         // line in the LilyPond source, from 1
    int column = 0;       // position key: 1-based column + 2
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // page-image pixels, y1 the top edge
    float pdfX1 = 0, pdfY1 = 0, pdfX2 = 0, pdfY2 = 0;  // as in the PDF, pdfY1 the lower edge
    int page = 0;         // from 0
};

using log_function = std::function<void(const std::string &)>;

// The notes of the rhythm voice in the LilyPond source, in source order.
// A note written after a "\tweak" is keyed by the tweak's backslash, a plain
// note by its own letter; both keys equal the link's character number + 3.
std::vector<note_position> scanSource(std::string_view source, const log_function &trace = {});

struct media_box {
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Scans one page PDF: every link whose line matches a pending note and whose
// character number + 3 lies within 1 of the note's key places that note on
// `page`. Returns the page's last complete MediaBox of whole numbers.
std::optional<media_box> scanPdf(std::string_view pdf, int page, std::vector<note_position> &notes,
                                 const log_function &trace = {});

// The link rectangles of `page` in pixels of a page image of width x height.
// False when the MediaBox is empty.
bool convertToPixels(const media_box &box, int width, int height, int page,
                     std::vector<note_position> &notes, const log_function &trace = {});

// Width and height from a PNG header; nullopt when the file cannot be read
// or is too short to hold them.
std::optional<std::pair<int, int>> readPngSize(const std::filesystem::path &png);

// The positions file text: one "p:..." line per note, CR LF ended; a note
// without a link is put right of the one before it, marked ":error".
std::string formatPositions(const std::vector<note_position> &notes, const log_function &log = {},
                            const log_function &trace = {});

struct position_record {
    int page = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The accepted records of a positions file: "p:" and five numbers each
// ended by ":", followed by at least one more byte.
std::vector<position_record> parsePositions(std::string_view text);

// Gives each event its page, bar and `turn` from the records; returns the
// page count (0 without records).
int applyPositions(const std::vector<position_record> &records, std::vector<view_event> &events);

// The working files and the messages of the positions step.
struct positions_io {
    std::filesystem::path cacheDir;
    log_function log;      // always written
    log_function trace;    // detailed lines
    log_function message;  // a message box titled "build score"
};

inline constexpr const char *positionsFileName = "cantorello_out.pos";
inline constexpr const char *sourceFileName = "cantorello_out.ly";
std::string pageImageName(int pageFrom1);  // "cantorello_out-%d.png"
std::string pagePdfName(int pageFrom1);    // "cantorello_out-%d.pdf"

// After LilyPond ran: builds the note positions and writes the positions
// file. `notes` receives the records.
bool writePositions(const positions_io &io, std::vector<note_position> &notes);

// Reads the positions file into the events; the page count when read.
std::optional<int> readPositions(const positions_io &io, std::vector<view_event> &events);

}  // namespace cantorello::engraving
