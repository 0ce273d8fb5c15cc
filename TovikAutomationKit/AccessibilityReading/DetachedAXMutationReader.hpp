#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXMutationObservationAttribute.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXMutationObservationSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXMutationObservationTarget.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

// Reads what an element looks like before or after a mutation without letting a hung
// application block the caller, and without mistaking another element, window or process
// generation for the target: the generation and the element's identity are checked before and
// after the attribute is read, and anything short of a complete snapshot gives none.
namespace tovik::automation::DetachedAXMutationReader {

using Instant = platform::ContinuousClock::time_point;

// Suspends the caller while the read runs on the lane of the target's process generation, at
// most one pending there. Throws CaptureError::detectionTimedOut(seconds) when the lane is busy
// or the deadline passes first: the time-out counted on `clock`, or the deadline of the desktop
// operation the caller runs for, on `deadlineClock`, whichever comes first. A time-out of zero
// or less answers none without any call.
std::optional<AXMutationObservationSnapshot>
read(const RetainedFocusElement& element, const AXMutationObservationTarget& target,
     AXMutationObservationAttribute attribute, std::chrono::nanoseconds timeout, bool requiresFocusedReceiver,
     AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
     std::shared_ptr<const ElementDetectionClock> clock = DetachedReadDefaults::clock(),
     const std::shared_ptr<const ElementDetectionClock>& deadlineClock = platform::StateWaitClock::shared());

// The blocking form, for a caller already on a worker thread; `deadline` is checked on the clock
// it was counted on (the read-budget clock for an instant alone).
std::optional<AXMutationObservationSnapshot>
readSynchronously(const RetainedFocusElement& element, const AXMutationObservationTarget& target,
                  AXMutationObservationAttribute attribute,
                  const platform::ReadBudgetClock::Deadline& deadline, bool requiresFocusedReceiver);

struct Request {
    AXMutationObservationTarget target;
    AXMutationObservationAttribute attribute = AXMutationObservationAttribute::identity;
    Instant deadline;
};

// The core with its readers passed in.
std::optional<AXMutationObservationSnapshot> readSynchronously(
    const Request& request, bool requiresFocusedReceiver, const std::function<Instant()>& now,
    const std::function<std::optional<std::uint64_t>()>& processStartIdentity,
    const std::function<std::optional<ExactWindowFocusSnapshot>(Instant)>& readSnapshot,
    const std::function<std::optional<platform::Value>(const std::string&, Instant)>& readAttribute);

// The identity of a focus snapshot: only with a window number above 0, a role, a frame that is
// not empty and finite.
std::optional<FocusedElementIdentity> identity(const ExactWindowFocusSnapshot& snapshot);

} // namespace tovik::automation::DetachedAXMutationReader
