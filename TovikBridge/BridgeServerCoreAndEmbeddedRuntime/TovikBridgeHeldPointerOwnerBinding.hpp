#pragma once

#include <optional>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerReceipt.hpp"

namespace tovik::bridge {

// What the host remembers of one held-pointer owner it handed out: whose it is, the hold being
// started or down, and when it was closed. An open binding has at most one of the begin
// reservation and the active receipt.
struct TovikBridgeHeldPointerOwnerBinding {
    // The process generation of the client that created the owner; never changes.
    automation::ApplicationProcessIdentity peerIdentity;
    // The exact window of a begin still at the service: it keeps a second begin out and tells
    // the begin, once back, that its owner was not disconnected meanwhile.
    std::optional<automation::DesktopTargetIdentity> pendingBeginTarget;
    // The hold that is down; after a disconnect that ended a hold, that hold's receipt.
    std::optional<automation::ExactWindowHeldPointerReceipt> activeReceipt;
    // When the owner was closed; absent while it is open.
    std::optional<platform::ContinuousClock::time_point> closedAt;

    bool isOpen() const { return !closedAt; }

    friend bool operator==(const TovikBridgeHeldPointerOwnerBinding&,
                           const TovikBridgeHeldPointerOwnerBinding&) = default;
};

} // namespace tovik::bridge
