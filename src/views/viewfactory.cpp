#include "views/viewfactory.h"

namespace cantorello {

ScoreViewFactory &scoreViewFactory() {
    static ScoreViewFactory factory;
    return factory;
}

}  // namespace cantorello
