// libFuzzer target: a score description as a user may write it, compiled
// with a small score of the corpus into the events the engine plays. The
// first byte chooses the score, the rest is the description. Whatever the
// text, the compiler finishes, and its events are a sorted list whose
// links stay inside it, numbered 1 to N when they reach the engine.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "musicxmlcompile.h"
#include "musicxmlread.h"

namespace {

namespace fs = std::filesystem;

// Small scores that together have repeats, endings, jumps, grace notes,
// chords, several parts and staves, lyrics and directions.
const char* const score_names[] = {
    "45a-SimpleRepeat.xml",           "45b-RepeatWithAlternatives.xml", "45e-Repeats-Nested-Alternatives.xml",
    "repeats-jumps.musicxml",         "24a-GraceNotes.xml",             "21c-Chords-ThreeNotesDuration.xml",
    "43a-PianoStaff.xml",             "41c-StaffGroups.xml",            "61b-MultipleLyrics.xml",
    "31a-Directions.xml",
};

std::vector<musicxml::score_partwise> scores;
fs::path work;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "description_compile_fuzz: %s\n", what);
    std::abort();
}

// Counts what reaches the engine and checks its numbering.
class checking_receiver : public musicxml::score_receiver {
public:
    int events = 0;
    void init_score() override { events = 0; }
    void add_event(const musicxml::exported_event&) override { ++events; }
    void add_event_start(int n) override { check(n); }
    void add_event_stop(int n) override { check(n); }
    void add_track(const std::string&) override {}
    void finish_score() override {}
    int expected = 0;

private:
    void check(int n) const {
        if (n < 1 || n > expected) fail("a start or stop names no event");
    }
};

// The compiler with its engine stage sending to a checking receiver.
class fuzz_compile : public musicxml::musicxmlcompile {
public:
    checking_receiver sink;

protected:
    void export_events() override {
        sink.expected = static_cast<int>(events.size());
        export_to_engine(sink);
        if (sink.events != static_cast<int>(events.size())) fail("not every event reached the engine");
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* env = std::getenv("CANTORELLO_CORPUS");
    const fs::path corpus = env && *env ? fs::path(env) : fs::path(CANTORELLO_CORPUS_DIR);
    for (const char* name : score_names) {
        musicxml::load_result r = musicxml::load_score((corpus / name).string());
        if (r.score) scores.push_back(std::move(*r.score));
        else std::fprintf(stderr, "description_compile_fuzz: %s not loaded: %s\n", name, r.reason.c_str());
    }
    if (scores.empty()) fail("no corpus score could be loaded (set CANTORELLO_CORPUS)");
    work = fs::temp_directory_path() / ("cantorello-description-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(work);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const musicxml::score_partwise& score = scores[data[0] % scores.size()];
    const std::string description = (work / "score.txt").string();
    {
        std::ofstream out(description, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }

    fuzz_compile c;
    c.set_files(description, (work / "score.xml").string());
    c.input_path = (work / "cantorello_in.xml").string();
    c.loaded_score = std::make_unique<musicxml::score_partwise>(score);
    c.compile(true);

    const auto& events = c.events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const musicxml::musicxmlevent& e = events[i];
        if (e.index != static_cast<int>(i)) fail("an event's index is not its place");
        if (i > 0 && musicxml::event_before(e, events[i - 1])) fail("the events are not sorted");
        for (int s : e.starts)
            if (s < 0 || static_cast<std::size_t>(s) >= events.size()) fail("a start is outside the list");
        for (int s : e.stops)
            if (s < 0 || static_cast<std::size_t>(s) >= events.size()) fail("a stop is outside the list");
    }
    (void)c.events_tsv();
    (void)c.playback_text();
    return 0;
}
