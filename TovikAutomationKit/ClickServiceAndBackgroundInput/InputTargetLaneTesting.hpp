#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::testing {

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

} // namespace tovik::automation::testing
