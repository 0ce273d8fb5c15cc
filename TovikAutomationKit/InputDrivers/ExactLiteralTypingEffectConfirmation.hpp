#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"

namespace tovik::automation {

// A background typing run can only prove that its input reached the process. A literal
// replacement of one exact window's focused field ("clear, then type") can prove more: its
// effect is read back, and an unverified outcome is raised to a confirmed change when the field
// holds exactly the expected text and did not before. Every doubt leaves the outcome as it was.
struct ExactLiteralTypingEffectConfirmation {
    FocusedElementIdentity focusedElement;
    std::uint64_t processStartIdentity = 0;
    platform::Rect windowBounds;
    std::string expectedValue;

    friend bool operator==(const ExactLiteralTypingEffectConfirmation&,
                           const ExactLiteralTypingEffectConfirmation&) = default;

    using FocusRead = std::variant<ExactWindowFocusSnapshot, FocusedElementReceiptError>;

    // The confirmation of a run that clears and then types only plain text (no key, no second
    // clear, no control character) into a pinned, non-secure focused element; none otherwise.
    static std::optional<ExactLiteralTypingEffectConfirmation>
    plan(const std::vector<TypeAction>& actions, const UIAutomationTarget::ExactWindow& target);

    // The value of a read that proves it read the planned element; none otherwise.
    std::optional<std::string>
    readableValue(const FocusRead& from, const std::optional<RetainedFocusElement>& retainedElement) const;

    // A background, unverified outcome of a value-carrying delivery becomes a confirmed change
    // when the expected text (byte for byte) is new and observed; anything else is unchanged.
    DesktopActionOutcome confirmedOutcome(const DesktopActionOutcome& from, const std::string& previousValue,
                                          const std::string& observedValue) const;
};

// How long and how often the read-back polls. Main domain.
struct ExactLiteralTypingEffectConfirmationTiming {
    using Instant = platform::ContinuousClock::time_point;
    using Duration = std::chrono::nanoseconds;

    // Both durations must be positive.
    ExactLiteralTypingEffectConfirmationTiming(Duration timeout, Duration interval,
                                               std::int64_t maximumSampleCount, std::function<Instant()> now,
                                               std::function<void(Duration)> sleep);

    // 0.25 s, 0.02 s, 32 samples on the continuous clock; the sleep ends early on cancellation.
    static ExactLiteralTypingEffectConfirmationTiming live();
    // The same with the time-out counted on `clock`, the clock the read-backs it times run on;
    // the pauses between samples stay real.
    static ExactLiteralTypingEffectConfirmationTiming
    live(std::shared_ptr<const ElementDetectionClock> clock);

    Duration timeout;
    Duration interval;
    std::int64_t maximumSampleCount;
    std::function<Instant()> now;
    // Throws a cancellation error when the task is cancelled.
    std::function<void(Duration)> sleep;
};

} // namespace tovik::automation
