// What the MusicXML score view tests share: a folder of their own, corpus
// scores copied into it (the view writes a description beside the score),
// and whether LilyPond is there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "support/corpus.h"
#include "views/engraving/process.h"

namespace scoretest {

namespace fs = std::filesystem;

using cantorello::testing::corpusDir;

inline bool lilypondInstalled() {
    return !cantorello::engraving::findOnPath("lilypond").empty() &&
           !cantorello::engraving::findOnPath("musicxml2ly").empty();
}

// A fresh folder named after the running test.
inline fs::path testFolder(const std::string &what) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path root = fs::temp_directory_path() /
                    ("cantorello-" + what + "-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

// Copies a corpus score into `folder`; empty when the corpus lacks it (a
// test says SKIP_WITHOUT_CORPUS() before, for a checkout without it).
inline fs::path corpusScore(const std::string &name, const fs::path &folder) {
    const fs::path source = corpusDir() / name;
    if (!fs::exists(source)) return {};
    fs::create_directories(folder);
    fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing);
    return folder / name;
}

}  // namespace scoretest
