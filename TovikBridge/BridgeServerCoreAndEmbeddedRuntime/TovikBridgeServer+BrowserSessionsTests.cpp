#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerBrowserTesting.hpp"

namespace tovik::bridge {
namespace server_browser_sessions_tests {

using Route = DesktopActionOutcome::Route;
using Channel = TovikBridgeBrowserChannelRequest;
using Control = TovikBridgeBrowserSessionControlRequest;
using Action = TovikBridgeBrowserSessionControlAction;
using StatusBehaviour =
    GrantRegistryFakeRequirement<TovikBridgeBrowserStatus, GrantRegistryFakeProvider::StatusCall>::Behaviour;
using ConnectBehaviour = GrantRegistryFakeRequirement<DesktopActionResult<TovikBridgeBrowserStatus>,
                                                      GrantRegistryFakeProvider::ConnectCall>::Behaviour;
using DisconnectBehaviour = GrantRegistryFakeRequirement<std::monostate, platform::UUID>::Behaviour;

std::optional<TovikBridgeErrorEnvelope> sessionsEnvelope(const std::function<void()>& body) {
    try {
        body();
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        return envelope;
    }
    return std::nullopt;
}

void expectSessionsEnvelope(const std::function<void()>& body, TovikBridgeErrorCode code,
                            const std::string& message, std::optional<std::string> context = std::nullopt) {
    const auto envelope = sessionsEnvelope(body);
    ASSERT_TRUE(envelope.has_value()) << "not refused: " << message;
    EXPECT_EQ(envelope->errorCode(), code);
    EXPECT_EQ(envelope->message(), message);
    EXPECT_EQ(envelope->context(), context);
}

class TovikBridgeServerBrowserSessions : public ::testing::Test {
protected:
    // A confirmed, connected status of the session's exact connection.
    TovikBridgeBrowserStatus canonicalStatus() const {
        TovikBridgeBrowserStatus status;
        status.isConnected = true;
        status.toolCount = 4;
        status.connectionReceipt = fakes::externalBrowserReceipt();
        status.providerSessionEpoch = host.epoch;
        status.observation = TovikBridgeBrowserStatusObservation::confirmed;
        return status;
    }

    TovikBridgeHandledResponse dispatchAsOwner(const TovikBridgeRequest& request) {
        return host.asOwner([&] { return host.server->handleAuthorized(request, std::nullopt, {}); });
    }

    fakes::ScopedBrowserSessionHost host;
};

TEST_F(TovikBridgeServerBrowserSessions, AScopedStatusIsReadUnderOneLeaseAndOnlyACanonicalOneAnswers) {
    const auto scopedStatus =
        TovikBridgeRequest::browserStatus(Channel{"stable", std::nullopt, false, host.sessionID});
    host.provider->status.script({StatusBehaviour::answer(canonicalStatus())});
    const auto answered = dispatchAsOwner(scopedStatus);
    EXPECT_EQ(answered.mutation, std::nullopt);
    const auto* status = answered.response.as<TovikBridgeResponse::BrowserStatus>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->value, canonicalStatus());
    ASSERT_EQ(host.provider->status.callCount(), 1U);
    EXPECT_EQ(host.provider->status.arguments().front().sessionID, host.sessionID);
    EXPECT_EQ(host.provider->status.arguments().front().channel, "stable");
    EXPECT_EQ(host.openLeases(), 0U);

    // A connected status without its epoch contradicts itself; the lease is released anyway and
    // the next read of the session is not blocked.
    TovikBridgeBrowserStatus contradictory = canonicalStatus();
    contradictory.providerSessionEpoch.reset();
    host.provider->status.script({StatusBehaviour::answer(contradictory),
                                  StatusBehaviour::fail(std::make_exception_ptr(TovikBridgeErrorEnvelope(
                                      TovikBridgeErrorCode::internalError, "browser went away"))),
                                  StatusBehaviour::answer(canonicalStatus())});
    expectSessionsEnvelope([&] { dispatchAsOwner(scopedStatus); }, TovikBridgeErrorCode::internalError,
                           "Scoped browser provider returned contradictory status evidence");
    EXPECT_EQ(host.openLeases(), 0U);
    expectSessionsEnvelope([&] { dispatchAsOwner(scopedStatus); }, TovikBridgeErrorCode::internalError,
                           "browser went away");
    EXPECT_EQ(host.openLeases(), 0U);
    EXPECT_NO_THROW(dispatchAsOwner(scopedStatus));

