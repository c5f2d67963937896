#include "views/viewfactory.h"

#ifdef CANTORELLO_MUSICXMLSCORE
#include "views/musicxmlscore.h"
#endif

namespace cantorello {

namespace {

ScoreViewFactory builtInViews() {
    ScoreViewFactory factory;
#ifdef CANTORELLO_MUSICXMLSCORE
    factory.musicxml = [](wxWindow *parent, wxFrame *frame, Engine *engine, bool trace) -> viewerscore * {
        return new musicxmlscore(parent, frame, engine, trace);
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
