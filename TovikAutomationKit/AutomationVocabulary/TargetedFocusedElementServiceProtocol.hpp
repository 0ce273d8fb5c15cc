#pragma once

#include <cstdint>
#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// The element that holds keyboard focus in one process.
class TargetedFocusedElementServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    using UIAutomationServiceProtocol::getFocusedElement;

    // Absent when none can be read.
    virtual std::optional<UIFocusInfo> getFocusedElement(std::int32_t targetProcessIdentifier) = 0;
};

} // namespace tovik::automation
