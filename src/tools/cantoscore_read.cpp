// cantoscore read IN [--write OUT]: loads, normalises and optionally writes
// a score, and prints one summary line.
#include <algorithm>
#include <cstdio>

#include "cantoscore.h"
#include "musicxmlread.h"
#include "musicxmlwrite.h"

namespace cantoscore {

// Returns 2 for a command line it can't use, 1 when loading, normalising or writing fails, and 0
// otherwise.
int read(const arguments& args) {
    std::string in, out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A "--write" with nothing after it fails this test and, as it starts with '-', the next
        // one too, so it ends in the complaint. The ++i consumes the path: in "a.xml --write
        // b.xml", b.xml is never taken for a second input.
        if (args[i] == "--write" && i + 1 < args.size()) {
            out = args[++i];
        } else if (in.empty() && !args[i].empty() && args[i][0] != '-') {
            in = args[i];
        } else {
            complain("read: unexpected argument " + args[i]);
            return 2;
        }
    }
    if (in.empty()) {
        complain("read: no input file");
        return 2;
    }

    musicxml::message_list messages;
    musicxml::load_result loaded = musicxml::load_score(in, &messages);
    if (!loaded.score) {
        complain(in + ": " + loaded.reason);
        return 1;
    }
    musicxml::score_partwise& score = *loaded.score;
    if (const std::string refused = musicxml::normalise(score); !refused.empty()) {
        complain(in + ": " + refused);
        return 1;
    }

    long notes = 0;
    // Stays at unset_int, and is printed as such, when no measure sets its divisions.
    int max_divisions = musicxml::unset_int;
    for (const musicxml::part& p : score.parts)
        for (const musicxml::measure& m : p.measures) {
            if (musicxml::is_set(m.divisions)) max_divisions = std::max(max_divisions, m.divisions);
            for (const musicxml::measure_element& e : m.elements)
                if (e.note->present) ++notes;
        }
    std::printf("parts %zu, measures %zu, notes %ld, max divisions %d\n", score.parts.size(),
                score.parts.front().measures.size(), notes, max_divisions);

    // The summary is already printed by now, so a failed write still leaves that line on standard
    // output, with exit code 1.
    if (!out.empty() && !musicxml::write_score(score, out)) {
        complain("cannot write " + out);
        return 1;
    }
    return 0;
}

}  // namespace cantoscore
