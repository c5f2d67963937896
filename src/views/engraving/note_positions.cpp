/*
 * Finds where the notes of one voice of a LilyPond source landed on the page images, and hands the
 * places to the view events. For writing, scanSource lists notes by line and column, scanPdf gives
 * them rectangles from the links in the page PDFs, convertToPixels scales these to image pixels,
 * and formatPositions makes the positions file's text. Reading is a separate step: parsePositions
 * gets records back from that file and applyPositions sets them on the events. List order ties
 * both halves together, because an event's rhythm_note is the index of a note in that list.
 */
#include "note_positions.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "text_files.h"

namespace cantorello::engraving {

namespace fs = std::filesystem;

namespace {

// An unset function is passed over, so a caller can leave out the outputs it has no use for.
void emit(const log_function &f, const std::string &line) {
    if (f) f(line);
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A decimal run that stops growing instead of overflowing.
void addDigit(long long &value, unsigned char c) {
    // Below this limit one more digit still fits. Beyond it digits are dropped, so an overlong run
    // gives a wrong but huge number, which toInt then cuts to INT_MAX.
    if (value < LLONG_MAX / 20) value = value * 10 + (c - '0');
}

// Only the upper end needs a limit, as addDigit never produces a negative value.
int toInt(long long v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

}  // namespace

// File names count pages from 1, while note_position and position_record count them from 0, so
// callers add 1.
std::string pageImageName(int pageFrom1) { return printfText("cantorello_out-%d.png", pageFrom1); }
std::string pagePdfName(int pageFrom1) { return printfText("cantorello_out-%d.pdf", pageFrom1); }

// Walks the source once, byte by byte, as a state machine. After the prefix it records an 'f'
// followed directly by a digit, either bare or at the end of a "\tweak". The notes come out in
// source order, which the rest of the code relies on.
std::vector<note_position> scanSource(std::string_view source, const log_function &trace) {
    // The voice name is followed by " = \relative "; LilyPond's converter
    // puts two blanks after the "=", so a blank of the prefix takes a run of
    // blanks.
    static constexpr std::string_view prefix = "PartCantorelloMusicXMLPartIdVoiceOne = \\relative ";
    static constexpr std::string_view tweak = "tweak";
    enum class state { prefix, voice, tweak, lookBlank, noteCheck, digitCheck, plainNote };

    std::vector<note_position> notes;
    state s = state::prefix;
    // Counts matched characters of the prefix first and of "tweak" later; the two states never
    // overlap, and the backslash resets it between them.
    size_t matched = 0;
    int line = 1;
    int column = 0;
    int keyLine = 0, keyColumn = 0;      // the last backslash
    int plainLine = 0, plainColumn = 0;  // the letter of a plain note
    // Non-blank characters passed over since "\tweak", which limits how far the search for its
    // note may run.
    int counter = 0;

    auto add = [&](int l, int c) {
        note_position n;
        n.line = l;
        n.column = c;
        notes.push_back(n);
        emit(trace, printfText("  l=%d c=%d", l, c));
    };

    for (unsigned char c : source) {
        // Carriage returns are skipped before counting, so both kinds of line ending give the same
        // columns.
        if (c == '\r') continue;
        if (c == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
        switch (s) {
        case state::prefix:
            if (c == static_cast<unsigned char>(prefix[matched])) {
                // The whole prefix, with its closing blank, has to match before any 'f' can count
                // as a note.
                if (++matched == prefix.size()) s = state::voice;
            } else if (!(matched > 0 && prefix[matched - 1] == ' ' && c == ' ')) {
                matched = 0;
            }
            break;
        case state::voice:
            if (c == '\\') {
                keyLine = line;
                // The column counts from 1 and gets 2 added; scanPdf adds 3 to the column in a
                // link to land on the same number. Change one only together with the other.
                keyColumn = column + 2;
                matched = 0;
                s = state::tweak;
            } else if (c == 'f') {
                plainLine = line;
                plainColumn = column + 2;
                s = state::plainNote;
            }
            break;
        case state::tweak:
            if (c == static_cast<unsigned char>(tweak[matched])) {
                if (++matched == tweak.size()) {
                    counter = 0;
                    s = state::lookBlank;
                }
            } else {
                s = state::voice;
            }
            break;
        // Looks for a blank, then 'f', then a digit. Backslashes mean nothing here, so a note with
        // several tweaks in a row keeps the place of the first one. After 51 counted characters
        // the next non-blank one gives up and returns to the voice.
        case state::lookBlank:
            if (c == ' ') {
                s = state::noteCheck;
            } else if (counter >= 51) {
                counter = 0;
                s = state::voice;
            } else {
                ++counter;
            }
            break;
        case state::noteCheck:
            s = c == 'f' ? state::digitCheck : state::lookBlank;
            break;
        case state::digitCheck:
            if (isDigit(c)) {
                add(keyLine, keyColumn);
                s = state::voice;
            } else {
                // An 'f' inside a tweak's arguments, such as the start of a word, is not the note,
                // so the search goes on with the counter as it stands.
                s = state::lookBlank;
            }
            break;
        case state::plainNote:
            if (isDigit(c)) add(plainLine, plainColumn);
            s = state::voice;
            break;
        }
    }
    return notes;
}

// Searches the raw PDF bytes for "Rect [" and "MediaBox [" without parsing objects. A rectangle is
// kept until the ".ly:" link after it names a source place, then given to the pending notes at
// that place. Returns the last complete box, or nothing if there is none; notes can have been
// placed even then.
std::optional<media_box> scanPdf(std::string_view pdf, int page, std::vector<note_position> &notes,
                                 const log_function &trace) {
    static constexpr std::string_view rectWord = "Rect [";
    static constexpr std::string_view mediaWord = "MediaBox [";
    static constexpr std::string_view lyWord = ".ly:";
    enum class state { start, rectWord, mediaWord, rectNumber, seekLy, lyNumber, mediaNumber };

    std::optional<media_box> box;
    state s = state::start;
    size_t matched = 0;
    int field = 0;  // which number of the rectangle, link or box
    std::string number;
    bool digits = false, dot = false;
    float rect[4] = {0, 0, 0, 0};
    long long link[3] = {0, 0, 0};
    long long media[4] = {0, 0, 0, 0};

    // A byte that breaks a match may itself begin a keyword, so it is tested for 'R' and 'M' again
    // instead of being lost.
    auto startState = [&](unsigned char c) {
        s = state::start;
        if (c == 'R') {
            s = state::rectWord;
            matched = 1;
        } else if (c == 'M') {
            s = state::mediaWord;
            matched = 1;
        }
    };

    for (unsigned char c : pdf) {
        switch (s) {
        case state::start:
            startState(c);
            break;
        case state::rectWord:
        case state::mediaWord: {
            std::string_view word = s == state::rectWord ? rectWord : mediaWord;
            if (c != static_cast<unsigned char>(word[matched])) {
                startState(c);
            } else if (++matched == word.size()) {
                field = 0;
                number.clear();
                digits = dot = false;
                media[0] = media[1] = media[2] = media[3] = 0;
                s = s == state::rectWord ? state::rectNumber : state::mediaNumber;
            }
            break;
        }
        case state::rectNumber:
            if (isDigit(c)) {
                number += static_cast<char>(c);
                // Rectangle numbers may have one dot, after at least one digit. A minus sign fits
                // no branch, so a rectangle with a negative number is dropped.
                digits = true;
            } else if (c == '.' && digits && !dot) {
                number += '.';
                dot = true;
            } else if (digits && ((field < 3 && c == ' ') || (field == 3 && c == ']'))) {
                // from_chars leaves v untouched when the number is out of range for a float, so
                // such a number counts as 0.
                float v = 0;
                std::from_chars(number.data(), number.data() + number.size(), v);
                rect[field++] = v;
                number.clear();
                digits = dot = false;
                if (field == 4) {
                    s = state::seekLy;
                    matched = 0;
                }
            } else {
                startState(c);
            }
            break;
        case state::seekLy:
            // A '>' closes the search, so that a rectangle without a source link does not take the
            // link of a later one.
            if (c == '>') {
                s = state::start;
            } else if (c == static_cast<unsigned char>(lyWord[matched])) {
                if (++matched == lyWord.size()) {
                    s = state::lyNumber;
                    field = 0;
                    link[0] = link[1] = link[2] = 0;
                    digits = false;
                }
            } else {
                // The breaking byte may be the dot that starts ".ly:", so "..ly:" is still found.
                matched = c == '.' ? 1 : 0;
            }
            break;
        case state::lyNumber:
            if (isDigit(c)) {
                // For ".ly:12:4:5)" the three numbers are 12, 4 and 5. The first is the line and
                // the second the column; the third must be there but is not used.
                addDigit(link[field], c);
                digits = true;
            } else if (digits && ((field < 2 && c == ':') || (field == 2 && c == ')'))) {
                digits = false;
                if (++field == 3) {
                    const int l = toInt(link[0]);
                    // An 'f' that is the third character of its line was stored by scanSource as 3
                    // + 2 = 5. A link that counts from 0 says 2, and 2 + 3 is 5 as well.
                    const long long key = link[1] + 3;
                    emit(trace, printfText("  PDF rect x1=%f y1=%f x2=%f y2=%f for l=%d c=%lld", rect[0],
                                           rect[1], rect[2], rect[3], l, key));
                    for (size_t i = 0; i < notes.size(); ++i) {
                        auto &n = notes[i];
                        // Columns may differ by one either way. A note that is already placed is
                        // skipped, so its first rectangle stays, also when later pages are
                        // scanned.
                        if (!n.pending || n.line != l || std::llabs(n.column - key) >= 2) continue;
                        n.pending = false;
                        n.page = page;
                        n.pdfX1 = rect[0];
                        n.pdfY1 = rect[1];
                        n.pdfX2 = rect[2];
                        n.pdfY2 = rect[3];
                        emit(trace, printfText("  lposnotes %zu : page=%d x1=%f y1=%f x2=%f y2=%f", i, page,
                                               n.pdfX1, n.pdfY1, n.pdfX2, n.pdfY2));
                    }
                    s = state::start;
                }
            } else {
                startState(c);
            }
            break;
        case state::mediaNumber:
            // Box numbers must be whole: a dot or a minus sign ends the attempt, and the search
            // for keywords starts again.
            if (isDigit(c)) {
                addDigit(media[field], c);
                digits = true;
            } else if (digits && ((field < 3 && c == ' ') || (field == 3 && c == ']'))) {
                digits = false;
                if (++field == 4) {
                    box = media_box{media[0], media[1], media[2], media[3]};
                    s = state::start;
                }
            } else {
                startState(c);
            }
            break;
        }
    }
    return box;
}

// Scales the rectangles of one page from PDF units to pixels. With a box of 0 0 600 800 and an
// image of 1200 by 1600, both factors are 2, and a rectangle from 100,700 to 150,710 becomes x 200
// to 300 and y 180 to 200.
bool convertToPixels(const media_box &box, int width, int height, int page,
                     std::vector<note_position> &notes, const log_function &trace) {
    // An empty box would divide by zero.
    if (box.x1 <= box.x0 || box.y1 <= box.y0) return false;
    const double sx = static_cast<double>(width) / static_cast<double>(box.x1 - box.x0);
    const double sy = static_cast<double>(height) / static_cast<double>(box.y1 - box.y0);
    auto toPixel = [](double v) {
        // Casting a double outside the int range is undefined, so such a value becomes 0; a NaN
        // fails the comparison too and ends here.
        if (!(v > INT_MIN && v < INT_MAX)) return 0;
        return static_cast<int>(v);
    };
    for (auto &n : notes) {
        // The scale belongs to this page's box, so notes of other pages keep the pixels they have.
        if (n.pending || n.page != page) continue;
        n.x1 = toPixel(sx * (n.pdfX1 - static_cast<double>(box.x0)));
        n.x2 = toPixel(sx * (n.pdfX2 - static_cast<double>(box.x0)));
        // PDF heights grow upwards and image rows downwards, so the upper edge pdfY2 gives the
        // smaller y1.
        n.y1 = toPixel(height - toPixel(sy * (n.pdfY2 - static_cast<double>(box.y0))));
        n.y2 = toPixel(height - toPixel(sy * (n.pdfY1 - static_cast<double>(box.y0))));
        emit(trace, printfText("  p=%d x1=%d y1=%d x2=%d y2=%d", page, n.x1, n.y1, n.x2, n.y2));
    }
    return true;
}

// Reads only the start of the file, where a PNG keeps its width at byte 16 and its height at byte
// 20, high byte first. A file shorter than 24 bytes gives nothing.
std::optional<std::pair<int, int>> readPngSize(const fs::path &png) {
    std::ifstream in(png, std::ios::binary);
    if (!in) return std::nullopt;
    unsigned char header[24];
    if (!in.read(reinterpret_cast<char *>(header), sizeof header)) return std::nullopt;
    auto be32 = [&](int at) {
        return (static_cast<unsigned long>(header[at]) << 24) | (static_cast<unsigned long>(header[at + 1]) << 16) |
               (static_cast<unsigned long>(header[at + 2]) << 8) | static_cast<unsigned long>(header[at + 3]);
    };
    unsigned long w = be32(16), h = be32(20);
    // Checked before the cast, since four bytes can hold more than an int.
    if (w > INT_MAX || h > INT_MAX) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(w), static_cast<int>(h)};
}

// Writes one line for each note, also for one without a rectangle. Leaving a line out would shift
// the later records against the events' rhythm_note.
std::string formatPositions(const std::vector<note_position> &notes, const log_function &log,
                            const log_function &trace) {
    // The file holds unsigned numbers: a rectangle reaching past the page's
    // top or left edge is written from 0.
    auto u = [](long long v) { return static_cast<unsigned long long>(v < 0 ? 0 : v); };
    std::string out;
    // The rectangle last written, kept unclamped, from which the place of a missing note is
    // estimated. It starts at zero, so a missing first note gets page 0 and x 5 to 5.
    long long P = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const auto &n = notes[i];
        std::string line;
        if (!n.pending) {
            P = n.page;
            X1 = n.x1;
            Y1 = n.y1;
            X2 = n.x2;
            Y2 = n.y2;
            line = printfText("p:%llu:%llu:%llu:%llu:%llu:%llu:%llu", u(P), u(X1), u(Y1), u(X2), u(Y2), u(n.line),
                              u(n.column));
        } else {
            emit(log, printfText("Error no position found for the note #%zu, use previous note position "
                                 "shifted to the right",
                                 i));
            // Same width, 5 pixels further right: 100 to 110 becomes 115 to 125. Both values need
            // the old X1 and X2, so they are worked out before either is replaced; several missing
            // notes in a row step on from each other.
            const long long nx1 = X2 + 5, nx2 = 2 * X2 - X1 + 5;
            X1 = nx1;
            X2 = nx2;
            line = printfText("p:%llu:%llu:%llu:%llu:%llu:%llu:%llu:error", u(P), u(X1), u(Y1), u(X2), u(Y2),
                              u(n.line), u(n.column));
        }
        emit(trace, "  " + line);
        out += line;
        out += "\r\n";
    }
    return out;
}

// Takes the page and the four pixel values that follow "p:" and passes over the line and column
// after them. Broken records are skipped without a message, and the ":error" ending holds no 'p'
// that could start a new one.
std::vector<position_record> parsePositions(std::string_view text) {
    std::vector<position_record> records;
    enum class state { seekP, colon, number, tail };
    state s = state::seekP;
    long long values[5] = {0, 0, 0, 0, 0};
    int field = 0;
    bool digits = false;

    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (s) {
        case state::seekP:
            if (c == 'p') s = state::colon;
            break;
        case state::colon:
            if (c == ':') {
                s = state::number;
                field = 0;
                digits = false;
                for (auto &v : values) v = 0;
            } else {
                s = state::seekP;
                --i;  // the breaking byte starts the search again
            }
            break;
        case state::number:
            if (isDigit(c)) {
                addDigit(values[field], c);
                digits = true;
            } else if (c == ':' && digits) {
                digits = false;
                // The fifth number counts only once its colon has come, so a record cut short
                // there is not taken.
                if (++field == 5) s = state::tail;
            } else {
                s = state::seekP;
                --i;
            }
            break;
        case state::tail:
            // Reached on the byte after the fifth colon, so the record needs at least one more
            // byte to be stored. If that byte is a 'p', it is read again as a possible new start.
            records.push_back({toInt(values[0]), toInt(values[1]), toInt(values[2]), toInt(values[3]),
                               toInt(values[4])});
            s = state::seekP;
            if (c == 'p') --i;
            break;
        }
    }
    return records;
}

// Record i belongs to the first event whose rhythm_note is i. Returns the page count, taken from
// the last record, or 0 without records.
int applyPositions(const std::vector<position_record> &records, std::vector<view_event> &events) {
    std::vector<int> pageStarts;
    int pageCount = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto &r = records[i];
        pixel_rect bar;
        bar.x = r.x1;
        // The bar lies just below the note: for y1 = 180 and y2 = 200 it starts at 180 + 24 = 204
        // and is 10 pixels high.
        bar.y = static_cast<int>(r.y1 + 1.2 * (r.y2 - r.y1));
        bar.width = r.x2 - r.x1;
        bar.height = (r.y2 - r.y1) / 2;

        // Stays 1 when no event matches the record or the matching one has no start measure.
        int m = 1;
        for (auto &e : events) {
            if (e.rhythm_note != static_cast<int>(i)) continue;
            e.page = r.page;
            e.position = bar;
            if (e.start_measure != -1) {
                m = e.start_measure;
                const int time = e.start_time;
                // Other events starting at the same measure and time get the same bar, whether or
                // not they have a rhythm note of their own.
                for (auto &other : events) {
                    if (other.start_measure == m && other.start_time == time) {
                        other.page = r.page;
                        other.position = bar;
                    }
                }
            }
            break;
        }
        // The turn belongs to the measure before the first note of the new page: if that note is
        // in measure 9, measure 8 is marked.
        if (i > 0 && r.page != records[i - 1].page) pageStarts.push_back(m - 1);
        pageCount = r.page + 1;
    }
    // Old marks are cleared first, so applying new positions leaves no turns from an earlier
    // layout.
    for (auto &e : events) e.turn = false;
    for (int measure : pageStarts) {
        for (auto &e : events) {
            // Stopping here needs the events sorted by start measure; those with -1 are simply
            // passed over.
            if (e.start_measure > measure) break;
            if (e.start_measure == measure) e.turn = true;
        }
    }
    return pageCount;
}

