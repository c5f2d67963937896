// Every corpus score engraved as the score view does at 1000 x 800: no
// system runs off a page (no ink in the rightmost hundredth of any page
// image) and no two staff contexts of the LilyPond source share a name.
// The scores are engraved side by side. The long ones (the Beethoven
// quartet: over a thousand measures) are a test of their own, built with
// CANTORELLO_LONG_SCORES, so that the two run in parallel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engraved_pages.h"
#include "views/musicxmlscore/score_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::set<std::string> longScores = {"opus132.mxl"};

// Corpus files that are not scores the program can engrave, and why.
const std::set<std::string> notEngraved = {
    "32ad-Notations5.musicxml",  // not well-formed XML
};

bool isScore(const fs::path &p) {
    const std::string ext = p.extension().string();
    return ext == ".xml" || ext == ".mxl" || ext == ".musicxml";
}

struct corpus_result {
    std::string name;
    engravedtest::page_check check;
};

}  // namespace

TEST(EngravedCorpus, EverySystemFitsItsPageAndEveryStaffHasItsOwnName) {
    if (!scoretest::lilypondInstalled()) GTEST_SKIP() << "LilyPond and musicxml2ly are not installed";
    SKIP_WITHOUT_CORPUS();
    const fs::path corpus = scoretest::corpusDir();
#ifdef CANTORELLO_LONG_SCORES
    const bool wantLong = true;
#else
    const bool wantLong = false;
#endif
    std::vector<corpus_result> results;
    for (const auto &entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        if (isScore(entry.path()) && (longScores.count(name) != 0) == wantLong) results.push_back({name, {}});
    }
    std::sort(results.begin(), results.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    ASSERT_FALSE(results.empty()) << "no scores in " << corpus;

    const fs::path root = scoretest::testFolder("engraved-corpus");
    // The score view opens ".xml" and ".mxl" files; a ".musicxml" file is
    // the same format under another name.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < results.size(); i = next++) {
            corpus_result &r = results[i];
            const fs::path folder = root / std::to_string(i);
            fs::create_directories(folder);
            fs::path score = folder / r.name;
            if (score.extension() == ".musicxml") score.replace_extension(".xml");
            fs::copy_file(corpus / r.name, score);
            r.check = engravedtest::engraveAndCheck(score, folder / "tmp");
        }
    };
    // Three LilyPond runs at a time: the machine running the tests is shared.
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) workers.emplace_back(work);
    for (auto &t : workers) t.join();

    std::string covered, left;
    for (const corpus_result &r : results) {
        const engravedtest::page_check &c = r.check;
        if (c.pages == 0) {
            left += " " + r.name;
            EXPECT_TRUE(notEngraved.count(r.name)) << r.name << " gave no pages\n" << c.log;
            continue;
        }
        covered += " " + r.name + " (" + std::to_string(c.pages) + ")";
        EXPECT_FALSE(notEngraved.count(r.name)) << r.name << " is engraved now: take it off the list";
        for (int p : c.inkAtEdge) ADD_FAILURE() << r.name << ": a system runs off page " << p;
        for (int p : c.unreadable) ADD_FAILURE() << r.name << ": page image " << p << " cannot be read";
        for (const auto &name : c.shared) ADD_FAILURE() << r.name << ": two staff contexts are named \"" << name << "\"";
    }
    std::cout << "engraved, with their pages:" << covered << "\nnot engraved:" << (left.empty() ? " none" : left)
              << std::endl;
    RecordProperty("covered", covered);
    if (!std::getenv("CANTORELLO_KEEP_SHOTS")) fs::remove_all(root);
}
