// The folder of real MusicXML files the corpus tests read, and its scores.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/corpus.h"

inline std::filesystem::path corpus_dir() { return cantorello::testing::corpusDir(); }

// Every score file of the corpus (".xml", ".musicxml", ".mxl"), sorted. A
// test that needs them says SKIP_WITHOUT_CORPUS() first: an empty list from
// a folder that is there is a skip of the ordinary kind.
inline std::vector<std::filesystem::path> corpus_scores() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(corpus_dir(), ec)) {
        auto ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".xml" || ext == ".musicxml" || ext == ".mxl"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}
