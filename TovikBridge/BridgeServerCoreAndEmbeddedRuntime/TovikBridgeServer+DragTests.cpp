/*
 * Runs the server's drag handler against a scripted automation facade and checks the order of its
 * refusals, the process a drag is bound to, the way errors come back and the operations the host
 * advertises. The fixture keeps the live process table, the list of observed pids and the facade
 * behind shared pointers, so a test can change or read them while a server is using them. A
 * request that passes the checks ends in the facade's scripted answer, which therefore has to be
 * set beforehand. Refusals are caught by a helper and compared by message, hint and reason.
 */
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragServiceProtocol.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleError.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerHeldPointerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostCapability.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using Op = TovikBridgeOperation;
using Outcome = DesktopActionOutcome;
using DragResult = automation::UIAutomationActionResult<>;

// The client's pid and start number together make one process generation. The fixture lists just
// this pair as live, so a peer that differs in either number is refused.
constexpr std::int32_t kDragClientPid = 4100;
constexpr std::uint64_t kDragClientStart = 88;
// Owner of the dragged window, kept different from the client's pid so a test can tell which of
// the two reached the observer.
constexpr std::int32_t kDragTargetPid = 4242;

// A facade that drags (when it says so) and holds pointers, recording what reached it and
// answering with a scripted result or error.
class DragAutomation final : public fakes::BareAutomation,
                             public automation::ExactWindowDragServiceProtocol,
                             public automation::ExactWindowHeldPointerLifecycleServiceProtocol {
public:
    bool dragSupported = true;
    bool holdsPointers = true;
    // Called for each drag that arrives. It starts empty, and calling an empty std::function
    // throws std::bad_function_call, so a test that expects a drag to get through sets it first.
    std::function<DragResult()> answer;
    // The request and the bound process of each drag, in order of arrival. An empty list proves
    // that a refusal came before the service was reached.
    std::vector<
        std::pair<automation::ExactWindowDragRequest, std::optional<automation::ApplicationProcessIdentity>>>
        drags;

    bool supportsExactWindowDrag() const override { return dragSupported; }
    DragResult
    dragExactWindow(const automation::ExactWindowDragRequest& request,
                    const std::optional<automation::ApplicationProcessIdentity>& boundTo) override {
        // Recorded before the answer runs, so a drag whose answer throws still counts as having
        // arrived.
        drags.emplace_back(request, boundTo);
        return answer();
    }

    bool supportsExactWindowHeldPointerLifecycle() const override { return holdsPointers; }
    automation::ExactWindowHeldPointerOwner
    createExactWindowHeldPointerOwner(const std::optional<automation::ApplicationProcessIdentity>&) override {
        // The held-pointer protocol needs these lifecycle calls, but the tests use only its
        // support flag. A drag that went through an owner or a hold would throw here instead of
        // ending in ok.
        throw TovikError::invalidInput("not reached in this test");
    }
    automation::UIAutomationActionResult<automation::ExactWindowHeldPointerReceipt>
    beginExactWindowPointerHold(const automation::ExactWindowHeldPointerOwner&,
                                const automation::ExactWindowHeldPointerRequest&) override {
        throw TovikError::invalidInput("not reached in this test");
    }
    automation::UIAutomationActionResult<automation::ExactWindowHeldPointerTermination>
    releaseExactWindowPointerHold(const automation::ExactWindowHeldPointerOwner&,
                                  const automation::ExactWindowHeldPointerReceipt&) override {
        throw TovikError::invalidInput("not reached in this test");
    }
    automation::UIAutomationActionResult<automation::ExactWindowHeldPointerTermination>
    revokeExactWindowPointerHold(const automation::ExactWindowHeldPointerOwner&,
                                 const automation::ExactWindowHeldPointerReceipt&) override {
        throw TovikError::invalidInput("not reached in this test");
    }
    automation::UIAutomationActionResult<std::optional<automation::ExactWindowHeldPointerTermination>>
    disconnectExactWindowHeldPointerOwner(const automation::ExactWindowHeldPointerOwner&) override {
        throw TovikError::invalidInput("not reached in this test");
    }
};

// Gives the server a facade of the test's choosing. The drag handler fetches it through
// automation() and casts it there, which is how a bare facade comes to fail the cast.
class DragServices final : public fakes::FakeServices {
public:
    explicit DragServices(std::shared_ptr<automation::UIAutomationServiceProtocol> automation)
        : FakeServices(std::nullopt), drag_(std::move(automation)) {}
    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override { return drag_; }

private:
    std::shared_ptr<automation::UIAutomationServiceProtocol> drag_;
};

