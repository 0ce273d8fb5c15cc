#pragma once

#include <optional>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostIdentity.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::bridge {

// A host's reply as the client hands it on: carriage removed, with what its verified receipt
// proves.
struct TovikBridgeTransportReply {
    TovikBridgeResponse response;
    std::optional<DesktopActionOutcome::Projection> outcome{};
    std::optional<automation::DesktopTargetIdentity> targetIdentity{};
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence{};
    std::optional<TovikBridgeConnectedHostIdentity> connectedHost{};
    bool hasVerifiedOperationReceipt = false;
    std::optional<TovikBridgeOperationReceiptBundle> operationReceiptBundle{};
};

} // namespace tovik::bridge
