// Percussion: the General MIDI drum an unpitched note plays, and which
// parts of the score are percussion parts.
#include "musicxmlcompile.h"
#include "musicxmlcompile_text.h"

#include <algorithm>
#include <string_view>

namespace musicxml {

namespace {

// General MIDI drums by the words of an instrument's name, the more
// particular first ("open hi-hat" before "hi-hat", "floor tom" before "tom").
constexpr struct {
    std::string_view words;
    int drum;
} drum_names[] = {
    {"acoustic bass drum", 35}, {"bass drum", 36}, {"kick", 36}, {"side stick", 37}, {"rim", 37},
    {"electric snare", 40}, {"snare", 38}, {"side drum", 38}, {"clap", 39}, {"low floor tom", 41},
    {"high floor tom", 43}, {"floor tom", 43}, {"open hi-hat", 46}, {"open hihat", 46}, {"open hi hat", 46},
    {"pedal hi-hat", 44}, {"pedal hihat", 44}, {"pedal hi hat", 44}, {"hi-hat", 42}, {"hihat", 42},
    {"hi hat", 42}, {"low-mid tom", 47}, {"low mid tom", 47}, {"hi-mid tom", 48}, {"high-mid tom", 48},
    {"high mid tom", 48}, {"low tom", 45}, {"high tom", 50}, {"hi tom", 50}, {"tom", 47},
    {"crash", 49}, {"china", 52}, {"ride bell", 53}, {"ride", 51}, {"splash", 55}, {"tambourine", 54},
    {"cowbell", 56}, {"vibraslap", 58}, {"high bongo", 60}, {"low bongo", 61}, {"bongo", 60},
    {"high conga", 62}, {"low conga", 64}, {"conga", 63}, {"high timbale", 65}, {"low timbale", 66},
    {"timbale", 65}, {"agogo", 67}, {"cabasa", 69}, {"maracas", 70}, {"guiro", 73}, {"claves", 75},
    {"high wood block", 76}, {"low wood block", 77}, {"wood block", 76}, {"woodblock", 76},
    {"open triangle", 81}, {"mute triangle", 80}, {"triangle", 81}, {"cymbal", 49},
};

// General MIDI drums by where standard drum notation writes them on the
// five-line staff (the display step and octave).
constexpr struct {
    char step;
    int octave;
    int drum;
} drum_places[] = {
    {'D', 4, 44},  // pedal hi-hat
    {'E', 4, 35},  // acoustic bass drum
    {'F', 4, 36},  // bass drum
    {'G', 4, 41},  // low floor tom
    {'A', 4, 43},  // high floor tom
    {'B', 4, 45},  // low tom
    {'C', 5, 38},  // snare
    {'D', 5, 47},  // low-mid tom
    {'E', 5, 50},  // high tom
    {'F', 5, 51},  // ride
    {'G', 5, 42},  // closed hi-hat
    {'A', 5, 49},  // crash
};
constexpr int default_drum = 38;

const instrument* instrument_of(const note& n, const std::vector<instrument>& instruments) {
    if (is_set(n.instrument))
        for (const instrument& i : instruments)
            if (i.id == n.instrument) return &i;
    return instruments.size() == 1 ? &instruments.front() : nullptr;
}

}  // namespace

int percussion_pitch(const note& n, const std::vector<instrument>& instruments) {
    if (const instrument* i = instrument_of(n, instruments)) {
        if (i->midi_unpitched >= 1 && i->midi_unpitched <= 128) return i->midi_unpitched - 1;
        if (is_set(i->name)) {
            const std::string name = compile_text::lower(i->name);
            for (const auto& d : drum_names)
                if (name.find(d.words) != std::string::npos) return d.drum;
        }
    }
    const std::string step = is_set(n.pitch.step) ? compile_text::upper(n.pitch.step) : "";
    for (const auto& d : drum_places)
        if (step.size() == 1 && step[0] == d.step && n.pitch.octave == d.octave) return d.drum;
    return default_drum;
}

bool is_percussion_part(const score_part& sp, const part& p) {
    if (std::any_of(sp.instruments.begin(), sp.instruments.end(),
                    [](const instrument& i) { return i.midi_channel == 10; }))
        return true;
    for (const measure& m : p.measures)
        for (const measure_element& e : m.elements)
            if (e.note->present && e.note->pitch.present && e.note->pitch.unpitched) return true;
    return false;
}

bool musicxmlcompile::track_is_percussion(int i) const {
    if (!loaded_score || i < 0 || i >= track_count()) return false;
    const auto k = static_cast<std::size_t>(i);
    if (k >= loaded_score->score_parts.size() || k >= loaded_score->parts.size()) return false;
    return is_percussion_part(loaded_score->score_parts[k], loaded_score->parts[k]);
}

}  // namespace musicxml