// A drag that passes validation, for tests to use as it is or to spoil in one place. The window
// starts at 100, 100 and measures 400 by 300, so x runs from 100 to 500 and y from 100 to 400.
// Both endpoints lie inside it and differ in x, 150 against 300. The duration of 300 and the 10
// steps fit the limits of 1 to 10000 and 1 to 96 quoted in the validation message.
automation::ExactWindowDragRequest bridgeDragRequest() {
    const platform::Rect bounds(100, 100, 400, 300);
    return automation::ExactWindowDragRequest{
        "ps1_0123456789abcdef0123456789abcdef",
        automation::UIAutomationTarget::ExactWindow(
            automation::WindowMutationIdentity{201, kDragTargetPid, 9001, bounds, false}, bounds,
            std::nullopt),
        {150, 160},
        {300, 160},
        300,
        10,
        automation::ExactWindowHeldPointerButton::left};
}

struct BridgeDragTest : ::testing::Test {
    // Each call builds a new host around the given facade, while the live table and the observed
    // pids stay shared across the hosts of one test.
    std::shared_ptr<TovikBridgeServer>
    server(std::shared_ptr<automation::UIAutomationServiceProtocol> facade) {
        auto parameters = fakes::heldPointerServerParameters(
            std::make_shared<DragServices>(std::move(facade)), temp, live, observed);
        // The range takes in 1.39, the protocol version that the drag refusal names.
        parameters.supportedVersions = {{1, 0}, {1, 43}};
        return fakes::makeServer(parameters);
    }
    // Turns a thrown failure into a value; an empty result means the handler returned normally.
    // Only DesktopActionFailure is caught, so an error of another type escapes and fails the test.
    std::optional<DesktopActionFailure> refusal(TovikBridgeServer& host,
                                                const automation::ExactWindowDragRequest& request,
                                                const std::optional<TovikBridgePeer>& peer) {
        try {
            host.handleExactWindowDrag(request, peer);
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    platform::testing::TempDir temp;
    // Maps the pid of each live process to its start number. A peer has to match an entry in both
    // to own a drag.
    std::shared_ptr<std::map<std::int32_t, std::uint64_t>> live =
        std::make_shared<std::map<std::int32_t, std::uint64_t>>(
            std::map<std::int32_t, std::uint64_t>{{kDragClientPid, kDragClientStart}});
    std::shared_ptr<std::vector<std::int32_t>> observed = std::make_shared<std::vector<std::int32_t>>();
    std::shared_ptr<DragAutomation> automation = std::make_shared<DragAutomation>();
};

// Each stage mends the fault that the stage before was refused for, so the message shows which
// check ran first.
TEST_F(BridgeDragTest, TheCapabilityComesFirstThenTheRequestThenThePeer) {
    // A facade that cannot drag refuses even a malformed request from nobody.
    auto malformed = bridgeDragRequest();
    // Zero is below the minimum of 1 sample, so validate() would refuse this request if the
    // handler got that far.
    malformed.steps = 0;
    // The first round uses a facade that lacks the drag protocol, so the cast fails. The second
    // uses one that has the protocol but reports no support.
    for (const bool bare : {true, false}) {
        SCOPED_TRACE(bare);
        automation->dragSupported = false;
        const auto host = bare ? server(std::make_shared<fakes::BareAutomation>()) : server(automation);
        const auto failure = refusal(*host, malformed, std::nullopt);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Exact-window drag is unavailable on this Bridge host.");
        EXPECT_EQ(failure->hint(), "Update the host to protocol 1.39 with exactWindowDrag support.");
        EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
        EXPECT_EQ(failure->outcome().route(), Outcome::Route::local);
        EXPECT_FALSE(failure->causeDescription());
        EXPECT_FALSE(failure->standardErrorCode());
    }

    automation->dragSupported = true;
    const auto host = server(automation);
    // The peer is still missing, yet the refusal speaks of the request, which puts validation
    // ahead of the peer check.
    const auto invalid = refusal(*host, malformed, std::nullopt);
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->message(),
              "Background drag requires distinct finite endpoints inside one exact snapshot "
              "window, a duration of 1...10000 milliseconds, and 1...96 samples.");

    struct PeerCase {
        std::string name;
        std::optional<TovikBridgePeer> peer;
    };
    // Each row departs from the live pair of pid 4100 and start 88 in one way. Pid 4101 has no
    // entry in the table, and pid 4100 with start 89 is a number that now belongs to a different
    // process.
    const std::vector<PeerCase> peers = {
        {"no peer", std::nullopt},
        {"pid 0", fakes::peerGeneration(0, kDragClientStart)},
        {"no start identity", fakes::peerGeneration(kDragClientPid, std::nullopt)},
        {"exited", fakes::peerGeneration(kDragClientPid + 1, kDragClientStart)},
        {"pid reused by another generation", fakes::peerGeneration(kDragClientPid, kDragClientStart + 1)},
    };
    for (const PeerCase& peerCase : peers) {
        SCOPED_TRACE(peerCase.name);
        const auto failure = refusal(*host, bridgeDragRequest(), peerCase.peer);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(),
                  "Held pointer ownership requires an authenticated live client process generation.");
        EXPECT_EQ(failure->hint(), "Reconnect and negotiate a fresh protocol-1.30 Bridge session.");
        EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    }
    // Covers the whole test: none of the refusals above reached the drag service or the activity
    // observer.
    EXPECT_TRUE(automation->drags.empty());
    EXPECT_TRUE(observed->empty());
}

