// The score compiler: reads and writes the score description, expands the
// loaded score's repeats, endings and jumps into the performed score, and
// (through the event stage) turns it into the events that the engine plays.
#pragma once

#include "musicxml.h"
#include "musicxmlevent.h"
#include "musicxmlmessages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace musicxml {

// A named place in the score: a section start, a repeat sign, a jump or its
// target. At most one mark per measure once the marks are sorted and merged.
struct mark {
    std::string name;
    int measure = -9999;
    bool named = false;  // named by a rehearsal: its name wins a merge
    bool segno = false;
    bool forward_repeat = false;
    bool backward_repeat = false;
    bool first_ending = false;
    bool coda = false;
    bool tocoda = false;
    bool dacapo = false;
    bool fine = false;
    bool dalsegno = false;
    bool removed = false;  // used while merging
    // What the default play list also reads (the description keeps names
    // and measures only): the numbers of an ending that starts here (the
    // passes it is played on), how often the repeat that ends just before
    // is played (0: not said), an ending that ends just before, and the
    // words of a jump here ("D.C. al Fine": after it, stop at Fine only).
    std::vector<int> ending_numbers;
    int repeat_times = 0;
    bool ending_end = false;
    bool al_fine = false;
    bool al_coda = false;
};

// The navigation a direction's words name: "D.C. al Fine", "Dal Segno",
// "To Coda", "Fine", "Coda" and their usual spellings (English and Italian,
// any case, dots and blanks as they come).
struct jump_words {
    bool dacapo = false;
    bool dalsegno = false;
    bool al_fine = false;
    bool al_coda = false;
    bool fine = false;
    bool tocoda = false;
    bool coda = false;
    bool segno = false;
    bool any() const { return dacapo || dalsegno || fine || tocoda || coda || segno; }
};
jump_words read_jump_words(const std::string& words);
// The General MIDI drum an unpitched note plays: its instrument's
// "midi-unpitched", else the drum its instrument's name names, else the
// drum standard notation writes where the note stands.
int percussion_pitch(const note& n, const std::vector<instrument>& instruments);
// A part of unpitched notes, or with an instrument on MIDI channel 10.
bool is_percussion_part(const score_part& sp, const part& p);

// The passes an ending's number attribute lists ("1", "1, 2", "1,3,5,7",
// "1-3", "2."), in order; empty when it names none.
std::vector<int> ending_passes(const std::string& number);

// An ornament or performance control placed at a position of the score.
struct ornament {
    int type = 0;  // index into ornament_names()
    int part = -1;
    int staff = -1;
    int measure = -9999;
    int time = -9999;  // set from beat and tick by the event stage
    int note = -1;
    int voice = -1;  // the voice of the notes it applies to; -1 for any
    int repetition = -1;
    bool before = false;
    std::string value;
    bool played_measure = false;
    int mark = -1;
    int tick = 0;  // in the score's units (tick_unit() each)
    int beat = 0;
    bool global = false;

    friend bool operator==(const ornament&, const ornament&) = default;
};

// One recorded input event of a playback, timed from the first one.
struct playback_entry {
    std::int64_t time = 0;
    int value1 = 0;
    int value2 = 0;
    int value3 = 0;
    int value4 = 0;
    int value5 = 0;
};

class musicxmlcompile {
public:
    // Id, name and abbreviation of the rhythm part that the compiler adds.
    static constexpr const char* generated_part_id = "CantorelloMusicXMLPartId";
    static constexpr const char* generated_part_name = "_X_";
    static constexpr const char* end_mark_name = "END_OF_THE_SCORE";
    // The walk that derives the default play list stops after this many
    // steps, so a cycle of jumps cannot hang the program.
    static constexpr int play_list_step_bound = 1001;

    musicxmlcompile();
    virtual ~musicxmlcompile();
    musicxmlcompile(const musicxmlcompile&) = delete;
    musicxmlcompile& operator=(const musicxmlcompile&) = delete;

    // The 31 ornament names; the index of a name is its ornament type.
    static const std::vector<std::string>& ornament_names();
    // Menu entries for the ornament types 1 to 27: name, default value and a hint.
    static std::vector<std::string> ornament_catalogue();

    void set_files(const std::string& description, const std::string& score);
    // Loads the score at path and, if it is a valid score, compiles it.
    bool load_and_compile(const std::string& path, bool read_description);
    void compile(bool read_description);
    bool is_compiled(bool require_performed) const;

