#pragma once

#include <memory>

#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"

namespace tovik::bridge::detail {

// The automation as the capability protocol `P` answering `supported`, asked anew every time; a
// failed conformance test counts as false.
template <typename P, typename Getter>
bool automationSupports(const std::shared_ptr<automation::UIAutomationServiceProtocol>& automation, Getter supported) {
    const auto* capable = dynamic_cast<const P*>(automation.get());
    return capable != nullptr && supported(*capable);
}

} // namespace tovik::bridge::detail
