// The check for a newer release against a real HTTP server on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>


#include "files/about.h"
#include "files/version_check.h"
#include "files_fixture.h"
#include "settings/settings.h"
#include "support/local_http_server.h"
#include "support/wx_environment.h"
#include "ui/scripted_prompt.h"

namespace cantorello {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LocalHttpServer;
using Kind = ScriptedPrompt::Kind;
using Clock = std::chrono::steady_clock;

// This runs before main, so the environment is registered by the time the tests start. GoogleTest
// owns the object and deletes it.
const auto *wxEnv = ::testing::AddGlobalTestEnvironment(new testing::WxBaseEnvironment);

LocalHttpServer::Answer body(std::string text) {
    LocalHttpServer::Answer a;
    a.body = std::move(text);
    return a;
}

class VersionCheckTest : public testing::TempFolder {
protected:
    // The base creates the folder first, since the store's paths are built from root.
    void SetUp() override {
        TempFolder::SetUp();
        store_ = std::make_unique<SettingsStore>(SettingsPaths{
            (root / "config" / "c.conf").string(), (root / "program").string(), (root / "docs").string()});
    }
    void TearDown() override {
        // The store goes before the folder that holds its configuration file.
        store_.reset();
        TempFolder::TearDown();
    }
    // One check against `server`, as Exit makes it.
    void check(const LocalHttpServer &server,
               std::chrono::milliseconds budget = kVersionCheckBudget) {
        // A failed ASSERT here leaves only check(), not the test that called it.
        ASSERT_TRUE(server.started());
        // The final slash is added here and left out in a later test. The server sees
        // "/version.txt" with one slash, so it is not doubled.
        store_->writeText("/website", server.address() + "/");
        checkVersion(*store_, budget, [this](const std::string &line) { log_.push_back(line); });
    }
    // -1 stands for no stored release, which lets the tests tell "nothing stored" from any number.
    int stored() { return store_->hasKey("/versionchecked") ? store_->readInt("/versionchecked", -1) : -1; }

    std::unique_ptr<SettingsStore> store_;
    // It is not handed to checkVersion but still records its questions, so it has to exist while a
    // check runs.
    ScriptedPrompt prompt_;
    std::vector<std::string> log_;
};

TEST_F(VersionCheckTest, ANewerReleaseAsksOnceAndIsStored) {
    LocalHttpServer server(body("63\n"));
    // The reply is queued first because the question is asked and answered inside check().
    prompt_.reply(1);  // Yes: the download page
    check(server);
    const auto questions = prompt_.requestsOf(Kind::question);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, "New version 3.63 available. Go to the web-page ?");
    EXPECT_EQ(questions[0].caption, "update");
    ASSERT_EQ(prompt_.requestsOf(Kind::url).size(), 1u);
    EXPECT_EQ(prompt_.requestsOf(Kind::url)[0].text, server.address() + "/en/download/");
    EXPECT_EQ(stored(), 63);

    prompt_.clear();
    // The server still offers 63 and is still asked, as the two paths below show. It is the stored
    // 63 that keeps the question away.
    check(server);
    EXPECT_TRUE(prompt_.requests().empty());
    EXPECT_EQ(stored(), 63);
    EXPECT_THAT(server.paths(), ElementsAre("/version.txt", "/version.txt"));
}

TEST_F(VersionCheckTest, AnOlderOrTheSameReleaseAsksNothing) {
    {
        LocalHttpServer server(body("61"));
        check(server);
        // An older number is stored too, although nothing is asked.
        EXPECT_EQ(stored(), 61);
    }
    {
        // Above what was stored, but the release running: nothing new.
        LocalHttpServer server(body(" 62 \r\n"));
        check(server);
        // Spaces and line ends around the number are dropped.
        EXPECT_EQ(stored(), 62);
    }
    EXPECT_TRUE(prompt_.requests().empty());
    LocalHttpServer server(body("64"));
    check(server);  // No: nothing opened
    EXPECT_EQ(prompt_.requestsOf(Kind::question).size(), 1u);
    EXPECT_TRUE(prompt_.requestsOf(Kind::url).empty());
    // The answer No does not matter for storing: 64 is kept, so the same release is not offered
    // again.
    EXPECT_EQ(stored(), 64);
}

TEST_F(VersionCheckTest, AnythingButANumberStoresNothingAndSaysNothing) {
    // The body is one that would raise the question with a normal status, so only the 404 can stop
    // it.
    LocalHttpServer::Answer notFound = body("63");
    notFound.status = "404 Not Found";
    LocalHttpServer::Answer moved = body("");
    LocalHttpServer target(body("63"));
    moved.status = "302 Found";
    moved.headers = "Location: " + target.address() + "/version.txt\r\n";
    // A number must fill the whole body and have at most six digits, so "63abc", "6 3" and
    // "1234567" all fail. The store is shared by the rounds, and a number accepted in one would
    // show in every round after it.
    for (const LocalHttpServer::Answer &answer :
         {body("<html><body>Not here</body></html>"), body(""), body("63abc"), body("-5"), body("6 3"),
          body("1234567"), body(std::string(5000, '6')), notFound, moved}) {
        SCOPED_TRACE(answer.status + " " + answer.body.substr(0, 40));
        LocalHttpServer server(answer);
        check(server);
        EXPECT_EQ(stored(), -1);
        EXPECT_TRUE(prompt_.requests().empty());
    }
    // The plain-HTTP redirect was not followed.
    EXPECT_TRUE(target.paths().empty());
}

