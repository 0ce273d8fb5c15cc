/*
 * Builds a creation record that is finished from the start: the completion already holds the
 * time-out before the record is returned, and a detached task yields the same outcome through the
 * main actor.
 */
#include "Ulmark/AccessibilityObserversAndNotifications/PendingObserverCreation.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"

namespace ulmark {

PendingObserverCreation PendingObserverCreation::timedOut(platform::UUID id, std::uint64_t expectedGeneration) {
    auto completion = std::make_shared<NativeObserverCreationCompletion>();
    completion->store(NativeObserverCreation::timedOut());
    auto task = platform::Task<NativeObserverCreation>::detached(
        [] { return platform::MainActor::run([] { return NativeObserverCreation::timedOut(); }); });
    return PendingObserverCreation{id, expectedGeneration, std::move(task), std::move(completion)};
}

} // namespace ulmark
