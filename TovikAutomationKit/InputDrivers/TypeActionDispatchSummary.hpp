#pragma once

#include <cstdint>
#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/UIInputFallbackReason.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// What one typing step sent: the input units that left this process, how many of them were key
// presses, the one delivery they share and why the accessibility route was left, if it was.
struct TypeActionDispatchSummary {
    std::int64_t dispatchedUnitCount = 0;
    std::int64_t keyPressCount = 0;
    std::optional<DesktopActionOutcome::Delivery> delivery;
    std::optional<UIInputFallbackReason> fallbackReason;

    friend bool operator==(const TypeActionDispatchSummary&, const TypeActionDispatchSummary&) = default;
};

} // namespace tovik::automation
