#pragma once

#include <memory>

#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeRemovalCompletion.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeRegistrationWork.hpp"

namespace ulmark {

// A native removal in flight for one registration key (at most one per key).
struct PendingRemoval {
    platform::UUID id;
    std::shared_ptr<NativeRemovalCompletion> completion;
    // Its `remove` is what runs.
    ObserverNativeRegistrationWork cleanup;
};

} // namespace ulmark
