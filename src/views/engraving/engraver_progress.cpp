#include "engraver_progress.h"

#include <algorithm>
#include <charconv>

namespace cantorello::engraving {

namespace {

// The share of the way each step has reached when it starts, as measured
// on scores of ten pages or so: the converter's reading is slow, LilyPond
// starts slowly and then writes one page after the other.
constexpr int convertEnd = 20;
constexpr int processing = 30, parsing = 32, interpreting = 35, interpreted = 50, preprocessing = 52,
              fitting = 56, drawing = 65, pagesEnd = 98;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The first whole number after `word` in `text`, or -1.
int numberAfter(std::string_view text, std::string_view word) {
    const size_t at = text.find(word);
    if (at == std::string_view::npos) return -1;
    size_t i = at + word.size();
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    int value = -1;
    std::from_chars(text.data() + i, text.data() + text.size(), value);
    return value;
}

}  // namespace

void engraving_progress::start(stage s) {
    stage_ = s;
    pending_.clear();
    if (s == stage::engrave) reach(convertEnd);
}

void engraving_progress::finish() {
    if (!pending_.empty()) line(pending_, true);
    pending_.clear();
    reach(stage_ == stage::convert ? convertEnd : 100);
}

void engraving_progress::reach(int value) { percent_ = std::max(percent_, std::clamp(value, 0, 100)); }

void engraving_progress::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n' || c == '\r') {
            if (!pending_.empty()) line(pending_, true);
            pending_.clear();
            continue;
        }
        pending_ += c;
        // LilyPond counts the bars on one line: "[8][16][24]".
        if (c == ']' && stage_ == stage::engrave) line(pending_, false);
        // A line that never ends must not grow without bound.
        if (pending_.size() > 4096) pending_.erase(0, 2048);
    }
}

void engraving_progress::line(std::string_view text, bool complete) {
    if (stage_ == stage::convert) {
        if (contains(text, "Reading MusicXML")) reach(1);
        else if (contains(text, "Converting to LilyPond expressions")) reach(10);
        else if (contains(text, "Output to")) reach(18);
        else if (contains(text, "Converting to current version")) reach(19);
        return;
    }
    if (!complete) {
        // The last bar count of the line so far.
        const size_t open = text.rfind('[');
        int bars = -1;
        if (open != std::string_view::npos) {
            const char *first = text.data() + open + 1;
            const char *last = text.data() + text.size() - 1;
            auto [end, ec] = std::from_chars(first, last, bars);
            if (ec != std::errc() || end != last) bars = -1;
        }
        if (bars > 0 && measures_ > 0)
            reach(interpreting + (interpreted - interpreting) * std::min(bars, measures_) / measures_);
        return;
    }
    if (text.starts_with("Processing")) reach(processing);
    else if (text.starts_with("Parsing")) reach(parsing);
    else if (text.starts_with("Interpreting music")) reach(interpreting);
    else if (text.starts_with("Preprocessing graphical objects")) reach(preprocessing);
    else if (text.starts_with("Fitting music on")) {
        pages_ = std::max(0, numberAfter(text, "Fitting music on"));
        reach(fitting);
    } else if (text.starts_with("Drawing systems")) {
        reach(drawing);
    } else if (text.starts_with("Layout output to")) {
        // "Layout output to `cantorello_out-3.eps'...": page 3 begins.
        const size_t dash = text.rfind('-');
        int page = -1;
        if (dash != std::string_view::npos) page = numberAfter(text.substr(dash), "-");
        if (page > 0 && pages_ > 0) reach(drawing + (pagesEnd - drawing) * (std::min(page, pages_) - 1) / pages_);
    } else if (text.starts_with("Success")) {
        reach(pagesEnd);
    }
}

}  // namespace cantorello::engraving
