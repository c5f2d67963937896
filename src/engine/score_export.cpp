#include "score_export.h"

namespace cantorello {

namespace {
constexpr const char *module = "luascore";
}

// The results of these calls are not used: a score module that refuses an
// event leaves the rest of the score playable.
void EngineScoreReceiver::init_score() { engine_.call(module, "initScore", ""); }

void EngineScoreReceiver::add_event(const musicxml::exported_event &e) {
    std::vector<EngineArg> args;
    args.reserve(21);
    for (int k = 0; k < 21; ++k) {
        if (k == 9)
            args.emplace_back(e.lua);
        else
            args.emplace_back(e.values[k]);
    }
    engine_.call(module, "addEvent", "iiiiiiiiisiiiiiiiiiii", args);
}

void EngineScoreReceiver::add_event_start(int event_number) {
    engine_.call(module, "addEventStarts", "i", {event_number});
}

void EngineScoreReceiver::add_event_stop(int event_number) {
    engine_.call(module, "addEventStops", "i", {event_number});
}

void EngineScoreReceiver::add_track(const std::string &name) { engine_.call(module, "addTrack", "s", {name}); }

void EngineScoreReceiver::finish_score() { engine_.call(module, "finishScore", ""); }

}  // namespace cantorello
