// How far an engraving has come, read from what the two outside programs
// write while they run: the converter's steps ("Reading MusicXML",
// "Converting to LilyPond expressions", "Output to"), then LilyPond's
// ("Processing", "Interpreting music..." with its bar counts "[8]",
// "Fitting music on N pages", one "Layout output to" per page, "Success").
// The converter takes the first fifth of the way, LilyPond the rest.
#pragma once

#include <string>
#include <string_view>

namespace cantorello::engraving {

class engraving_progress {
public:
    enum class stage { convert, engrave };

    // `measures`: the bars of the performed score, which LilyPond counts
    // while it interprets the music.
    explicit engraving_progress(int measures = 0) : measures_(measures) {}

    void start(stage s);
    // Output of the program of the current stage, in pieces of any size.
    void feed(std::string_view bytes);
    // The current stage's program ended.
    void finish();

    // 0 to 100; it never goes back.
    int percent() const { return percent_; }

private:
    void line(std::string_view text, bool complete);
    void reach(int value);

    int measures_ = 0;
    stage stage_ = stage::convert;
    std::string pending_;  // a line not yet ended
    int pages_ = 0;        // from "Fitting music on N pages"
    int percent_ = 0;
};

}  // namespace cantorello::engraving
