/*
 * Turns the score a user opens into a plain MusicXML file at a given path, and edits the played
 * and visible words of a score description. The copy goes by the file's extension: plain XML is
 * copied on disk, while an archive entry is unpacked in memory, checked and then written. The
 * track edit reads the description, lets a pure function compute the new lines, and writes them
 * back only when one differs. The two halves share no state; both report failure through their
 * return values.
 */
#include "score_input.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

#include "base/text.h"
#include "musicxmlarchive.h"
#include "musicxmldescription.h"
#include "text_files.h"

namespace cantorello::engraving {

namespace fs = std::filesystem;

namespace {

input_copy fail(std::string message = {}) { return input_copy{false, std::move(message)}; }

// Writes the MusicXML text of the file to the destination; false when it
// cannot be created or written.
bool writeCopy(const fs::path &destination, const std::string &text) {
    // Opening empties an existing destination at once, so a failed write leaves no earlier copy to
    // fall back on. A failed open needs no test of its own: the write then does nothing and the
    // stream stays in its failed state.
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Buffered bytes may reach the disk only here, so a full disk has to show before the state is
    // returned; an error met later, in the destructor, would be lost.
    out.flush();
    return static_cast<bool>(out);
}

// The score entry of an archive, through the reader the compiler loads
// with, so that an entry that unpacks past the size a score may have is
// refused before anything is written.
input_copy copyFromArchive(const fs::path &source, const fs::path &destination) {
    const std::string archiveName = source.string();
    const musicxml::score_file_text text = musicxml::read_archive_file(archiveName);
    // Points into `text`, so it is valid only as long as that object lives unchanged.
    const char *entry = text.entry.c_str();
    switch (text.status) {
    case musicxml::score_file_status::read: break;
    case musicxml::score_file_status::cannot_open:
        return fail(printfText("Error opening stream file %s", archiveName.c_str()));
    case musicxml::score_file_status::not_an_archive:
        return fail(printfText("Error reading zip structure of %s", archiveName.c_str()));
    case musicxml::score_file_status::no_score: return fail();
    // The shift by 20 divides by 1048576, giving the limit in whole megabytes, rounded down.
    case musicxml::score_file_status::too_large:
        return fail(printfText("Error reading zip entry %s of %s", entry, archiveName.c_str()) + " (" + text.reason +
                    ", more than " + std::to_string(musicxml::max_score_bytes >> 20) + " MB)");
    case musicxml::score_file_status::cannot_read:
        return fail(printfText("Error reading zip entry %s of %s", entry, archiveName.c_str()));
    }
    // Nine bytes are refused and ten accepted. The test comes before the destination is opened, so
    // a refused entry leaves an earlier copy untouched.
    if (text.xml.size() < 10) return fail(printfText("Error content in zip entry %s of %s", entry, archiveName.c_str()));
    if (!writeCopy(destination, text.xml))
        return fail(printfText("Error reading zip entry %s of %s", entry, archiveName.c_str()));
    return input_copy{true, {}};
}

// Replaces the first `from` by `to`; true when there was one.
bool replaceFirst(std::string &line, const std::string &from, const std::string &to) {
    size_t at = line.find(from);
    if (at == std::string::npos) return false;
    line.replace(at, from.size(), to);
    return true;
}

// The line's word ("played" or "visible") set from a list of track digits.
bool applyList(std::string &line, const std::string &list, char digit, const std::string &word) {
    // The negated form contains the plain word, so a search for "played" also hits "not played";
    // both branches below have to allow for that.
    const std::string negated = "not " + word;
    // The list is searched character by character, so "13" and "1,3" select the same tracks. "*"
    // selects all only when it is the whole list, and an empty list selects none. With "13", digit
    // 2 is missing and "played" becomes "not played".
    if (list != "*" && list.find(digit) == std::string::npos) {
        // Without this test an already negated line would become "not not played".
        if (line.find(negated) != std::string::npos) return false;
        return replaceFirst(line, word, negated);
    }
    return replaceFirst(line, negated, word);
}

}  // namespace

input_copy copyScoreInput(const fs::path &source, const fs::path &destination) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return fail();
    const std::string ext = base::lower_extension(source);
    // When the size cannot be read, file_size returns the largest value and sets `ec`; the `!ec`
    // test, evaluated after the call, then lets copy_file meet and report the error instead of
    // calling the file too large.
    if (ext == ".xml" || ext == ".musicxml") {
        // A file larger than the loader takes is not copied at all.
        if (fs::file_size(source, ec) > musicxml::max_score_bytes && !ec)
            return fail(printfText("File %s cannot be copy in %s", source.string().c_str(),
                                   destination.string().c_str()) +
                        " (larger than " + std::to_string(musicxml::max_score_bytes >> 20) + " MB)");
        // Without overwrite_existing, a destination left by an earlier score would make the copy
        // fail.
        fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return fail(printfText("File %s cannot be copy in %s", source.string().c_str(),
                                   destination.string().c_str()));
        return input_copy{true, {}};
    }
    if (ext == ".mxl") return copyFromArchive(source, destination);
    return fail();
}

