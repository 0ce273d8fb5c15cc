/*
 * Checks the server's browser hooks at three points: the shape of scoped requests, the binding of
 * an execution to one connection, and the upkeep of handoff grants. The first two run tables of
 * named rows through static checks and compare the complete refusal as well as the verdict. The
 * third builds a server with a manual clock and a fake provider, then places grants directly in
 * its registry, so expiry is driven by the test and not by real time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistryTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace {

using BrowserHooksPolicy = TovikBridgeBrowserExecutionConnectionPolicy;

// Fills every field, process identity and endpoint alike. The tables use it as a receipt that is
// complete, so a refused row that carries it must fail for another reason.
TovikBridgeBrowserConnectionReceipt hooksProcessBoundReceipt(std::string channel = "stable") {
    return TovikBridgeBrowserConnectionReceipt(
        std::move(channel), 812, 1734489999000001ULL, "com.google.Chrome", "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/abc", "abc", "Chrome/131", "1.3");
}

// Leaves the process fields empty and keeps the endpoint. The tables expect this to be a full
// execution target, with or without a channel.
TovikBridgeBrowserConnectionReceipt hooksExternalReceipt(std::optional<std::string> channel = std::nullopt) {
    return TovikBridgeBrowserConnectionReceipt(
        std::move(channel), std::nullopt, std::nullopt, std::nullopt, "http://localhost:9333",
        "ws://localhost:9333/devtools/browser/x", "x", "Chrome/131", "1.3");
}

// The reverse of the external receipt: process fields but no endpoint. Both tables expect it to be
// refused, even with a policy and matching ids.
TovikBridgeBrowserConnectionReceipt hooksLocalProcessReceipt() {
    return TovikBridgeBrowserConnectionReceipt("stable", 812, 1734489999000001ULL, "com.google.Chrome",
                                               std::nullopt, std::nullopt, std::nullopt, "Chrome/131",
                                               std::nullopt);
}

// Turns the throwing check into a yes or no, and on the way compares the whole envelope, so each
// refused row also proves the code, message and context. An exception of another type is not
// caught and fails the test.
bool acceptsBrowserSessionRequest(const TovikBridgeRequest& request) {
    try {
        TovikBridgeServer::validateBrowserSessionRequest(request);
        return true;
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(),
                  "Scoped browser request is incomplete or mixes root and session authority");
        EXPECT_EQ(envelope.context(), "browser_session:invalid");
        EXPECT_EQ(envelope.details(), std::nullopt);
        // A refusal by this check must not suggest that the browser may already have acted.
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        return false;
    }
}

// Most refused rows differ in one respect from a row that is accepted, so a failure points at a
// single rule.
TEST(TovikBridgeServerBrowserHooks, ScopedRequestsMustBeCompleteAndNeverMixRootAndSessionAuthority) {
    using Request = TovikBridgeRequest;
    using Channel = TovikBridgeBrowserChannelRequest;
    using Execute = TovikBridgeBrowserExecuteRequest;
    const platform::UUID session = platform::UUID::random();
    const platform::UUID epoch = platform::UUID::random();
    // Default construction gives the all-zero id that the hooks compare against.
    const platform::UUID zero;
    // Builds an execute that is complete unless a row spoils one part. An empty session or epoch
    // argument means the good id, not a missing one, so rows that lack either build their request
    // directly. To test a bad id, a row passes the zero one.
    const auto scopedExecute = [&](std::optional<TovikBridgeBrowserConnectionReceipt> receipt,
                                   std::optional<BrowserHooksPolicy> policy,
                                   std::optional<TovikBridgeBrowserElementPreflight> preflight = std::nullopt,
                                   std::optional<platform::UUID> sessionID = std::nullopt,
                                   std::optional<platform::UUID> epochID = std::nullopt) {
        return Request::browserExecute(Execute("click", {}, std::nullopt, std::move(receipt), policy,
                                               sessionID ? sessionID : session, epochID ? epochID : epoch,
                                               std::move(preflight)));
    };
    const auto live = BrowserHooksPolicy::requireExistingLiveReceipt;
    // Each row pairs a request with its verdict, and the name serves the failure trace. In
    // "connect with both" the session is live and the handoff is asked, so neither accepted form
    // of connect fits. The broken preflight holds the values of the good one in the other order, b
    // before a.
    const struct {
        const char* name;
        Request request;
        bool accepted;
    } rows[] = {
        {"scoped status", Request::browserStatus(Channel{"stable", std::nullopt, false, session}), true},
        {"status without a session",
         Request::browserStatus(Channel{"stable", std::nullopt, false, std::nullopt}), false},
        {"status for the zero session",
         Request::browserStatus(Channel{std::nullopt, std::nullopt, false, zero}), false},
        {"scoped status naming a URL",
         Request::browserStatus(Channel{std::nullopt, "http://127.0.0.1:9222", false, session}), false},
        {"scoped status asking a handoff",
         Request::browserStatus(Channel{std::nullopt, std::nullopt, true, session}), false},
        {"root connect asking a handoff",
         Request::browserConnect(Channel{"stable", std::nullopt, true, std::nullopt}), true},
        {"scoped connect",
         Request::browserConnect(Channel{std::nullopt, "http://127.0.0.1:9222", false, session}), true},
        {"connect with neither",
         Request::browserConnect(Channel{"stable", std::nullopt, false, std::nullopt}), false},
        {"connect with both", Request::browserConnect(Channel{"stable", std::nullopt, true, session}), false},
        {"scoped connect for the zero session",
         Request::browserConnect(Channel{std::nullopt, std::nullopt, false, zero}), false},
        {"root execute",
         Request::browserExecute(Execute("click", {}, "stable", hooksProcessBoundReceipt(), live)), true},
        {"root execute with an epoch",
         Request::browserExecute(
             Execute("click", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, epoch)),
         false},
        {"root execute with a preflight",
         Request::browserExecute(Execute("click", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, TovikBridgeBrowserElementPreflight{1, {"a"}})),
         false},
        {"complete scoped execute", scopedExecute(hooksExternalReceipt(), live), true},
        {"scoped execute with a canonical preflight",
         scopedExecute(hooksProcessBoundReceipt(), live, TovikBridgeBrowserElementPreflight{1, {"a", "b"}}),
         true},
        {"scoped execute with a broken preflight",
         scopedExecute(hooksProcessBoundReceipt(), live, TovikBridgeBrowserElementPreflight{1, {"b", "a"}}),
         false},
        {"scoped execute without a policy", scopedExecute(hooksProcessBoundReceipt(), std::nullopt), false},
        {"scoped execute without a receipt", scopedExecute(std::nullopt, live), false},
        {"scoped execute on a local process", scopedExecute(hooksLocalProcessReceipt(), live), false},
        {"scoped execute for the zero session",
         scopedExecute(hooksExternalReceipt(), live, std::nullopt, zero), false},
        {"scoped execute with the zero epoch",
         scopedExecute(hooksExternalReceipt(), live, std::nullopt, session, zero), false},
        {"bootstrap",
         Request::browserSessionBootstrap(TovikBridgeBrowserSessionBootstrapRequest{std::nullopt, session}),
         true},
        {"bootstrap with the zero claim",
         Request::browserSessionBootstrap(TovikBridgeBrowserSessionBootstrapRequest{std::nullopt, zero}),
         false},
        {"control",
         Request::browserSessionControl(
             TovikBridgeBrowserSessionControlRequest{session, TovikBridgeBrowserSessionControlAction::end}),
         true},
        {"control of the zero session",
         Request::browserSessionControl(TovikBridgeBrowserSessionControlRequest{
             zero, TovikBridgeBrowserSessionControlAction::disconnect}),
         false},
        {"root disconnect", Request::browserDisconnect(), false},
        {"a desktop request", Request::listApplications(), false},
    };
    for (const auto& row : rows) {
        // Names the row in the output of a failure, including one raised inside
        // acceptsBrowserSessionRequest.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(acceptsBrowserSessionRequest(row.request), row.accepted);
    }
}

// Here the result matters as well as the verdict: an accepted request must give back the very
// receipt it carried.
TEST(TovikBridgeServerBrowserHooks, AnExecutionIsBoundOnlyToOneCompleteExistingConnection) {
    using Execute = TovikBridgeBrowserExecuteRequest;
    const auto live = BrowserHooksPolicy::requireExistingLiveReceipt;
    TovikBridgeBrowserConnectionReceipt leadingZero = hooksProcessBoundReceipt();
    // An empty `bound` means that the row must be refused. "External without the asked channel"
    // asks for "dev" while the receipt has none, so the comparison fails. "External with channel
    // Stable" asks for no channel, which skips that comparison, so its refusal comes from the
    // receipt not being a canonical target.
    const struct {
        const char* name;
        Execute request;
        std::optional<TovikBridgeBrowserConnectionReceipt> bound;
    } rows[] = {
        {"process-bound on its channel", Execute("click", {}, "stable", hooksProcessBoundReceipt(), live),
         hooksProcessBoundReceipt()},
        {"external without a channel", Execute("click", {}, std::nullopt, hooksExternalReceipt(), live),
         hooksExternalReceipt()},
        {"external on the asked channel", Execute("click", {}, "dev", hooksExternalReceipt("dev"), live),
         hooksExternalReceipt("dev")},
        {"external without the asked channel", Execute("click", {}, "dev", hooksExternalReceipt(), live),
         std::nullopt},
        {"process-bound on another channel", Execute("click", {}, "beta", hooksProcessBoundReceipt(), live),
         std::nullopt},
        {"external with channel Stable",
         Execute("click", {}, std::nullopt, hooksExternalReceipt("Stable"), live), std::nullopt},
        {"a local process", Execute("click", {}, std::nullopt, hooksLocalProcessReceipt(), live),
         std::nullopt},
        {"no receipt", Execute("click", {}, std::nullopt, std::nullopt, live), std::nullopt},
        {"no policy on a perfect receipt",
         Execute("click", {}, "stable", hooksProcessBoundReceipt(), std::nullopt), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // Covers both wrong outcomes without a flag. A receipt returned for a row that should
            // be refused differs from the empty `bound` and fails here; a refusal of a row that
            // should be bound fails at the first check in the handler.
            EXPECT_EQ(TovikBridgeServer::validatedBrowserExecutionReceipt(row.request), row.bound);
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(row.bound, std::nullopt) << "refused a complete receipt";
            // The outcome has to be a local refusal made before dispatch, so a caller can tell
            // that nothing ran in the browser.
            EXPECT_EQ(failure.outcome(),
                      DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::invalidRequest));
            EXPECT_EQ(failure.message(),
                      "Browser execution requires one complete existing-connection-only receipt.");
            EXPECT_EQ(failure.hint(),
                      "Refresh browser status and bind the request to its exact connection before retrying.");
            // The refusal rests on the request alone, so there is no underlying cause or system
            // error to report.
            EXPECT_EQ(failure.causeDescription(), std::nullopt);
            EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
        }
    }
}

} // namespace
} // namespace tovik::bridge

namespace tovik::bridge {
namespace {

// The steps build on one another in a single registry: empty, one reserved grant before and after
// its expiry, one pending grant at shutdown, and last a bootstrap that has not settled.
TEST(TovikBridgeServerBrowserHooks, ThePeriodicPassExpiresGrantsAndTheShutdownPassSaysWhatRemains) {
    using Testing = TovikBridgeBrowserHandoffGrantRegistryTesting;
    using Registry = TovikBridgeBrowserHandoffGrantRegistry;
    platform::testing::TempDir temp;
    // The server reads time through a function taken from this clock, so advancing it here moves
    // the registry's idea of now.
    const auto clock = std::make_shared<GrantRegistryManualClock>();
    const auto provider = std::make_shared<GrantRegistryFakeProvider>();
    auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
    // The provider and clock must be set before the parameters are moved into the server. The test
    // keeps its own shared handle on each, to advance the clock and read the provider's calls
    // later.
    parameters.browserSessionBootstrapProvider = provider;
    parameters.browserHandoffClock = clock->function();
    const auto server = fakes::makeServer(std::move(parameters));
    auto& registry = server->browserHandoffGrantRegistry();
    const TovikBridgeBrowserSessionCaller issuer{platform::UUID::random(), {4242, 7, "abcd"}, 3, 501,
                                                 "app.tovik.tovik",        "TEAMAAAAAA"};
    EXPECT_FALSE(server->maintainBrowserHandoffGrantsForShutdown()) << "an empty registry holds nothing";

    const platform::UUID reserved = platform::UUID::random();
    const platform::UUID authorization = platform::UUID::random();
    // Places the grant straight into the registry without a connect. It expires 60000 after the
    // clock's present reading and carries the authorisation that has to be discarded with it.
    Testing::putGrant(registry, reserved,
                      Registry::Grant{issuer, clock->now() + 60000, std::nullopt, std::nullopt, std::nullopt,
                                      authorization, Registry::State::reserved()});
    // The registry keeps authorisation ids apart from the grants, so the id is entered separately
    // and its removal is checked separately below.
    Testing::putHandoffAuthorizationID(registry, authorization);
    // The clock has not moved, so the grant has its full 60000 left and this pass must leave it
    // alone.
    server->maintainBrowserHandoffGrants();
    EXPECT_TRUE(Testing::grant(registry, reserved).has_value()) << "expired before its time";
    // Moves to one past the expiry, 60001 against 60000, so the test does not depend on how the
    // exact moment of expiry is treated.
    clock->advance(60001);
    server->maintainBrowserHandoffGrants();
    EXPECT_FALSE(Testing::grant(registry, reserved).has_value());
    EXPECT_FALSE(Testing::handoffAuthorizationIDs(registry).contains(authorization));
    // The pass does not wait for the work it starts, so the discard may reach the provider after
    // the call returns. Reading the arguments without this wait could find none.
    provider->discard.waitForCalls(1);
    EXPECT_EQ(provider->discard.arguments().front(), authorization);

    // Shutdown reclaims a grant whatever its expiry; a bootstrap still settling keeps it going.
    const platform::UUID pending = platform::UUID::random();
    // This grant also has 60000 left and the clock stays put, so its removal can only come from
    // the shutdown pass. It carries no authorisation id, unlike the reserved one.
    Testing::putGrant(registry, pending,
                      Registry::Grant{issuer, clock->now() + 60000, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, Registry::State::pending()});
    // False although a grant was there on entry: the pass reclaims it before the registry is asked
    // what it still holds.
    EXPECT_FALSE(server->maintainBrowserHandoffGrantsForShutdown());
    EXPECT_FALSE(Testing::grant(registry, pending).has_value());
    // No grant is left at this point, so the true answer below comes from the settling session
    // alone.
    Testing::putSettlingBootstrapSessionID(registry, platform::UUID::random());
    EXPECT_TRUE(server->maintainBrowserHandoffGrantsForShutdown());
}

} // namespace
} // namespace tovik::bridge
