// The program's play modes and the kinds of score view, by name. The engine
// and the scripts take a play mode as the number it stands for
// (engineMode): 1 score, 2 improvisation.
#pragma once

namespace base {

enum class PlayMode { none = 0, score = 1, improvisation = 2 };

// The view the frame shows: the empty one, a scanned image or an engraved
// MusicXML score.
enum class ViewKind { empty = 0, image = 1, musicxml = 2 };

constexpr int engineMode(PlayMode mode) { return static_cast<int>(mode); }

}  // namespace base
