// Every file of the real corpus: loaded or refused with a reason, and for a
// loaded one, written, read back and written again to the same bytes.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "corpus.h"
#include "musicxmlread.h"
#include "musicxmlwrite.h"

using namespace musicxml;

namespace {

// CATALOGUE.tsv: file name -> whether it is a well-formed partwise score.
std::map<std::string, bool> catalogue_partwise() {
    std::map<std::string, bool> result;
    std::ifstream in(corpus_dir() / "CATALOGUE.tsv");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    {
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, '\t');) header.push_back(f);
    }
    auto column = std::find(header.begin(), header.end(), "is_partwise") - header.begin();
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
        if (fields.size() > std::size_t(column)) result[fields[0]] = fields[column] == "yes";
    }
    return result;
}

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        files = corpus_scores();
        if (files.empty()) GTEST_SKIP() << "no MusicXML corpus in " << corpus_dir();
    }
    std::vector<std::filesystem::path> files;
};

TEST_F(Corpus, EveryFileLoadsAsTheCatalogueSaysOrIsRefusedWithAReason) {
    auto partwise = catalogue_partwise();
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        message_list messages;
        load_result r = load_score(file.string(), &messages);
        if (r.score) {
            EXPECT_EQ(r.status, load_status::loaded);
            EXPECT_TRUE(r.reason.empty());
        } else {
            EXPECT_FALSE(r.reason.empty());
        }
        auto known = partwise.find(file.filename().string());
        if (known != partwise.end()) {
            EXPECT_EQ(bool(r.score), known->second) << r.reason;
        }
    }
}

TEST_F(Corpus, WritingReadingAndWritingAgainGivesTheSameBytes) {
    int loaded = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        for (bool normalised : {false, true}) {
            load_result r = load_score(file.string());
            if (!r.score) continue;
            if (normalised) normalise(*r.score);
            std::string first = score_text(*r.score);
            load_result back = load_score_from_bytes(first);
            ASSERT_TRUE(back.score) << back.reason;
            std::string second = score_text(*back.score);
            EXPECT_EQ(first, second) << (normalised ? "after normalisation" : "as loaded");
            loaded += !normalised;
        }
    }
    EXPECT_GT(loaded, 0);
}

}  // namespace
