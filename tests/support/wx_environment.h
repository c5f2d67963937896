// The toolkit's base started once for a test program without windows (the
// settings store, text conversions): add it with
//   const auto *env = ::testing::AddGlobalTestEnvironment(new cantorello::testing::WxBaseEnvironment);
#pragma once

#include <memory>

#include <gtest/gtest.h>
#include <wx/init.h>

namespace cantorello::testing {

class WxBaseEnvironment : public ::testing::Environment {
public:
    void SetUp() override { init_ = std::make_unique<wxInitializer>(); }
    void TearDown() override { init_.reset(); }

private:
    std::unique_ptr<wxInitializer> init_;
};

}  // namespace cantorello::testing
