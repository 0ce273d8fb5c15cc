#pragma once

// Handshakes with a server over the host's own service graph, whose facade holds pointers, for
// the tests of what a host offers of the held pointer. Nothing here is used outside tests.

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge::testing {

// Handshakes with the host's own facade, which holds pointers: the allow-list decides whether the
// five operations are offered, and only an attested session is told of the lifecycle.
class HeldPointerHandshakeTest : public AuthorityTest {
public:
    static const std::vector<TovikBridgeOperation>& heldPointerOperations() {
        static const std::vector<TovikBridgeOperation> operations = {
            TovikBridgeOperation::createExactWindowHeldPointerOwner,
            TovikBridgeOperation::beginExactWindowHeldPointer,
            TovikBridgeOperation::releaseExactWindowHeldPointer,
            TovikBridgeOperation::revokeExactWindowHeldPointer,
            TovikBridgeOperation::disconnectExactWindowHeldPointerOwner};
        return operations;
    }

protected:
    TovikBridgeHandshakeResponse answer(std::set<TovikBridgeOperation> allowed, bool attested) {
        auto parameters = fakes::embeddedServicesParameters(temp);
        parameters.allowedOperations = std::move(allowed);
        parameters.allowlistedBundles = {"com.example.agent"};
        parameters.allowlistedTeams = {"TEAM123456"};
        parameters.processStartIdentityProvider = automation::SystemIdentityResolver::processStartIdentity;
        const auto server = fakes::makeServer(std::move(parameters));
        TovikBridgeHandshake handshake;
        handshake.protocolVersion = {1, 43};
        handshake.client.bundleIdentifier = "com.example.agent";
        handshake.client.teamIdentifier = "TEAM123456";
        handshake.operationClientInstanceID = platform::UUID::random();
        const auto response = TovikBridgeRequestContext::operationReceiptAuthority().withValue(
            attested ? authority : nullptr,
            [&] { return server->handleHandshake(handshake, peer, permissions); });
        return response.as<TovikBridgeResponse::Handshake>()->value;
    }
    static bool offers(const TovikBridgeHandshakeResponse& response, TovikBridgeOperation op) {
        return std::find(response.supportedOperations.begin(), response.supportedOperations.end(), op) !=
               response.supportedOperations.end();
    }
    static bool tells(const TovikBridgeHandshakeResponse& response) {
        const auto& tags = *response.hostCapabilities;
        return std::find(tags.begin(), tags.end(), "exactWindowHeldPointerLifecycle") != tags.end();
    }

    // The facade's services read a simulated desktop; who the client is stays this real process.
    static platform::Backends simulatedDesktopWithRealProcesses(const platform::sim::Desktop& desktop) {
        platform::Backends backends = desktop.backends();
        backends.process = std::make_shared<platform::linux_::ProcessBackend>();
        backends.codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>();
        return backends;
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends simulated{simulatedDesktopWithRealProcesses(desktop)};
    std::shared_ptr<Authority> authority = make();
    TovikBridgePeer peer = peerOf(ownProcess());
    automation::PermissionsStatus permissions{true, true, false, true};
};

} // namespace tovik::bridge::testing
