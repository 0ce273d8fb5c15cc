#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationTargetReceipt.hpp"

namespace tovik::bridge {

// The receipt form of an attributed target: no identity is the global desktop, an exact window
// its window (with its focused element), a process its generation.
struct TovikBridgeResolvedOperationTarget {
    TovikBridgeOperationTargetReceipt target;
    std::optional<automation::FocusedElementIdentity> focusedElement;

    // A resolved identity is always a process generation or an exact window; any other form is
    // a programming error.
    explicit TovikBridgeResolvedOperationTarget(const std::optional<automation::DesktopTargetIdentity>& identity);
};

} // namespace tovik::bridge
