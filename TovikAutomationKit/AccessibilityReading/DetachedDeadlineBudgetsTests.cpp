#include "TovikAutomationKit/AccessibilityReading/DetachedDeadlineBudgets.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Budgets = DetachedDeadlineBudgets;

TEST(DetachedDeadlineBudgetsTest, EachRuleDerivesItsSeconds) {
    EXPECT_EQ(Budgets::seconds(250ms), 0.25);
    EXPECT_EQ(Budgets::seconds(3s + 1ns), 3.000000001);
    EXPECT_EQ(Budgets::seconds(-1500ms), -1.5);

    const std::pair<double, Budgets::WindowEnumerationBudget> enumerations[] = {
        {0.0, {0.001, 0.001}}, {-4.0, {0.001, 0.001}}, {std::nan(""), {0.001, 0.001}},
        {2.0, {2.0, 1.8}},     {10.0, {10.0, 9.75}},   {0.05, {0.05, 0.04}},
    };
    for (const auto& [timeout, budget] : enumerations) {
        const auto split = Budgets::windowEnumeration(timeout);
        EXPECT_EQ(split.outer, budget.outer) << timeout;
        EXPECT_NEAR(split.inner, budget.inner, 1e-12) << timeout;
    }

    const ElementDetectionClock::Instant now{std::chrono::hours(1)};
    EXPECT_EQ(Budgets::remainingSeconds(now + 1200ms, now), 1.2);
    EXPECT_EQ(Budgets::remainingSeconds(now, now), std::nullopt);
    EXPECT_EQ(Budgets::remainingInventoryTime(now + 400ms, now), 0.4);
    EXPECT_EQ(Budgets::remainingInventoryTime(now + 3s, now), 1.0);
    try {
        Budgets::remainingInventoryTime(now, now + 1ns);
        FAIL() << "a spent inventory budget gave time";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::detectionTimedOut(1.0));
    }
}

// Read-backs of an element of a hung process: the first times out, a second one of that
// generation is refused at once while the first still blocks, and once released the lane
// drains and serves again.
TEST(DetachedDeadlineBudgetsTest, ReadBacksOfAHungGenerationTimeOutAndAreRefused) {
    platform::testing::Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    const std::int32_t pid = desktop.launch(platform::testing::editorApp());
    const std::uint64_t generation = *SystemIdentityResolver::processStartIdentity(pid);
    const platform::ax::ElementRef field = *desktop.element(pid, "field");
    const auto clock = std::make_shared<ManualDetectionClock>();
    AXObservationWorkerPool pool;
    const auto readValue = [field](ElementDetectionClock::Instant) -> std::optional<std::string> {
        const auto read = platform::ax::backend()->copyAttributeValue(field, "AXValue");
        return read.value && read.value->stringValue() ? std::optional<std::string>(*read.value->stringValue())
                                                       : std::nullopt;
    };

    // Nothing is queued for a time-out of zero or less.
    bool ran = false;
    EXPECT_EQ(Budgets::mutationReadBack(pid, generation, 0ns,
                                        [&ran](ElementDetectionClock::Instant) { return ran = true, std::optional<int>(1); },
                                        pool, clock),
              std::nullopt);
    EXPECT_FALSE(ran);

    desktop.setHung(pid, true);
    platform::ScopeExit release([&] { desktop.setHung(pid, false); });
    const auto firstDeadline = clock->now() + 250ms;
    auto first = platform::Task<std::optional<double>>::detached([&] {
        try {
            Budgets::mutationReadBack(pid, generation, 250ms, readValue, pool, clock);
        } catch (const CaptureError& error) {
            if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
                return std::optional<double>(timedOut->seconds);
        }
        return std::optional<double>();
    });
    desktop.waitUntilBlocked(pid, 1);
    clock->waitForSleeperAt(firstDeadline);
    clock->advance(250ms);
    EXPECT_EQ(first.value(), 0.25);
    try {
        Budgets::mutationReadBack(pid, generation, 250ms, readValue, pool, clock);
        FAIL() << "a second read-back was admitted behind a hung one";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::detectionTimedOut(0.25));
    }

    desktop.setHung(pid, false);
    // Queued behind the released read, so the lane has drained once this answers.
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(pid, generation, 30.0, std::nullopt, [] { return 1; }, pool), 1);
    EXPECT_EQ(Budgets::mutationReadBack(pid, generation, 250ms, readValue, pool, clock), "Hello");
}

} // namespace
} // namespace tovik::automation
