// The toolkit started once for a test program that makes windows (run under
// its own X server); its messages go to standard error, never a modal box.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace cantorello::testing {

class ToolkitEnvironment : public ::testing::Environment {
public:
    // `program` names the program as its argv[0] would; `afterStart` adds
    // what a test program needs beyond that (image handlers, the app name).
    explicit ToolkitEnvironment(std::string program, std::function<void()> afterStart = {})
        : program_(std::move(program)), afterStart_(std::move(afterStart)) {}

    void SetUp() override {
        wxApp::SetInstance(new wxApp);
        argv_[0] = program_.data();
        ASSERT_TRUE(wxEntryStart(argc_, argv_));
        delete wxLog::SetActiveTarget(new wxLogStderr);
        if (afterStart_) afterStart_();
    }
    void TearDown() override { wxEntryCleanup(); }

private:
    std::string program_;
    std::function<void()> afterStart_;
    int argc_ = 1;
    char *argv_[2] = {nullptr, nullptr};
};

}  // namespace cantorello::testing
