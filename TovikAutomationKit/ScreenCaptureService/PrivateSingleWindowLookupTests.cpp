/*
 * Pins the lookup policy through its two public functions: a table of environments for the switch,
 * and a set of made-up failures for the fallback decision. No capture runs, since the policy works
 * on its arguments alone.
 */
#include "TovikAutomationKit/ScreenCaptureService/PrivateSingleWindowLookup.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Policy = PrivateScreenCaptureKitWindowLookupPolicy;

TEST(PrivateScreenCaptureKitWindowLookupPolicy, TheEnvironmentSwitchesTheLookup) {
    constexpr const char* kUse = "TOVIK_USE_PRIVATE_SCK_WINDOW_LOOKUP";
    constexpr const char* kDisable = "TOVIK_DISABLE_PRIVATE_SCK_WINDOW_LOOKUP";
    struct Case {
        std::map<std::string, std::string> environment;
        bool enabled;
    };
    // The rows cover the default, trimming and letter case, and precedence. For example " Yes\n"
    // becomes "yes" and enables, the empty string is present but not true and disables, and "on"
    // for the disable switch wins over "1" for the use switch.
    const std::vector<Case> cases = {
        {{}, true},
        {{{kUse, "0"}}, false},
        {{{kUse, "no"}}, false},
        {{{kUse, ""}}, false},
        {{{kUse, " Yes\n"}}, true},
        {{{kUse, "ON"}}, true},
        {{{kUse, "y"}}, true},
        {{{kUse, "1"}, {kDisable, "on"}}, false},
        {{{kDisable, "0"}}, true},
        {{{kDisable, " TRUE "}}, false},
    };
    for (const Case& c : cases) {
        // Names the environment in a failure message, as the assertion itself shows only two
        // booleans.
        SCOPED_TRACE(testing::PrintToString(c.environment));
        EXPECT_EQ(Policy::isEnabled(c.environment), c.enabled);
    }
}

TEST(PrivateScreenCaptureKitWindowLookupPolicy, OnlyASafeFailureFallsBackToTheTool) {
    // The same ordinary error is used twice below, so the quarantine flag alone turns the answer
    // from true to false.
    const auto ordinary = std::make_exception_ptr(TovikError::captureFailed("Private SCShareableContent lookup did not return window 7"));
    // An error that is neither a cancellation nor a TovikError, which reaches the policy's final
    // default.
    const auto platformError = std::make_exception_ptr(platform::ErrorObject(
        "com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3815, {}));
    EXPECT_TRUE(Policy::allowsSystemFallback(ordinary, false));
    EXPECT_TRUE(Policy::allowsSystemFallback(platformError, false));
    EXPECT_FALSE(Policy::allowsSystemFallback(ordinary, true));
    EXPECT_FALSE(Policy::allowsSystemFallback(std::make_exception_ptr(TovikError::timeout("SCShareableContent.fetchWindowForWindowID", 1.0)), false));
    // A second way of making a time-out; it must be refused like the one that names an operation
    // and seconds.
    EXPECT_FALSE(Policy::allowsSystemFallback(std::make_exception_ptr(TovikError::captureTimeout()), false));
    EXPECT_FALSE(Policy::allowsSystemFallback(std::make_exception_ptr(platform::CancellationError()), false));
}

} // namespace
} // namespace tovik::automation
