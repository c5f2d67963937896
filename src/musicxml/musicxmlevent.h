// One compiled event of the performed score: a note (or an ornament note, or
// a control such as a pedal or a dynamic) with where it starts and ends in the
// played order, and the later events that a key press on it starts and stops.
#pragma once

#include <string>
#include <vector>

namespace musicxml {

// Where an event is drawn on its page (set by the score view).
struct event_rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct musicxmlevent {
    int id = 0;     // unique, from the compiler's running counter
    int index = 0;  // position in the sorted event list
    int next = 0;   // first later played event starting at or after this one's end
    int part = 0;   // the performed part's source_index
    int staff = 0;
    int score_measure = -9999;  // the source measure's position in the score
    int voice = 0;
    bool is_note = true;
    bool is_played = true;
    int division_measure = -9999;
    int division_beat = -9999;
    int divisions = -9999;
    int repetition = 0;
    int start_measure = 0;  // 1-based position of the measure in the played order
    int start_time = 0;
    int order = 0;  // among events at the same time; -128 for controls
    int chord_order = 0;
    int end_measure = 0;
    int end_time = 0;
    int end_order = 0;
    std::vector<int> starts;  // indices of the events a press on this one starts
    std::vector<int> stops;   // indices of the events it stops
    int link = -1;
    int previous = -1;
    bool group_head = true;
    int pitch = 0;
    int nuance = -9999;
    int velocity = 64;
    int transpose = -9999;
    int delay = 0;
    int duration = 0;
    bool tenuto = false;
    bool ramp = false;
    int accent = 0;
    int dynamic = -1;
    int random_delay = -1;
    int pedal = -1;
    std::string text;
    std::string lua;
    int key_fifths = -9999;
    int transposition = 0;  // from the written pitch to the sounding one (a transposing instrument)
    bool cross_notehead = false;
    bool staccato_display = false;
    bool fermata = false;
    bool breath_mark = false;
    int rhythm_note = -1;  // its note in the generated rhythm part, or -1
    int press_group_rank = 0;
    int press_group_last = 0;
    int page = 0;
    event_rectangle position;
    bool turn = false;
};

// The order of the event list: start, then end, then part, voice and pitch.
bool event_before(const musicxmlevent& a, const musicxmlevent& b);
// Sorts in that order, keeping the list order of equal events.
void sort_events(std::vector<musicxmlevent>& events);

// The values one event is sent to the engine with, numbered as the engine
// numbers them (events, parts and links from 1).
struct exported_event {
    int values[21] = {};  // the integers; values[9] is unused (the text)
    std::string lua;      // value 10
    std::vector<int> starts;
    std::vector<int> stops;
    int score_measure = 0;
    int repetition = 0;
};

// The names of the 21 values, in the order they are sent.
const std::vector<std::string>& exported_value_names();

// What the events are sent to: the engine's score module in the program, a
// recorder in tests.
class score_receiver {
public:
    virtual ~score_receiver() = default;
    virtual void init_score() = 0;
    virtual void add_event(const exported_event& e) = 0;
    virtual void add_event_start(int event_number) = 0;
    virtual void add_event_stop(int event_number) = 0;
    virtual void add_track(const std::string& name) = 0;
    virtual void finish_score() = 0;
};

}  // namespace musicxml
