/*
 * Tests the server's held-pointer handling at two depths, then the handshake that offers it. The
 * first fixture puts a scripted service behind the server, so a test can pause a begin, inject
 * failures and count calls, while a shared clock and a table of live processes decide when owners
 * expire or lose their client. The second runs the host's own service on a simulated desktop and
 * checks which mouse buttons are really down. Both fixtures call handleHeldPointerRequest
 * directly, with no transport between.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerHeldPointerHandshakeTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerHeldPointerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace held_pointer_owner_tests {
namespace {

using Op = TovikBridgeOperation;
using Outcome = DesktopActionOutcome;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using Owner = automation::ExactWindowHeldPointerOwner;
using Receipt = automation::ExactWindowHeldPointerReceipt;
using HoldRequest = automation::ExactWindowHeldPointerRequest;
using Termination = automation::ExactWindowHeldPointerTermination;
using TargetDisposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;

// Pid and start identity match the first entry of the fixture's live table. The target has another
// pid, so a test can tell whether the activity observer was given the target or the client.
constexpr std::int32_t kClientPid = 5100;
constexpr std::uint64_t kClientStart = 77;
constexpr std::int32_t kTargetPid = 4343;

using fakes::peerGeneration;

// Equals the delivery the server itself names when a begin loses its owner, so expected outcomes
// can be compared as whole values.
Outcome::Delivery heldDelivery() {
    return Outcome::Delivery{Outcome::Delivery::Mechanism::windowTargetedEvents,
                             Outcome::Delivery::Mode::background};
}

// The point uses 150.1 and 160.7, which a double cannot hold exactly, so the receipt's trip
// through JSON later tests that numbers come back unchanged.
HoldRequest scriptedHoldRequest() {
    const platform::Rect bounds(100, 100, 400, 300);
    return HoldRequest{{150.1, 160.7},
                       automation::WindowMutationIdentity{301, kTargetPid, 9001, bounds, false},
                       bounds,
                       automation::ExactWindowHeldPointerButton::left,
                       5};
}

// Has to build the target just as the server does, with an empty third value, because the tests
// compare whole target identities.
automation::DesktopTargetIdentity windowOf(const Receipt& receipt) {
    return automation::DesktopTargetIdentity(automation::UIAutomationTarget::ExactWindow(
        receipt.windowIdentity, receipt.windowBounds, std::nullopt));
}

// Reports one dispatched unit where a scripted begin reports two, so an outcome shows which of the
// two calls it came from.
Termination terminationOf(const Receipt& receipt, automation::ExactWindowHeldPointerTerminalReason reason) {
    return Termination{receipt, reason,
                       Outcome::dispatchedUnverified(Outcome::Route::local, heldDelivery(),
                                                     Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                     Outcome::DispatchUnitCount::make(1)),
                       3};
}

// A held-pointer facade that answers as a well-behaved one would, records what reached it and
// lets a test script a begin's wait, a disconnect's answer or any call's error.
class ScriptedHeldPointers final : public fakes::BareAutomation,
                                   public automation::ExactWindowHeldPointerLifecycleServiceProtocol {
public:
    // Read again on each request, so a test can switch support off and on for a host that is
    // already built.
    bool supported = true;
    // Names are added on entry, before a scripted failure can throw, so calls that failed are
    // counted too.
    std::vector<std::string> calls;
    std::vector<std::optional<automation::ApplicationProcessIdentity>> createdFor;
    // Set: the next begin says it is at the service, then waits for the gate.
    std::shared_ptr<platform::OneShot<bool>> beginEntered;
    // Good for one begin, which takes it out of the member before waiting. beginEntered must be
    // set along with it, since the begin signals through it without a test for null.
    std::shared_ptr<platform::OneShot<bool>> beginGate;
    // Each hook, when set, is expected to throw; an empty one lets the call succeed. failFinish
    // serves release and revoke alike.
    std::function<void()> failBegin;
    std::function<void()> failFinish;
    std::function<void()> failDisconnect;
    // The active receipt of each owner, as the service keeps it.
    std::map<Owner, Receipt> holding;
    // Whether a disconnect of an owner without a hold still reports a termination.
    bool terminateIdleOwners = false;

    bool supportsExactWindowHeldPointerLifecycle() const override { return supported; }
    Owner createExactWindowHeldPointerOwner(
        const std::optional<automation::ApplicationProcessIdentity>& boundTo) override {
        calls.emplace_back("create");
        createdFor.push_back(boundTo);
        // Both halves are random, so a test can forge an owner by keeping the first and replacing
        // the second.
        return Owner{platform::UUID::random(), platform::UUID::random()};
    }
    automation::UIAutomationActionResult<Receipt>
    beginExactWindowPointerHold(const Owner& owner, const HoldRequest& request) override {
        calls.emplace_back("begin");
        if (beginGate) {
            // Emptying the member before the wait lets another begin pass while this one is still
            // held here.
            const auto gate = std::exchange(beginGate, nullptr);
            // Tells the test that the server has already stored its reservation and is now inside
            // the service. Sending competing requests before this point would be a race.
            beginEntered->deliver(true);
            (void)gate->wait();
        }
        // Comes after the gate and before the hold is recorded, so a failed begin leaves nothing
        // in holding.
        if (failBegin)
            failBegin();
        // The last value adds the requested seconds to a fixed base, 800000005.1 for the scripted
        // five seconds, so it takes another fraction through JSON.
        const Receipt receipt{platform::UUID::random(),
                              owner.identifier,
                              request.point,
                              request.windowIdentity,
                              request.windowBounds,
                              request.button,
                              800000000.1 + request.expiresAfterSeconds};
        holding.insert_or_assign(owner, receipt);
        return {receipt,
                Outcome::dispatchedUnverified(Outcome::Route::local, heldDelivery(),
                                              Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                              Outcome::DispatchUnitCount::make(2)),
                windowOf(receipt)};
    }
    automation::UIAutomationActionResult<Termination>
    releaseExactWindowPointerHold(const Owner& owner, const Receipt& receipt) override {
        return finish("release", owner, receipt, automation::ExactWindowHeldPointerTerminalReason::released);
    }
    automation::UIAutomationActionResult<Termination>
    revokeExactWindowPointerHold(const Owner& owner, const Receipt& receipt) override {
        return finish("revoke", owner, receipt, automation::ExactWindowHeldPointerTerminalReason::revoked);
    }
    automation::UIAutomationActionResult<std::optional<Termination>>
    disconnectExactWindowHeldPointerOwner(const Owner& owner) override {
        calls.emplace_back("disconnect");
        if (failDisconnect)
            failDisconnect();
        const auto held = holding.find(owner);
        // Gives the two answers the server tells apart: without a termination it drops the owner,
        // with one it keeps the owner closed. terminateIdleOwners forces the second without a
        // begin.
        if (held == holding.end() && !terminateIdleOwners)
            return {std::nullopt, Outcome::confirmedNoChange(Outcome::Route::local)};
        // Copied before the erase below, which invalidates the iterator. An idle owner that is
        // terminated anyway gets a default receipt.
        const Receipt receipt = held == holding.end() ? Receipt{} : held->second;
        if (held != holding.end())
            holding.erase(held);
        const Termination ended =
            terminationOf(receipt, automation::ExactWindowHeldPointerTerminalReason::ownerDisconnected);
        return {ended, ended.cleanupOutcome};
    }

    std::int64_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }

private:
    // The receipt is not compared with the one in holding, so an unrelated one is accepted as
    // well. This lets a test show that the server does its own matching before it forgets a
    // receipt.
    automation::UIAutomationActionResult<Termination>
    finish(const std::string& call, const Owner& owner, const Receipt& receipt,
           automation::ExactWindowHeldPointerTerminalReason reason) {
        calls.push_back(call);
        // Throws before the erase, so after a failed release or revoke the fake still counts the
        // hold as kept.
        if (failFinish)
            failFinish();
        holding.erase(owner);
        const Termination ended = terminationOf(receipt, reason);
        return {ended, ended.cleanupOutcome, windowOf(receipt)};
    }
};

// The process table, the list of observed pids and the clock are shared with the server, so a
// change a test makes after the host is built takes effect on the next request.
struct HeldPointerOwners : ::testing::Test {
    void SetUp() override {
        services->facade = facade;
        auto parameters = fakes::heldPointerServerParameters(services, temp, live, observed);
        host = fakes::makeServer(parameters);
        // The lambda copies the pointer, not the time, so advance moves the server's clock too.
        host->setHeldPointerClock([now = now] { return *now; });
    }

    TovikBridgeHandledResponse send(const Request& request,
                                    const TovikBridgePeer& peer = peerGeneration(kClientPid, kClientStart)) {
        return host->handleHeldPointerRequest(request, peer);
    }
    // Takes an optional peer so that a request without one can be tried. Only a
    // DesktopActionFailure counts as a refusal: an answer is reported with the request's name, and
    // another exception type escapes and fails the test.
    std::optional<DesktopActionFailure>
    refusal(const Request& request,
            const std::optional<TovikBridgePeer>& peer = peerGeneration(kClientPid, kClientStart)) {
        try {
            host->handleHeldPointerRequest(request, peer);
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        ADD_FAILURE() << "answered " << platform::rawValue(request.caseKey());
        return std::nullopt;
    }
    Owner create(const TovikBridgePeer& peer = peerGeneration(kClientPid, kClientStart)) {
        return send(Request::createExactWindowHeldPointerOwner(), peer)
            .response.as<Response::ExactWindowHeldPointerOwner>()
            ->value;
    }
    static Request beginFor(const Owner& owner) {
        return Request::beginExactWindowHeldPointer(
            TovikBridgeBeginHeldPointerRequest{owner, scriptedHoldRequest()});
    }
    Receipt begin(const Owner& owner) {
        return send(beginFor(owner)).response.as<Response::ExactWindowHeldPointerReceipt>()->value;
    }
    static Request releaseOf(const Owner& owner, const Receipt& receipt) {
        return Request::releaseExactWindowHeldPointer(TovikBridgeFinishHeldPointerRequest{owner, receipt});
    }
    static Request disconnectOf(const Owner& owner) {
        return Request::disconnectExactWindowHeldPointerOwner(TovikBridgeHeldPointerOwnerRequest{owner});
    }
    // Besides the texts, a refusal must show that the pointer was not touched: the route is local,
    // no mutation was dispatched, and there is neither a cause nor a standard error code.
    static void expectRefused(const std::optional<DesktopActionFailure>& failure, const std::string& message,
                              const std::string& hint,
                              Outcome::RefusalReason reason = Outcome::RefusalReason::invalidRequest) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), message);
        EXPECT_EQ(failure->hint(), hint);
        EXPECT_EQ(failure->outcome().refusalReason(), reason);
        EXPECT_EQ(failure->outcome().route(), Outcome::Route::local);
        EXPECT_FALSE(failure->outcome().dispatchState().mutationDispatched());
        EXPECT_FALSE(failure->causeDescription());
        EXPECT_FALSE(failure->standardErrorCode());
    }
    void expectNotOwned(const Request& request,
                        const TovikBridgePeer& peer = peerGeneration(kClientPid, kClientStart)) {
        SCOPED_TRACE(platform::rawValue(request.caseKey()));
        expectRefused(refusal(request, peer),
                      "Held pointer owner does not belong to this Bridge client generation.",
                      "Use the opaque owner returned to the same authenticated Bridge client.");
    }
    // Uses a new begin as a probe: this refusal appears only while a reservation or an active
    // receipt is recorded for an open owner.
    void expectBusy(const Owner& owner) {
        expectRefused(refusal(beginFor(owner)), "Held pointer owner already has a pending or active hold.",
                      "Finish or disconnect the existing hold before beginning another one.");
    }
    void advance(std::chrono::nanoseconds span) { *now += span; }

    platform::testing::TempDir temp;
    std::shared_ptr<ScriptedHeldPointers> facade = std::make_shared<ScriptedHeldPointers>();
    std::shared_ptr<fakes::ActionServices> services = std::make_shared<fakes::ActionServices>();
    // Two clients are alive at the start. Erasing an entry stands for the exit of that process,
    // since the server compares start identities against this table.
    std::shared_ptr<std::map<std::int32_t, std::uint64_t>> live =
        std::make_shared<std::map<std::int32_t, std::uint64_t>>(
            std::map<std::int32_t, std::uint64_t>{{kClientPid, kClientStart}, {kClientPid + 1, 12}});
    std::shared_ptr<std::vector<std::int32_t>> observed = std::make_shared<std::vector<std::int32_t>>();
    std::shared_ptr<platform::ContinuousClock::time_point> now =
        std::make_shared<platform::ContinuousClock::time_point>(std::chrono::hours(5));
    std::shared_ptr<TovikBridgeServer> host;
};

// Checks the order of the two opening checks, and that a request refused by either leaves the
// owners as they were.
TEST_F(HeldPointerOwners, TheLifecycleThenALiveClientGenerationAreRequiredBeforeAnythingElse) {
    // Its client exits on the next line, which makes this owner due for pruning. If a refused
    // request below pruned anyway, a disconnect would appear in the call list and the owner would
    // leave the map.
    const Owner stale = create(peerGeneration(kClientPid + 1, 12));
    live->erase(kClientPid + 1);
    const std::vector<std::string> before = facade->calls;

    for (const bool bare : {true, false}) {
        SCOPED_TRACE(bare);
        facade->supported = false;
        // Two ways to lack the lifecycle: a service that does not implement the protocol, and one
        // that does but reports it unsupported. Sending no peer proves that this check comes
        // before the peer check.
        services->facade = bare ? std::make_shared<fakes::BareAutomation>() : facade;
        expectRefused(refusal(Request::createExactWindowHeldPointerOwner(), std::nullopt),
                      "Exact-window held pointer lifecycle is unavailable on this Bridge host.",
                      "Update the Bridge host to protocol 1.30 before retrying.",
                      Outcome::RefusalReason::runtimeIncompatible);
    }
    facade->supported = true;
    services->facade = facade;

    struct PeerCase {
        std::string name;
        std::optional<TovikBridgePeer> peer;
    };
    // Each row breaks the peer check in its own way: no peer, a pid below 1, no start identity, a
    // process no longer in the table, and start 78 where the table says 77.
    const std::vector<PeerCase> peers = {
        {"no peer", std::nullopt},
        {"pid 0", peerGeneration(0, kClientStart)},
        {"no start identity", peerGeneration(kClientPid, std::nullopt)},
        {"exited", peerGeneration(kClientPid + 1, 12)},
        {"pid reused by another generation", peerGeneration(kClientPid, kClientStart + 1)},
    };
    for (const PeerCase& peerCase : peers) {
        SCOPED_TRACE(peerCase.name);
        for (const Request& request : {Request::createExactWindowHeldPointerOwner(), disconnectOf(stale)})
            expectRefused(refusal(request, peerCase.peer),
                          "Held pointer ownership requires an authenticated live client process generation.",
                          "Reconnect and negotiate a fresh protocol-1.30 Bridge session.");
    }
    // Nothing was pruned or asked of the service.
    EXPECT_EQ(facade->calls, before);
    EXPECT_TRUE(host->heldPointerBridgeOwners().contains(stale));

    // Another kind of request passes both opening checks and falls through to the end of the
    // dispatch. It gets an error envelope, not a DesktopActionFailure.
    try {
        send(fakes::sampleRequest("listWindows"));
        ADD_FAILURE() << "served";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), "Unexpected request for operation listWindows");
    }
}

// Two owners of one client must stay independent, and neither may be used by a forged owner or
// from another client's process.
TEST_F(HeldPointerOwners, OnlyTheWholeOwnerFromItsOwnClientGenerationIsServed) {
    const Owner first = create();
    const Owner second = create();
    EXPECT_NE(first, second);
    // The server passes the verified peer identity to the service, once for each of the two
    // creates.
    EXPECT_EQ(facade->createdFor, (std::vector<std::optional<automation::ApplicationProcessIdentity>>(
                                      2, automation::ApplicationProcessIdentity{kClientPid, kClientStart})));
    // A create is answered as a read: it changes no window, so there is neither a mutation nor a
    // target identity to report.
    const auto created = send(Request::createExactWindowHeldPointerOwner());
    EXPECT_FALSE(created.mutation);
    EXPECT_FALSE(created.readTargetIdentity);

    // Each owner holds one hold of its own.
    const Receipt held = begin(first);
    const Receipt other = begin(second);
    EXPECT_EQ(held.ownerIdentifier, first.identifier);
    // One entry for each begin, carrying the target's pid 4343 and not the client's 5100.
    EXPECT_EQ(*observed, (std::vector<std::int32_t>{kTargetPid, kTargetPid}));

    // Has the right identifier and a wrong second half, which must not be enough to find the
    // binding.
    const Owner forged{first.identifier, platform::UUID::random()};
    for (const Request& request :
         {beginFor(forged), releaseOf(forged, held),
          Request::revokeExactWindowHeldPointer(TovikBridgeFinishHeldPointerRequest{forged, held}),
          disconnectOf(forged)})
        expectNotOwned(request);
    // Another live client is not this owner's client either.
    expectNotOwned(releaseOf(first, held), peerGeneration(kClientPid + 1, 12));
    // The server refused these requests itself; no release or revoke reached the service.
    EXPECT_EQ(facade->count("release") + facade->count("revoke"), 0);

    const auto released = send(releaseOf(second, other));
    const auto* termination = released.response.as<Response::ExactWindowHeldPointerTermination>();
    ASSERT_NE(termination, nullptr);
    ASSERT_TRUE(termination->value);
    EXPECT_EQ(termination->value->receipt, other);
    ASSERT_TRUE(released.mutation);
    // The answer names the window of the released hold, taken from the receipt, although the
    // request gave only the owner and receipt.
    EXPECT_EQ(released.mutation->target, TargetDisposition::handlerResolved(windowOf(other)));
}

// Stops a begin inside the service on a separate task, so that other requests can run meanwhile.
// The order is: begin reserves, a second begin is refused, the owner is disconnected, the gate
// opens, and the first begin finds its owner gone.
TEST_F(HeldPointerOwners, ABeginReservesItsOwnerAndEndsWithF1WhenItsOwnerWasDisconnectedMeanwhile) {
    const Owner owner = create();
    facade->beginEntered = platform::OneShot<bool>::make();
    facade->beginGate = platform::OneShot<bool>::make();
    // Kept here because the fake takes the pointer out of its member when the begin arrives, and
    // the test still needs it to open the gate.
    const auto gate = facade->beginGate;
    // The failure is handed back as a value, so the test can examine it after the task has ended.
    auto pending = platform::Task<std::optional<DesktopActionFailure>>::detached(
        [&]() -> std::optional<DesktopActionFailure> {
            try {
                send(beginFor(owner));
            } catch (const DesktopActionFailure& failure) {
                return failure;
            }
            return std::nullopt;
        });
    (void)facade->beginEntered->wait();

    // While the first begin is at the service its reservation keeps a second one out.
    expectBusy(owner);
    const auto disconnected = send(disconnectOf(owner));
    // The paused begin has not recorded its hold in the fake yet, so this disconnect ends nothing
    // and the server erases the owner at once instead of keeping it closed.
    EXPECT_FALSE(disconnected.response.as<Response::ExactWindowHeldPointerTermination>()->value);
    EXPECT_FALSE(host->heldPointerBridgeOwners().contains(owner));
    gate->deliver(true);

    const auto failure = pending.value();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(),
              "Held pointer owner disconnected before its begin receipt could be delivered.");
    EXPECT_EQ(failure->hint(), "Treat the hold as terminal and observe the target before retrying.");
    EXPECT_FALSE(failure->causeDescription());
    // The route is bridge, because the server made this failure, while the count of 2 is the one
    // the service reported for the begin.
    EXPECT_EQ(failure->outcome(),
              Outcome::dispatchedUnverified(Outcome::Route::bridge, heldDelivery(),
                                            Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                            Outcome::DispatchUnitCount::make(2)));
    EXPECT_EQ(failure->targetReceipt(), (DesktopActionTargetReceipt{kTargetPid, 9001, 301}));
    EXPECT_FALSE(host->heldPointerBridgeOwners().contains(owner)) << "the begin leaves the binding as it is";
    // The service still held the button for an owner this host no longer has: it is revoked,
    // since no client could release it now.
    EXPECT_EQ(facade->count("revoke"), 1);
    EXPECT_FALSE(facade->holding.contains(owner));
}

// Contrasts two failures: a failed begin frees the owner for another try, whereas a failed release
// leaves it busy because the hold may still exist.
TEST_F(HeldPointerOwners, AFailedBeginDropsItsReservationAndServiceErrorsAreMappedOrPassed) {
    const Owner owner = create();
    facade->failBegin = [] { throw automation::ExactWindowHeldPointerLifecycleError::invalidExpiry(); };
    // The service's lifecycle error reaches the client as an ordinary refusal, with the error's
    // own text as the message.
    expectRefused(refusal(beginFor(owner)),
                  "Held pointer expiry must be finite and between 0.05 and 30 seconds",
                  "Use the exact owner and hold receipt returned by this Bridge host.");
    facade->failBegin = nullptr;
    // Succeeds only because the failed begin removed its reservation; otherwise the owner would be
    // refused as busy.
    const Receipt held = begin(owner);

    // A failed release leaves the hold recorded as active.
    const DesktopActionFailure unknown = DesktopActionFailure::indeterminate(
        Outcome::Route::local, heldDelivery(), Outcome::IndeterminateEvidence::completionUnknown,
        Outcome::DispatchUnitCount::make(1), "Held pointer cleanup did not complete", std::nullopt,
        std::nullopt);
    facade->failFinish = [&] { throw unknown; };
    // A DesktopActionFailure from the service passes the error mapping unchanged, so the two can
    // be compared as wholes.
    EXPECT_EQ(refusal(releaseOf(owner, held)), unknown);
    expectBusy(owner);
}

TEST_F(HeldPointerOwners, OnlyAReleaseOfTheRecordedReceiptForgetsIt) {
    const Owner owner = create();
    const Receipt held = begin(owner);
    // The service accepts a receipt the host did not record: the recorded one stays active.
    Receipt another = held;
    // Differs from the recorded receipt in the token alone, so only a comparison that includes the
    // token tells them apart.
    another.token = platform::UUID::random();
    EXPECT_TRUE(send(releaseOf(owner, another)).response.is<Response::ExactWindowHeldPointerTermination>());
    expectBusy(owner);

    // The receipt as a client sends it back, through the wire, doubles and all.
    const std::string wire =
        platform::json::encode(releaseOf(owner, held), platform::json::CoderOptions::bridge());
    const Request decoded = platform::json::decode<Request>(wire, platform::json::CoderOptions::bridge());
    const auto* returned = decoded.payload<Request::ReleaseExactWindowHeldPointer>();
    ASSERT_NE(returned, nullptr);
    // Equality must survive encoding and decoding. If one coordinate came back slightly different,
    // the release would no longer match the recorded receipt and the owner would stay busy.
    ASSERT_EQ(returned->receipt, held);
    send(decoded);
    // A new begin is the proof that the matching release cleared the recorded receipt.
    EXPECT_NO_THROW(begin(owner));
}

// Follows one closed owner across its retention time: it may release and disconnect until the
// sixtieth second, but may not begin at any point.
TEST_F(HeldPointerOwners, AClosedOwnerIsKeptSixtySecondsForItsClientsReleaseButTakesNoBegin) {
    const Owner owner = create();
    const Receipt held = begin(owner);
    const auto disconnected = send(disconnectOf(owner));
    const auto* termination = disconnected.response.as<Response::ExactWindowHeldPointerTermination>();
    ASSERT_TRUE(termination && termination->value);
    EXPECT_EQ(termination->value->reason,
              automation::ExactWindowHeldPointerTerminalReason::ownerDisconnected);
    ASSERT_TRUE(disconnected.mutation);
    EXPECT_EQ(disconnected.mutation->target, TargetDisposition::requestPinned());
    const TovikBridgeHeldPointerOwnerBinding closed = host->heldPointerBridgeOwners().at(owner);
    // The ended hold's receipt stays on the closed binding, and the closing time is the moment of
    // the disconnect.
    EXPECT_EQ(closed.activeReceipt, held);
    EXPECT_EQ(closed.closedAt, *now);

    expectNotOwned(beginFor(owner));
    // One nanosecond short of the limit the owner must still be served. The single nanosecond
    // added further down then reaches exactly sixty seconds.
    advance(std::chrono::seconds(60) - std::chrono::nanoseconds(1));
    send(releaseOf(owner, held));
    // The first disconnect already ended the hold, so the fake has to be told to report a
    // termination again. Without it the server would erase the owner and there would be no closing
    // time to compare.
    facade->terminateIdleOwners = true;
    send(disconnectOf(owner)); // a second disconnect that ends something keeps the first instant
    facade->terminateIdleOwners = false;
    EXPECT_EQ(host->heldPointerBridgeOwners().at(owner).closedAt, closed.closedAt);
    EXPECT_EQ(facade->count("release"), 1);
    // Both of these came from the client. The same count after the pruning below shows that a
    // closed owner is dropped without a further call.
    EXPECT_EQ(facade->count("disconnect"), 2);

    // Exactly sixty seconds old: the next held-pointer request, whoever sends it, forgets it
    // without asking the service.
    advance(std::chrono::nanoseconds(1));
    const Owner next = create(peerGeneration(kClientPid + 1, 12));
    EXPECT_FALSE(host->heldPointerBridgeOwners().contains(owner));
    EXPECT_EQ(facade->count("disconnect"), 2);
    expectNotOwned(releaseOf(owner, held));

    // An owner without a hold goes at once.
    EXPECT_FALSE(send(disconnectOf(next), peerGeneration(kClientPid + 1, 12))
                     .response.as<Response::ExactWindowHeldPointerTermination>()
                     ->value);
    expectNotOwned(disconnectOf(next), peerGeneration(kClientPid + 1, 12));
}

// The limit applies to closed owners, so the test closes one too many and keeps an open owner
// beside them.
TEST_F(HeldPointerOwners, BeyondTwoHundredFiftySixClosedOwnersTheEarliestClosedGoes) {
    facade->terminateIdleOwners = true;
    const Owner open = create();
    std::vector<Owner> closed;
    for (int index = 0; index < 257; ++index) {
        closed.push_back(create());
        // Gives each owner its own closing time, so the earliest is certain. With equal times the
        // order in the map would decide which one goes.
        advance(std::chrono::milliseconds(1));
        send(disconnectOf(closed.back()));
    }
    // 257 were closed and one of them was evicted, which leaves 256 closed owners plus the open
    // one.
    EXPECT_EQ(host->heldPointerBridgeOwners().size(), 257U);
    EXPECT_FALSE(host->heldPointerBridgeOwners().contains(closed.front()));
    EXPECT_TRUE(host->heldPointerBridgeOwners().contains(closed[1]));
    EXPECT_TRUE(host->heldPointerBridgeOwners().contains(open));
    EXPECT_NO_THROW(begin(open));
    EXPECT_EQ(facade->count("disconnect"), 257) << "eviction asks nothing of the service";
}

// Covers a failure with a known window, a failure without one, and an error of another type. The
// first two close the owner, the third does not.
TEST_F(HeldPointerOwners, AFailedDisconnectClosesTheOwnerAndAnswersForTheWindowItKnows) {
    // Hint and cause are filled in so that the test can see them arrive in the error envelope.
    const DesktopActionFailure unknown = DesktopActionFailure::indeterminate(
        Outcome::Route::local, heldDelivery(), Outcome::IndeterminateEvidence::completionUnknown,
        Outcome::DispatchUnitCount::make(2), "Held pointer cleanup did not complete", "Observe first.",
        "mouse-up refused");
    const Owner holding = create();
    const Receipt held = begin(holding);
    const Owner idle = create();
    const Owner other = create();
    facade->failDisconnect = [&] { throw unknown; };

    // The owner has an active receipt, so the server knows the window and answers with an error
    // response instead of throwing.
    const auto answered = send(disconnectOf(holding));
    const auto* error = answered.response.as<Response::Error>();
    ASSERT_NE(error, nullptr);
    const TovikBridgeErrorEnvelope& envelope = error->value;
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
    EXPECT_EQ(envelope.message(), "Held pointer cleanup did not complete");
    EXPECT_FALSE(envelope.context());
    EXPECT_EQ(envelope.actionFailureHint(), "Observe first.");
    EXPECT_EQ(envelope.actionFailureCauseDescription(), "mouse-up refused");
    EXPECT_EQ(envelope.actionTargetReceipt(), (DesktopActionTargetReceipt{kTargetPid, 9001, 301}));
    ASSERT_TRUE(answered.mutation);
    // The route becomes bridge; the rest of the outcome stays as the service gave it.
    EXPECT_EQ(answered.mutation->outcome, unknown.outcome().routed(Outcome::Route::bridge));
    EXPECT_EQ(answered.mutation->target, TargetDisposition::handlerResolved(windowOf(held)));
    EXPECT_FALSE(answered.selectedLeafEvidence);
    EXPECT_TRUE(host->heldPointerBridgeOwners().at(holding).closedAt);

    // Without a known window the failure itself is the answer; the owner is closed all the same.
    EXPECT_EQ(refusal(disconnectOf(idle)), unknown);
    EXPECT_TRUE(host->heldPointerBridgeOwners().at(idle).closedAt);
    expectNotOwned(beginFor(idle));

    // Any other error leaves the owner open.
    facade->failDisconnect = [] { throw TovikError::invalidInput("service went away"); };
    // The disconnect handler catches only DesktopActionFailure, so this error passes through
    // before the owner is closed. The begin that succeeds below confirms it.
    EXPECT_THROW(send(disconnectOf(other)), TovikError);
    facade->failDisconnect = nullptr;
    EXPECT_NO_THROW(begin(other));
}

// Losing the client process must end its owners even though it sends nothing more; a request from
// some other client sets the cleanup off.
TEST_F(HeldPointerOwners, AnExitedClientsOwnersAreEndedByTheNextRequestAndACleanupFailureIsOnlyLogged) {
    // One owner with a hold and one idle owner of a second client, so pruning has to deal with
    // both kinds.
    const Owner gone = create();
    (void)begin(gone);
    const Owner failing = create(peerGeneration(kClientPid + 1, 12));
    live->erase(kClientPid);
    live->erase(kClientPid + 1);
    // The request that triggers the pruning must itself come from a live process, and both earlier
    // clients are now gone, so a third one is added.
    live->emplace(kClientPid + 2, 3);
    facade->failDisconnect = [] { throw TovikError::invalidInput("secret window title"); };

    // Capturing has to start before the create, because the pruning writes its log lines during
    // that request.
    platform::testing::LogCapture log;
    const Owner fresh = create(peerGeneration(kClientPid + 2, 3));
    EXPECT_EQ(host->heldPointerBridgeOwners().size(), 1U);
    EXPECT_TRUE(host->heldPointerBridgeOwners().contains(fresh));
    EXPECT_FALSE(host->heldPointerBridgeOwners().contains(failing));
    // The first cleanup threw, yet the second was still attempted, and the create that caused both
    // succeeded.
    EXPECT_EQ(facade->count("disconnect"), 2);
    std::int64_t lines = 0;
    for (const auto& record : log.records()) {
        if (record.message.find("Stale held pointer owner") == std::string::npos)
            continue;
        ++lines;
        EXPECT_EQ(record.level, platform::log::Level::error);
        // The thrown text must not reach the log: a placeholder stands where "secret window title"
        // would otherwise appear.
        EXPECT_EQ(record.message, "Stale held pointer owner cleanup failed: <private>");
    }
    EXPECT_EQ(lines, 2);
}

// The host's own facade on the demo desktop: Viewer's "Slider" window 201 with its `level`
// slider, held for an agent process of the desktop.
class HeldPointerOwnersOnTheDemoDesktop : public ::testing::Test {
protected:
    // The agent is started as a process of the simulated desktop, so it has a real start identity
    // there for the server to check.
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        viewer = pids.at(1);
        agent = desktop.launch({.name = "Agent"});
        auto parameters = fakes::embeddedServicesParameters(temp);
        // Start identities are looked up by the server's default provider instead of a table, so
        // quitting and relaunching the agent changes what the server sees.
        parameters.processStartIdentityProvider = TovikBridgeServer::defaultProcessStartIdentity;
        parameters.automationActivityObserver = [observed = observed](std::int32_t pid) {
            observed->push_back(pid);
        };
        host = fakes::makeServer(parameters);
        host->setHeldPointerClock([now = now] { return *now; });
    }

    // Built anew for each request, so after a relaunch under the same pid the peer carries the new
    // process's start identity.
    TovikBridgePeer agentPeer() const {
        return peerGeneration(agent, TovikBridgeServer::defaultProcessStartIdentity(agent));
    }
    TovikBridgeHandledResponse send(const Request& request) {
        return host->handleHeldPointerRequest(request, agentPeer());
    }
    std::string refusalMessage(const Request& request) {
        try {
            send(request);
        } catch (const DesktopActionFailure& failure) {
            return failure.message();
        }
        return "answered";
    }
    // Frame and window identity are read at the time of the call, and the point lies 120 to the
    // right of the frame's origin and 132 below it. It therefore stays on the same spot of the
    // window wherever that is.
    Request sliderBegin(const Owner& owner) const {
        const platform::Rect frame = *desktop.windowFrame(201);
        return Request::beginExactWindowHeldPointer(TovikBridgeBeginHeldPointerRequest{
            owner, HoldRequest{{frame.origin.x + 120, frame.origin.y + 132},
                               *automation::SystemIdentityResolver::windowMutationIdentity(201),
                               frame,
                               automation::ExactWindowHeldPointerButton::left,
                               20}});
    }
    Owner create() {
        return send(Request::createExactWindowHeldPointerOwner())
            .response.as<Response::ExactWindowHeldPointerOwner>()
            ->value;
    }
    Receipt begin(const Owner& owner) {
        return send(sliderBegin(owner)).response.as<Response::ExactWindowHeldPointerReceipt>()->value;
    }
    // Looks past the server's map into the service's own lifecycle, to show that an owner was
    // ended there too and not merely forgotten by the server.
    std::int64_t lifecycleOwners() const {
        return std::dynamic_pointer_cast<automation::UIAutomationService>(host->services()->automation())
            ->heldPointerLifecycle()
            ->ownerCount();
    }

    platform::sim::Desktop desktop;
    // Built from the desktop, so it must be declared after it. Members are destroyed in reverse
    // order, so the backends are gone before the desktop they belong to.
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    std::int32_t viewer = 0;
    std::int32_t agent = 0;
    std::shared_ptr<std::vector<std::int32_t>> observed = std::make_shared<std::vector<std::int32_t>>();
    std::shared_ptr<platform::ContinuousClock::time_point> now =
        std::make_shared<platform::ContinuousClock::time_point>(std::chrono::hours(5));
    std::shared_ptr<TovikBridgeServer> host;
};

// Runs the whole life of a hold against the real service, with the state of the simulated mouse
// button as evidence instead of the responses alone.
TEST_F(HeldPointerOwnersOnTheDemoDesktop, TheOwnersClientHoldsTheSliderAndReleasesIt) {
    const Owner owner = create();
    const auto begun = send(sliderBegin(owner));
    const auto* receipt = begun.response.as<Response::ExactWindowHeldPointerReceipt>();
    ASSERT_NE(receipt, nullptr);
    EXPECT_EQ(receipt->value.ownerIdentifier, owner.identifier);
    EXPECT_EQ(receipt->value.windowIdentity.windowID, 201);
    ASSERT_TRUE(begun.mutation);
    EXPECT_EQ(begun.mutation->outcome.state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(begun.mutation->target, TargetDisposition::handlerResolved(windowOf(receipt->value)));
    // The left button, number 0 here, is down in the viewer.
    EXPECT_EQ(desktop.heldButtons(viewer), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(host->heldPointerBridgeOwners().at(owner).activeReceipt, receipt->value);

    EXPECT_EQ(refusalMessage(sliderBegin(owner)), "Held pointer owner already has a pending or active hold.");
    const Owner forged{owner.identifier, platform::UUID::random()};
    for (const Request& request :
         {sliderBegin(forged), Request::releaseExactWindowHeldPointer({forged, receipt->value}),
          Request::revokeExactWindowHeldPointer({forged, receipt->value}),
          Request::disconnectExactWindowHeldPointerOwner({forged})})
        EXPECT_EQ(refusalMessage(request),
                  "Held pointer owner does not belong to this Bridge client generation.");
    // Neither the refused begin nor the forged requests may have let go of the button.
    EXPECT_EQ(desktop.heldButtons(viewer), (std::set<std::uint32_t>{0}));

    const auto released = send(Request::releaseExactWindowHeldPointer({owner, receipt->value}));
    const auto* termination = released.response.as<Response::ExactWindowHeldPointerTermination>();
    ASSERT_TRUE(termination && termination->value);
    EXPECT_EQ(termination->value->reason, automation::ExactWindowHeldPointerTerminalReason::released);
    EXPECT_EQ(termination->value->receipt, receipt->value);
    EXPECT_TRUE(desktop.heldButtons(viewer).empty());
    // The owner itself remains in the map; only its receipt is cleared, which makes it ready for
    // the next hold.
    EXPECT_FALSE(host->heldPointerBridgeOwners().at(owner).activeReceipt);
    // One entry for the begin and one for the release. The refused requests in between were
    // stopped before the observer was told.
    EXPECT_EQ(*observed, (std::vector<std::int32_t>{viewer, viewer}));

    // The owner takes its next hold, and a revoke ends it.
    const Receipt next = begin(owner);
    EXPECT_TRUE(send(Request::revokeExactWindowHeldPointer({owner, next}))
                    .response.is<Response::ExactWindowHeldPointerTermination>());
    EXPECT_TRUE(desktop.heldButtons(viewer).empty());
}

// A new process under an old pid must not inherit the owner, and the hold left behind by the old
// process has to end.
TEST_F(HeldPointerOwnersOnTheDemoDesktop, AClientWhosePidWasReusedLosesTheOwnerAndItsHold) {
    const Owner owner = create();
    const Receipt held = begin(owner);
    desktop.quit(agent);
    // The pid is the same as before, so only the start identity tells the two processes apart.
    ASSERT_EQ(desktop.launch({.pid = agent, .name = "Agent"}), agent);

    // The new process is live and passes the peer check. Pruning then ends the old process's
    // owner, so the lookup that follows no longer finds it.
    EXPECT_EQ(refusalMessage(Request::releaseExactWindowHeldPointer({owner, held})),
              "Held pointer owner does not belong to this Bridge client generation.");
    EXPECT_TRUE(host->heldPointerBridgeOwners().empty());
    // The owner is gone from the service as well, and the button is up, although the release
    // itself was refused.
    EXPECT_EQ(lifecycleOwners(), 0);
    EXPECT_TRUE(desktop.heldButtons(viewer).empty());
}

// Repeats the closed-owner rules with the real service, which unlike the fake remembers how a hold
// ended.
TEST_F(HeldPointerOwnersOnTheDemoDesktop, ADisconnectThatEndsAHoldKeepsTheOwnerClosedForSixtySeconds) {
    const Owner owner = create();
    const Receipt held = begin(owner);
    const auto disconnected = send(Request::disconnectExactWindowHeldPointerOwner({owner}));
    const auto* termination = disconnected.response.as<Response::ExactWindowHeldPointerTermination>();
    ASSERT_TRUE(termination && termination->value);
    EXPECT_EQ(termination->value->reason,
              automation::ExactWindowHeldPointerTerminalReason::ownerDisconnected);
    EXPECT_TRUE(desktop.heldButtons(viewer).empty());
    EXPECT_EQ(host->heldPointerBridgeOwners().at(owner).activeReceipt, held);

    EXPECT_EQ(refusalMessage(sliderBegin(owner)),
              "Held pointer owner does not belong to this Bridge client generation.");
    *now += std::chrono::seconds(59);
    const auto retained = send(Request::releaseExactWindowHeldPointer({owner, held}));
    // The late release ends nothing again. It returns the termination of the disconnect, whose
    // reason is still ownerDisconnected and not released.
    EXPECT_EQ(retained.response.as<Response::ExactWindowHeldPointerTermination>()->value, termination->value);
    *now += std::chrono::seconds(1);
    (void)create();
    // 59 seconds plus 1 reach the limit, and the pruning done by the create removes the owner.
    EXPECT_FALSE(host->heldPointerBridgeOwners().contains(owner));
}

using HeldPointerHandshake = bridge::testing::HeldPointerHandshakeTest;

// Offering these operations takes two things at once: the allow-list names them and the session is
// attested. Each failing case removes one of the two.
TEST_F(HeldPointerHandshake, TheOperationsFollowTheAllowListAndTheLifecycleTagAnAttestedSession) {
    const std::vector<Op>& heldPointerOperations =
        bridge::testing::HeldPointerHandshakeTest::heldPointerOperations();
    std::set<Op> everything;
    for (const auto op : platform::allCases<Op>())
        everything.insert(op);
    // Lacks just the held-pointer operations, so the last case differs from the first in nothing
    // else.
    std::set<Op> withoutThem = everything;
    for (const Op op : heldPointerOperations)
        withoutThem.erase(op);

    struct Case {
        std::string name;
        std::set<Op> allowed;
        bool attested;
        bool offered;
    };
    for (const Case& c : std::vector<Case>{{"allowed, attested", everything, true, true},
                                           {"allowed, without receipts", everything, false, false},
                                           {"an allow-list naming none of them", withoutThem, true, false}}) {
        SCOPED_TRACE(c.name);
        const auto response = answer(c.allowed, c.attested);
        for (const Op op : heldPointerOperations)
            EXPECT_EQ(offers(response, op), c.offered);
        // The lifecycle tag must go together with the operations, so a client is not told of a
        // lifecycle it cannot call.
        EXPECT_EQ(tells(response), c.offered);
        if (c.attested) {
            // Another operation is still offered in both attested cases. The held-pointer ones are
            // thus missing because of the allow-list, not because the session offers nothing.
            EXPECT_TRUE(offers(response, Op::exactWindowDrag));
        }
    }
}

} // namespace
} // namespace held_pointer_owner_tests
} // namespace tovik::bridge
