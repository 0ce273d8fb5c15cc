#pragma once

#include <memory>

#include "TovikAutomationKit/UIAutomationContract/UIAutomationServiceProtocol.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"

namespace tovik::bridge::detail {

// The automation as the capability protocol `P` answering `supported`, asked anew every time; a
// failed conformance test counts as false.
template <typename P, typename Getter>
bool automationSupports(const std::shared_ptr<automation::UIAutomationServiceProtocol>& automation, Getter supported) {
    const auto* capable = dynamic_cast<const P*>(automation.get());
    return capable != nullptr && supported(*capable);
}

// The targeted typing this host has no handlers for yet and refuses: it never offers these
// operations, nor the composite type delivery they would carry, whatever the facade can type.
inline bool isUnservedTypingOperation(TovikBridgeOperation operation) {
    return operation == TovikBridgeOperation::targetedTypeActions ||
           operation == TovikBridgeOperation::exactWindowTargetedTypeActions ||
           operation == TovikBridgeOperation::exactWindowPixelFocusType;
}

} // namespace tovik::bridge::detail
