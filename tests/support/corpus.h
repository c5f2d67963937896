// The folder of real MusicXML files the corpus tests read, and the one way a
// test says it did not run because that folder is absent. A checkout may come
// without the corpus (the set-up script cannot install it): such a skip is
// counted apart by the test main, and CI does not fail on it, while any other
// skip (a component missing) still fails CI.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace cantorello::testing {

// CANTORELLO_CORPUS when set, else the folder the build was configured with.
inline std::filesystem::path corpusDir() {
    if (const char *env = std::getenv("CANTORELLO_CORPUS"); env && *env) return env;
    return CANTORELLO_CORPUS_DIR;
}

inline bool corpusPresent() {
    std::error_code ec;
    return std::filesystem::is_directory(corpusDir(), ec);
}

// How the skip message of a test without its corpus folder begins. The test
// main counts a skip as "corpus absent" only when its message begins so and
// the folder really is absent.
inline constexpr std::string_view corpusAbsentMark = "corpus absent: ";

}  // namespace cantorello::testing

// Skips the running test when the corpus folder is absent; more text may
// follow with <<. A corpus file missing from a folder that is there is a
// skip of the ordinary kind.
#define SKIP_WITHOUT_CORPUS()                                                                   \
    if (::cantorello::testing::corpusPresent()) {                                               \
    } else                                                                                      \
        GTEST_SKIP() << ::cantorello::testing::corpusAbsentMark << "no folder "                 \
                     << ::cantorello::testing::corpusDir().string() << " (set CANTORELLO_CORPUS)"
