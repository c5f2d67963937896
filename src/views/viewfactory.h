// How the frame makes the score views that live in their own units: each
// kind fills its maker in viewfactory.cpp; an empty maker means the kind is
// not built into this program and its files show the empty view.
#pragma once

#include <functional>

#include "views/viewerscore.h"

namespace cantorello {

class Engine;

struct ScoreViewFactory {
    // MusicXML score (also a ".txt" score description): parent, frame,
    // engine, trace flag.
    std::function<viewerscore *(wxWindow *, wxFrame *, Engine *, bool)> musicxml;
    // Scanned image with chord rectangles.
    std::function<viewerscore *(wxWindow *, wxFrame *, Engine *)> image;
};

ScoreViewFactory &scoreViewFactory();

}  // namespace cantorello
