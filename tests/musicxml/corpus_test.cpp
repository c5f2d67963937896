// Every file of the real corpus: loaded or refused with a reason, and for a
// loaded one, written, read back and written again to the same bytes (also
// normalised again after a normalisation).
#include <algorithm>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>

#include <gtest/gtest.h>

#include "corpus.h"
#include "musicxmlread.h"
#include "musicxmlwrite.h"

using namespace musicxml;

namespace {

// One line of CATALOGUE.tsv, by column name.
using catalogue_row = std::map<std::string, std::string>;

std::map<std::string, catalogue_row> read_catalogue() {
    std::map<std::string, catalogue_row> result;
    std::ifstream in(corpus_dir() / "CATALOGUE.tsv");
    auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
        return fields;
    };
    std::string line;
    if (!std::getline(in, line)) return result;
    std::vector<std::string> header = split(line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields = split(line);
        catalogue_row row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
        if (!fields.empty()) result[fields[0]] = row;
    }
    return result;
}

// The unit normalisation brings the divisions the catalogue lists ("8|1024")
// to: their least common multiple, times 12 unless it is a multiple of 12.
long long common_unit(const std::string& list) {
    long long common = 1;
    std::stringstream s(list);
    for (std::string d; std::getline(s, d, '|');) common = std::lcm(common, std::stoll(d));
    return common % 12 == 0 ? common : 12 * common;
}

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_CORPUS();
        files = corpus_scores();
        if (files.empty()) GTEST_SKIP() << "no MusicXML corpus in " << corpus_dir();
    }
    std::vector<std::filesystem::path> files;
};

TEST_F(Corpus, EveryFileLoadsAsTheCatalogueSaysOrIsRefusedWithAReason) {
    auto catalogue = read_catalogue();
    int compared = 0;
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
        auto known = catalogue.find(file.filename().string());
        if (known == catalogue.end()) continue;
        catalogue_row& row = known->second;
        EXPECT_EQ(bool(r.score), row["is_partwise"] == "yes") << r.reason;
        if (!r.score) continue;

        // The counts the catalogue gives for the file, and the unit after
        // normalisation.
        ++compared;
        const score_partwise& s = *r.score;
        long notes = 0;
        for (const part& p : s.parts)
            for (const measure& m : p.measures)
                for (const measure_element& e : m.elements) notes += e.note->present;
        EXPECT_EQ(std::to_string(s.parts.size()), row["parts"]);
        EXPECT_EQ(std::to_string(s.parts[0].measures.size()), row["measures"]);
        EXPECT_EQ(std::to_string(notes), row["notes"]);
        EXPECT_EQ(normalise(*r.score), "");
        int unit = -1;
        for (const part& p : s.parts)
            for (const measure& m : p.measures) unit = std::max(unit, m.divisions);
        if (!row["divisions"].empty()) {
            EXPECT_EQ(unit, common_unit(row["divisions"]));
        }
    }
    if (!catalogue.empty()) {
        EXPECT_GT(compared, 0) << "no corpus file is in the catalogue";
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
            // A normalised score read back is normalised again, to no change.
            if (normalised) {
                EXPECT_EQ(normalise(*back.score), "");
            }
            std::string second = score_text(*back.score);
            EXPECT_EQ(first, second) << (normalised ? "after normalisation" : "as loaded");
            loaded += !normalised;
        }
    }
    EXPECT_GT(loaded, 0);
}

}  // namespace
