#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/UnconfiguredSkip.hpp"

namespace platform::testing {
namespace {

void skipForWantOfKeys() {
    PLATFORM_SKIP_UNCONFIGURED("no development keys");
}

// CI sets CI=true: there a test that lacks its configuration fails, so the suite cannot pass
// without it; any other value, or none, lets it skip.
TEST(UnconfiguredSkip, FailsOnlyUnderCIEqualToTrue) {
    ScopedEnv scope;
    scope.set("CI", "true");
    EXPECT_TRUE(unconfiguredSkipsFail());
    EXPECT_FATAL_FAILURE(skipForWantOfKeys(), "unconfigured under CI=true: no development keys");
    for (const char* value : {"false", "1", "TRUE", "", "true "}) {
        scope.set("CI", value);
        EXPECT_FALSE(unconfiguredSkipsFail()) << '"' << value << '"';
    }
    scope.unset("CI");
    EXPECT_FALSE(unconfiguredSkipsFail());
}

} // namespace
} // namespace platform::testing