// Parses the text into at most a play list, a visible list and a signed step, then applies them to
// each part line. What the text does not mention stays unset and leaves its word alone: "/2"
// changes no "played".
std::optional<std::vector<std::string>> rewriteTracks(const std::vector<std::string> &lines, const std::string &text,
                                                      const part_finder &findPart, bool &changed) {
    changed = false;
    std::optional<std::string> playList, visibleList;
    int step = 0;  // +n or -n
    // The slash is looked for first, so a text holding one is read as lists even when it starts
    // with a sign. A lone "/" gives an empty visible list, which hides every part, and no play
    // list.
    if (size_t slash = text.find('/'); slash != std::string::npos) {
        const std::string before = text.substr(0, slash), after = text.substr(slash + 1);
        if (!before.empty()) playList = before;
        if (!after.empty())
            visibleList = after;
        else if (!before.empty())
            visibleList = before;
        else
            visibleList = std::string();
    } else if (text.starts_with("+") || text.starts_with("-")) {
        // from_chars takes no leading plus, so parsing starts behind the sign. It has to use up
        // the whole rest: "+2x", "+" and "+0" are refused. "+12" parses but matches no track, so
        // nothing changes.
        int n = 0;
        const char *begin = text.data() + 1, *end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(begin, end, n);
        if (begin == end || ec != std::errc() || ptr != end || n == 0) return std::nullopt;
        step = text[0] == '+' ? n : -n;
    } else {
        // An empty text lands here too and, as an empty list, stops every part.
        playList = text;
    }

    std::vector<std::string> out = lines;
    bool inParts = false;
    for (auto &line : out) {
        // A line that opens a section only switches the state and is never edited; lines before
        // the first such line are skipped as well.
        if (const auto opened = musicxml::section_opened_by(line); opened != musicxml::description_section::none) {
            inParts = opened == musicxml::description_section::parts;
            continue;
        }
        if (!inParts || !findPart) continue;
        const int index = findPart(line);
        // Keeps the track to one digit: index 8 gives '9', while 9 would give ':'.
        if (index < 0 || index > 8) continue;
        const int track = index + 1;
        const char digit = static_cast<char>('0' + track);
        std::string updated = line;
        bool replaced = false;
        if (playList) replaced = applyList(updated, *playList, digit, "played") || replaced;
        // The call stands left of `||` so that it runs even when the play list has already changed
        // the line.
        if (visibleList) replaced = applyList(updated, *visibleList, digit, "visible") || replaced;
        // Tracks start at 1, so a step of 0, meaning none was given, matches neither test.
        if (step == track) replaced = replaceFirst(updated, "not played", "played") || replaced;
        if (step == -track && updated.find("not played") == std::string::npos)
            replaced = replaceFirst(updated, "played", "not played") || replaced;
        if (replaced && updated != line) {
            line = std::move(updated);
            changed = true;
        }
    }
    return out;
}

// False covers an unreadable file, a refused text, a failed write and also a text that changes
// nothing.
bool setTracks(const fs::path &description, const std::string &text, const part_finder &findPart) {
    auto lines = readTextLines(description);
    if (!lines) return false;
    bool changed = false;
    auto rewritten = rewriteTracks(*lines, text, findPart, changed);
    if (!rewritten || !changed) return false;
    // The file keeps its line ends.
    const bool crlf = readBytes(description).value_or("").find("\r\n") != std::string::npos;
    // The line ends were checked on the raw bytes because readTextLines strips them, and before
    // this call because it empties the file on opening. A single CR LF makes every line end that
    // way.
    return writeTextLines(description, *rewritten, crlf);
}

}  // namespace cantorello::engraving
