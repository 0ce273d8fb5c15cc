#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceRefusals.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

void UIAutomationServiceRefusals::serviceUnavailable(const std::string& message) {
    throw TovikError::serviceUnavailable(message);
}

void UIAutomationServiceRefusals::accessibilityValueOptOut() {
    serviceUnavailable("This automation service cannot enforce an accessibility-value click opt-out");
}

} // namespace tovik::automation
