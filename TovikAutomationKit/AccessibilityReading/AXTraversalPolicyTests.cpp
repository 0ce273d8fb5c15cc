#include <gtest/gtest.h>

#include "Platform/Core/Log/Level.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationReadDiagnostics.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXTraversalPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"

namespace tovik::automation {
namespace {

TEST(AXTraversalPolicyTest, WebFocusFallbackOnlyForSmallTextlessResults) {
    using AXTraversalPolicy::shouldAttemptWebFocusFallback;
    EXPECT_TRUE(shouldAttemptWebFocusFallback(1, true, 20, false));
    EXPECT_FALSE(shouldAttemptWebFocusFallback(1, true, 21, false));
    EXPECT_FALSE(shouldAttemptWebFocusFallback(2, true, 0, false));
    EXPECT_FALSE(shouldAttemptWebFocusFallback(0, false, 0, false));
    EXPECT_FALSE(shouldAttemptWebFocusFallback(0, true, 0, true));
}

TEST(AXTraversalPolicyTest, BudgetsAreNormalizedFromTheirValuesOrTheEnvironment) {
    EXPECT_EQ(AXTraversalBudget::normalizedForTraversal(AXTraversalBudget{-1, 5, -7}), (AXTraversalBudget{0, 5, 0}));
    {
        platform::testing::ScopedEnv env;
        env.set("TOVIK_AX_MAX_DEPTH", " 4\n");
        env.set("TOVIK_AX_MAX_ELEMENTS", "0");
        env.set("TOVIK_AX_MAX_CHILDREN", "many");
        EXPECT_EQ(AXTraversalBudget::normalizedForTraversal(std::nullopt), (AXTraversalBudget{4, 1000, 250}));
    }
}

TEST(AXObservationReadDiagnosticsTest, TheObservationLineShowsItsThreeValues) {
    platform::testing::LogCapture logs(platform::log::Level::debug);
    const auto start = platform::ContinuousClock::time_point(std::chrono::seconds(10));
    AXObservationReadDiagnostics::recordObservation(std::nullopt, 42, 7, start);
    AXObservationReadDiagnostics::recordObservation(start, 42, std::nullopt, start + std::chrono::microseconds(1500250));
    AXObservationReadDiagnostics::recordObservation(start, 42, 7, start);
    EXPECT_EQ(logs.messages(), (std::vector<std::string>{"ax_observation pid=42 window=0 elapsed_ms=1500.250",
                                                         "ax_observation pid=42 window=7 elapsed_ms=0.000"}));
}

} // namespace
} // namespace tovik::automation
