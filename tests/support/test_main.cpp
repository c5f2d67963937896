// The main of every test program. A skipped test does not pass for a run
// that counts: the program lists what was skipped and why, and exits with
// 77 (CTest's skip code, so CTest shows the program as skipped, not passed)
// or, in CI (CI=true), with 1, because CI installs every component a test
// needs. A failure wins over a skip. With CANTORELLO_SKIP_LOG set, each skip
// is also appended to that file, one line each, for the run's summary.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int skipExitCode = 77;

bool inCi() {
    const char *ci = std::getenv("CI");
    return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// The first line of a skip message, for one-line reports.
std::string firstLine(const char *text) {
    std::string line = text ? text : "";
    if (const auto end = line.find('\n'); end != std::string::npos) line.erase(end);
    return line;
}

class SkipCollector : public ::testing::EmptyTestEventListener {
public:
    std::vector<std::string> skipped;

    void OnTestPartResult(const ::testing::TestPartResult &result) override {
        if (result.skipped()) reason_ = firstLine(result.message());
    }
    void OnTestStart(const ::testing::TestInfo &) override { reason_.clear(); }
    void OnTestEnd(const ::testing::TestInfo &info) override {
        if (!info.result()->Skipped()) return;
        std::string line = std::string(info.test_suite_name()) + "." + info.name();
        if (!reason_.empty()) line += ": " + reason_;
        skipped.push_back(std::move(line));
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
    std::fprintf(stderr, "%s: %zu test(s) skipped%s:\n", program, collector->skipped.size(),
                 ci ? " - a failure in CI, where every component is installed" : "");
    for (const std::string &line : collector->skipped) std::fprintf(stderr, "  %s\n", line.c_str());
    if (const char *log = std::getenv("CANTORELLO_SKIP_LOG"); log && *log) {
        if (std::FILE *f = std::fopen(log, "a")) {
            for (const std::string &line : collector->skipped) std::fprintf(f, "%s: %s\n", program, line.c_str());
            std::fclose(f);
        }
    }
    return ci ? 1 : skipExitCode;
}
