#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <type_traits>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"

namespace tovik::automation::testing {

// What `call`, asked on the main actor from a task of its own, ends with once application `pid`
// has stopped answering (the test hangs it before, or on the way through a desktop hook) and the
// read-budget clock has passed every bound. While the call waits on the application, the main
// actor is shown to answer other work. Then the hang is released and the work the call left on
// the application's lane is waited for, so that the next case finds the lane idle.
template <typename F, typename R = std::invoke_result_t<F&>>
R endedWhileTheOwnerHangs(platform::sim::Desktop& desktop, std::int32_t pid, F call) {
    auto run = platform::Task<R>::detached([&] { return platform::MainActor::run(call); });
    desktop.waitUntilBlocked(pid, 1);
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7) << "the main actor answers while the call waits";
    EXPECT_FALSE(run.isFinished());
    desktop.readBudgetClock()->advance(std::chrono::hours(1));
    R ended = run.value();
    desktop.setHung(pid, false);
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(pid, std::nullopt, 30.0, std::nullopt, [] { return 1; }), 1);
    return ended;
}

} // namespace tovik::automation::testing
