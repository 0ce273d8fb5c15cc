#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::testing {

// An application that answers nothing (in `scope`) for as long as this lives.
class HungApplication {
public:
    HungApplication(platform::sim::Desktop& desktop, std::int32_t pid,
                    platform::sim::HangScope scope = platform::sim::HangScope::accessibility)
        : desktop_(desktop), pid_(pid) {
        desktop_.setHangScope(pid_, scope);
        desktop_.setHung(pid_, true);
    }
    HungApplication(const HungApplication&) = delete;
    HungApplication& operator=(const HungApplication&) = delete;
    ~HungApplication() { release(); }

    void release() { desktop_.setHung(pid_, false); }

private:
    platform::sim::Desktop& desktop_;
    std::int32_t pid_;
};

// `input` run in the main actor from a task of its own, so that the test can see the main actor
// free while the input waits for an application: its failure, or nothing when it ended without
// one (any other error fails the task).
inline platform::Task<std::optional<DesktopActionFailure>> inputFailureInTheMainActor(std::function<void()> input) {
    return platform::Task<std::optional<DesktopActionFailure>>::detached(
        [input = std::move(input)]() -> std::optional<DesktopActionFailure> {
            try {
                platform::MainActor::run(input);
            } catch (const DesktopActionFailure& failure) {
                return failure;
            }
            return std::nullopt;
        });
}

// The failure of `input` once it waits for the hung application `pid`: the main actor is shown
// free for other work while the input waits (after each of `waits` blocked calls in turn), and
// the read-budget `clock` is then moved past every budget.
inline std::optional<DesktopActionFailure> failureOfInputWaitingFor(platform::sim::Desktop& desktop, std::int32_t pid,
                                                                    ManualDetectionClock& clock,
                                                                    std::function<void()> input,
                                                                    std::int64_t waits = 1) {
    auto task = inputFailureInTheMainActor(std::move(input));
    for (std::int64_t blocked = 1; blocked <= waits; ++blocked) {
        desktop.waitUntilBlocked(pid, blocked);
        EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7) << "other main-actor work got in";
        EXPECT_FALSE(task.isFinished());
        clock.advance(std::chrono::hours(1));
    }
    return task.value();
}

} // namespace tovik::automation::testing
