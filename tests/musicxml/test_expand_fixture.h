// Small scores and temporary folders for the compiler's tests.
#pragma once

#include "musicxmlcompile.h"
#include "musicxmlread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace compile_fixture {

// One measure of a fixture: what stands before and after its single whole
// note (barlines, directions, or other notes in place of the default one).
struct bar {
    // Placed ahead of the notes; in the first measure it comes after the attributes. Left barlines
    // and directions go here, right barlines go in after.
    std::string before;
    std::string after;
    // With divisions set to 1, a duration of 4 is four quarter notes, which fills a 4/4 measure.
    // For another time, a test that needs full measures must supply its own notes.
    std::string notes = "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration>"
                        "<voice>1</voice><type>whole</type></note>";
};

// Joins pieces (avoids chains of operator+ that GCC 12 misreads at -O3).
template <typename... T>
std::string cat(const T&... pieces) {
    // Pieces are strings or C strings; numbers have to go through std::to_string first.
    std::string out;
    (out.append(pieces), ...);
    return out;
}

// Builds one part with measures numbered from 1. The time is cut at its slash: "6/8" gives beats 6
// and beat type 8. Without a slash, find returns npos and npos + 1 wraps to 0, so "4" would give 4
// for both.
inline std::string part_xml(const std::string& id, const std::vector<bar>& bars, const std::string& time = "4/4") {
    const auto slash = time.find('/');
    std::string out = cat("<part id=\"", id, "\">\n");
    for (size_t k = 0; k < bars.size(); ++k) {
        out += cat("<measure number=\"", std::to_string(k + 1), "\">\n");
        // Divisions, key, time and clef stand in the first measure and stay in force for the later
        // ones, which is how MusicXML attributes work.
        if (k == 0)
            out += cat("<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>",
                       time.substr(0, slash), "</beats><beat-type>", time.substr(slash + 1),
                       "</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>\n");
        out += cat(bars[k].before, bars[k].notes, bars[k].after, "\n</measure>\n");
    }
    out += "</part>\n";
    return out;
}

// A score of parts named by `names`, each with the same bars.
inline std::string score_xml(const std::vector<bar>& bars, const std::vector<std::string>& names = {"Piano"},
                             const std::string& title = "Fixture", const std::string& time = "4/4") {
    // The title and names are inserted as they are, so a caller must pass text that is already
    // valid inside XML.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.0\">\n";
    // An empty title leaves out the whole work element, which gives a score without a title.
    if (!title.empty()) out += cat("<work><work-title>", title, "</work-title></work>\n");
    out += "<part-list>\n";
    for (size_t i = 0; i < names.size(); ++i)
        out += cat("<score-part id=\"P", std::to_string(i + 1), "\"><part-name>", names[i], "</part-name></score-part>\n");
    out += "</part-list>\n";
    // The ids are formed by the same rule as in the part list above, P1, P2 and so on; the two
    // loops must stay in step or the parts would no longer match their entries.
    for (size_t i = 0; i < names.size(); ++i) out += part_xml(cat("P", std::to_string(i + 1)), bars, time);
    out += "</score-partwise>\n";
    return out;
}

// The count must not be negative, since the cast would turn it into a huge size.
inline std::vector<bar> plain_bars(int n) { return std::vector<bar>(static_cast<size_t>(n)); }

inline const std::string forward_repeat = "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>";
inline const std::string backward_repeat = "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"/></barline>";
inline const std::string final_bar = "<barline location=\"right\"><bar-style>light-heavy</bar-style></barline>";
// The attribute name serves twice, as the visible words and as the attribute of the sound element;
// sound("fine") shows "fine" and sets fine to "yes".
inline std::string sound(const std::string& attribute, const std::string& value = "yes") {
    return cat("<direction><direction-type><words>", attribute, "</words></direction-type><sound ", attribute, "=\"",
               value, "\"/></direction>");
}
inline std::string rehearsal(const std::string& text) {
    return cat("<direction><direction-type><rehearsal>", text, "</rehearsal></direction-type></direction>");
}

// A folder of its own under the system's temporary folder, removed at the end.
class temp_folder {
public:
    // The process id keeps test programs running side by side apart, and the atomic counter keeps
    // folders within one process apart. Process ids are reused, so a folder left over under the
    // same name is cleared before the new one is made.
    temp_folder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("cantorello-compile-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // The overload with an error code is used so that a failed removal is ignored instead of being
    // thrown out of a destructor.
    ~temp_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Two objects with the same path would both remove it, the first while the second is still in
    // use. This also rules out moving, and so copying or moving a compiled object.
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Binary mode keeps line ends as given. The stream closes on return, so the text can be read or
// passed to another program straight afterwards.
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened gives an empty string, so a test that must tell missing from empty
// has to check for existence itself.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A compiler with a score and its files in a temporary folder: the score as
// "score.xml", the description as "score.txt", the cache as "cache/".
struct compiled {
    // Declared before the compiler, so it is built first and destroyed last: the files outlive the
    // object that uses them.
    temp_folder folder;
    musicxml::musicxmlcompile c;

    // The files are in place before the compiler runs. An empty description means that no
    // score.txt is written and that the compiler is told not to read one; both follow from the
    // same condition.
    explicit compiled(const std::string& xml, const std::string& description = {}) {
        write_file(folder.file("score.xml"), xml);
        std::filesystem::create_directories(folder.path() / "cache");
        c.input_path = folder.file("cache/cantorello_in.xml");
        c.set_files(folder.file("score.txt"), folder.file("score.xml"));
        if (!description.empty()) write_file(folder.file("score.txt"), description);
        ok = c.load_and_compile(folder.file("score.xml"), !description.empty());
    }
    // The initialiser runs before the constructor's body, so the result stored there is kept.
    // Tests look here to learn whether the compilation succeeded.
    bool ok = false;

    std::string description() const { return read_file(folder.file("score.txt")); }

    // Marks in stored order, separated by single spaces, as in "1:M1 3:M3"; no marks give an empty
    // string.
    std::string marks_text() const {
        std::string out;
        for (const auto& m : c.marks) {
            if (!out.empty()) out += ' ';
            out += std::to_string(m.measure);
            out += ':';
            out += m.name;
        }
        return out;
    }
    // Resolves the indices of the play list to names, so a repeated mark appears again, as in "M1
    // M1 M3".
    std::string play_list_text() const {
        std::string out;
        for (int i : c.play_list) {
            if (!out.empty()) out += ' ';
            out += c.marks.at(static_cast<size_t>(i)).name;
        }
        return out;
    }
    // The measures in played order; a repeat of the first two reads "1 2 1 2".
    std::string sequence_text() const {
        std::string out;
        for (int w : c.measure_sequence) {
            if (!out.empty()) out += ' ';
            out += std::to_string(w);
        }
        return out;
    }
    // Looks for a part of a line, so a test can name the telling words without fixing the whole
    // message.
    bool logged(const std::string& what) const {
        for (const auto& l : c.log_lines)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }
};

}  // namespace compile_fixture
