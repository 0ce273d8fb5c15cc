// The demo host prepares ScreenCaptureKit ownership before it serves: while it serves it holds
// the locked capability marker of its own process generation in its runtime directory, and its
// preparation never fails.

#include <fcntl.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

TEST_F(EndToEndTest, TheServingDemoHostHoldsTheLockedCapabilityMarkerOfItsGeneration) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();

    const auto start = platform::linux_::processStartIdentity(host.processIdentifier());
    ASSERT_TRUE(start.has_value());
    const std::string markers = host.runtimeDirectory() + "/app.tovik.sckit-aware";
    const std::string marker = markers + "/app.tovik.sckit-aware." + std::to_string(host.processIdentifier()) + "." +
                               std::to_string(*start);
    ASSERT_TRUE(pathExists(marker)) << marker;
    {
        const platform::fs::UniqueFd fd(::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        ASSERT_TRUE(fd) << marker;
        EXPECT_TRUE(platform::fs::recordLockHeldByOther(fd.get(), platform::fs::LockMode::exclusive, marker));
    }

    // Serving is unchanged by it.
    const auto apps = client({"apps"});
    EXPECT_EQ(apps.termination, Termination::exited(0)) << apps.output << apps.errors;

    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
    EXPECT_EQ(host.errors().find("ScreenCaptureKit ownership preparation failed"), std::string::npos)
        << host.errors();
}

} // namespace
} // namespace zef::e2e
