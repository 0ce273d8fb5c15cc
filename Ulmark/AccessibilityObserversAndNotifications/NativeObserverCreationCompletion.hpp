#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeObserverCreation.hpp"

namespace ulmark {

// Where the outcome of one observer creation meets those who wait for it. Only the first outcome
// is kept. Shared between the creating task and the waiters.
class NativeObserverCreationCompletion {
public:
    NativeObserverCreationCompletion() = default;
    NativeObserverCreationCompletion(const NativeObserverCreationCompletion&) = delete;
    NativeObserverCreationCompletion& operator=(const NativeObserverCreationCompletion&) = delete;

    // Stores `creation` unless an outcome is stored, and wakes every waiter; true when stored.
    bool store(NativeObserverCreation creation);
    std::optional<NativeObserverCreation> result() const;
    // The outcome, or nothing once `deadline` passes first (a suspension point).
    std::optional<NativeObserverCreation> wait(const platform::Deadline& deadline);

private:
    mutable std::mutex lock_;
    std::condition_variable condition_;
    std::optional<NativeObserverCreation> result_;
};

} // namespace ulmark