TEST_F(VersionCheckTest, ASlowServerIsGivenUpAfterAboutThreeSeconds) {
    LocalHttpServer::Answer late = body("63");
    // Far longer than the budget, so the check can end in time only by giving up.
    late.delay = std::chrono::seconds(20);
    LocalHttpServer server(late);
    // A steady clock is not moved by changes of the system time.
    const auto start = Clock::now();
    check(server);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The lower bound shows that the check really waited and did not fail at once; the upper one
    // leaves room for a busy machine.
    EXPECT_GE(seconds, 2.5);
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(stored(), -1);
    EXPECT_TRUE(prompt_.requests().empty());
    // The request did arrive, so the time was spent waiting for an answer and not for a
    // connection.
    EXPECT_THAT(server.paths(), ElementsAre("/version.txt"));
}

TEST_F(VersionCheckTest, NoServerOrAnAddressElsewhereOverPlainHttpIsSilent) {
    int port;
    {
        LocalHttpServer gone(body("63"));
        // The port is kept while its server ends with the block, so nothing should be listening
        // there when the check connects.
        port = gone.port();
    }
    store_->writeText("/website", "http://127.0.0.1:" + std::to_string(port));
    checkVersion(*store_, kVersionCheckBudget, [this](const std::string &line) { log_.push_back(line); });
    store_->writeText("/website", "http://cantorello.org");
    checkVersion(*store_, kVersionCheckBudget, [this](const std::string &line) { log_.push_back(line); });
    EXPECT_EQ(stored(), -1);
    EXPECT_TRUE(prompt_.requests().empty());
    // Each of the two checks leaves exactly one line in the log, though the user sees nothing.
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_THAT(log_[1], HasSubstr("not an address the check fetches"));
}

TEST(VersionCheckRules, ReleaseNumbersAndAddresses) {
    EXPECT_EQ(parseRelease("63\n"), 63);
    // The largest number accepted; 1000000 below has one digit too many.
    EXPECT_EQ(parseRelease("\t999999 "), 999999);
    // Digits only: no sign, point, exponent or hexadecimal form.
    for (const char *bad : {"", " ", "1e3", "+63", "63.1", "1000000", "0x40"})
        EXPECT_FALSE(parseRelease(bad)) << bad;

    // Plain HTTP is accepted for this machine only, by name or by a loopback address with or
    // without a port. A host elsewhere needs HTTPS.
    for (const char *allowed : {"https://cantorello.org/version.txt", "http://127.0.0.1:8080/version.txt",
                                "http://localhost/v", "http://[::1]:9/v", "http://127.1.2.3/v"})
        EXPECT_TRUE(fetchAllowed(allowed)) << allowed;
    // The second one begins like a loopback address but is a host name elsewhere, so the whole
    // host has to be judged, not how it starts.
    for (const char *refused : {"http://cantorello.org/version.txt", "http://127.0.0.1.example.org/v",
                                "ftp://127.0.0.1/v", "file:///etc/passwd", "not an address", ""})
        EXPECT_FALSE(fetchAllowed(refused)) << refused;
}

TEST(AboutText, ItsLinesWithTheVersionsInUse) {
    AboutVersions v = linkedVersions();
    // Versions that depend on the machine are replaced by fixed ones, so that the text can be
    // compared word for word.
    v.toolkit = "3.2.2";
    EXPECT_THAT(v.pugixml, ::testing::MatchesRegex("1\\.[0-9]+"));
    v.lua = "5.4.4";
    // The number is taken from after the program's name and ends at the space, so Guile's version
    // later in the line is not picked up.
    v.lilypond = lilypondVersion({"GNU LilyPond 2.24.1 (running Guile 2.2)", "", "Copyright ..."});
    EXPECT_EQ(v.lilypond, "2.24.1");
    EXPECT_EQ(lilypondVersion({"lilypond: not found"}), "");
    const std::string text = aboutText(v);
    EXPECT_THAT(text, ::testing::StartsWith("Cantorello 3.62\nMade by the Cantorello developers\n"
                                            "Acknowldgment to :\n- wxWidgets : Cross-Platform GUI wxWidgets 3.2.2\n"));
    // linkedVersions leaves FluidSynth without a version here, and its line says so.
    EXPECT_THAT(text, HasSubstr("- Lua : scripting language 5.4.4\n- LilyPond : music engraver 2.24.1\n"
                                "- FluidSynth : audio stack (unknown)\n"));
    // An absent LilyPond is shown as "(not found)", where the FluidSynth line says "(unknown)".
    v.lilypond.clear();
    EXPECT_THAT(aboutText(v), HasSubstr("- LilyPond : music engraver (not found)\n"));
}

}  // namespace
}  // namespace cantorello
