// The folder of real MusicXML files the corpus tests read, and its scores.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

inline std::filesystem::path corpus_dir() {
    if (const char* env = std::getenv("CANTORELLO_CORPUS"); env && *env) return env;
    return CANTORELLO_CORPUS_DIR;
}

// Every score file of the corpus (".xml", ".musicxml", ".mxl"), sorted.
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
