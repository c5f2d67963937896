// The first steps of opening a MusicXML score in the score view, free of
// any window: copying the score (a ".xml" file or the score entry of a
// ".mxl" archive) into the cache folder, and rewriting the played and
// visible tracks in the score description.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cantorello::engraving {

struct input_copy {
    bool ok = false;
    std::string message;  // for a message box titled "Message"; empty for a silent failure
};

// Copies `source` over `destination` ("cantorello_in.xml"). A ".xml" file
// is copied as it is; of a ".mxl" archive the first entry at its root
// (leaving out a "mimetype" entry) is taken, and must give 10 bytes or more.
// Any other file, or a missing one, fails silently.
input_copy copyScoreInput(const std::filesystem::path &source, const std::filesystem::path &destination);

// The track index (from 0) a PARTS line of the description names, -1 when
// none: the compiler's find_part.
using part_finder = std::function<int(const std::string &line)>;

// The description's lines with the PARTS section changed by a tracks text:
// "13" or "*" plays those tracks, "+2" / "-2" starts or stops one, "13/2"
// plays 1 and 3 and shows 2, "13/" plays and shows 1 and 3, "/2" shows 2
// only. Tracks are the parts 1 to 9. nullopt when "+" or "-" is not
// followed by a number; `changed` tells whether a line changed.
std::optional<std::vector<std::string>> rewriteTracks(const std::vector<std::string> &lines, const std::string &text,
                                                      const part_finder &findPart, bool &changed);

// rewriteTracks on the description file, written back as UTF-8 when a line
// changed. True when a line changed.
bool setTracks(const std::filesystem::path &description, const std::string &text, const part_finder &findPart);

}  // namespace cantorello::engraving