// Needs the first page's image, whose size is used for all pages, and the source. Without either
// it returns false and writes no file. A PDF that fails only ends the page loop, and the file is
// still written, with estimates for the notes left pending.
bool writePositions(const positions_io &io, std::vector<note_position> &notes) {
    const fs::path png = io.cacheDir / pageImageName(1);
    emit(io.trace, printfText("Read Lilypond PNG size from %s", png.c_str()));
    auto size = readPngSize(png);
    if (!size) {
        emit(io.message, "Cannot open Lilypond png");
        emit(io.log, printfText("Error Lilypond PNG size from %s", png.c_str()));
        emit(io.message, "no Lilypond png");
        return false;
    }
    emit(io.trace, printfText("   x=%d pixels , y=%d pixels ", size->first, size->second));

    notes.clear();
    const fs::path source = io.cacheDir / sourceFileName;
    emit(io.log, printfText("Read Lilypond index positions from %s", source.c_str()));
    auto text = readBytes(source);
    if (!text) {
        emit(io.message, "Cannot open Lilypond source file cantorello_out.ly");
        emit(io.log, printfText("Error reading Lilypond index positions from %s", source.c_str()));
        emit(io.message, "no Lilypond pos");
        return false;
    }
    notes = scanSource(*text, io.trace);
    if (notes.empty()) {
        // A score of rests alone: said once, and an empty positions file
        // keeps its pages showing.
        emit(io.message, "No note positions found in Lilypond source file cantorello_out.ly");
        emit(io.log, printfText("Error no note positions found in Lilypond source file %s", source.c_str()));
    }

    for (int page = 0;; ++page) {
        const fs::path pdfPath = io.cacheDir / pagePdfName(page + 1);
        emit(io.trace, "Read Lilypond PDF  try _open _O_RDONLY | _O_BINARY");
        auto pdf = readBytes(pdfPath);
        // The first missing number marks the end of the score.
        if (!pdf) break;
        emit(io.trace, printfText("Read Lilypond PDF positions from %s", pdfPath.c_str()));
        auto box = scanPdf(*pdf, page, notes, io.trace);
        if (!box || box->x1 == 0 || !convertToPixels(*box, size->first, size->second, page, notes, io.trace)) {
            emit(io.message, "Cannot read size Lilypond pdf");
            emit(io.log, "Error Lilypond PDF analyse size");
            break;
        }
    }

    const fs::path posPath = io.cacheDir / positionsFileName;
    emit(io.trace, printfText("Write Cantorello PNG positions in %s", posPath.c_str()));
    const std::string content = formatPositions(notes, io.log, io.trace);
    std::ofstream out(posPath, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    // A failed open, write or flush all leave the stream in a failed state, so one test covers
    // them.
    if (!out) {
        emit(io.log, printfText("Error writing %s", posPath.c_str()));
        return false;
    }
    return true;
}

// Returns the number of pages, or nothing if the positions file cannot be read. An empty file is
// valid and leaves the events unchanged.
std::optional<int> readPositions(const positions_io &io, std::vector<view_event> &events) {
    auto text = readBytes(io.cacheDir / positionsFileName);
    if (!text) {
        emit(io.message, "Cannot open cantorello pos");
        return std::nullopt;
    }
    const std::vector<position_record> records = parsePositions(*text);
    if (!records.empty()) return applyPositions(records, events);
    // No note placed: the pages are the images there are.
    int pages = 0;
    // With an error code, a failing file check ends the count instead of throwing.
    std::error_code ec;
    while (fs::exists(io.cacheDir / pageImageName(pages + 1), ec)) ++pages;
    return pages;
}

}  // namespace cantorello::engraving