TEST_F(BridgeDragTest, ADragRunsBoundToTheLiveClientAndAnswersOkWithItsOutcome) {
    // Compared as a whole further down, so the handler must hand on the facade's outcome
    // unchanged, unit count included.
    const Outcome dispatched = Outcome::dispatchedUnverified(
        Outcome::Route::local,
        Outcome::Delivery{Outcome::Delivery::Mechanism::windowTargetedEvents,
                          Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Outcome::DispatchUnitCount::make(13));
    const auto request = bridgeDragRequest();
    automation->answer = [&] {
        // The facade names the requested window as the one it acted on, in keeping with the
        // handler, which pins the result to the request's target.
        return DragResult(std::monostate{}, dispatched, automation::DesktopTargetIdentity(request.target));
    };
    const auto host = server(automation);
    const auto handled =
        host->handleExactWindowDrag(request, fakes::peerGeneration(kDragClientPid, kDragClientStart));
    EXPECT_TRUE(handled.response.is<TovikBridgeResponse::Ok>());
    ASSERT_TRUE(handled.mutation);
    EXPECT_EQ(handled.mutation->outcome, dispatched);
    ASSERT_EQ(automation->drags.size(), 1U);
    EXPECT_EQ(automation->drags[0].first, request);
    // The drag is bound to the client's own generation, 4100 with start 88, and not to the
    // window's owner, 4242.
    EXPECT_EQ(automation->drags[0].second,
              (automation::ApplicationProcessIdentity{kDragClientPid, kDragClientStart}));
    // This has to be checked before the failing drags below, because they pass the same checks and
    // so tell the observer again.
    EXPECT_EQ(*observed, std::vector<std::int32_t>{kDragTargetPid});

    // Held-pointer errors become refusals in the held pointer's words; desktop failures pass.
    automation->answer = []() -> DragResult {
        throw automation::ExactWindowHeldPointerLifecycleError::ownerCapacityExceeded();
    };
    // The helper catches only DesktopActionFailure, so getting a value back proves that the
    // lifecycle error was converted.
    const auto capacity = refusal(*host, request, fakes::peerGeneration(kDragClientPid, kDragClientStart));
    ASSERT_TRUE(capacity);
    EXPECT_EQ(capacity->message(),
              "Held pointer owner capacity is exhausted; disconnect an idle owner before retrying");
    EXPECT_EQ(capacity->hint(), "Use the exact owner and hold receipt returned by this Bridge host.");
    EXPECT_EQ(capacity->outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    // Six units were already sent, so this is an unknown effect and not a refusal. The equality
    // check shows that the handler leaves such a failure as it was.
    const DesktopActionFailure unknown = DesktopActionFailure::indeterminate(
        Outcome::Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
        Outcome::DispatchUnitCount::make(6),
        "Exact-window drag stopped after an accepted prefix; its effect is unknown.", std::nullopt,
        "released");
    automation->answer = [&]() -> DragResult { throw unknown; };
    EXPECT_EQ(refusal(*host, request, fakes::peerGeneration(kDragClientPid, kDragClientStart)), unknown);
    EXPECT_TRUE(host->heldPointerBridgeOwners().empty()) << "a drag binds no owner";
}

TEST_F(BridgeDragTest, TheHeldPointerOperationsAreAdvertisedBesideTheDragWhenTheFacadeHoldsPointers) {
    for (const bool holds : {true, false}) {
        SCOPED_TRACE(holds);
        automation->holdsPointers = holds;
        // A new host is built after the flag is set, so the result holds whether support is read
        // when the server is made or when it is asked.
        const auto operations = server(automation)->allowedOperationsToAdvertise();
        // Expected in both rounds, since a facade that cannot hold pointers can still drag.
        EXPECT_TRUE(operations.contains(Op::exactWindowDrag));
        for (const Op op : {Op::createExactWindowHeldPointerOwner, Op::beginExactWindowHeldPointer,
                            Op::releaseExactWindowHeldPointer, Op::revokeExactWindowHeldPointer,
                            Op::disconnectExactWindowHeldPointerOwner}) {
            SCOPED_TRACE(platform::rawValue(op));
            EXPECT_EQ(operations.contains(op), holds);
        }
    }
    // Hold support is already false from the last round, so drag support is the only thing that
    // changes here.
    automation->dragSupported = false;
    EXPECT_FALSE(server(automation)->allowedOperationsToAdvertise().contains(Op::exactWindowDrag));
}

} // namespace
} // namespace tovik::bridge
