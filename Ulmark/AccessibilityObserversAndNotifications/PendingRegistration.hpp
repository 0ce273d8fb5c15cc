#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeAddCompletion.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeRegistrationSetupResult.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeRegistrationWork.hpp"

namespace ulmark {

// A native add in flight for one registration key (at most one per key).
struct PendingRegistration {
    // The add; becomes the `operationID` of the state it commits.
    platform::UUID id;
    std::uint64_t expectedGeneration = 0;
    // The launched task that runs the add; never fails. Cancelled when a reset of the process
    // drops the record.
    platform::Task<NativeRegistrationSetupResult> task;
    std::shared_ptr<NativeAddCompletion> completion;
    ObserverNativeRegistrationWork work;
};

} // namespace ulmark
