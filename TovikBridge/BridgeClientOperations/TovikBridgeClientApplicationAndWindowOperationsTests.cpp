/*
 * Drives a bridge client against a scripted host and checks both directions of the traffic: the
 * requests an application or window call puts on the wire, and the result or error it makes of the
 * canned replies. A test hands its replies and a callback to an exchange helper, which returns
 * what was sent, so request order and request count are part of what is checked. The fixtures
 * split by negotiation: receiptless sessions cover the unpinned and fallback paths, signed
 * sessions cover pinned mutations whose replies carry receipts. Negotiation has to come before the
 * calls, since it decides which path the client takes. Tests for time-outs record the deadline
 * given to a request instead of waiting for it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedReceiptOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using automation::ServiceApplicationInfo;
using automation::ServiceWindowInfo;
using automation::WindowTarget;
using platform::testing::expectJsonEquals;
using testing::encoded;

// Application calls on a session negotiated without receipts. Replies are plain encoded responses,
// so what the client sends can be compared as JSON directly, without unwrapping a projected action
// first.
class TovikBridgeClientApplicationOperations : public testing::ScriptedOperationsTest {
protected:
    // Runs before each test body, so a test that needs another kind of session negotiates again on
    // top of this one, as the inventory test does with its own handshake.
    void SetUp() override { negotiateReceiptless(); }

    // `start` is the process generation. Passing no value models a host that knows the pid but
    // cannot tell this process from a later one that reuses the number, which is what the pinning
    // paths must refuse.
    static ServiceApplicationInfo application(std::int32_t pid, std::optional<std::uint64_t> start) {
        ServiceApplicationInfo info;
        info.processIdentifier = pid;
        info.processStartIdentity = start;
        info.name = "Notes";
        return info;
    }
    static std::string applicationReply(std::int32_t pid, std::optional<std::uint64_t> start) {
        return encoded(TovikBridgeResponse::application(application(pid, start)));
    }
};

TEST_F(TovikBridgeClientApplicationOperations, AnInventoryFromAHostWithoutOneIsPartialWithItsWarning) {
    // The handshake host answered every operation: leave the inventory transport out.
    auto response = handshakeResponse({1, 28}, std::nullopt);
    // The advertised operations cover the two plain listings and no inventory operation, and the
    // capability list is present but empty. Together they leave the client only the listing to
    // fall back on.
    response.supportedOperations = {TovikBridgeOperation::listApplications, TovikBridgeOperation::listWindows};
    response.hostCapabilities = std::vector<std::string>{};
    exchange(encoded(TovikBridgeResponse::handshake(response)), [&] { handshake(std::nullopt, {1, 28}); });
    // Guards the rest of the test: if the transport counted as enabled, the client would send the
    // inventory request and the fallback below would not be exercised.
    ASSERT_FALSE(client->applicationMutationInventoryTransportEnabled());

    std::optional<automation::DesktopTargetPlanning::Inventory<ServiceApplicationInfo>> inventory;
    // One application has a generation and the other has none. Both must come through the
    // fallback, in the order listed: an item without identity is kept, not filtered out.
    const auto request = exchange(
        encoded(TovikBridgeResponse::applications({application(812, 9000), application(813, std::nullopt)})),
        [&] { inventory = client->listApplicationMutationInventory(); });
    expectJsonEquals(request, R"({"listApplications":{}})");
    ASSERT_TRUE(inventory);
    ASSERT_EQ(inventory->items.size(), 2u);
    EXPECT_EQ(inventory->items[0].processIdentifier, 812);
    EXPECT_EQ(inventory->items[1].processIdentifier, 813);
    // A plain listing carries no statement about whether it is whole, so the client may not report
    // it as complete. The warning checked next tells the caller why.
    EXPECT_EQ(inventory->completeness, automation::DesktopTargetPlanning::InventoryCompleteness::partial);
    EXPECT_EQ(inventory->warnings,
              std::vector<std::string>{"Bridge host did not report application mutation inventory completeness."});
}

TEST_F(TovikBridgeClientApplicationOperations, ReadsNameThemselvesForAnUnexpectedReply) {
    // Pairs a read with the message it must raise when the reply decodes well but belongs to
    // another family. The lambdas use the fixture's client and run only inside the exchange below.
    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->findApplication("Notes"); }, "Unexpected findApplication response"},
        {[&] { client->listApplications(); }, "Unexpected listApplications response"},
        // Without the inventory transport the listing's own failure passes through.
        {[&] { client->listApplicationMutationInventory(); }, "Unexpected listApplications response"},
        {[&] { client->getFrontmostApplication(); }, "Unexpected frontmost application response"},
        {[&] { client->isApplicationRunning("Notes"); }, "Unexpected isApplicationRunning response"},
    };
    for (const auto& [call, text] : methods) {
        SCOPED_TRACE(text);
        // An integer reply is valid on the wire yet fits none of these reads, so the failure comes
        // from the method's own check of the response type and not from decoding.
        expectUnexpectedResponse(
            thrown<TovikBridgeErrorEnvelope>([&] { exchange(encoded(TovikBridgeResponse::int_(1)), call); }), text);
    }
    // The running check's own answer, and its request without identity.
    bool running = false;
    // `running` starts as false and the host answers true, so the later expectation can pass only
    // if the reply's value was passed through.
    expectJsonEquals(exchange(boolReply(true), [&] { running = client->isApplicationRunning("Notes"); }),
                     R"({"isApplicationRunning":{"_0":{"identifier":"Notes"}}})");
    EXPECT_TRUE(running);
}

TEST_F(TovikBridgeClientApplicationOperations, ActivationOnAnUnattestedHostNamesTheCallersApplication) {
    // Activation by name sends the caller's identifier unchanged and without an
    // `expectedIdentity`. On a signed session the same call is preceded by a lookup and goes out
    // pinned.
    expectJsonEquals(exchange(okReply(), [&] { client->activateApplication(std::string("Notes")); }),
                     R"({"activateApplication":{"_0":{"identifier":"Notes"}}})");
    // A given identity travels as it is, without a find.
    const auto requests = exchange(std::vector<std::string>{okReply()}, [&] {
        client->activateApplicationTargetedResult(
            automation::ApplicationActivationRequest("PID:812", automation::ApplicationProcessIdentity{812, 9000}));
    });
    // A single request proves that no lookup came first. With a lookup there would be two, and the
    // one scripted reply would have gone to it.
    ASSERT_EQ(requests.size(), 1u);
    expectJsonEquals(requests[0], R"({"activateApplication":{"_0":{"identifier":"PID:812",)"
                                  R"("expectedIdentity":{"processIdentifier":812,"processStartIdentity":9000}}}})");
}

// Quit is refused without a pinned generation, unlike activation or hiding, which may go out
// unpinned on this host. The test covers the two refusals first, then the lookup and the pinned
// request that follows it.
TEST_F(TovikBridgeClientApplicationOperations, QuitChecksComeFirstAndThePinKeepsTheCallersForce) {
    // Nothing is sent for either refusal: no host listens.
    const auto unsupported = thrown<TovikBridgeErrorEnvelope>([&] { client->quitApplication("Notes", true, false); });
    EXPECT_EQ(unsupported.errorCode(), TovikBridgeErrorCode::operationNotSupported);
    EXPECT_EQ(unsupported.message(), "Bridge host lacks process-generation-pinned application quit; update the host");
    // Here pinning is declared supported, but the request carries no identity. The result form
    // does not look one up itself; it reports that the caller has to resolve the application
    // again.
    const auto unpinned = thrown<TovikBridgeErrorEnvelope>(
        [&] { client->quitApplicationResult(automation::ApplicationQuitRequest{"Notes", false, std::nullopt}, true); });
    EXPECT_EQ(unpinned.errorCode(), TovikBridgeErrorCode::operationNotSupported);
    EXPECT_EQ(unpinned.message(), "Bridge application quit requires a process-generation identity; resolve the app again");

    // Starts as true while the host answers false, so the check below shows that a declined quit
    // reaches the caller as false and not as an error.
    bool quit = true;
    // Replies are used in order: the first answers the lookup of "Notes", the second the quit. The
    // generation found in the first, pid 812 with start 9000, must reappear in the second request.
    const auto requests = exchange({applicationReply(812, 9000), boolReply(false)},
                                   [&] { quit = client->quitApplication("Notes", true, true); });
    EXPECT_FALSE(quit);
    ASSERT_EQ(requests.size(), 2u);
    expectJsonEquals(requests[0], R"({"findApplication":{"_0":{"identifier":"Notes"}}})");
    // The identifier changes from the caller's "Notes" to "PID:812", so the host need not resolve
    // the name a second time, while `force` keeps the value the caller passed.
    expectJsonEquals(requests[1], R"({"quitApplication":{"_0":{"identifier":"PID:812","force":true,)"
                                  R"("expectedIdentity":{"processIdentifier":812,"processStartIdentity":9000}}}})");
}

TEST_F(TovikBridgeClientApplicationOperations, AnApplicationFoundWithoutItsGenerationIsNeverMutated) {
    // Only the lookup has a scripted reply. The refusal names the caller's identifier, "Notes",
    // and not the pid that was found, since the name is what the caller knows.
    const auto envelope = thrown<TovikBridgeErrorEnvelope>(
        [&] { exchange(applicationReply(812, std::nullopt), [&] { client->quitApplication("Notes", false, true); }); });
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
    EXPECT_EQ(envelope.message(), "Bridge host did not return a stable process-generation identity for Notes");
    // The failure comes after a request was sent, so this matters: the lookup changes nothing, and
    // the error must tell the caller that no quit can have taken effect.
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
}

TEST_F(TovikBridgeClientApplicationOperations, APinnedHideNeedsASessionToCarryIt) {
    // No connection is attempted: no host listens.
    EXPECT_THROW(client->hideApplicationTargetedResult(
                     automation::ApplicationHideRequest("PID:812", automation::ApplicationProcessIdentity{812, 9000})),
                 DesktopActionFailure);
    // Unpinned on this host.
    expectJsonEquals(exchange(okReply(), [&] { client->hideApplication("Notes"); }),
                     R"({"hideApplication":{"_0":{"identifier":"Notes"}}})");
}

TEST_F(TovikBridgeClientApplicationOperations, VoidRequestsReturnTheirOutcome) {
    // The optional separates a call that returned from one that never assigned it. An engaged
    // result whose `outcome` is empty means that the host confirmed the action with a plain ok and
    // gave no details.
    std::optional<DesktopActionResult<>> result;
    expectJsonEquals(exchange(okReply(), [&] { result = client->unhideApplicationResult("Notes"); }),
                     R"({"unhideApplication":{"_0":{"identifier":"Notes"}}})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, std::nullopt);
    expectJsonEquals(exchange(okReply(), [&] { client->showAllApplications(); }), R"({"showAllApplications":{}})");
}

// Launch and relaunch choose their own time-outs; the transport sees each request's deadline.
class TovikBridgeClientApplicationTimeouts : public testing::ScriptedOperationsTest {
protected:
    // Deadline recording is set up with the client's request time-out before the session is
    // negotiated. A test can call this again to start over with another time-out.
    void make(double requestTimeoutSec) {
        recordDeadlines(requestTimeoutSec);
        negotiateReceiptless();
    }

    // The time-out a call gave its one request.
    void expectTimeout(const std::function<void()>& call, double seconds) {
        ScriptedOperationsTest::expectTimeout(
            [&] { exchange(encoded(TovikBridgeResponse::application(ServiceApplicationInfo{})), call); }, seconds);
    }

    // Builds a relaunch whose wait and readiness flag vary while the rest stays fixed. The flag
    // sits in the nested launch request, not beside `waitSeconds`, although it decides whether
    // that wait extends the deadline.
    static automation::ApplicationRelaunchRequest relaunch(double waitSeconds, bool waitUntilReady) {
        automation::ApplicationRelaunchRequest request;
        request.targetIdentifier = "Notes";
        request.waitSeconds = waitSeconds;
        request.launchRequest.applicationIdentifier = "Notes";
        request.launchRequest.waitUntilReady = waitUntilReady;
        return request;
    }
};

// A launch that waits for its application, as `launch` and `open` ask, is given the client's own
// request time-out and no more: the host answers it within the same time-out.
TEST_F(TovikBridgeClientApplicationTimeouts,
       LaunchWaitsTheClientsOwnRequestTimeOutWhetherOrNotItWaitsForTheApplication) {
    automation::ApplicationLaunchRequest launch;
    launch.applicationIdentifier = "Notes";
    launch.activates = true;
    // Two different time-outs show that the deadline follows the client's setting: a fixed 25
    // seconds inside the launch path would pass the first round and fail the second.
    for (const double requestTimeoutSec : {25.0, 45.0}) {
        SCOPED_TRACE(requestTimeoutSec);
        make(requestTimeoutSec);
        // Runs the four combinations of the two wait flags. If either flag added time, at least
        // one of them would miss the expected deadline.
        for (const auto& [ready, window] :
             {std::pair{true, false}, {false, true}, {true, true}, {false, false}}) {
            launch.waitUntilReady = ready;
            launch.waitForWindow = window;
            expectTimeout([&] { client->launchApplicationResult(launch); }, requestTimeoutSec);
        }
    }
}

TEST_F(TovikBridgeClientApplicationTimeouts, RelaunchAddsItsWaitAndRefusesAWaitThatIsNoDuration) {
    make(25);
    // With a 25 second request time-out, a wait of 10 leaves the deadline at 25 when readiness is
    // not awaited, and makes it 25 + 10 = 35 when it is.
    expectTimeout([&] { client->relaunchApplicationResult(relaunch(10, false)); }, 25);
    expectTimeout([&] { client->relaunchApplicationResult(relaunch(10, true)); }, 35);
    // Negative zero carries a sign bit but compares equal to zero, so it counts as a valid wait:
    // 25 + -0.0 is 25. A check on the sign bit instead of the value would wrongly refuse it.
    expectTimeout([&] { client->relaunchApplicationResult(relaunch(-0.0, true)); }, 25);
    // Refused before any connection: no host listens.
    for (const double wait : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(wait);
        // Readiness is not requested here, so the wait would not enter the deadline at all. It is
        // refused all the same, which shows that validation does not depend on that flag.
        const auto envelope =
            thrown<TovikBridgeErrorEnvelope>([&] { client->relaunchApplicationResult(relaunch(wait, false)); });
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), "Relaunch wait must be a finite, non-negative number of seconds");
    }
}

// `atLeast` picks the larger of two durations but must let a NaN through from either side. A plain
// `std::max(25.0, nan)` returns 25, because `25 < nan` is false, and so turns a broken sum into an
// ordinary time-out.
TEST(TovikBridgeTypedOperationTimeout, ANonFiniteSumIsNeverHiddenByTheMaximum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is tried in both positions, since a comparison-based maximum keeps or drops it depending
    // on the order of its arguments. `isnan` is used because NaN does not equal itself.
    EXPECT_TRUE(std::isnan(TovikBridgeTypedOperation::atLeast(nan, 25)));
    EXPECT_TRUE(std::isnan(TovikBridgeTypedOperation::atLeast(30, nan)));
    EXPECT_TRUE(std::isinf(TovikBridgeTypedOperation::atLeast(std::numeric_limits<double>::infinity(), 25)));
    // Ordinary values behave as a floor: 13 is raised to 25, while 35 already exceeds it and
    // stays.
    EXPECT_EQ(TovikBridgeTypedOperation::atLeast(13, 25), 25);
    EXPECT_EQ(TovikBridgeTypedOperation::atLeast(35, 25), 35);
}

// Window calls on a session without receipts. Window identities here belong to process 812 with
// start 9000, the same generation the application tests use.
class TovikBridgeClientWindowOperations : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override { negotiateReceiptless(); }

    // `pinned` decides whether the listing carries a mutation identity. Without it the window
    // still has its id and title, so it can be shown but not pinned.
    static ServiceWindowInfo window(std::int64_t id, bool pinned) {
        ServiceWindowInfo info;
        info.windowID = id;
        info.title = "Doc";
        if (pinned)
            info.mutationIdentity = identity(id);
        return info;
    }
    // The first three values are window id, process id and process start. The two optional ones
    // stay empty; the signed fixture fills the first of them with the captured bounds.
    static automation::WindowMutationIdentity identity(std::int64_t id) {
        return automation::WindowMutationIdentity{id, 812, 9000, std::nullopt, std::nullopt};
    }
    static std::string windowsReply(std::vector<ServiceWindowInfo> windows) {
        return encoded(TovikBridgeResponse::windows(std::move(windows)));
    }
};

TEST_F(TovikBridgeClientWindowOperations, APlainMutationPinsTheFirstListedWindow) {
    // Of an application named by its name, the first window listed, once the name names its owner.
    ServiceApplicationInfo notes;
    notes.processIdentifier = 812;
    notes.processStartIdentity = 9000;
    notes.name = "Notes";
    // Three replies for one move: the listing, the lookup that confirms who "Notes" is, and the
    // mutation itself. The order matters, since the client asks in exactly this sequence.
    const auto requests =
        exchange({windowsReply({window(42, true), window(43, true)}),
                  encoded(TovikBridgeResponse::application(notes)), okReply()},
                 [&] {
                     client->moveWindow(WindowTarget::application("Notes"), platform::Point{5, 6});
                 });
    ASSERT_EQ(requests.size(), 3u);
    expectJsonEquals(requests[0], R"({"listWindows":{"_0":{"target":{"kind":"application","app":"Notes"}}}})");
    expectJsonEquals(requests[1], R"({"findApplication":{"_0":{"identifier":"Notes"}}})");
    // The move is decoded instead of compared as JSON, which lets the target, identity and
    // position be checked as typed values.
    const auto move = testing::decodedRequest(requests[2]);
    const auto* payload = move.payload<TovikBridgeRequest::MoveWindow>();
    ASSERT_NE(payload, nullptr);
    // Both listed windows carry an identity, so 42 rather than 43 shows that the first one was
    // taken. The application target has been replaced by the window's id.
    EXPECT_EQ(payload->target, WindowTarget::windowId(42));
    EXPECT_EQ(payload->expectedIdentity, identity(42));
    EXPECT_EQ(payload->position, (platform::Point{5, 6}));
}

// Neither case reaches the mutation: one reply is scripted for the listing, and the error is
// raised from its content.
TEST_F(TovikBridgeClientWindowOperations, PinningRefusesAnEmptyListingOrAFirstWindowWithoutIdentity) {
    // An empty listing is a successful reply, so the client has to turn it into an error itself.
    // The message describes the target the caller asked for.
    const auto missing = thrown<TovikError>([&] {
        exchange(windowsReply({}), [&] { client->minimizeWindow(WindowTarget::windowId(42)); });
    });
    EXPECT_EQ(missing, TovikError::windowNotFound("No window matched " + WindowTarget::windowId(42).description()));
    // Window 43 could be pinned, but the client does not skip ahead to it. Acting on a later
    // window because the first lacks an identity would close one the caller did not mean.
    const auto unpinned = thrown<TovikError>([&] {
        exchange(windowsReply({window(42, false), window(43, true)}),
                 [&] { client->closeWindow(WindowTarget::application("Notes")); });
    });
    EXPECT_EQ(unpinned, TovikError::serviceUnavailable("Bridge host did not return process-generation identity for window 42"));
}

TEST_F(TovikBridgeClientWindowOperations, CloseTravelsInTheBackgroundUnlessTheCallerAllowsTheForeground) {
    const auto target = WindowTarget::windowId(42);
    // The last argument is the caller's permission to use the foreground. It selects a different
    // wire operation, so the checks look at the operation rather than at a field in the payload.
    EXPECT_EQ(testing::decodedRequest(exchange(okReply(), [&] { client->closeWindowResult(target, identity(42), false); }))
                  .operation(),
              TovikBridgeOperation::backgroundCloseWindow);
    EXPECT_EQ(testing::decodedRequest(exchange(okReply(), [&] { client->closeWindowResult(target, identity(42), true); }))
                  .operation(),
              TovikBridgeOperation::closeWindow);
    // This form has no such argument and must take the background operation, so that a caller who
    // says nothing does not disturb the foreground.
    EXPECT_EQ(testing::decodedRequest(exchange(okReply(), [&] { client->closeWindowWithOutcome(target, identity(42)); }))
                  .operation(),
              TovikBridgeOperation::backgroundCloseWindow);
}

TEST_F(TovikBridgeClientWindowOperations, AMutationSucceedsOnOkOrWindow) {
    std::optional<DesktopActionResult<>> result;
    // The host may answer a minimize with the window itself instead of a plain ok. Both count as
    // success, and neither gives an outcome on this session.
    exchange(encoded(TovikBridgeResponse::window(window(42, true))),
             [&] { result = client->minimizeWindowResult(WindowTarget::windowId(42), identity(42)); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, std::nullopt);
    // A refusal reply surfaces as a `DesktopActionFailure` that keeps the host's own message, so
    // callers can tell it from a broken exchange or an unexpected reply.
    const auto refused = thrown<DesktopActionFailure>([&] {
        exchange(refusalReply("window changed"),
                 [&] { client->minimizeWindowResult(WindowTarget::windowId(42), identity(42)); });
    });
    EXPECT_EQ(refused.message(), "window changed");
}

TEST_F(TovikBridgeClientWindowOperations, FocusIsUnpinnedOnlyWhereNoReceiptCouldBindIt) {
    // Without an identity the target travels as the caller gave it, by title, in a single request
    // and with no listing before it.
    expectJsonEquals(exchange(okReply(), [&] { client->focusWindowResult(WindowTarget::title("Doc")); }),
                     R"({"focusWindow":{"_0":{"target":{"kind":"title","title":"Doc"}}}})");
    // The pinned form is refused without connecting, after a handshake and before any.
    for (const bool negotiated : {true, false}) {
        SCOPED_TRACE(negotiated);
        // A new client has no session, so the refusal has to hold without a negotiated protocol as
        // well. The negotiated round runs first because this assignment discards that client.
        if (!negotiated)
            client = makeClient();
        const auto refusal = thrown<DesktopActionFailure>(
            [&] { client->focusWindowResult(WindowTarget::windowId(42), identity(42)); });
        EXPECT_EQ(refusal.message(), "The selected Bridge protocol cannot bind focus to an exact window receipt.");
        EXPECT_EQ(refusal.hint(), "Update the runtime host or use the explicit legacy unpinned focus API.");
        // The reason marks the host as incompatible rather than the window as changed, so retrying
        // the same call cannot help. The outcome still names the bridge as the route.
        EXPECT_EQ(refusal.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
        EXPECT_EQ(refusal.outcome().route(), DesktopActionOutcome::Route::bridge);
    }
}

TEST_F(TovikBridgeClientWindowOperations, ReadsAndTheInventory) {
    // Two levels of optional keep two facts apart: the outer one is set once the call returns, the
    // inner one is empty when no window has focus. An empty focus is a valid answer, not an error.
    std::optional<std::optional<ServiceWindowInfo>> focused;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::window(std::nullopt)), [&] { focused = client->getFocusedWindow(); }),
                     R"({"getFocusedWindow":{}})");
    ASSERT_TRUE(focused);
    EXPECT_EQ(*focused, std::nullopt);
    // A host without the inventory transport (it needs listener attestation) gets a listing,
    // and the inventory says it may be incomplete.
    ASSERT_FALSE(client->windowMutationInventoryTransportEnabled());
    std::optional<automation::DesktopTargetPlanning::Inventory<ServiceWindowInfo>> inventory;
    expectJsonEquals(exchange(windowsReply({window(42, true)}),
                              [&] { inventory = client->listWindowMutationInventory(WindowTarget::frontmost()); }),
                     R"({"listWindows":{"_0":{"target":{"kind":"frontmost"}}}})");
    ASSERT_TRUE(inventory);
    ASSERT_EQ(inventory->items.size(), 1u);
    EXPECT_EQ(inventory->completeness, automation::DesktopTargetPlanning::InventoryCompleteness::partial);
    EXPECT_EQ(inventory->warnings,
              std::vector<std::string>{"Bridge host did not report window mutation inventory completeness."});
    // A plain ok would pass for a mutation but holds no windows. The listing must report it
    // instead of returning an empty list, which would read as "no windows match".
    expectUnexpectedResponse(
        thrown<TovikBridgeErrorEnvelope>([&] { exchange(okReply(), [&] { client->listWindows(WindowTarget::frontmost()); }); }),
        "Unexpected listWindows response");
}

// The attested road: a host that attests its listener, offers the inventory transport and signs
// every reply, so the pinned paths see their replies as the client core delivers them verified.
class TovikBridgeClientSignedApplicationOperations : public testing::ScriptedReceiptOperationsTest {
protected:
    // The capability named here is what turns the inventory transport on. It is negotiated for the
    // whole fixture, including tests that never ask for an inventory.
    void SetUp() override { negotiateSigning({"plannerInventoryTransport"}); }

    static ServiceApplicationInfo signedApplication(std::int32_t pid, std::optional<std::uint64_t> start) {
        ServiceApplicationInfo info;
        info.processIdentifier = pid;
        info.processStartIdentity = start;
        info.name = "Notes";
        return info;
    }
    // The lookup of "Notes" as an attesting host answers it, with the proof of its choice.
    static ScriptedReceipt found() {
        // The proof is made for the selector "Notes", the same identifier the callers below pass.
        // Without it the client core refuses the reply before the method sees it.
        return ScriptedReceipt{TovikBridgeResponse::application(provenApplication(signedApplication(812, 9000), "Notes"))};
    }
    static automation::DesktopTargetIdentity generation812() {
        return automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{812, 9000});
    }

    // The mutations that pin the application named by the caller's identifier.
    struct Pinning {
        std::string name;
        std::function<void()> call;
        std::string mutation;
        // Set only for the forms that store into `targeted`. For the others there is no returned
        // identity to check, and the loop stops after comparing the requests.
        bool returnsResult = false;
    };
    // The calls capture the fixture by reference: they use its current `client` at the time they
    // run, so they still work after a renegotiation, but must not outlive the fixture.
    std::vector<Pinning> pinning() {
        // Ends with one closing brace more than it opens: three are its own and the fourth closes
        // the object begun by the `activateApplication` or `hideApplication` prefix. Adding a
        // brace at the joins would break the JSON.
        const std::string pinnedPayload =
            R"({"_0":{"identifier":"PID:812","expectedIdentity":{"processIdentifier":812,"processStartIdentity":9000}}}})";
        const std::string activate = R"({"activateApplication":)" + pinnedPayload;
        const std::string hide = R"({"hideApplication":)" + pinnedPayload;
        return {
            {"activate by identifier", [&] { client->activateApplication(std::string("Notes")); }, activate},
            {"activate by request without identity",
             [&] {
                 targeted = client->activateApplicationTargetedResult(
                     automation::ApplicationActivationRequest("Notes", std::nullopt));
             },
             activate, true},
            {"activation result by request",
             [&] { client->activateApplicationResult(automation::ApplicationActivationRequest("Notes", std::nullopt)); },
             activate},
            {"hide", [&] { client->hideApplication("Notes"); }, hide},
            {"hide result", [&] { targeted = client->hideApplicationTargetedResult(std::string("Notes")); }, hide, true},
            {"hide outcome", [&] { client->hideApplicationResult("Notes"); }, hide},
        };
    }

    // Shared by the calls that return a targeted result. It must be cleared between forms, or a
    // form that returned nothing would pass on the result of the one before.
    std::optional<automation::UIAutomationActionResult<>> targeted;
};

TEST_F(TovikBridgeClientSignedApplicationOperations, AnAttestingHostGetsEachMutationPinnedToTheFoundGeneration) {
    for (const auto& form : pinning()) {
        SCOPED_TRACE(form.name);
        targeted.reset();
        // The lookup reply comes first, then an ok for the mutation. Fewer than two requests would
        // mean that the mutation went out unpinned or not at all.
        const auto sent = scriptedExchange({found(), {TovikBridgeResponse::ok()}}, form.call);
        ASSERT_EQ(sent.size(), 2u);
        expectJsonEquals(wireForm(sent[0]), R"({"findApplication":{"_0":{"identifier":"Notes"}}})");
        // On a signed session the mutation travels inside a wrapper, so it is unwrapped before
        // comparison. The lookup is a read and is compared as sent.
        expectJsonEquals(wireForm(unwrapped(sent[1])), form.mutation);
        // A result names the generation the receipt attests.
        if (!form.returnsResult)
            continue;
        ASSERT_TRUE(targeted);
        EXPECT_EQ(targeted->targetIdentity, generation812());
    }
}

// An attesting host proves the generation of every application it finds: a lookup without one
// is no verified reply, so the pinned mutation that would need it is never built, let alone sent.
TEST_F(TovikBridgeClientSignedApplicationOperations, AnApplicationFoundWithoutItsGenerationIsNeverMutated) {
    for (const auto& form : pinning()) {
        SCOPED_TRACE(form.name);
        // A refused receipt ends the session; each form starts on a fresh one.
        renegotiateSigning({"plannerInventoryTransport"});
        // Filled inside the exchange, because the throw has to be caught there for the exchange to
        // finish and hand back the request that was sent.
        std::optional<TovikBridgeOperationReceiptError> refused;
        // The host serves the lookup alone: a mutation would find no one to answer it.
        const auto sent = scriptedExchange(
            {TovikBridgeResponse::application(provenApplication(signedApplication(812, std::nullopt), "Notes")),
             std::nullopt, std::nullopt, ReceiptTarget::global},
            [&] { refused = thrown<TovikBridgeOperationReceiptError>(form.call); });
        expectJsonEquals(wireForm(sent), R"({"findApplication":{"_0":{"identifier":"Notes"}}})");
        ASSERT_TRUE(refused);
        const auto* mismatch = refused->as<TovikBridgeOperationReceiptError::ReceiptMismatch>();
        ASSERT_NE(mismatch, nullptr);
        // The error comes from checking the receipt, not from the pinning method's own message
        // about a missing generation, which is what a receiptless session gives for the same
        // reply.
        EXPECT_EQ(mismatch->what, "application response selector proof missing application selector proof");
    }
}

TEST_F(TovikBridgeClientSignedApplicationOperations, OnlyASafeBackgroundLaunchTravelsProjectedByTheMethodItself) {
    automation::ApplicationLaunchRequest safe;
    safe.applicationIdentifier = "Notes";
    // The case rests on this property: with only an identifier set, the launch neither activates
    // nor waits. If the defaults changed, the test would stop here instead of checking the wrong
    // path.
    ASSERT_TRUE(safe.isSafeBackgroundNoOp());
    // Nothing visible changes, so the core would send it as a read; the method asks the
    // attesting host to project it all the same.
    std::optional<DesktopActionResult<ServiceApplicationInfo>> launched;
    const auto notes = provenApplication(signedApplication(812, 9000), "Notes");
    auto sent = scriptedExchange({TovikBridgeResponse::application(notes)},
                                 [&] { launched = client->launchApplicationResult(safe); });
    ASSERT_TRUE(sent.is<TovikBridgeRequest::ProjectedAction>());
    const auto* payload = unwrapped(sent).payload<TovikBridgeRequest::LaunchApplicationWithOptions>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(*payload, safe);
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->payload, notes);
    // The launch was projected, yet there is no outcome, because nothing was changed. The
    // activating launch below gets one from the same kind of reply.
    EXPECT_EQ(launched->outcome, std::nullopt);

    // A launch that activates is a mutation: the core projects it, the method adds nothing.
    auto activating = safe;
    activating.activates = true;
    // Cleared so that the later checks cannot be satisfied by the result of the first launch.
    launched.reset();
    sent = scriptedExchange({TovikBridgeResponse::application(notes)},
                            [&] { launched = client->launchApplicationResult(activating); });
    ASSERT_TRUE(sent.is<TovikBridgeRequest::ProjectedAction>());
    payload = unwrapped(sent).payload<TovikBridgeRequest::LaunchApplicationWithOptions>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(*payload, activating);
    ASSERT_TRUE(launched);
    ASSERT_TRUE(launched->outcome);
    EXPECT_EQ(launched->outcome->route(), DesktopActionOutcome::Route::bridge);
}

TEST_F(TovikBridgeClientApplicationOperations, ASafeLaunchTravelsPlainWhereNoHostAttestsIt) {
    // This host projects outcomes but attests nothing.
    negotiateReceiptless(true);
    automation::ApplicationLaunchRequest safe;
    safe.applicationIdentifier = "Notes";
    const auto request = testing::decodedRequest(exchange(applicationReply(812, 9000), [&] { client->launchApplication(safe); }));
    // The payload is read straight from the decoded request with no unwrapping, so a projected
    // wrapper around it would leave this pointer null and fail the next check.
    const auto* payload = request.payload<TovikBridgeRequest::LaunchApplicationWithOptions>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(*payload, safe);
}

TEST_F(TovikBridgeClientSignedApplicationOperations, TheInventoryTravelsWhereTheHostOffersIt) {
    ASSERT_TRUE(client->applicationMutationInventoryTransportEnabled());
    // Partial, with a warning text that differs from the client's fallback warning. If the client
    // had built the inventory from a plain listing, the equality check below would fail.
    const auto listed = automation::DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::partial(
        {signedApplication(812, 9000), signedApplication(813, std::nullopt)}, {"Notes has no generation"});
    std::optional<automation::DesktopTargetPlanning::Inventory<ServiceApplicationInfo>> inventory;
    const auto sent = scriptedExchange({TovikBridgeResponse::applicationMutationInventory(listed)},
                                       [&] { inventory = client->listApplicationMutationInventory(); });
    expectJsonEquals(wireForm(sent), R"({"listApplicationMutationInventory":{}})");
    // Returned as the host wrote it: its own completeness and warnings, no listing of ours.
    EXPECT_EQ(inventory, listed);

    // An error reply keeps the host's code and message. It does not make the client fall back to a
    // listing, which could hide the missing permission behind a partial inventory.
    const auto hosts = thrown<TovikBridgeErrorEnvelope>([&] {
        scriptedExchange({TovikBridgeResponse::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::permissionDenied,
                                                                              "no accessibility"))},
                         [&] { client->listApplicationMutationInventory(); });
    });
    EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::permissionDenied);
    EXPECT_EQ(hosts.message(), "no accessibility");
}

class TovikBridgeClientSignedWindowOperations : public testing::ScriptedReceiptOperationsTest {
protected:
    void SetUp() override { negotiateSigning({"plannerInventoryTransport"}); }

    // Unlike the receiptless identity, this one records where the window was when it was captured:
    // origin 10, 20 and size 800 by 600.
    static automation::WindowMutationIdentity signedIdentity(std::int64_t id) {
        return automation::WindowMutationIdentity{id, 812, 9000, platform::Rect{{10, 20}, {800, 600}}, std::nullopt};
    }
    // Listed where its identity was captured; the key window once focused.
    static ServiceWindowInfo signedWindow(std::int64_t id) {
        ServiceWindowInfo info;
        info.windowID = id;
        info.title = "Doc";
        // The bounds are taken from the identity instead of being written twice, so the listed
        // window and its identity cannot drift apart when one is edited.
        info.bounds = *signedIdentity(id).capturedBounds;
        info.isKeyWindow = true;
        info.mutationIdentity = signedIdentity(id);
        return info;
    }
};

TEST_F(TovikBridgeClientSignedWindowOperations, FocusOnAnAttestingHostListsThenPinsTheWindowTitledSo) {
    std::optional<automation::UIAutomationActionResult<>> focused;
    // "Doc Draft" contains the wanted title and is listed first. Taking the first window, or
    // matching on part of the title, would pin 43; only an exact match gives 42.
    ServiceWindowInfo draft = signedWindow(43);
    draft.title = "Doc Draft";
    const auto sent =
        scriptedExchange({{TovikBridgeResponse::windows({draft, signedWindow(42)})},
                          {TovikBridgeResponse::window(signedWindow(42))}},
                         [&] { focused = client->focusWindowResult(WindowTarget::title("Doc")); });
    ASSERT_EQ(sent.size(), 2u);
    expectJsonEquals(wireForm(sent[0]), R"({"listWindows":{"_0":{"target":{"kind":"title","title":"Doc"}}}})");
    const auto* focus = unwrapped(sent[1]).payload<TovikBridgeRequest::FocusWindow>();
    ASSERT_NE(focus, nullptr);
    // The title is gone from the mutation: the request names window 42 by id together with the
    // identity from the listing, so a later change of title cannot redirect the focus.
    EXPECT_EQ(focus->target, WindowTarget::windowId(42));
    EXPECT_EQ(focus->expectedIdentity, signedIdentity(42));
    ASSERT_TRUE(focused);
    ASSERT_TRUE(focused->outcome);
    // These are assertions because the next line reads through them. The window identity in the
    // result must be the one that was pinned, captured bounds included.
    ASSERT_TRUE(focused->targetIdentity);
    ASSERT_TRUE(focused->targetIdentity->exactWindow());
    EXPECT_EQ(focused->targetIdentity->exactWindow()->identity(), signedIdentity(42));

    // The plain focus drops that result; the pinned form sends what it is given, without a listing.
    const auto again = scriptedExchange({{TovikBridgeResponse::windows({signedWindow(42)})},
                                         {TovikBridgeResponse::window(signedWindow(42))}},
                                        [&] { client->focusWindow(WindowTarget::title("Doc")); });
    EXPECT_EQ(again.size(), 2u);
    // Only one reply is scripted, so a listing before the focus would use it up and fail. The
    // identity is forwarded exactly as the caller supplied it.
    const auto pinned = scriptedExchange({TovikBridgeResponse::window(signedWindow(43))}, [&] {
        client->focusWindowResult(WindowTarget::windowId(43), signedIdentity(43));
    });
    const auto* given = unwrapped(pinned).payload<TovikBridgeRequest::FocusWindow>();
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->target, WindowTarget::windowId(43));
    EXPECT_EQ(given->expectedIdentity, signedIdentity(43));
}

TEST_F(TovikBridgeClientSignedWindowOperations, TheInventoryTravelsWhereTheHostOffersItAndTakesNoListingInstead) {
    ASSERT_TRUE(client->windowMutationInventoryTransportEnabled());
    // Complete this time, where the fallback can only report partial. Equality therefore also
    // shows that the host's statement of completeness survives the trip.
    const auto listed = automation::DesktopTargetPlanning::Inventory<ServiceWindowInfo>::complete({signedWindow(42)});
    std::optional<automation::DesktopTargetPlanning::Inventory<ServiceWindowInfo>> inventory;
    const auto sent = scriptedExchange({TovikBridgeResponse::windowMutationInventory(listed)},
                                       [&] { inventory = client->listWindowMutationInventory(WindowTarget::frontmost()); });
    expectJsonEquals(wireForm(sent), R"({"listWindowMutationInventory":{"_0":{"target":{"kind":"frontmost"}}}})");
    EXPECT_EQ(inventory, listed);

    // A bare listing is no inventory. The core already refuses the signed reply as the wrong
    // family, before the method could name it; either way no second request is sent.
    const auto refused = thrown<TovikBridgeOperationReceiptError>([&] {
        scriptedExchange({TovikBridgeResponse::windows({signedWindow(42)})},
                         [&] { client->listWindowMutationInventory(WindowTarget::frontmost()); });
    });
    const auto* mismatch = refused.as<TovikBridgeOperationReceiptError::ReceiptMismatch>();
    ASSERT_NE(mismatch, nullptr);
    // The mismatch names the response family, so it was raised by the receipt check. The method's
    // own "Unexpected ..." error is not reached on a signed session.
    EXPECT_EQ(mismatch->what, "operation response family");
}

} // namespace
} // namespace tovik::bridge
