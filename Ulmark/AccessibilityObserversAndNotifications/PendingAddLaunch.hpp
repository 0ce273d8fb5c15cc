#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeAddCompletion.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverAsyncStartGate.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeRegistrationWork.hpp"

namespace ulmark {

// What the task of a pending add is given: the values of its `PendingRegistration` and the gate
// that the observer centre opens only once that record is stored.
struct PendingAddLaunch {
    platform::UUID id;
    std::uint64_t expectedGeneration = 0;
    std::shared_ptr<NativeAddCompletion> completion;
    ObserverNativeRegistrationWork work;
    std::shared_ptr<ObserverAsyncStartGate> startGate;
};

} // namespace ulmark