    // Outside an attested operation nobody is asked.
    const std::size_t asked = host.provider->status.callCount();
    expectSessionsEnvelope([&] { host.server->handleAuthorized(scopedStatus, std::nullopt, {}); },
                           TovikBridgeErrorCode::unauthorizedClient,
                           "Scoped browser operations require an attested operation caller");
    // Someone else's session is refused by the registry before the provider.
    TovikBridgeBrowserHandoffOperationContext other = host.handoff;
    other.clientInstanceID = platform::UUID::random();
    expectSessionsEnvelope(
        [&] {
            host.as(other, [&] { return host.server->handleAuthorized(scopedStatus, std::nullopt, {}); });
        },
        TovikBridgeErrorCode::unauthorizedClient, "Browser session belongs to another authenticated caller",
        "browser_session:wrong_owner");
    EXPECT_EQ(host.provider->status.callCount(), asked);
}

TEST_F(TovikBridgeServerBrowserSessions, AScopedConnectReleasesItsLeaseOnEveryPathAndAnswersAsTheBridge) {
    const auto connect = TovikBridgeRequest::browserConnect(
        Channel{std::nullopt, "http://localhost:9333", false, host.sessionID});
    const auto dispatched = DesktopActionOutcome::dispatchedUnverified(
        Route::local,
        {DesktopActionOutcome::Delivery::Mechanism::browserProtocol,
         DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::one());
    TovikBridgeBrowserStatus contradictory = canonicalStatus();
    contradictory.observation.reset();
    host.provider->connect.script(
        {ConnectBehaviour::fail(std::make_exception_ptr(
             TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "no tab"))),
         ConnectBehaviour::answer(DesktopActionResult<TovikBridgeBrowserStatus>(contradictory, dispatched)),
         ConnectBehaviour::answer(
             DesktopActionResult<TovikBridgeBrowserStatus>(canonicalStatus(), dispatched))});
    expectSessionsEnvelope([&] { dispatchAsOwner(connect); }, TovikBridgeErrorCode::internalError, "no tab");
    EXPECT_EQ(host.openLeases(), 0U);
    expectSessionsEnvelope([&] { dispatchAsOwner(connect); }, TovikBridgeErrorCode::internalError,
                           "Scoped browser connect returned contradictory status evidence");
    EXPECT_EQ(host.openLeases(), 0U);
    const auto answered = dispatchAsOwner(connect);
    ASSERT_TRUE(answered.mutation.has_value());
    EXPECT_EQ(answered.mutation->outcome, dispatched.routed(Route::bridge));
    EXPECT_EQ(answered.mutation->target,
              TovikBridgeHandledResponse::Mutation::TargetDisposition::externalBrowser(
                  fakes::externalBrowserReceipt()));
    EXPECT_EQ(host.openLeases(), 0U);
    EXPECT_EQ(host.services->connects, 0) << "a scoped connect never reaches the host's own connection";
}

TEST_F(TovikBridgeServerBrowserSessions, DisconnectHoldsALeaseAndAHostWithoutProviderRefusesBothActions) {
    const auto disconnect =
        TovikBridgeRequest::browserSessionControl(Control{host.sessionID, Action::disconnect});
    host.provider->disconnect.script(
        {DisconnectBehaviour::fail(
             std::make_exception_ptr(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "stuck"))),
         DisconnectBehaviour::answer({})});
    expectSessionsEnvelope([&] { dispatchAsOwner(disconnect); }, TovikBridgeErrorCode::internalError,
                           "stuck");
    EXPECT_EQ(host.openLeases(), 0U);
    const auto answered = dispatchAsOwner(disconnect);
    EXPECT_NE(answered.response.as<TovikBridgeResponse::Ok>(), nullptr);
    EXPECT_EQ(answered.mutation, std::nullopt);
    EXPECT_EQ(host.provider->disconnect.arguments(),
              (std::vector<platform::UUID>{host.sessionID, host.sessionID}));
    // Disconnect is not end: the session still takes operations.
    host.provider->status.script({StatusBehaviour::answer(canonicalStatus())});
    EXPECT_NO_THROW(dispatchAsOwner(
        TovikBridgeRequest::browserStatus(Channel{std::nullopt, std::nullopt, false, host.sessionID})));

    fakes::ScopedBrowserSessionHost bare(false);
    for (const Action action : {Action::end, Action::disconnect}) {
        SCOPED_TRACE(platform::rawValue(action));
        expectSessionsEnvelope(
            [&] {
                bare.asOwner([&] {
                    return bare.server->handleAuthorized(
                        TovikBridgeRequest::browserSessionControl(Control{bare.sessionID, action}),
                        std::nullopt, {});
                });
            },
            TovikBridgeErrorCode::operationNotSupported,
            "This Bridge host has no scoped browser session provider");
    }
    // Refused before the registry: the session is still there, unended.
    EXPECT_TRUE(TovikBridgeBrowserHandoffGrantRegistryTesting::sessionGrantID(
                    bare.server->browserHandoffGrantRegistry(), bare.sessionID)
                    .has_value());
}

TEST_F(TovikBridgeServerBrowserSessions, TheRootBrowserFamilyGoesToTheServicesOnThePlainRoad) {
    host.services->status = [](const std::optional<std::string>& channel) {
        TovikBridgeBrowserStatus status;
        status.error = channel;
        return status;
    };
    const auto status = host.server->handleAuthorized(
        TovikBridgeRequest::browserStatus(Channel{"beta", std::nullopt, false, std::nullopt}), std::nullopt,
        {});
    ASSERT_NE(status.response.as<TovikBridgeResponse::BrowserStatus>(), nullptr);
    EXPECT_EQ(status.response.as<TovikBridgeResponse::BrowserStatus>()->value.error, "beta");

    const auto disconnected =
        host.server->handleAuthorized(TovikBridgeRequest::browserDisconnect(), std::nullopt, {});
    EXPECT_NE(disconnected.response.as<TovikBridgeResponse::Ok>(), nullptr);
    EXPECT_EQ(host.services->disconnects, 1);
    EXPECT_EQ(host.provider->disconnect.callCount(), 0U);

    // The plain execute takes the services' unbound execution, whose default refuses.
    expectSessionsEnvelope(
        [&] {
            host.server->handleAuthorized(
                TovikBridgeRequest::browserExecute(TovikBridgeBrowserExecuteRequest(
                    "click", {}, std::nullopt, fakes::externalBrowserReceipt(),
                    TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt)),
                std::nullopt, {});
        },
        TovikBridgeErrorCode::operationNotSupported, "Browser MCP is not supported by this bridge host");
    expectSessionsEnvelope([&] { host.server->handleBrowserRequest(TovikBridgeRequest::listApplications()); },
                           TovikBridgeErrorCode::invalidRequest,
                           "Unexpected request for operation listApplications");
}

} // namespace server_browser_sessions_tests
} // namespace tovik::bridge
