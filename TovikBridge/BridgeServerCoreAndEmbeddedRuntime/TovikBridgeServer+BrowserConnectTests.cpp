/*
 * Tests the browser connect road of the bridge server: which requests hold a handoff reservation,
 * what target a receipt becomes, which connect results are accepted, and who discards an
 * authorization that could not be attached. The first fixture scripts the services and the start
 * time of one process, and its table tests change one fact per row against a good case. The second
 * runs connects inside an attested owner's operation and reads the grant registry and the fake
 * provider's recorded calls afterwards. Discards that follow an abandoned reservation run on a
 * detached task, so those tests wait before reading them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerBrowserTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace server_browser_connect_tests {

using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using RefusalReason = DesktopActionOutcome::RefusalReason;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Receipt = TovikBridgeBrowserConnectionReceipt;
using Channel = TovikBridgeBrowserChannelRequest;

// The process identifier and start time have to agree with the defaults of
// fakes::processBoundBrowserReceipt and with the JSON receipt further down, because the expected
// process targets are built from these constants.
constexpr std::int32_t kConnectChromePid = 812;
constexpr std::uint64_t kConnectChromeStart = 1734489999000001ULL;

// The defaults give the dispatched outcome that the handler accepts: one unit, foreground, local
// route. A test overrides one argument to get an outcome that is refused for that reason.
DesktopActionOutcome connectDispatched(std::int64_t units = 1,
                                       Delivery::Mode mode = Delivery::Mode::foreground,
                                       Route route = Route::local) {
    return DesktopActionOutcome::dispatchedUnverified(
        route, Delivery{Delivery::Mechanism::browserProtocol, mode},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::make(units));
}

// Takes an optional so that a row can claim to be connected and yet have no receipt.
TovikBridgeBrowserStatus connectedStatus(std::optional<Receipt> receipt) {
    TovikBridgeBrowserStatus status;
    status.isConnected = true;
    status.toolCount = 12;
    status.connectionReceipt = std::move(receipt);
    return status;
}

// Hands back the failure for inspection, or nullopt when the body finishes. An exception of
// another type is not caught and fails the test, so a wrong error type cannot pass for a missing
// failure.
std::optional<DesktopActionFailure> thrownBrowserFailure(const std::function<void()>& body) {
    try {
        body();
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// The same for bridge envelopes. The two helpers stay apart because the handler throws envelopes
// for bad or unsupported requests and action failures for doubtful outcomes, and the tests tell
// these apart.
std::optional<TovikBridgeErrorEnvelope> thrownBrowserEnvelope(const std::function<void()>& body) {
    try {
        body();
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        return envelope;
    }
    return std::nullopt;
}

// Members are initialised in declaration order, and makeBrowserServer reads temp and services, so
// server has to stay last.
class TovikBridgeServerBrowserConnect : public ::testing::Test {
protected:
    std::shared_ptr<TovikBridgeServer> makeBrowserServer() {
        auto parameters = fakes::serverParameters(services, temp);
        // Captures the fixture and reads liveChromeStart at the time of the call, so a test can
        // restart or lose the process after the server has been built.
        parameters.processStartIdentityProvider = [this](std::int32_t pid) -> std::optional<std::uint64_t> {
            if (pid == kConnectChromePid)
                return liveChromeStart;
            // A process other than the scripted one has no readable start time, which the server
            // treats as a changed generation.
            return std::nullopt;
        };
        return fakes::makeServer(std::move(parameters));
    }

    // Runs the body with session capabilities negotiated. Passing false stands for a session
    // without native browser binding, where process-bound receipts must be refused.
    template <typename F> auto natively(F&& body, bool native = true) {
        return TovikBridgeRequestContext::negotiatedSessionCapabilities().withValue(
            fakes::nativeBrowserBindingCapabilities(native), std::forward<F>(body));
    }

    platform::testing::TempDir temp;
    std::shared_ptr<fakes::ScriptedBrowserServices> services =
        std::make_shared<fakes::ScriptedBrowserServices>();
    std::optional<std::uint64_t> liveChromeStart = kConnectChromeStart;
    std::shared_ptr<TovikBridgeServer> server = makeBrowserServer();
};

TEST_F(TovikBridgeServerBrowserConnect, OnlyAHandoffConnectThroughAnyCarriageHoldsAReservation) {
    const platform::UUID id = platform::UUID::random();
    const auto handoff =
        TovikBridgeRequest::browserConnect(Channel{"stable", std::nullopt, true, std::nullopt});
    // A bare handoff connect first, then the same connect inside a projected action: both give the
    // request's own ID.
    EXPECT_EQ(TovikBridgeServer::browserHandoffReservationID(handoff, id), id);
    EXPECT_EQ(TovikBridgeServer::browserHandoffReservationID(
                  TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{handoff}), id),
              id);
    EXPECT_EQ(
        TovikBridgeServer::browserHandoffReservationID(
            TovikBridgeRequest::browserConnect(Channel{"stable", std::nullopt, false, std::nullopt}), id),
        std::nullopt);
    // The payload asks for a handoff, but the request is a status read. The kind of request
    // decides, not the flag alone.
    EXPECT_EQ(TovikBridgeServer::browserHandoffReservationID(
                  TovikBridgeRequest::browserStatus(Channel{"stable", std::nullopt, true, std::nullopt}), id),
              std::nullopt);
    // Abandoning nothing, or what was never reserved, changes nothing and fails nothing.
    server->abandonBrowserHandoffReservation(std::nullopt);
    server->abandonBrowserHandoffReservation(id);
}

// Each row gives a receipt, the session's binding capability and the live start time, and expects
// either a target or one exact refusal.
TEST_F(TovikBridgeServerBrowserConnect, AReceiptBecomesAProcessTargetOrAnExternalBrowserOrIsRefused) {
    Receipt leadingZeros = fakes::processBoundBrowserReceipt();
    // The receipt constructor used below takes no decimal text, so JSON supplies one that
    // disagrees with the number: "01734489999000001" parses to the same value as 1734489999000001
    // but is not how that value prints.
    leadingZeros = platform::json::decode<Receipt>(
        R"({"channel":"stable","processIdentifier":812,"processStartIdentity":1734489999000001,)"
        R"("processStartIdentityDecimal":"01734489999000001","bundleIdentifier":"com.google.Chrome",)"
        R"("browserURL":"http://127.0.0.1:9222","webSocketDebuggerURL":"ws://127.0.0.1:9222/devtools/browser/abc",)"
        R"("devToolsBrowserID":"abc","browserVersion":"Chrome/131","protocolVersion":"1.3"})",
        platform::json::CoderOptions::bridge());
    // Process, start and bundle but no DevTools endpoint: a local process target, which is why its
    // first row passes with native binding switched off.
    const Receipt localProcess("stable", kConnectChromePid, kConnectChromeStart, "com.google.Chrome",
                               std::nullopt, std::nullopt, std::nullopt, "Chrome/131", std::nullopt);
    // A browser URL without the debugger URL and browser ID. It is neither a plain local process
    // nor a complete process-bound target, so it passes the start checks and fails at the next
    // one.
    const Receipt halfEndpoint("stable", kConnectChromePid, kConnectChromeStart, "com.google.Chrome",
                               "http://127.0.0.1:9222", std::nullopt, std::nullopt, "Chrome/131",
                               std::nullopt);
    // Both kinds of process receipt resolve to this same target; the endpoint plays no part in it.
    const auto processTarget = Disposition::handlerResolved(automation::DesktopTargetIdentity(
        automation::ApplicationProcessIdentity{kConnectChromePid, kConnectChromeStart}));
    struct Row {
        const char* name;
        Receipt receipt;
        bool native;
        std::optional<std::uint64_t> live;
        // An empty disposition means the row expects a refusal, and then reason and message apply.
        // Rows that expect a target leave those at their defaults.
        std::optional<Disposition> disposition;
        RefusalReason reason = RefusalReason::targetUnavailable;
        std::string message = "";
    };
    // In the restarted row the live start is 1734489999000002 against 1734489999000001 in the
    // receipt; in the unreadable row there is none, and both give the same message. The external
    // rows that pass have no live start either, which shows that an external target does not
    // depend on one. Changing "stable" to "Stable" is enough to lose the external target.
    const Row rows[] = {
        {"process-bound, natively bound, live", fakes::processBoundBrowserReceipt(), true,
         kConnectChromeStart, processTarget},
        {"local process, live", localProcess, false, kConnectChromeStart, processTarget},
        {"process-bound without native binding", fakes::processBoundBrowserReceipt(), false,
         kConnectChromeStart, std::nullopt, RefusalReason::runtimeIncompatible,
         "Process-bound browser receipts require native browser connection binding."},
        {"process restarted", fakes::processBoundBrowserReceipt(), true, kConnectChromeStart + 1,
         std::nullopt, RefusalReason::targetUnavailable,
         "The browser process generation changed before execution."},
        {"process unreadable", localProcess, true, std::nullopt, std::nullopt,
         RefusalReason::targetUnavailable, "The browser process generation changed before execution."},
        {"half a DevTools endpoint", halfEndpoint, true, kConnectChromeStart, std::nullopt,
         RefusalReason::targetUnavailable,
         "The browser connection has an incomplete process-bound DevTools identity."},
        {"decimal with leading zeros", leadingZeros, true, kConnectChromeStart, std::nullopt,
         RefusalReason::targetUnavailable,
         "The browser connection has no complete process or DevTools identity."},
        {"external without channel", fakes::externalBrowserReceipt(), false, std::nullopt,
         Disposition::externalBrowser(fakes::externalBrowserReceipt())},
        {"external on canary", fakes::externalBrowserReceipt("canary"), false, std::nullopt,
         Disposition::externalBrowser(fakes::externalBrowserReceipt("canary"))},
        {"external on Stable", fakes::externalBrowserReceipt("Stable"), false, std::nullopt, std::nullopt,
         RefusalReason::targetUnavailable,
         "The browser connection has no complete process or DevTools identity."},
        {"nothing at all", Receipt(), true, std::nullopt, std::nullopt, RefusalReason::targetUnavailable,
         "The browser connection has no complete process or DevTools identity."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        liveChromeStart = row.live;
        // Stays empty if the call throws, so the one comparison below covers both kinds of row.
        std::optional<Disposition> disposition;
        const auto failure = thrownBrowserFailure([&] {
            natively([&] { disposition = server->browserTargetDisposition(row.receipt); }, row.native);
        });
        EXPECT_EQ(disposition, row.disposition);
        if (row.disposition)
            continue;
        // Has to be an ASSERT: the lines after it dereference the failure.
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->outcome(), DesktopActionOutcome::refused(Route::local, row.reason));
        EXPECT_EQ(failure->message(), row.message);
        EXPECT_EQ(failure->standardErrorCode(), std::nullopt);
    }
}

// Runs a root connect, without session or handoff, against scripted results. Two rows succeed; the
// others each break one condition and must end as indeterminate, because the services have already
// answered.
TEST_F(TovikBridgeServerBrowserConnect, ARootConnectAnswersOnlyAnExactReceiptWithTheOneAcceptableOutcome) {
    const Channel stable{"stable", std::nullopt, false, std::nullopt};
    const auto noChange = DesktopActionOutcome::confirmedNoChange(Route::local);
    struct Row {
        const char* name;
        std::optional<TovikBridgeBrowserStatus> status;
        std::optional<DesktopActionOutcome> outcome;
        // Empty text marks a row that should succeed. Otherwise delivery and units are what the
        // failure has to report, which may come from the outcome or from the handler's fallback.
        std::string failure;
        std::optional<Delivery> failureDelivery = std::nullopt;
        std::optional<std::int64_t> failureUnits = std::nullopt;
    };
    // Keeps a good receipt and switches off the connected flag, so the row proves the flag is
    // checked on its own.
    TovikBridgeBrowserStatus disconnected = connectedStatus(fakes::processBoundBrowserReceipt());
    disconnected.isConnected = false;
    const Delivery foreground{Delivery::Mechanism::browserProtocol, Delivery::Mode::foreground};
    const Delivery background{Delivery::Mechanism::browserProtocol, Delivery::Mode::background};
    // In the "another channel" row the outcome also has two units, so that two things are wrong.
    // The expected message shows that the receipt is checked first, and the expected two units
    // show that the count comes from the outcome. In the "no outcome" row there is nothing to
    // copy, and foreground with one unit is the handler's fallback.
    const Row rows[] = {
        {"one foreground unit", connectedStatus(fakes::processBoundBrowserReceipt()), connectDispatched(),
         ""},
        {"nothing to change", connectedStatus(fakes::processBoundBrowserReceipt()), noChange, ""},
        {"not connected", disconnected, connectDispatched(),
         "Browser connect returned without a live receipt and canonical outcome.", foreground, 1},
        {"no receipt", connectedStatus(std::nullopt), connectDispatched(),
         "Browser connect returned without a live receipt and canonical outcome.", foreground, 1},
        {"no outcome", connectedStatus(fakes::processBoundBrowserReceipt()), std::nullopt,
         "Browser connect returned without a live receipt and canonical outcome.", foreground, 1},
        {"another channel",
         connectedStatus(fakes::processBoundBrowserReceipt(kConnectChromePid, kConnectChromeStart, "beta")),
         connectDispatched(2),
         "Browser connect returned a connection receipt for a different endpoint or channel.", foreground, 2},
        {"two units", connectedStatus(fakes::processBoundBrowserReceipt()), connectDispatched(2),
         "Browser connect returned contradictory canonical action semantics.", foreground, 2},
        {"in the background", connectedStatus(fakes::processBoundBrowserReceipt()),
         connectDispatched(1, Delivery::Mode::background),
         "Browser connect returned contradictory canonical action semantics.", background, 1},
        {"a confirmed change", connectedStatus(fakes::processBoundBrowserReceipt()),
         DesktopActionOutcome::confirmedChange(Route::local, foreground,
                                               DesktopActionOutcome::DispatchUnitCount::one()),
         "Browser connect returned contradictory canonical action semantics.", foreground, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaced on each pass. The lambda refers to the current row, which is sound because the
        // connect runs before the loop moves on.
        services->connect = [&](const std::optional<std::string>& channel,
                                const std::optional<std::string>& url) {
            // The request's channel and absent URL must reach the services as they were.
            EXPECT_EQ(channel, "stable");
            EXPECT_EQ(url, std::nullopt);
            return DesktopActionResult<TovikBridgeBrowserStatus>(*row.status, row.outcome);
        };
        std::optional<TovikBridgeHandledResponse> handled;
        // The receipts are process-bound, so without native binding the successful rows would be
        // refused when the target is resolved.
        const auto failure =
            thrownBrowserFailure([&] { natively([&] { handled = server->handleBrowserConnect(stable); }); });
        if (row.failure.empty()) {
            ASSERT_TRUE(handled.has_value());
            const auto* status = handled->response.as<TovikBridgeResponse::BrowserStatus>();
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(status->value, *row.status);
            ASSERT_TRUE(handled->mutation.has_value());
            // What the provider said, now said by the bridge.
            EXPECT_EQ(handled->mutation->outcome, row.outcome->routed(Route::bridge));
            EXPECT_EQ(handled->mutation->target,
                      Disposition::handlerResolved(automation::DesktopTargetIdentity(
                          automation::ApplicationProcessIdentity{kConnectChromePid, kConnectChromeStart})));
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->message(), row.failure);
        // The bridge route is not applied to failures: they stay on the local route, while the
        // successes above are compared after rerouting.
        EXPECT_EQ(failure->outcome(), DesktopActionOutcome::indeterminate(
                                          Route::local, row.failureDelivery,
                                          DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                          DesktopActionOutcome::DispatchUnitCount::make(*row.failureUnits)));
    }
}

// Sends one request down both roads. handleBrowserConnect refuses services that cannot report
// outcomes, while handleAuthorized still connects and answers with a bare status.
TEST_F(TovikBridgeServerBrowserConnect, ServicesWithoutCanonicalOutcomesConnectOnlyOnThePlainRoad) {
    // Does not implement the result-providing interface, so the server's cast fails, which is the
    // condition under test.
    struct PlainBrowserServices final : fakes::FakeServices {
        PlainBrowserServices() : FakeServices(std::nullopt) {}
        // Doubles as a call marker: it stays empty until browserConnect has run.
        std::optional<std::string> lastURL;
        using TovikBridgeServiceProviding::browserConnect;
        // The using declaration above keeps base overloads of the same name visible, which this
        // override would otherwise hide.
        TovikBridgeBrowserStatus browserConnect(const std::optional<std::string>&,
                                                const std::optional<std::string>& browserURL) override {
            lastURL = browserURL;
            return connectedStatus(fakes::externalBrowserReceipt());
        }
    };
    const auto plain = std::make_shared<PlainBrowserServices>();
    // Built without a scripted start time because the receipt is external and has no process to
    // check.
    const auto plainServer = fakes::makeServer(fakes::serverParameters(plain, temp));
    const Channel request{std::nullopt, "http://localhost:9333", false, std::nullopt};

    const auto refused = thrownBrowserFailure([&] { plainServer->handleBrowserConnect(request); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->outcome(),
              DesktopActionOutcome::refused(Route::local, RefusalReason::operationUnsupported));
    EXPECT_EQ(refused->message(), "The Bridge browser provider cannot report canonical connection outcomes.");
    EXPECT_EQ(refused->hint(), "Update the runtime host before retrying browser connect.");
    EXPECT_EQ(plain->lastURL, std::nullopt) << "refused before anything was dispatched";

    const auto answered =
        plainServer->handleAuthorized(TovikBridgeRequest::browserConnect(request), std::nullopt, {});
    // No mutation is reported, since services of this kind supply no outcome to put in one.
    EXPECT_EQ(answered.mutation, std::nullopt);
    ASSERT_NE(answered.response.as<TovikBridgeResponse::BrowserStatus>(), nullptr);
    EXPECT_EQ(plain->lastURL, "http://localhost:9333");
}

// Both refusals fall before the connect, so the services must not be called in either case.
TEST_F(TovikBridgeServerBrowserConnect, AHandoffIntentNeedsARootConnectInsideAnAttestedOperation) {
    // The session ID is random and belongs to no session. That does not matter, because handoff
    // and session together are rejected before the session is looked up.
    const auto scoped = thrownBrowserEnvelope([&] {
        server->handleBrowserConnect(Channel{"stable", std::nullopt, true, platform::UUID::random()});
    });
    ASSERT_TRUE(scoped.has_value());
    EXPECT_EQ(scoped->errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(scoped->message(), "A scoped browser connect cannot mint another handoff grant");
    EXPECT_EQ(scoped->context(), std::nullopt);

    // Without the session the first check passes, and the missing operation context is what
    // refuses the request.
    const auto outside = thrownBrowserEnvelope([&] {
        server->handleBrowserConnect(Channel{"stable", std::nullopt, true, std::nullopt});
    });
    ASSERT_TRUE(outside.has_value());
    EXPECT_EQ(outside->errorCode(), TovikBridgeErrorCode::operationNotSupported);
    EXPECT_EQ(outside->message(), "Browser handoff intent requires an attested operation context");
    // Checked once for both attempts: had either reached the services, the count would be above
    // zero.
    EXPECT_EQ(services->connects, 0);
}

} // namespace server_browser_connect_tests
} // namespace tovik::bridge

namespace tovik::bridge {
namespace server_browser_connect_tests {

// A host under the throwaway release team whose services connect to an external browser, and
// the handoff connect of the session's owner.
class TovikBridgeServerBrowserHandoffReservation : public ::testing::Test {
protected:
    using Testing = TovikBridgeBrowserHandoffGrantRegistryTesting;
    using Authorize = GrantRegistryFakeRequirement<platform::UUID, TovikBridgeBrowserConnectionReceipt>;
    using Discard = GrantRegistryFakeRequirement<std::monostate, platform::UUID>;

    // An external receipt keeps the process out of these tests: no start time or native binding is
    // needed to resolve the target. It has to match the endpoint requested by the handoff member,
    // or the connect would fail before any authorization.
    void SetUp() override {
        host.services->connect = [](const std::optional<std::string>&, const std::optional<std::string>&) {
            return DesktopActionResult<TovikBridgeBrowserStatus>(
                connectedStatus(fakes::externalBrowserReceipt()), connectDispatched());
        };
    }

    // The handoff connect of another attested operation of the owner, whose authorisation the
    // registry refuses to attach (the zero id, unless another is given).
    std::pair<TovikBridgeBrowserHandoffOperationContext, std::optional<TovikBridgeErrorEnvelope>>
    connectWithUnattachableAuthorization(
        const platform::UUID& authorizationID = TovikBridgeBrowserHandoffGrantRegistry::zeroID()) {
        // The fake provider will answer the coming authorization request with this ID, which the
        // registry is expected to refuse.
        host.provider->authorize.script({Authorize::Behaviour::answer(authorizationID)});
        // A copy of the owner's operation under a new request ID, so the connect makes a second
        // reservation beside the one held under host.handoff.requestID.
        TovikBridgeBrowserHandoffOperationContext operation = host.handoff;
        operation.requestID = platform::UUID::random();
        auto refused = thrownBrowserEnvelope(
            [&] { host.as(operation, [&] { return host.server->handleBrowserConnect(handoff); }); });
        // The operation is returned as well, because its request ID is the key to the reservation
        // left behind.
        return {operation, std::move(refused)};
    }

    // Checks the exact message and context, since the code alone is shared with other refusals,
    // such as that of a scoped handoff.
    static void expectAttachRefusal(const std::optional<TovikBridgeErrorEnvelope>& refused) {
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(refused->message(),
                  "Browser handoff authorization could not be attached to its reservation");
        EXPECT_EQ(refused->context(), "browser_session:invalid");
    }

    fakes::ScopedBrowserSessionHost host;
    // No session and the handoff flag set: a root connect that goes on to ask for an
    // authorization.
    const Channel handoff{std::nullopt, "http://localhost:9333", true, std::nullopt};
};

TEST_F(TovikBridgeServerBrowserHandoffReservation,
       AHandoffConnectAttachesItsAuthorizationAndAbandoningItDiscardsItLater) {
    const auto handled = host.asOwner([&] { return host.server->handleBrowserConnect(handoff); });
    ASSERT_TRUE(handled.mutation.has_value());
    EXPECT_EQ(handled.mutation->target, Disposition::externalBrowser(fakes::externalBrowserReceipt()));
    auto& registry = host.server->browserHandoffGrantRegistry();
    // A successful connect leaves the grant in the Reserved state with its authorization attached;
    // finalising it is not part of the connect.
    const auto reserved = Testing::grant(registry, host.handoff.requestID);
    ASSERT_TRUE(reserved.has_value());
    EXPECT_TRUE(reserved->state.is<TovikBridgeBrowserHandoffGrantRegistry::State::Reserved>());
    EXPECT_EQ(reserved->issuer, host.caller);
    // Compares the whole list, so it proves the provider was asked once and with the receipt that
    // the connect returned.
    ASSERT_EQ(host.provider->authorize.arguments(), std::vector{fakes::externalBrowserReceipt()});
    ASSERT_TRUE(reserved->handoffAuthorizationID.has_value());

    // The attested road abandons what it could not finalise; the discard follows on its own.
    host.server->abandonBrowserHandoffReservation(host.handoff.requestID);
    // The grant is gone as soon as the abandon call returns. The provider's discard is not tied to
    // that moment, hence the wait on the next line.
    EXPECT_FALSE(Testing::grant(registry, host.handoff.requestID).has_value());
    host.provider->discard.waitForCalls(1);
    // The grant read earlier is a snapshot in an optional, so its authorization ID can still be
    // compared after the registry has dropped the grant.
    EXPECT_EQ(host.provider->discard.arguments().front(), *reserved->handoffAuthorizationID);

    // An authorisation the registry cannot attach is discarded before the refusal leaves, and the
    // reservation is left to the road.
    const auto [second, refused] = connectWithUnattachableAuthorization();
    expectAttachRefusal(refused);
    // One discard from the abandoned reservation and one from the refused attach. No wait is
    // needed for the second, because it runs inside the connect before the refusal is rethrown.
    ASSERT_EQ(host.provider->discard.callCount(), 2U);
    EXPECT_EQ(host.provider->discard.arguments().back(), TovikBridgeBrowserHandoffGrantRegistry::zeroID());
    // The refused connect must not end its own reservation; that remains for whoever abandons it.
    const auto left = Testing::grant(registry, second.requestID);
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->state.is<TovikBridgeBrowserHandoffGrantRegistry::State::Reserved>());
}

// A provider that answers a second connect with the authorisation a first one's grant holds has
// that refused, but not discarded: it stays the first grant's, whose end discards it, once.
TEST_F(TovikBridgeServerBrowserHandoffReservation,
       AnAuthorizationAnotherGrantHoldsIsRefusedButLeftToThatGrant) {
    (void)host.asOwner([&] { return host.server->handleBrowserConnect(handoff); });
    auto& registry = host.server->browserHandoffGrantRegistry();
    const auto first = Testing::grant(registry, host.handoff.requestID);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->handoffAuthorizationID.has_value());
    // Kept as a separate value, to be offered again by the provider and compared after the grant
    // itself is gone.
    const platform::UUID held = *first->handoffAuthorizationID;

    const auto [second, refused] = connectWithUnattachableAuthorization(held);
    expectAttachRefusal(refused);
    // Can be read at once: a discard after a refused attach would have happened before the connect
    // returned.
    EXPECT_EQ(host.provider->discard.callCount(), 0U);
    // The ID is still held after the refusal, so the second attempt did not detach it from the
    // first grant.
    EXPECT_EQ(Testing::handoffAuthorizationIDs(registry), std::set<platform::UUID>{held});
    const auto left = Testing::grant(registry, second.requestID);
    ASSERT_TRUE(left.has_value());
    // The second reservation exists but is empty, which is why abandoning it below has nothing to
    // discard.
    EXPECT_FALSE(left->handoffAuthorizationID.has_value());

    // The empty reservation is abandoned first and the holder second. The list compared afterwards
    // must contain the held ID once; a discard on behalf of the second grant would show up as a
    // further entry.
    host.server->abandonBrowserHandoffReservation(second.requestID);
    host.server->abandonBrowserHandoffReservation(host.handoff.requestID);
    host.provider->discard.waitForCalls(1);
    EXPECT_EQ(host.provider->discard.arguments(), std::vector<platform::UUID>{held});
    EXPECT_FALSE(Testing::grant(registry, host.handoff.requestID).has_value());
    EXPECT_FALSE(Testing::grant(registry, second.requestID).has_value());
    // With both grants gone, no authorization may remain recorded in the registry.
    EXPECT_TRUE(Testing::handoffAuthorizationIDs(registry).empty());
}

// The refusal is the attach's even when the discard fails as well; the discard's failure is only
// logged (its text is private).
TEST_F(TovikBridgeServerBrowserHandoffReservation, ADiscardThatFailsAfterARefusedAttachIsLoggedNotThrown) {
    host.provider->discardRethrows = true;
    // The failure is an envelope, the same type as the attach's refusal, so the helper would catch
    // either. The message check in expectAttachRefusal is what shows which of the two came out.
    host.provider->discard.script({Discard::Behaviour::fail(std::make_exception_ptr(TovikBridgeErrorEnvelope(
        TovikBridgeErrorCode::internalError, "The host application could not discard the authorization")))});
    // Has to exist before the connect, so that the error is logged while capturing is on.
    const platform::testing::LogCapture logs;
    const auto [operation, refused] = connectWithUnattachableAuthorization();
    expectAttachRefusal(refused);
    // The discard was tried once with the refused ID, so the log entry comes from a real attempt.
    EXPECT_EQ(host.provider->discard.arguments(),
              std::vector<platform::UUID>{TovikBridgeBrowserHandoffGrantRegistry::zeroID()});
    // The error's text must appear as <private>, not in the clear. Times(1) requires exactly one
    // matching record, while unrelated records are allowed.
    EXPECT_THAT(logs.records(),
                ::testing::Contains(
                    platform::log::Record{
                        platform::log::Level::error, "app.tovik.bridge", "server",
                        "Browser handoff authorization discard failed after a refused attach: <private>"})
                    .Times(1));
    // The failed discard changes nothing for the reservation: it is still there to be abandoned.
    const auto left = Testing::grant(host.server->browserHandoffGrantRegistry(), operation.requestID);
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->state.is<TovikBridgeBrowserHandoffGrantRegistry::State::Reserved>());
}

} // namespace server_browser_connect_tests
} // namespace tovik::bridge
