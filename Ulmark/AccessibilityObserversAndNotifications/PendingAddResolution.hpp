#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeRegistrationWork.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeWork.hpp"

namespace ulmark {

// The facts on which the observer centre decides the fate of one finished add; never stored.
struct PendingAddResolution {
    platform::UUID operationID;
    std::uint64_t expectedGeneration = 0;
    // Its `remove` undoes the add.
    ObserverNativeRegistrationWork cleanup;
    ObserverNativeWork::PendingNativeFirstResult outcome;
    // The process's generation read when the add finished; nothing when it could not be read.
    std::optional<std::uint64_t> finalGeneration;
    // Built by the caller that waited synchronously (true) or by the launched task (false).
    bool hasSynchronousWaiter = false;
};

} // namespace ulmark
