#include "views/viewfactory.h"

#include "views/bitmapscore.h"
#ifdef CANTORELLO_MUSICXMLSCORE
#include "views/musicxmlscore.h"
#endif

namespace cantorello {

namespace {

ScoreViewFactory builtInViews() {
    ScoreViewFactory factory;
    factory.image = [](wxWindow *parent, wxFrame *frame, Engine *engine) -> viewerscore * {
        return new bitmapscore(parent, frame, engine);
    };
#ifdef CANTORELLO_MUSICXMLSCORE
    // The views of the files opened one after the other share a LilyPond
    // started ahead, so that it is ready when the next score is opened.
    factory.musicxml = [reserve = std::make_shared<engraving::lilypond_reserve>()](
                           wxWindow *parent, wxFrame *frame, Engine *engine, bool trace) -> viewerscore * {
        return new musicxmlscore(parent, frame, engine, trace, reserve);
    };
#endif
    return factory;
}

}  // namespace

ScoreViewFactory &scoreViewFactory() {
    static ScoreViewFactory factory = builtInViews();
    return factory;
}

}  // namespace cantorello
