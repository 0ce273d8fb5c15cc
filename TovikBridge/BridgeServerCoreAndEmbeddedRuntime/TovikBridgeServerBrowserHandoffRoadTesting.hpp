#pragma once

// Test support for the browser handoff through the server's attested road: a server whose
// browser operations run under a real receipt authority, its connect answered with a signed
// status, and requests sent into it as request intake sends them, each answer rebuilt into the
// bundle its client keeps.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerAttestedRoadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerBrowserTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeReleaseTeamsOverride.hpp"

namespace tovik::bridge::testing {

// One operation session of one peer under one authority, and the sequence of its next request.
struct BrowserHandoffRoadSession {
    TovikBridgePeer peer;
    std::shared_ptr<TovikBridgeOperationReceiptAuthority> authority;
    TovikBridgeOperationSessionAttestation attestation;
    std::uint64_t next = 0;

    TovikBridgeBrowserSessionCaller caller() const {
        return peer.browserSessionCaller(attestation.clientInstanceID);
    }
};

// A signed answer and the bundle its client rebuilds from it.
using BrowserHandoffRoadAnswer = fakes::SignedRoadAnswer;

// The outcome of a browser connect the services accepted but could not confirm.
inline DesktopActionOutcome browserHandoffRoadDispatch() {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        {DesktopActionOutcome::Delivery::Mechanism::browserProtocol,
         DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::one());
}

// The refusal an answer carries; a test failure when it carries none.
inline const TovikBridgeErrorEnvelope& browserHandoffRoadRefusal(const TovikBridgeResponse& response) {
    const auto* error = response.as<TovikBridgeResponse::Error>();
    if (!error)
        throw std::logic_error("not refused: " +
                               platform::json::encode(response, platform::json::CoderOptions::bridge()));
    return error->value;
}

class BrowserHandoffRoadTest : public AuthorityTest {
protected:
    // Starts the server that admits "app.tovik.tovik" of `fakes::throwawayReleaseTeam`, the one
    // release team it trusts, to the browser operations, and the authority its sessions open
    // under.
    void startBrowserHandoffRoad() {
        const std::string& team = fakes::throwawayReleaseTeam;
        services->connect = [this](const std::optional<std::string>&, const std::optional<std::string>&) {
            TovikBridgeBrowserStatus status;
            status.isConnected = true;
            status.toolCount = 9;
            status.connectionReceipt = receipt;
            return DesktopActionResult<TovikBridgeBrowserStatus>(status, browserHandoffRoadDispatch());
        };
        auto parameters = fakes::serverParameters(services, temp);
        parameters.allowlistedTeams = {team};
        parameters.allowlistedBundles = {"app.tovik.tovik"};
        parameters.allowedOperations = {
            TovikBridgeOperation::browserStatus,           TovikBridgeOperation::browserConnect,
            TovikBridgeOperation::browserDisconnect,       TovikBridgeOperation::browserExecute,
            TovikBridgeOperation::browserSessionBootstrap, TovikBridgeOperation::browserSessionControl};
        parameters.browserSessionBootstrapProvider = provider;
        parameters.processStartIdentityProvider = TovikBridgeServer::defaultProcessStartIdentity;
        parameters.processPresenceProvider = TovikBridgeServer::defaultProcessPresence;
        server = fakes::makeServer(std::move(parameters));
        authority = make();
    }

    void TearDown() override { provider->releaseAll(); }

    BrowserHandoffRoadSession open(const TovikBridgePeer& peer,
                                   const std::shared_ptr<TovikBridgeOperationReceiptAuthority>& under) {
        TovikBridgeNegotiatedSessionCapabilities negotiated;
        negotiated.protocolVersion = TovikBridgeProtocolVersion{1, 43};
        negotiated.nativeBrowserConnectionBinding = true;
        negotiated.browserConnectionHandoff = true;
        return BrowserHandoffRoadSession{
            peer, under, under->createSession(platform::UUID::random(), peer, negotiated, std::nullopt)};
    }

    // Sends `request` as it stands as the next attested operation of `session`, and rebuilds the
    // bundle its client keeps; the answer is the signed response as it stands.
    BrowserHandoffRoadAnswer sendAttested(BrowserHandoffRoadSession& session,
                                          const TovikBridgeRequest& request) {
        const TovikBridgeOperationSessionSequence sequence(session.next++);
        return fakes::serveSigned(*server, session.authority, session.attestation, sequence, request,
                                  session.peer);
    }

    // Sends `operation` as the client does (one that may change the desktop inside action
    // carriage); the answer is the carried request's own.
    BrowserHandoffRoadAnswer send(BrowserHandoffRoadSession& session, const TovikBridgeRequest& operation) {
        BrowserHandoffRoadAnswer answer = sendAttested(
            session, operation.mayMutateDesktop()
                         ? TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{operation})
                         : operation);
        if (const auto* carried = answer.response.as<TovikBridgeResponse::ProjectedAction>()) {
            TovikBridgeResponse own = carried->value->response;
            answer.response = std::move(own);
        }
        return answer;
    }

    // Made before the server and ended after it: the server asks for the release teams while it
    // lives.
    const TovikBridgeReleaseTeamsOverride releaseTeams{{fakes::throwawayReleaseTeam}};
    TovikBridgeBrowserConnectionReceipt receipt = fakes::externalBrowserReceipt();
    std::shared_ptr<fakes::ScriptedBrowserServices> services =
        std::make_shared<fakes::ScriptedBrowserServices>();
    std::shared_ptr<GrantRegistryFakeProvider> provider = std::make_shared<GrantRegistryFakeProvider>();
    std::shared_ptr<TovikBridgeServer> server;
    std::shared_ptr<TovikBridgeOperationReceiptAuthority> authority;
};

} // namespace tovik::bridge::testing
