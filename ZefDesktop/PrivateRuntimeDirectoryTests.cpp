#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace zef::desktop {
namespace {

// A started runtime registers its ScreenCaptureKit marker and takes its lease in the user's
// runtime directory for the life of the process: every test process of the library gets a
// directory of its own, so no test touches the user's real one or another test's.
class PrivateRuntimeDirectory final : public ::testing::Environment {
public:
    void SetUp() override {
        directory_ = std::make_unique<platform::testing::TempDir>();
        environment_ = std::make_unique<platform::testing::ScopedEnv>();
        environment_->set("XDG_RUNTIME_DIR", directory_->path());
    }

    static const std::string& path() { return instance()->directory_->path(); }
    static PrivateRuntimeDirectory* instance() {
        static auto* const registered = static_cast<PrivateRuntimeDirectory*>(
            ::testing::AddGlobalTestEnvironment(new PrivateRuntimeDirectory));
        return registered;
    }

private:
    std::unique_ptr<platform::testing::TempDir> directory_;
    std::unique_ptr<platform::testing::ScopedEnv> environment_;
};

[[maybe_unused]] const auto* const registeredRuntimeDirectory = PrivateRuntimeDirectory::instance();

TEST(PrivateRuntimeDirectoryTest, EveryTestProcessRunsInARuntimeDirectoryOfItsOwn) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(std::string(runtime), PrivateRuntimeDirectory::path());
}

} // namespace
} // namespace zef::desktop