    // Reads the description at description_path. A partial read only learns
    // the score file name from the MUSICXML line.
    void read_description(bool full);
    // Replaces the description file with the text for the current state.
    void write_description();
    std::string description_text() const;
    std::string playback_text() const;

    // The 0-based index of the part that text names, or -1; count gets the
    // number of score parts.
    int find_part(const std::string& text, int* count = nullptr) const;
    // The score's units in one tick of an ornament position: a quarter over
    // the divisions the file declares (12 without a score).
    int tick_unit() const;
    int track_count() const;
    std::string track_name(int i) const;
    // Whether track i is a percussion part (it wants a drum sound).
    bool track_is_percussion(int i) const;

    // Text of one ornament line as the description writes it.
    std::string ornament_line(const ornament& o) const;
    // Parses one line of the ORNAMENTS section; false when it is an error.
    bool parse_ornament_line(const std::string& line, ornament& out) const;

    void sort_ornaments();
    // Sorts the marks by measure and merges those sharing a measure; the
    // play list indices follow the marks they named.
    void sort_and_merge_marks();
    // The play order from the navigation marks alone.
    void default_play_list();
    void build_measure_sequence();
    void add_generated_part();
    void build_performed_measures();
    void write_bar_marks();
    std::string bar_marks_text() const;
    std::string bar_marks_path() const;

    score_partwise* loaded() { return loaded_score.get(); }
    const score_partwise* loaded() const { return loaded_score.get(); }
    score_partwise* performed() { return performed_score.get(); }
    const score_partwise* performed() const { return performed_score.get(); }

    // Where logged lines and failed consistency checks go (the engine log in
    // the program); by default they are only kept in `log_lines`.
    std::function<void(const std::string&)> logger;
    std::vector<std::string> log_lines;
    // Where the reader's messages for the user go (may be null).
    message_sink* messages = nullptr;
    // Why the last load_and_compile found no score; empty when it did.
    std::string load_reason;

    std::unique_ptr<score_partwise> loaded_score;
    std::unique_ptr<score_partwise> performed_score;
    std::string description_path;
    std::string score_path;
    std::string input_path;

    std::vector<mark> marks;
    std::vector<int> play_list;
    std::vector<ornament> ornaments;
    std::vector<playback_entry> playback;
    std::int64_t playback_time = 0;
    int speed = 100;
    std::vector<int> measure_sequence;
    // The grace notes met while ornaments are derived, waiting for the note
    // of their part, staff and voice that they lead to.
    std::map<std::tuple<int, int, int>, std::string> pending_grace;
    bool modified = false;

    // The event stage: the sorted, linked event list that the views read,
    // the controls and ornament notes that apply_ornaments adds to it, the
    // running event number, and where compile() sends the events (none: kept).
    std::vector<musicxmlevent> events;
    std::vector<musicxmlevent> added_events;
    int event_counter = 0;
    // The notes of the part being compiled that a tie before them reached:
    // they make no event of their own.
    std::unordered_set<const note*> tied_over;
    // The instruments of the part being compiled (for its unpitched notes).
    const std::vector<instrument>* part_instruments = nullptr;
    score_receiver* receiver = nullptr;

    void compile_played_score();
    // Makes the event of one note starting at t of the measure at
    // measure_index of p; gives the time after the note.
    // A chord note starts with its chord (chord_start, when known).
    int compile_note(const part& p, std::size_t measure_index, const note& n, int t, int key_fifths,
                     int chord_start = -1);
    void apply_ornaments();
    void link_events();
    void compile_generated_part();
    // The events as sent to the engine, in order.
    std::vector<exported_event> exported_events() const;
    void export_to_engine(score_receiver& to) const;
    // Header line, then one tab-separated line per exported event.
    std::string events_tsv() const;

protected:
    // The event stage, run by compile after the performed measures are
    // built: notes to events, ornaments applied, events linked, generated
    // part filled; and, after the bar marks, the events sent to the engine.
    // The expansion itself needs neither (a compiler that only expands can
    // leave them out).
    virtual void compile_events();
    virtual void export_events();

    void log(const std::string& line);
    void assertion_failed(const std::string& what);

private:
    void analyse_marks();
    void analyse_note(const note& n, const measure& m, int t);
    void add_ornament(int type, int part, int staff, int measure, int time, const std::string& value,
                      int voice = -1, int note = -1);
    void remove_generated_parts();
    int mark_index(const std::string& name) const;
    bool parse_description_line(int section, const std::string& line);
};

}  // namespace musicxml
