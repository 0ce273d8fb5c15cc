#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeObserverCreation.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeObserverCreationCompletion.hpp"

namespace ulmark {

// One observer creation in flight for a process, wanted for one process generation.
struct PendingObserverCreation {
    platform::UUID id;
    std::uint64_t expectedGeneration = 0;
    // Yields the outcome; never fails.
    platform::Task<NativeObserverCreation> task;
    std::shared_ptr<NativeObserverCreationCompletion> completion;

    // A creation that has already failed by time-out: for when no creation thread may be
    // started (one for the same generation is still alive, or no ordinary place is free). Its
    // outcome is there at once, and its task yields it from the main domain.
    static PendingObserverCreation timedOut(platform::UUID id, std::uint64_t expectedGeneration);
};

} // namespace ulmark
