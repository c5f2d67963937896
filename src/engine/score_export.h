// Sends a compiled score to the engine's score module ("luascore").
#pragma once

#include "engine.h"
#include "musicxmlevent.h"

namespace cantorello {

class EngineScoreReceiver : public musicxml::score_receiver {
public:
    explicit EngineScoreReceiver(Engine &engine) : engine_(engine) {}

    void init_score() override;
    void add_event(const musicxml::exported_event &e) override;
    void add_event_start(int event_number) override;
    void add_event_stop(int event_number) override;
    void add_track(const std::string &name) override;
    void finish_score() override;

private:
    Engine &engine_;
};

}  // namespace cantorello
