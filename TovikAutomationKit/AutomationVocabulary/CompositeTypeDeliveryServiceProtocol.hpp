#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// Whether exact-window typing can report its delivery truthfully as a composite delivery;
// exact-window typing needs it.
class CompositeTypeDeliveryServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    virtual bool supportsExactWindowCompositeTypeDelivery() const { return false; }
    virtual std::optional<std::string> exactWindowCompositeTypeDeliveryUnavailableReason() const {
        return std::nullopt;
    }
};

} // namespace tovik::automation
