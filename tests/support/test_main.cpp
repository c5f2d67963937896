// The main of every test program. A skipped test does not pass for a run
// that counts: the program lists what was skipped and why, and exits with
// 77 (CTest's skip code, so CTest shows the program as skipped, not passed)
// or, in CI (CI=true), with 1, because CI installs every component a test
// needs. A failure wins over a skip. One kind of skip is apart: a test that
// did not run because the corpus folder is absent (support/corpus.h), since a
// checkout may come without it; in CI a program whose only skips are of that
// kind exits with 0 (77 elsewhere), and the run's summary names them. With
// CANTORELLO_SKIP_LOG set, each skip is also appended to that file, one line
// each, "KIND<tab>program: Suite.test: reason" (KIND "skipped" or "corpus
// absent"), for the run's summary.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/corpus.h"

namespace {

constexpr int skipExitCode = 77;

bool inCi() {
    const char *ci = std::getenv("CI");
    return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// The program as the run's summary names it: with its build folder
// ("build-asan/bin/musicxml_test"), since several builds run the same tests.
std::string programWithBuild(const char *argv0) {
    std::string path = argv0 ? argv0 : "test";
    std::size_t start = path.size();
    for (int parts = 0; parts < 3 && start > 0; ++parts) {
        const std::size_t slash = path.rfind('/', start - 1);
        if (slash == std::string::npos) return path;
        start = slash;
    }
    return path.substr(start + 1);
}

// The first line of a skip message, for one-line reports.
std::string firstLine(const char *text) {
    std::string line = text ? text : "";
    if (const auto end = line.find('\n'); end != std::string::npos) line.erase(end);
    return line;
}

struct Skip {
    std::string line;  // Suite.test: reason
    bool corpusAbsent = false;
};

class SkipCollector : public ::testing::EmptyTestEventListener {
public:
    std::vector<Skip> skipped;

    void OnTestPartResult(const ::testing::TestPartResult &result) override {
        if (result.skipped()) reason_ = firstLine(result.message());
    }
    void OnTestStart(const ::testing::TestInfo &) override { reason_.clear(); }
    void OnTestEnd(const ::testing::TestInfo &info) override {
        if (!info.result()->Skipped()) return;
        Skip skip;
        std::string reason = reason_;
        // Said by SKIP_WITHOUT_CORPUS and true: the folder is not there.
        if (reason.starts_with(cantorello::testing::corpusAbsentMark) && !cantorello::testing::corpusPresent()) {
            skip.corpusAbsent = true;
            reason.erase(0, cantorello::testing::corpusAbsentMark.size());
        }
        skip.line = std::string(info.test_suite_name()) + "." + info.name();
        if (!reason.empty()) skip.line += ": " + reason;
        skipped.push_back(std::move(skip));
    }

private:
    std::string reason_;
};

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto *collector = new SkipCollector;  // owned by the listener list
    ::testing::UnitTest::GetInstance()->listeners().Append(collector);
    const int failed = RUN_ALL_TESTS();
    if (failed != 0 || collector->skipped.empty()) return failed;

    const char *program = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    program = program ? program + 1 : (argc > 0 ? argv[0] : "test");
    const bool ci = inCi();
    std::size_t absent = 0;
    for (const Skip &skip : collector->skipped) absent += skip.corpusAbsent ? 1 : 0;
    const std::size_t ordinary = collector->skipped.size() - absent;
    if (ordinary > 0)
        std::fprintf(stderr, "%s: %zu test(s) skipped%s:\n", program, ordinary,
                     ci ? " - a failure in CI, where every component is installed" : "");
    for (const Skip &skip : collector->skipped)
        if (!skip.corpusAbsent) std::fprintf(stderr, "  %s\n", skip.line.c_str());
    if (absent > 0)
        std::fprintf(stderr, "%s: %zu test(s) did not run, corpus absent (%s):\n", program, absent,
                     cantorello::testing::corpusDir().c_str());
    for (const Skip &skip : collector->skipped)
        if (skip.corpusAbsent) std::fprintf(stderr, "  %s\n", skip.line.c_str());
    if (const char *log = std::getenv("CANTORELLO_SKIP_LOG"); log && *log) {
        if (std::FILE *f = std::fopen(log, "a")) {
            for (const Skip &skip : collector->skipped)
                std::fprintf(f, "%s\t%s: %s\n", skip.corpusAbsent ? "corpus absent" : "skipped",
                             programWithBuild(argc > 0 ? argv[0] : nullptr).c_str(), skip.line.c_str());
            std::fclose(f);
        }
    }
    if (ordinary > 0) return ci ? 1 : skipExitCode;
    return ci ? 0 : skipExitCode;
}
