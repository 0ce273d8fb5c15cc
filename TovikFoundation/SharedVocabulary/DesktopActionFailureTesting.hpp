#pragma once

// Runs an action in a task that the action's own hooks can cancel, for tests of what a
// cancellation at a given step turns into.

#include <exception>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::testing {

// Runs `work` in a task of its own and waits for it. `cancel` cancels that task; it is set
// before the work starts, so a hook the work calls can use it. The DesktopActionFailure the work
// throws, or nothing; any other error fails the test.
inline std::optional<DesktopActionFailure> actionFailureInTask(std::function<void()>& cancel,
                                                               const std::function<void()>& work) {
    auto go = platform::OneShot<bool>::make();
    const auto task = platform::Task<std::optional<DesktopActionFailure>>::start(
        [go, work]() -> std::optional<DesktopActionFailure> {
            go->wait();
            try {
                work();
            } catch (const DesktopActionFailure& failure) {
                return failure;
            } catch (...) {
                ADD_FAILURE() << platform::localizedDescriptionOf(std::current_exception());
            }
            return std::nullopt;
        });
    cancel = [task] { task.cancel(); };
    go->deliver(true);
    return task.value();
}

} // namespace tovik::testing
