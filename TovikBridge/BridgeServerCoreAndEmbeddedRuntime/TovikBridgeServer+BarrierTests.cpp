/*
 * Sends mutating requests through the server's desktop mutation barrier and checks both what the
 * peer hears and what the watermark store holds afterwards. A request comes from a sample or from
 * JSON, is turned into a plan and is served over a temporary home, where test hooks stand in for
 * the handlers and can count calls, throw, or break or lock the store at a chosen moment. The
 * assertions then read the reply or the thrown error, the effective watermark and the number of
 * pending records. Later tests add a child process that stops while holding the store's lock, a
 * clock moved by hand, and an embedded runtime over a simulated desktop.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/LockWait.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerObservationTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntime.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using Op = TovikBridgeOperation;

// A server over a temporary home whose event-posting request is the test's mutating handler.
struct BarrierHarness {
    // Declared first because the store's initialiser calls `temp.path`, and members are built in
    // declaration order. Destruction runs in reverse, so the harness lets go of the server and the
    // store before the directory object goes.
    platform::testing::TempDir temp;
    std::shared_ptr<automation::DesktopMutationWatermarkStore> store =
        std::make_shared<automation::DesktopMutationWatermarkStore>(temp.path("watermarks"));
    // Counts handler runs. The requester raises it before it runs the hook or throws, so a handler
    // that fails still counts as 1, and 0 proves that the request was stopped before its handler.
    std::atomic<std::int64_t> requests{0};
    std::atomic<bool> requesterFails{false};
    // Runs inside the handler, before it answers; may throw.
    std::function<void()> duringRequest;
    // Declared last, so it is released before the counter, the flag and the hook that its
    // requester reaches through `this`. That captured pointer also ties the server to this
    // object's address.
    std::shared_ptr<TovikBridgeServer> server;

    // The server is given the harness's own store, so the assertions look at the same watermark
    // and pending records that the barrier writes. A server left with another store would make the
    // checks for an absent watermark pass without testing anything.
    BarrierHarness() {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
        parameters.desktopMutationWatermarkStore = store;
        // The order inside matters: count, then hook, then failure. A hook can therefore break the
        // store or throw its own error while the call is already counted, and `requesterFails` is
        // read after the hook, so a hook could still set it.
        parameters.postEventAccessRequester = [this] {
            ++requests;
            if (duringRequest) duringRequest();
            if (requesterFails) throw TovikError::invalidInput("the permission prompt failed");
            return true;
        };
        server = fakes::makeServer(parameters);
    }

    // Serves `name` through the barrier with the connection probe answering `alive` in turn.
    TovikBridgeHandledResponse serve(std::string_view name, std::vector<bool> alive = {}) {
        // The answers live behind a shared pointer so that copies of the probe advance one common
        // sequence. An empty list leaves `probe` empty, and the requests served that way in these
        // tests reach their handler.
        auto answers = std::make_shared<std::vector<bool>>(std::move(alive));
        TovikBridgeRequestContext::ClientConnectionProbe probe;
        if (!answers->empty()) {
            probe = [answers] {
                const bool answer = answers->front();
                // The last answer is kept and repeated. With {true, false} the first call returns
                // true and removes it, the second returns false, and later calls go on returning
                // false, because a list of one is not shortened. This also keeps `front` from
                // being called on an empty vector.
                if (answers->size() > 1) answers->erase(answers->begin());
                return answer;
            };
        }
        return serveProbed(name, probe);
    }

    TovikBridgeHandledResponse serveProbed(std::string_view name, const TovikBridgeRequestContext::ClientConnectionProbe& probe) {
        // The request is a local that outlives the call below, which it must, because the plan
        // refers to it instead of holding a copy.
        const auto request = fakes::sampleRequest(name);
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
            request, TovikBridgeOperationResultSemantics::contextVocabulary());
        // The probe is bound for the duration of the lambda, so the server finds it as a context
        // value and not as an argument. The whole call has to sit inside the lambda for its
        // liveness checks to see the probe.
        return TovikBridgeRequestContext::clientConnectionProbe().withValue(probe, [&] {
            return server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt,
                                                                      automation::PermissionsStatus{});
        });
    }

    // Every later call of the store fails: its lock file has become a directory.
    void breakStore() {
        // The folder is made first because a store that has not been used yet may have none.
        // Removing a lock file that is not there is no error, and the new directory is left empty,
        // so a later plain `remove` of the same path is enough to make the store work again.
        std::filesystem::create_directories(store->directoryURL());
        std::filesystem::remove(store->lockURL());
        std::filesystem::create_directory(store->lockURL());
    }

    // What the broken store says when it is called.
    std::string brokenStoreDescription() {
        // Gets the text from a real failing call, so the tests can compare messages without
        // spelling out the system's own wording. The call is an advance of the global watermark,
        // so it belongs after `breakStore` and before the repair: on a working store it would move
        // the watermark that the test is about to check, and it fails the test for that reason.
        try {
            store->advance(platform::WallClock::system()->now(), automation::DesktopOperationScope::global());
        } catch (...) {
            return platform::localizedDescriptionOf(std::current_exception());
        }
        ADD_FAILURE() << "the store still works";
        return {};
    }
};

// GoogleTest builds a new fixture object for each test, so the directory, store, counter and hooks
// start fresh and nothing that one test breaks is seen by the next.
struct BarrierTest : ::testing::Test, BarrierHarness {};

// The envelope `body` throws; fails the test when it throws something else or nothing.
template <typename F> TovikBridgeErrorEnvelope barrierEnvelope(F&& body) {
    // The placeholder envelopes exist because the function has to return something: the fatal
    // `FAIL` and `ASSERT` forms return without a value and cannot be used here. `ADD_FAILURE`
    // records the failure and lets the caller go on, so later comparisons against a placeholder
    // may report further mismatches. The first failure is the one to read.
    try {
        body();
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        return envelope;
    } catch (...) {
        ADD_FAILURE() << "not an envelope: " << platform::localizedDescriptionOf(std::current_exception());
        return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "not an envelope");
    }
    ADD_FAILURE() << "served";
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "served");
}

TEST_F(BarrierTest, AHandledMutationAdvancesTheWatermark) {
    const auto handled = serve("requestPostEventPermission");
    EXPECT_EQ(handled.response.as<TovikBridgeResponse::Bool>()->value, true);
    ASSERT_TRUE(handled.mutation.has_value());
    EXPECT_TRUE(handled.mutation->outcome.dispatchState().is<DesktopActionOutcome::DispatchState::Dispatched>());
    // The store starts empty in a new directory, so a watermark found here can only come from this
    // request. The tests for a read and for a cancelled barrier rely on the same starting point
    // when they expect none.
    EXPECT_TRUE(store->effectiveWatermark().has_value());
}

TEST_F(BarrierTest, AReadReachesItsHandlerWithoutABarrier) {
    const auto handled = serve("permissionsStatus");
    EXPECT_NE(handled.response.as<TovikBridgeResponse::PermissionsStatus>(), nullptr);
    EXPECT_FALSE(handled.mutation.has_value());
    EXPECT_EQ(store->effectiveWatermark(), std::nullopt);
}

TEST_F(BarrierTest, NothingDispatchedCancelsTheBarrier) {
    // This host's facade holds no pointers, so the press is refused before anything is sent.
    try {
        // A `DesktopActionFailure` carries its own dispatch state, and here it is none. That is
        // what lets the barrier be cancelled and no watermark left behind, so observations made
        // earlier are not made stale by a press that was not sent.
        serve("beginExactWindowHeldPointer");
        FAIL() << "served";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_TRUE(failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
        EXPECT_EQ(failure.localizedDescription(),
                  "Exact-window held pointer lifecycle is unavailable on this Bridge host.");
    }
    EXPECT_EQ(store->effectiveWatermark(), std::nullopt);
}

TEST_F(BarrierTest, AHandlerErrorCompletesTheBarrierFirst) {
    requesterFails = true;
    // Unlike the refused pointer press, this error says nothing about whether something was
    // dispatched. The barrier therefore counts the change as possibly made and completes, and the
    // watermark advances although the caller receives an exception. The count of 1 shows that the
    // handler was entered.
    EXPECT_THROW(serve("requestPostEventPermission"), TovikError);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(store->effectiveWatermark().has_value());
}

TEST_F(BarrierTest, APeerGoneAfterTheBeginCancelsWithoutCallingTheHandler) {
    try {
        // Two liveness checks surround the begin. The first answer, true, lets the barrier begin;
        // the second, false, stops the request before the handler. The begun record must then be
        // cancelled and not completed, which the missing watermark below confirms.
        serve("requestPostEventPermission", {true, false});
        FAIL() << "served";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.message(), "Bridge request was cancelled before dispatch");
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(store->effectiveWatermark(), std::nullopt);

    // Gone before the begin: nothing is begun either.
    EXPECT_THROW(serve("requestPostEventPermission", {false}), TovikBridgeErrorEnvelope);
    // The counter is cumulative over the test, so 0 here covers both attempts, the one stopped
    // after the begin and the one stopped before it.
    EXPECT_EQ(requests, 0);
}

// The four operations that take care of their own desktop ordering meet the handler with no
// lane, no liveness or pinned check and no barrier: a lane already held by the task, a departed
// client and a broken watermark store change nothing for them, while each stops any other
// mutation before its handler.
TEST_F(BarrierTest, TheUnlanedOperationsReachTheirHandlerWithNothingAroundThem) {
    auto& lanes = *server->desktopOperationLaneCoordinator();
    // Runs `body` while the current task holds the global write lane. An ordinary mutation served
    // inside needs a lane of its own and is refused with a lane error because its task already
    // holds one, so a request that reaches its handler in here shows that it asked for no lane.
    const auto inHeldLane = [&](const std::function<void()>& body) {
        lanes.run(automation::DesktopOperationScope::global(), automation::DesktopOperationAccess::write, body);
    };
    const auto gone = [] { return false; };

    // Each hostile condition alone stops an ordinary mutation before its handler.
    EXPECT_THROW(inHeldLane([&] { serve("requestPostEventPermission"); }), automation::DesktopOperationLaneError);
    EXPECT_EQ(barrierEnvelope([&] { serveProbed("requestPostEventPermission", gone); }).message(),
              "Bridge request was cancelled before dispatch");
    // The store stays broken for the rest of the test. The lane and liveness conditions had to be
    // tried first, with a working store, so that each refusal has one cause; from here on, the
    // operations that need no barrier face all three conditions together.
    breakStore();
    // Served with no lane held and no probe, so the broken store is the one thing in the way. The
    // failure happens at the begin, before the handler, which is why the reply can say for certain
    // that nothing was sent.
    const auto unbegun = barrierEnvelope([&] { serve("requestPostEventPermission"); });
    EXPECT_EQ(unbegun.errorCode(), TovikBridgeErrorCode::internalError);
    EXPECT_EQ(unbegun.message(),
              "The host could not record this change before making it, so nothing was sent: " +
                  brokenStoreDescription());
    // The cause travels in three places: at the end of the message, alone in the details, and as
    // the cause of the action failure below. Each is checked, because a client may read one of
    // them without the others.
    EXPECT_EQ(unbegun.details(), brokenStoreDescription());
    EXPECT_FALSE(unbegun.operationMayHaveCompleted());
    // A refusal before dispatch, naming its cause, not a change that may have run.
    const auto refusal = unbegun.desktopActionFailure();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_TRUE(refusal->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
    EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
    EXPECT_EQ(refusal->causeDescription(), brokenStoreDescription());
    // What failed and what the user can do; no runtime to update.
    EXPECT_EQ(refusal->hint(),
              "Nothing was sent. Free room on the host's disk, or let the host write its coordination folder again "
              "(the cause names what failed), then send the request again.");
    // Three ordinary mutations were tried, under a held lane, with a departed client and with a
    // broken store, and the handler ran for none of them.
    EXPECT_EQ(requests, 0);

    // Literal insert meets its own handler, whose first step stops for the departed client.
    EXPECT_THROW(inHeldLane([&] { serveProbed("literalInsert", gone); }), platform::CancellationError);
    // So does the agent execution trace, whose handler refuses first a request of no signed session.
    const auto refused =
        fakes::thrownFailure([&] { inHeldLane([&] { serveProbed("agentExecutionTrace", gone); }); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message(), "Bridge Agent execution requires protocol 1.31 signed operation receipts.");
    // The clipboard writes reach their handlers too, whose own first check sees the client gone.
    for (const Op op : {Op::clipboardTextWrite, Op::clipboardImageWrite}) {
        // The kind of error tells where the request stopped. The barrier answers a departed client
        // with an envelope and a held lane with a lane error, so a bare `CancellationError` can be
        // told from both and shows that the handler's own check was reached. The same name selects
        // the sample request and labels a failing round.
        const std::string name(platform::rawValue(op));
        SCOPED_TRACE(name);
        EXPECT_THROW(inHeldLane([&] { serveProbed(name, gone); }), platform::CancellationError);
    }
}

// The window a pinned request names, as the window server and process table now report it.
// A window service with no pinned forms: a close that passes the barrier reaches it and is
// refused by the protocol's default.
class BarrierUnpinnedWindows final : public automation::WindowManagementServiceProtocol {
public:
    using WindowManagementServiceProtocol::closeWindow;
    using WindowManagementServiceProtocol::maximizeWindow;
    using WindowManagementServiceProtocol::minimizeWindow;
    using WindowManagementServiceProtocol::moveWindow;
    using WindowManagementServiceProtocol::resizeWindow;
    using WindowManagementServiceProtocol::setWindowBounds;
    // An empty body, so a close sent here by mistake would succeed and trip the test's "served"
    // failure. Overriding one overload hides the base class's others of that name, and the
    // using-declarations above bring them back, so the pinned forms stay callable and answer with
    // the protocol's default.
    void closeWindow(const automation::WindowTarget&) override {}
    void minimizeWindow(const automation::WindowTarget&) override {}
    void maximizeWindow(const automation::WindowTarget&) override {}
    void moveWindow(const automation::WindowTarget&, platform::Point) override {}
    void resizeWindow(const automation::WindowTarget&, platform::Size) override {}
    void setWindowBounds(const automation::WindowTarget&, platform::Rect) override {}
    void focusWindow(const automation::WindowTarget&) override {}
    std::vector<automation::ServiceWindowInfo> listWindows(const automation::WindowTarget&) override { return {}; }
    std::optional<automation::ServiceWindowInfo> getFocusedWindow() override { return std::nullopt; }
};

// A pinned window that is no longer the one listed is refused before anything is sent, as a target
// to renew: the request was no mistake, and the hint names the listing that renews it.
void expectStaleWindowRefusal(const TovikBridgeErrorEnvelope& envelope, const std::string& message,
                              const std::string& hint) {
    // Checks one refusal in all the forms a client can read: the code, the message, the hint, and
    // the structured outcome with its route and reason. The assertion on the outcome guards the
    // dereference after it; being fatal, it leaves this helper but not the test that called it.
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::notFound);
    EXPECT_EQ(envelope.message(), message);
    EXPECT_EQ(envelope.actionFailureHint(), hint);
    ASSERT_TRUE(envelope.actionOutcome().has_value());
    EXPECT_EQ(envelope.actionOutcome()->outcome(),
              DesktopActionOutcome::refused(DesktopActionOutcome::Route::bridge,
                                            DesktopActionOutcome::RefusalReason::targetUnavailable));
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
}

// The live state a case gives to the server's three providers: the owner and the bounds are looked
// up by window number, the start identity by process number. An empty owner or empty bounds means
// that the window list has no such entry, and an empty start means that the process is not there.
struct LiveWindow {
    std::optional<std::int32_t> owner;
    std::optional<platform::Rect> bounds;
    std::optional<std::uint64_t> ownerStart;
};

TEST(TovikBridgeServerBarrier, APinnedWindowMustBeTheSameWindowWhereItWas) {
    platform::testing::TempDir temp;
    // The window number is 4294967295, the largest unsigned 32-bit value. It has to come through
    // parsing, planning and the refusal text unchanged; a signed 32-bit conversion on the way
    // would turn it into -1 and break the messages expected below.
    const auto request = platform::json::decode<TovikBridgeRequest>(
        R"({"closeWindow":{"_0":{"target":{"kind":"windowId","windowId":4294967295},"expectedIdentity":)" +
            testing::windowIdentityJson() + "}}}",
        platform::json::CoderOptions::bridge());
    // The cases take their unchanged values from the identity in the plan, not from numbers
    // written a second time, so they stay in step with the JSON helper. The two assertions guard
    // the dereferences that follow.
    const auto plan =
        TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
    ASSERT_TRUE(plan.target().pinnedWindowMutation.has_value());
    const auto identity = plan.target().pinnedWindowMutation->identity;
    ASSERT_TRUE(identity.capturedBounds.has_value());
    // One point is the smallest whole step: (0, 0, 800, 600) becomes (1, 0, 800, 600). The size is
    // unchanged, so the refusal has to come from comparing the origin too, with no tolerance.
    platform::Rect moved = *identity.capturedBounds;
    moved.origin.x += 1;

    // What a refusal says: the window is no longer the one listed, and the listing renews it.
    struct Case {
        // A passing case leaves `refusal` empty, since it is not compared. The hint defaults to
        // listing windows again; a restarted owner overrides it, because there the list of
        // applications is what went stale.
        std::string name;
        LiveWindow window;
        bool passes;
        std::string refusal = {};
        std::string hint = std::string(FreshObservationHint::windowsChanged());
    };
    const std::string movedRefusal = "Window 4294967295 moved or was resized since it was listed; nothing was sent.";
    const std::string closedRefusal = "Window 4294967295 closed since it was listed; nothing was sent.";
    // Each row changes one fact from the unchanged one, except the window gone from the list,
    // which loses owner and bounds together. A restart is modelled as the same process number with
    // another start identity. That sum is unsigned, so a captured start at the 64-bit maximum
    // wraps to 0, which is still a different start. Missing bounds alone already count as closed,
    // even with the right owner.
    std::vector<Case> cases = {
        Case{"unchanged",
             {identity.ownerProcessIdentifier, identity.capturedBounds, identity.ownerProcessStartIdentity},
             true},
        Case{"moved by one point",
             {identity.ownerProcessIdentifier, moved, identity.ownerProcessStartIdentity},
             false, movedRefusal},
        Case{"another owner",
             {identity.ownerProcessIdentifier + 1, identity.capturedBounds,
              identity.ownerProcessStartIdentity},
             false,
             "Window 4294967295 closed since it was listed (its number now names a window of another "
             "application); nothing was sent."},
        Case{"owner restarted",
             {identity.ownerProcessIdentifier, identity.capturedBounds,
              identity.ownerProcessStartIdentity + 1},
             false,
             "The application of window 4294967295 quit or was restarted since the window was listed; nothing "
             "was sent.",
             FreshObservationHint::applicationsChanged()},
        Case{"gone from the list", {std::nullopt, std::nullopt, identity.ownerProcessStartIdentity}, false,
             closedRefusal},
        Case{"listed without bounds",
             {identity.ownerProcessIdentifier, std::nullopt, identity.ownerProcessStartIdentity},
             false, closedRefusal},
    };
    // Where it was means the captured numbers themselves: the window server reporting the same
    // area drawn from its right edge is another frame.
    ASSERT_TRUE(platform::exactlyEqualBounds(*identity.capturedBounds, platform::Rect(0, 0, 800, 600)));
    // The pairs are built from the same rectangle that the captured bounds were just shown to
    // equal, so `presented` can stand for what the window server reports now. `exactlyEqual` then
    // decides both whether the close passes and which refusal is expected, and a rectangle
    // covering the same area with other numbers has to be refused as moved.
    for (const platform::testing::BoundsPair& pair :
         platform::testing::finiteBoundsPairs(platform::Rect(0, 0, 800, 600)))
        cases.push_back(
            Case{"live bounds: " + pair.name,
                 {identity.ownerProcessIdentifier, pair.presented, identity.ownerProcessStartIdentity},
                 pair.exactlyEqual, pair.exactlyEqual ? std::string() : movedRefusal});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, because the providers are part of its parameters. The home
        // directory is shared, which works since the cases run one after another.
        auto parameters = fakes::serverParameters(
            std::make_shared<fakes::ReadServices>(nullptr, std::make_shared<BarrierUnpinnedWindows>()), temp);
        // Each provider keeps its own copy of the live state and ignores the number it is asked
        // about, so a case describes a world with a single window and a single process.
        parameters.windowOwnerProcessIdentifierProvider = [w = c.window](std::uint32_t) { return w.owner; };
        parameters.windowBoundsProvider = [w = c.window](std::uint32_t) { return w.bounds; };
        parameters.processStartIdentityProvider = [w = c.window](std::int32_t) { return w.ownerStart; };
        const auto server = fakes::makeServer(parameters);
        // The type of the exception tells how far the request got: an envelope means that the
        // pinned check refused it, a `TovikError` that it went past the check to the window
        // service. Neither way gives an answer, so being served is a failure in every case.
        // Another type of exception would leave the loop and fail the test.
        try {
            server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt, automation::PermissionsStatus{});
            ADD_FAILURE() << "served";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_FALSE(c.passes) << envelope.message();
            expectStaleWindowRefusal(envelope, c.refusal, c.hint);
        } catch (const TovikError& error) {
            // Past the check, the close reaches the window service, which cannot pin it.
            EXPECT_TRUE(c.passes) << error.localizedDescription();
        }
    }
}

TEST(TovikBridgeServerBarrier, AMinimizedPinnedWindowMayHaveLeftTheWindowList) {
    platform::testing::TempDir temp;
    // The extra text goes between the captured bounds and the closing braces, so an empty string
    // leaves `isMinimized` out altogether and does not send it as false. Four braces close the
    // identity, the payload, the operation and the request; the test above needs three because its
    // helper brings the identity's own.
    const auto closing = [](const std::string& minimized) {
        return platform::json::decode<TovikBridgeRequest>(
            R"({"closeWindow":{"_0":{"target":{"kind":"windowId","windowId":7},"expectedIdentity":)"
            R"({"windowID":7,"ownerProcessIdentifier":412,"ownerProcessStartIdentity":99,)"
            R"("capturedBounds":[[0,0],[800,600]])" + minimized + "}}}}",
            platform::json::CoderOptions::bridge());
    };
    const platform::Rect captured{{0, 0}, {800, 600}};
    struct Case {
        const char* name;
        std::string minimized;
        LiveWindow window;
        bool passes;
        std::string refusal = {};
        std::string hint = std::string(FreshObservationHint::windowsChanged());
    };
    const std::string closed = "Window 7 closed since it was listed; nothing was sent.";
    // A minimized window may be absent, but the absence has to be complete and the application has
    // to be the same one. Without the flag, absence means closed; with no owner but with bounds,
    // the mixed answer is also taken as closed; start 100 against the captured 99 is a restart.
    // The last row shows that the flag does not stand in the way of a window which is still listed
    // under owner 412 at its captured place.
    for (const Case& c : {
             Case{"minimized and gone from the list", R"(,"isMinimized":true)", {std::nullopt, std::nullopt, 99}, true},
             Case{"gone from the list without saying it was minimized", "", {std::nullopt, std::nullopt, 99}, false,
                  closed},
             Case{"minimized, unlisted, yet with bounds", R"(,"isMinimized":true)", {std::nullopt, captured, 99}, false,
                  closed},
             Case{"minimized while its owner restarted", R"(,"isMinimized":true)", {std::nullopt, std::nullopt, 100},
                  false, "The application of window 7 quit or was restarted since the window was listed; nothing was "
                         "sent.",
                  FreshObservationHint::applicationsChanged()},
             Case{"minimized but still listed where it was", R"(,"isMinimized":true)", {412, captured, 99}, true},
         }) {
        SCOPED_TRACE(c.name);
        const auto request = closing(c.minimized);
        const auto plan =
            TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
        ASSERT_TRUE(plan.target().pinnedWindowMutation.has_value());
        auto parameters = fakes::serverParameters(
            std::make_shared<fakes::ReadServices>(nullptr, std::make_shared<BarrierUnpinnedWindows>()), temp);
        parameters.windowOwnerProcessIdentifierProvider = [w = c.window](std::uint32_t) { return w.owner; };
        parameters.windowBoundsProvider = [w = c.window](std::uint32_t) { return w.bounds; };
        parameters.processStartIdentityProvider = [w = c.window](std::int32_t) { return w.ownerStart; };
        const auto server = fakes::makeServer(parameters);
        try {
            server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt, automation::PermissionsStatus{});
            ADD_FAILURE() << "served";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_FALSE(c.passes) << envelope.message();
            expectStaleWindowRefusal(envelope, c.refusal, c.hint);
        } catch (const TovikError& error) {
            // Past the check, the close reaches the window service, which cannot pin it.
            EXPECT_TRUE(c.passes) << error.localizedDescription();
        }
    }
}

// The lane files made in a coordination root, besides the global ones, from the making of the
// watch on: a lane's files stay only while somebody holds it, so the lanes a request took are
// seen as their files are made.
class BarrierLaneFileCreations {
public:
    // The descriptor is non-blocking, so `made` can read until nothing is left without hanging. A
    // watch needs an existing directory, hence the `mkdir`, for which one that is already there is
    // fine. Files made before the watch is added are not reported, so the object has to be built
    // before the request is served.
    explicit BarrierLaneFileCreations(const std::string& root)
        : events_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_TRUE(events_) << std::strerror(errno);
        if (::mkdir(root.c_str(), 0700) != 0) {
            EXPECT_EQ(errno, EEXIST) << root;
        }
        EXPECT_GE(::inotify_add_watch(events_.get(), root.c_str(), IN_CREATE), 0) << std::strerror(errno);
    }

    // Reading takes the events off the queue, so a second call returns just the names made since
    // the first. The result is a set, so a lane file that is made, removed and made again appears
    // once and the order of creation does not matter.
    std::set<std::string> made() const {
        std::set<std::string> names;
        // The bytes are read as `inotify_event` structures in place, so the buffer needs that
        // type's alignment, which a plain char array does not promise.
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t count = ::read(events_.get(), buffer, sizeof buffer);
            // With the non-blocking descriptor, an empty queue gives -1, not a wait, and that ends
            // the loop in the ordinary way.
            if (count <= 0) break;
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                // `len` is the size of the name field with its padding, and it is 0 for an event
                // that carries no name. Building the string from the pointer stops at the first
                // null byte, so the padding does not get into the name.
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                // On overflow the kernel drops events, and the set would be missing names. An
                // empty set could then pass as proof that no lane file was made, so an overflow
                // fails the test.
                EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u);
                // `rfind` with position 0 is a test for a prefix: "global.lock" is left out, while
                // a name starting with "process-" or "window-" is kept. The global lane's files
                // are no evidence about a request's target.
                if (!name.empty() && name.rfind("global.", 0) != 0) names.insert(name);
                // Records vary in length, so the step is the 16-byte header plus the padded name:
                // with a `len` of 32 the next event starts 48 bytes further on.
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    platform::fs::UniqueFd events_;
};

// Lane files are named by numbers from the request: a target that is not there, or that the
// pre-dispatch check refuses, makes none of its own (its mutation takes the nearest enclosing
// lane that exists), so made-up window ids cannot make files in the root even for a moment.
TEST(TovikBridgeServerBarrier, ATargetThatIsNotThereOrIsRefusedMakesNoLaneFileOfItsOwn) {
    // The names spell out the target: process number, then start identity, then for a window its
    // number. A restarted process therefore gets another lane name, and the largest 64-bit and
    // 32-bit values check that the numbers are written unsigned and in full.
    const std::string process = "process-42-1";
    const std::string owner = "process-412-18446744073709551615";
    const std::string window = "window-412-18446744073709551615-4294967295";
    // A lane leaves two files, so "process-42-1" stands for process-42-1.lock and
    // process-42-1.turnstile.lock. An empty list gives the empty set, meaning that no lane but the
    // global one was touched.
    const auto files = [](std::initializer_list<std::string> lanes) {
        std::set<std::string> names;
        for (const std::string& lane : lanes) {
            names.insert(lane + ".lock");
            names.insert(lane + ".turnstile.lock");
        }
        return names;
    };
    const auto closing = platform::json::decode<TovikBridgeRequest>(
        R"({"closeWindow":{"_0":{"target":{"kind":"windowId","windowId":4294967295},"expectedIdentity":)" +
            testing::windowIdentityJson() + "}}}",
        platform::json::CoderOptions::bridge());
    const std::uint64_t ownerStart = std::numeric_limits<std::uint64_t>::max();
    const platform::Rect captured{{0, 0}, {800, 600}};
    const platform::Rect moved{{1, 0}, {800, 600}};
    struct Case {
        const char* name;
        TovikBridgeRequest request;
        LiveWindow live;
        std::set<std::string> laneFiles;
    };
    // A hotkey gets its process lane when the live start identity is the one it names, 1; none at
    // all, or 2, gives no file. A drag gets the owner's lane once the owner's start matches, and
    // the window's lane only if that window is also listed under owner 412, so owner 413 leaves
    // just the owner's files. The moved pinned close is refused by the check, so not even its
    // owner's lane appears, though that process is there.
    for (const Case& c : {
             Case{"a hotkey for a process that is not there", fakes::sampleRequest("targetedHotkey"),
                  {std::nullopt, std::nullopt, std::nullopt}, {}},
             Case{"a hotkey for another generation of the process", fakes::sampleRequest("targetedHotkey"),
                  {std::nullopt, std::nullopt, 2}, {}},
             Case{"a hotkey for the process it names", fakes::sampleRequest("targetedHotkey"),
                  {std::nullopt, std::nullopt, 1}, files({process})},
             Case{"a drag in a window whose owner is not there", fakes::sampleRequest("exactWindowDrag"),
                  {412, captured, std::nullopt}, {}},
             Case{"a drag in a window that is not listed", fakes::sampleRequest("exactWindowDrag"),
                  {std::nullopt, std::nullopt, ownerStart}, files({owner})},
             Case{"a drag in a window of another owner", fakes::sampleRequest("exactWindowDrag"),
                  {413, captured, ownerStart}, files({owner})},
             Case{"a drag in the listed window", fakes::sampleRequest("exactWindowDrag"), {412, captured, ownerStart},
                  files({owner, window})},
             Case{"a pinned close of a window that moved", closing, {412, moved, ownerStart}, {}},
         }) {
        SCOPED_TRACE(c.name);
        platform::testing::TempDir temp;
        auto parameters = fakes::serverParameters(
            std::make_shared<fakes::ReadServices>(nullptr, std::make_shared<BarrierUnpinnedWindows>()), temp);
        parameters.windowOwnerProcessIdentifierProvider = [w = c.live](std::uint32_t) { return w.owner; };
        parameters.windowBoundsProvider = [w = c.live](std::uint32_t) { return w.bounds; };
        parameters.processStartIdentityProvider = [w = c.live](std::int32_t) { return w.ownerStart; };
        const auto server = fakes::makeServer(parameters);
        // Made after the server, which knows the coordination root, and before the request, whose
        // files have to fall inside the watch. The new home directory in each round keeps the
        // files of one case from being taken for those of another.
        const BarrierLaneFileCreations creations(server->desktopOperationLaneCoordinator()->coordinationRootURL());
        const auto plan =
            TovikBridgeOperationResultSemantics::requestPlan(c.request, TovikBridgeRequestPlan::Vocabulary::current);
        ASSERT_TRUE(plan.isMutating());
        std::optional<std::string> refusal;
        try {
            (void)server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt, automation::PermissionsStatus{});
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            refusal = envelope.message();
        } catch (...) {
            // What the handler makes of the target is not at issue here.
        }
        // For the pinned close an empty set of files has to come from the refusal and not from
        // some other early end, so the message is checked too. The hotkey and drag rows have no
        // such check, because their handlers may end in various ways.
        if (plan.target().pinnedWindowMutation) {
            EXPECT_EQ(refusal, "Window 4294967295 moved or was resized since it was listed; nothing was sent.");
        }
        EXPECT_EQ(creations.made(), c.laneFiles);
    }
}

// Hands out an element facade whose value writes run the test's code, and says whether the
// services take the desktop lanes of the operations they own.
class BarrierLaneServices final : public fakes::FakeServices {
public:
    BarrierLaneServices() : FakeServices(std::nullopt) {}

    // The test and the server hold the same object, since `automation()` hands out this pointer. A
    // `setValueCall` set on it by the test is therefore what a served value write runs.
    std::shared_ptr<fakes::PlainElementAutomation> facade = std::make_shared<fakes::PlainElementAutomation>();
    bool ownsLanes = false;

    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override { return facade; }
    // Gives the same answer for every operation. That lets a test claim ownership even for an
    // operation that belongs to the bridge and check that the claim is ignored there.
    bool ownsDesktopOperationLane(TovikBridgeOperation) const override { return ownsLanes; }
};

// Whether a task that holds no lane could read the desktop now: a detached task (which inherits
// none of the caller's lanes) tries the global lane once, through a coordinator of its own on the
// same root whose pause before a second try gives up instead.
bool barrierDesktopIsReadable(const std::string& root) {
    // The clock returns one fixed instant, so the one-second limit cannot run out and time plays
    // no part in the answer. If the first try finds the lane taken, the pause throws, which is
    // reported as false; otherwise the empty body runs and the answer is true. The caller blocks
    // on `value`, so a handler can ask this while its own request still holds a lane.
    return platform::Task<bool>::detached([root] {
               const auto instant = platform::ContinuousClock::now();
               automation::DesktopOperationLaneCoordinator probe(
                   root, std::chrono::seconds(1), [instant] { return instant; },
                   [] { throw platform::CancellationError(); });
               try {
                   probe.run(automation::DesktopOperationScope::global(), automation::DesktopOperationAccess::read,
                             [] {});
                   return true;
               } catch (const platform::CancellationError&) {
                   return false;
               }
           })
        .value();
}

// With the error code overload, a folder that does not exist gives the end iterator instead of an
// exception, so a store that has not begun a barrier counts 0. The count looks at the directory
// itself and not through the store, so it works while the store is broken and does not make the
// store finish its leftovers.
std::int64_t barrierPendingRecords(const automation::DesktopMutationWatermarkStore& store) {
    std::error_code error;
    std::int64_t count = 0;
    for (auto it = std::filesystem::directory_iterator(store.pendingDirectoryURL(), error);
         it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

// The store fails once the barrier is begun (a full disk, no descriptor: here its lock file has
// become a folder). The reply says what ran: the handler's answer when it ran, its refusal when it
// refused before dispatch, the cancellation when the client left first; never that something may
// have run that did not. The record stays pending, every observation it concerns stale, until the
// store works again, when its next operation writes what was left.
TEST_F(BarrierTest, StoreFailuresAfterTheBeginSayWhatRanAndTheRecordIsFinishedOnceTheStoreWorks) {
    enum class Answer { handlersAnswer, handlersRefusal, cancelledBeforeDispatch };
    struct Case {
        const char* name;
        // A function that makes the probe, given the harness, because one case has to break that
        // harness's store from inside the liveness check. The harness is built anew in each round
        // and does not exist yet when the table is written.
        std::function<TovikBridgeRequestContext::ClientConnectionProbe(BarrierHarness&)> probe;
        std::function<void(BarrierHarness&)> duringRequest;
        std::int64_t handlerCalls;
        Answer answer;
    };
    const auto alive = [](BarrierHarness&) { return TovikBridgeRequestContext::ClientConnectionProbe(); };
    for (const Case& c : {
             Case{"completion fails after the handler answered", alive,
                  [](BarrierHarness& test) { test.breakStore(); }, 1, Answer::handlersAnswer},
             Case{"cancel fails after the handler refused before dispatch", alive,
                  [](BarrierHarness& test) {
                      test.breakStore();
                      throw DesktopActionFailure::preDispatchRefusal(
                          DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::permissionDenied,
                          "The prompt was not shown", std::nullopt, std::nullopt, std::nullopt);
                  },
                  1, Answer::handlersRefusal},
             Case{"cancel fails after the client left between begin and dispatch",
                  [](BarrierHarness& test) -> TovikBridgeRequestContext::ClientConnectionProbe {
                      // The count is shared so that copies of the probe continue it. The first
                      // call makes it 1 and returns true; the second makes it 2, breaks the store
                      // and reports the client gone, so the cancellation that follows meets a
                      // store which worked at the begin.
                      auto checks = std::make_shared<int>(0);
                      return [&test, checks] {
                          // The first check comes before the begin, the second after it.
                          if (++*checks < 2) return true;
                          test.breakStore();
                          return false;
                      };
                  },
                  nullptr, 0, Answer::cancelledBeforeDispatch},
         }) {
        SCOPED_TRACE(c.name);
        BarrierHarness test;
        // The third case has a null hook, and wrapping it regardless would give the harness a
        // callable that throws when it is run. The lambda refers to the harness and the case, both
        // of which outlive the request.
        if (c.duringRequest) test.duringRequest = [&test, &c] { c.duringRequest(test); };
        platform::testing::LogCapture log;
        std::optional<TovikBridgeHandledResponse> handled;
        std::exception_ptr failure;
        // The error is kept, not judged in the handler, because the checks on calls, log and
        // pending records are the same for an answer and for an exception. The switch below then
        // asks for the right kind.
        try {
            handled = test.serveProbed("requestPostEventPermission", c.probe(test));
        } catch (...) {
            failure = std::current_exception();
        }
        EXPECT_EQ(test.requests, c.handlerCalls);
        switch (c.answer) {
        case Answer::handlersAnswer:
            ASSERT_TRUE(handled.has_value()) << platform::localizedDescriptionOf(failure);
            EXPECT_EQ(handled->response.as<TovikBridgeResponse::Bool>()->value, true);
            break;
        case Answer::handlersRefusal: {
            const auto* refusal = platform::errorAs<DesktopActionFailure>(failure);
            ASSERT_NE(refusal, nullptr) << platform::localizedDescriptionOf(failure);
            EXPECT_EQ(refusal->message(), "The prompt was not shown");
            EXPECT_TRUE(refusal->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
            break;
        }
        case Answer::cancelledBeforeDispatch: {
            const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(failure);
            ASSERT_NE(envelope, nullptr) << platform::localizedDescriptionOf(failure);
            EXPECT_EQ(envelope->message(), "Bridge request was cancelled before dispatch");
            EXPECT_FALSE(envelope->operationMayHaveCompleted());
            break;
        }
        }
        // The handler's answer is the one outcome that leaves a completion to write; the refusal
        // and the departed client leave a cancellation. This flag chooses the expected word in the
        // warning and, after the repair, whether a watermark appears.
        const bool completes = c.answer == Answer::handlersAnswer;
        std::vector<std::string> warnings;
        for (const auto& record : log.records()) {
            EXPECT_NE(record.level, platform::log::Level::error) << record.message;
            if (record.level == platform::log::Level::warning) warnings.push_back(record.message);
        }
        // Expects exactly one warning, at no higher level, since the store is able to recover. The
        // warnings were collected before this line, so the failing call that
        // `brokenStoreDescription` makes to get its text cannot add to them. The store still has
        // to be broken here.
        EXPECT_EQ(warnings, std::vector<std::string>{std::string("Desktop mutation ") +
                                                     (completes ? "completion" : "cancellation") +
                                                     " could not be written; the store writes it again once it can: " +
                                                     test.brokenStoreDescription()});
        EXPECT_EQ(barrierPendingRecords(*test.store), 1) << "the record stays pending while the store fails";

        // The store works again: its next operation, an observation's look, writes what was left.
        std::filesystem::remove(test.store->lockURL());
        // This look is itself the store operation that writes the leftover, so it has to come
        // before the count of pending records. A completion yields a watermark and a cancellation
        // none, and in both cases the record is gone afterwards.
        EXPECT_EQ(test.store->effectiveWatermark().has_value(), completes);
        EXPECT_EQ(barrierPendingRecords(*test.store), 0);
    }
}

TEST(TovikBridgeServerBarrier, ABridgeOwnedMutationHoldsItsWriteLaneAServiceOwnedOneOnlyTheBarrier) {
    struct Case {
        const char* name;
        const char* request;
        bool servicesOwnLanes;
        bool laneHeld;
    };
    // The first two rows have the services claim their lanes, but the claim counts just for
    // `setValue`, where the bridge then takes none. The fake services take no lane either, so the
    // desktop is readable during that write. In the third row nobody claims it, and the bridge
    // holds the lane itself.
    for (const Case& c : {
             Case{"bridge-owned, whatever the services say", "requestPostEventPermission", true, true},
             Case{"service-owned and taken by the services", "setValue", true, false},
             Case{"service-owned but left to the bridge", "setValue", false, true},
         }) {
        SCOPED_TRACE(c.name);
        platform::testing::TempDir temp;
        const auto store = std::make_shared<automation::DesktopMutationWatermarkStore>(temp.path("watermarks"));
        const auto services = std::make_shared<BarrierLaneServices>();
        services->ownsLanes = c.servicesOwnLanes;
        std::string root;
        std::optional<bool> readable;
        std::int64_t pending = 0;
        // Run from inside the handler, so it records the state while the request is in progress.
        // Looking after the call would miss both facts: the lane would be released and the record
        // completed. `readable` starts empty so that a handler that did not run is noticed.
        const auto look = [&] {
            readable = barrierDesktopIsReadable(root);
            pending = barrierPendingRecords(*store);
        };
        auto parameters = fakes::serverParameters(services, temp);
        parameters.desktopMutationWatermarkStore = store;
        parameters.postEventAccessRequester = [&] {
            look();
            return true;
        };
        services->facade->setValueCall = [&] {
            look();
            return automation::ElementActionResult{"e1"};
        };
        const auto server = fakes::makeServer(parameters);
        // Known only once the server exists. The hooks above capture `root` by reference, so
        // assigning it here, before the request is served, is early enough.
        root = server->desktopOperationLaneCoordinator()->coordinationRootURL();
        const auto request = fakes::sampleRequest(c.request);
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
            request, TovikBridgeOperationResultSemantics::contextVocabulary());
        ASSERT_TRUE(plan.isMutating());

        static_cast<void>(
            server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt, automation::PermissionsStatus{}));
        ASSERT_TRUE(readable.has_value()) << "the handler ran";
        EXPECT_EQ(*readable, !c.laneHeld);
        EXPECT_EQ(pending, 1) << "the barrier was begun before the handler";
        EXPECT_TRUE(store->effectiveWatermark().has_value()) << "and completed after it";
        EXPECT_TRUE(barrierDesktopIsReadable(root)) << "no lane outlives the request";
    }
}

// A completion stamps observation and detection results with its time and whether the
// observation may be preserved; one left to the store's resolver has no time yet, and such a
// result says only that it may not be preserved.
TEST(TovikBridgeServerBarrier, CompletionStampsDetectionAndObservationResultsOnly) {
    // The three optional fields are filled in before the stamping so that the comparison can tell
    // what is kept from what is cleared: the truncation information has to survive, while the
    // fallback origin and the coordinate context have to be dropped. Left empty, they would look
    // the same either way.
    const auto options = platform::json::CoderOptions::bridge();
    auto detection = platform::json::decode<automation::ElementDetectionResult>(
        testing::responsePayloads().at("elementDetection"), options);
    automation::DetectionTruncationInfo truncation;
    truncation.maxDepthReached = true;
    detection.metadata.truncationInfo = truncation;
    detection.metadata.applicationScopedAccessibilityFallbackOrigin =
        automation::ApplicationScopedAccessibilityFallbackOrigin{7, 412, 99, platform::Rect{{0, 0}, {800, 600}}};
    detection.metadata.captureCoordinateContext = automation::CaptureCoordinateContext{};
    auto observation = platform::json::decode<automation::DesktopObservationResult>(
        testing::responsePayloads().at("desktopObservation"), options);
    observation.elements = detection;

    using Completion = automation::DesktopMutationWatermarkStore::MutationCompletion;
    const platform::Date cutoff = platform::Date::fromReferenceDateSeconds(756'000'000.5);
    const automation::DesktopMutationWatermarkStore::PreservationFence fence{automation::DesktopOperationScope::global(),
                                                                             3};
    struct Case {
        const char* name;
        // The third row carries the same cutoff as the first two, yet no time is expected in the
        // result. The last flag of the completion decides this: while it is false, the cutoff has
        // not been recorded and must not be shown to a client as the time of completion.
        Completion completion;
        std::optional<platform::Date> stampedAt;
        bool preservationAllowed;
    };
    for (const Case& c : {
             Case{"recorded, preservation allowed", Completion{cutoff, true, fence, true}, cutoff, true},
             Case{"recorded, preservation refused", Completion{cutoff, false, fence, true}, cutoff, false},
             Case{"left to the resolver", Completion{cutoff, false, fence, false}, std::nullopt, false},
         }) {
        SCOPED_TRACE(c.name);
        const auto stamped = TovikBridgeServer::annotatingDetectionResult(detection, c.completion);
        EXPECT_EQ(stamped.snapshotId, detection.snapshotId);
        EXPECT_EQ(stamped.screenshotPath, detection.screenshotPath);
        EXPECT_EQ(stamped.elements, detection.elements);
        // Starts from the original metadata and applies the four expected changes, so comparing
        // the whole also catches a field that was changed or lost by accident.
        auto expectedMetadata = detection.metadata;
        expectedMetadata.desktopMutationCompletedAt = c.stampedAt;
        expectedMetadata.desktopMutationPreservationAllowed = c.preservationAllowed;
        expectedMetadata.applicationScopedAccessibilityFallbackOrigin.reset();
        expectedMetadata.captureCoordinateContext.reset();
        EXPECT_EQ(stamped.metadata, expectedMetadata);

        const auto detected = TovikBridgeServer::annotatingDesktopMutationCompletion(
            TovikBridgeResponse::elementDetection(detection), c.completion);
        ASSERT_NE(detected.as<TovikBridgeResponse::ElementDetection>(), nullptr);
        EXPECT_EQ(detected.as<TovikBridgeResponse::ElementDetection>()->value, stamped);

        // An observation is stamped twice, in its diagnostics and in the detection result inside
        // it, and the two must agree. The detection part reuses the value checked above.
        auto expected = observation;
        expected.elements = stamped;
        expected.diagnostics.desktopMutationCompletedAt = c.stampedAt;
        expected.diagnostics.desktopMutationPreservationAllowed = c.preservationAllowed;
        const auto observed = TovikBridgeServer::annotatingDesktopMutationCompletion(
            TovikBridgeResponse::desktopObservation(observation), c.completion);
        ASSERT_NE(observed.as<TovikBridgeResponse::DesktopObservation>(), nullptr);
        // Compares the encoded forms, which is what a client would receive, with the same options
        // that decoded the samples.
        EXPECT_EQ(platform::json::encode(observed.as<TovikBridgeResponse::DesktopObservation>()->value, options),
                  platform::json::encode(expected, options));

        // Every other response passes as it was.
        const auto other =
            TovikBridgeServer::annotatingDesktopMutationCompletion(TovikBridgeResponse::bool_(true), c.completion);
        ASSERT_NE(other.as<TovikBridgeResponse::Bool>(), nullptr);
        EXPECT_TRUE(other.as<TovikBridgeResponse::Bool>()->value);
    }
}

TEST(TovikBridgeServerDispatch, RefusalsOfItsOwn) {
    platform::testing::TempDir temp;
    const auto server = fakes::makeServer(
        fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp));
    const automation::PermissionsStatus permissions{true, true, true, true};
    struct Case {
        const char* request;
        TovikBridgeErrorCode code;
        const char* message;
    };
    // These go to `handleAuthorized` directly, with no plan, lane or barrier around them, so the
    // refusals come from the dispatch itself. Code and message are both compared, since the
    // bootstrap request is an invalid request here while the other four are unsupported
    // operations.
    for (const Case& c : {
             Case{"appleScriptProbe", TovikBridgeErrorCode::operationNotSupported,
                  "AppleScript probing is no longer supported; current operations use native macOS APIs"},
             Case{"daemonStatus", TovikBridgeErrorCode::operationNotSupported, "Daemon status is not supported by this host"},
             Case{"daemonStop", TovikBridgeErrorCode::operationNotSupported, "Daemon stop is not supported by this host"},
             Case{"daemonStopIf", TovikBridgeErrorCode::operationNotSupported,
                  "Conditional daemon stop is not supported by this host"},
             Case{"browserSessionBootstrap", TovikBridgeErrorCode::invalidRequest,
                  "Unexpected request for operation browserSessionBootstrap"},
         }) {
        SCOPED_TRACE(c.request);
        try {
            server->handleAuthorized(fakes::sampleRequest(c.request), std::nullopt, permissions);
            ADD_FAILURE() << "served";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_EQ(envelope.errorCode(), c.code);
            EXPECT_EQ(envelope.message(), c.message);
        }
    }
    const auto status = server->handleAuthorized(fakes::sampleRequest("permissionsStatus"), std::nullopt, permissions);
    const auto* answered = status.response.as<TovikBridgeResponse::PermissionsStatus>();
    ASSERT_NE(answered, nullptr);
    // AppleScript is reported as not granted while event posting is, in keeping with the table
    // above, where the AppleScript probe is refused as no longer supported.
    EXPECT_FALSE(answered->value.appleScript);
    EXPECT_TRUE(answered->value.postEvent);
}

using WatermarkStore = automation::DesktopMutationWatermarkStore;

// The same text is expected whether the barrier's own wait or the request's deadline ends the
// attempt, so the peer cannot tell those two apart by the message.
const std::string kBarrierLockTimeout =
    "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock";

// A server whose watermark store's lock waits count on a watched clock of the test's and whose
// resolver reports its end, and another process of the user that takes the store's lock and
// stops when told to. Its two mutations are the permission prompt and a foreground observation
// that publishes its snapshot, each running `duringDispatch` first.
struct StoppedHolderBarrier {
    platform::testing::TempDir temp;
    // The order of these members is needed. The store's initialiser runs its lambda at once and
    // uses both the clock and the resolution watch, the snapshots need the store, and the holder
    // asks the store for its lock path. As the last member, the holder is also the first to be
    // destroyed, before the store whose lock it may have.
    std::shared_ptr<automation::WatchedLockWaitClock> clock = std::make_shared<automation::WatchedLockWaitClock>();
    automation::DeferredResolutionWatch resolution;
    std::shared_ptr<WatermarkStore> watermarks = std::make_shared<WatermarkStore>(temp.path("watermarks"), [this] {
        WatermarkStore::Environment environment = WatermarkStore::defaultEnvironment();
        environment.lockWaitClock = clock;
        resolution.watch(environment);
        return environment;
    }());
    // Built on the same watermark store as the server, so whether a snapshot counts as preserved
    // is judged against the very barrier that the server runs.
    std::shared_ptr<automation::testing::ObservedSnapshotStore> snapshots =
        std::make_shared<automation::testing::ObservedSnapshotStore>(std::make_shared<automation::InMemorySnapshotManager>(
            automation::InMemorySnapshotManager::Options(600, 25, false, false), watermarks, &SnapshotReference::generate,
            platform::WallClock::system(), temp.path("artifacts")));
    std::shared_ptr<fakes::PlainObservation> observation = std::make_shared<fakes::PlainObservation>();
    // Starts as an empty lambda, not an empty function, so the two hooks that call it need no
    // check when a test leaves it alone.
    std::function<void()> duringDispatch = [] {};
    std::atomic<std::int64_t> prompts{0};
    std::shared_ptr<TovikBridgeServer> server;
    automation::StoppedLockHoldingChild holder{watermarks->lockURL(), platform::fs::LockMode::exclusive, false};

    // Without lanes the parameters keep the coordinator they came with. The store's folder is made
    // here, before a test calls `hold`, so that the child process has a place for the lock file
    // even though the store has not been used yet.
    explicit StoppedHolderBarrier(
        std::shared_ptr<automation::DesktopOperationLaneCoordinator> lanes = nullptr) {
        (void)platform::fs::createDirectories(watermarks->directoryURL(), 0700);
        const auto services = std::make_shared<fakes::ObservationServices>();
        services->store = snapshots;
        services->observation = observation;
        // The dispatch hook runs before the result is handed back, so a lock taken in it falls
        // between the barrier's begin and its completion. The requester of the prompt below does
        // the same.
        observation->result = [this] {
            duringDispatch();
            return fakes::observedWindow42();
        };
        auto parameters = fakes::serverParameters(services, temp);
        if (lanes) parameters.desktopOperationLaneCoordinator = std::move(lanes);
        parameters.desktopMutationWatermarkStore = watermarks;
        parameters.postEventAccessRequester = [this] {
            ++prompts;
            duringDispatch();
            return true;
        };
        server = fakes::makeServer(std::move(parameters));
    }

    TovikBridgeRequest prompt() const { return fakes::sampleRequest("requestPostEventPermission"); }
    // The foreground focus is what makes this observation a mutation; the test that uses it
    // asserts that the plan is mutating. The snapshot is created first so that the request names
    // one that exists, and the test can then see whether it was preserved.
    TovikBridgeRequest foregroundObservation() const {
        automation::DesktopObservationRequest request = fakes::observationOfWindow42();
        request.capture.focus = automation::CaptureFocus::foreground;
        request.output.snapshotID = snapshots->createSnapshot(platform::WallClock::system()->now());
        return TovikBridgeRequest::desktopObservation(request);
    }
    // The plan of `request`, which it refers to: `request` must outlive it.
    static TovikBridgeRequestPlan planOf(const TovikBridgeRequest& request) {
        return TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
    }
    TovikBridgeHandledResponse serve(const TovikBridgeRequestPlan& plan) {
        return server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt, automation::PermissionsStatus{});
    }
    std::int64_t pendingRecords() const { return barrierPendingRecords(*watermarks); }
};

// The envelope `failure` holds; fails the test when it holds none.
TovikBridgeErrorEnvelope barrierRefusal(const std::exception_ptr& failure) {
    // The pointer refers into the exception that `failure` keeps alive, so the envelope is
    // returned as a copy which can outlast it.
    const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(failure);
    if (envelope == nullptr) {
        ADD_FAILURE() << "not an envelope: " << platform::localizedDescriptionOf(failure);
        return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "not an envelope");
    }
    return *envelope;
}

// A refusal that says nothing was run and that the request may be sent again.
void expectRetrySafeRefusal(const TovikBridgeErrorEnvelope& refused, const std::string& message) {
    // The code is a timeout both for a passed deadline and for a request given up, and the reason
    // is a cancelled request in both, so callers differ just in the message. The assertion in the
    // middle guards the dereferences after it.
    EXPECT_EQ(refused.errorCode(), TovikBridgeErrorCode::timeout);
    EXPECT_EQ(refused.message(), message);
    EXPECT_FALSE(refused.operationMayHaveCompleted());
    const auto refusal = refused.desktopActionFailure();
    ASSERT_TRUE(refusal.has_value()) << "a refusal with an outcome";
    EXPECT_EQ(refusal->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_TRUE(refusal->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
    EXPECT_EQ(refusal->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::safe);
    EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::requestCancelled);
}

// A mutation has been dispatched when another process of the user takes the watermark lock and
// stops. The barrier's completion waits for the lock no longer than the request may be answered:
// past the request's deadline, or once the request is given up (a stopping host), the peer hears
// the operation's own result, an observation marked as not preservable and with no completion
// time, valid as the plan's result. The record stays pending meanwhile and is resolved once the
// holder is gone, by the store's resolver.
TEST(TovikBridgeServerBarrierLockWait, ACompletionThatCannotHaveTheLockAnswersWithTheOperationsOwnResult) {
    enum class Mutation { prompt, observation };
    struct Case {
        const char* name;
        Mutation mutation;
        bool givenUp;
    };
    for (const Case& c : {
             Case{"a prompt, by the request's deadline", Mutation::prompt, false},
             Case{"a prompt given up", Mutation::prompt, true},
             Case{"an observation, by the request's deadline", Mutation::observation, false},
             Case{"an observation given up", Mutation::observation, true},
         }) {
        SCOPED_TRACE(c.name);
        StoppedHolderBarrier test;
        // Tells the test thread that the lock is taken. Moving the clock before that could end the
        // request's time while the operation was still being dispatched, which is another
        // situation.
        const auto dispatched = platform::OneShot<bool>::make();
        // The order is hold, then deliver. The handler then returns, and the completion after it
        // finds the lock taken by a stopped process.
        test.duringDispatch = [&test, dispatched] {
            test.holder.hold();
            dispatched->deliver(true);
        };
        const TovikBridgeRequest request = c.mutation == Mutation::prompt ? test.prompt() : test.foregroundObservation();
        const TovikBridgeRequestPlan plan = StoppedHolderBarrier::planOf(request);
        ASSERT_TRUE(plan.isMutating());

        std::optional<TovikBridgeHandledResponse> handled;
        const std::exception_ptr failure = test.holder.failureOf([&] {
            // The deadline is bound around the start of the task, so the request runs under it,
            // and it is counted on the watched clock, so real time does not use it up. The task is
            // also awaited inside this scope, because it works on locals by reference.
            automation::desktopOperationDeadline().withValue(test.clock->deadlineAfter(std::chrono::seconds(25)), [&] {
                auto serving = platform::Task<TovikBridgeHandledResponse>::start([&] { return test.serve(plan); });
                EXPECT_TRUE(dispatched->wait(platform::Deadline::afterSeconds(60)).has_value());
                // The clock stands at 24.999999999 s of 25. Two further looks show that the
                // completion has seen this time and still waits; the last nanosecond then reaches
                // the deadline exactly. In the other cases the cancellation ends the wait with
                // that nanosecond still left.
                test.clock->advance(std::chrono::seconds(25) - std::chrono::nanoseconds(1));
                EXPECT_TRUE(test.clock->waitForLooks(2)) << "the completion waits while the request may be answered";
                if (c.givenUp)
                    serving.cancel();
                else
                    test.clock->advance(std::chrono::nanoseconds(1));
                handled = serving.value();
            });
        });
        ASSERT_EQ(failure, nullptr) << platform::localizedDescriptionOf(failure);
        ASSERT_TRUE(handled.has_value());
        ASSERT_TRUE(handled->mutation.has_value());
        EXPECT_TRUE(handled->mutation->outcome.dispatchState().mutationDispatched());
        // The usual check of a successful result against its plan has to accept this one, so a
        // completion that was left behind may not make the reply look invalid.
        EXPECT_NO_THROW((void)TovikBridgeOperationResultSemantics::finalizeSuccessful(plan, *handled));
        if (c.mutation == Mutation::prompt) {
            ASSERT_NE(handled->response.as<TovikBridgeResponse::Bool>(), nullptr);
            EXPECT_TRUE(handled->response.as<TovikBridgeResponse::Bool>()->value);
            EXPECT_EQ(test.prompts.load(), 1);
        } else {
            const auto* observed = handled->response.as<TovikBridgeResponse::DesktopObservation>();
            ASSERT_NE(observed, nullptr);
            EXPECT_EQ(observed->value.diagnostics.desktopMutationCompletedAt, std::nullopt);
            EXPECT_EQ(observed->value.diagnostics.desktopMutationPreservationAllowed, false);
            EXPECT_EQ(test.snapshots->getMostRecentSnapshot(), std::nullopt) << "the snapshot is not preserved";
        }
        EXPECT_EQ(test.pendingRecords(), 1) << "the record stays pending while the holder is stopped";
        EXPECT_FALSE(test.resolution.hasEnded());

        // The kernel drops a process's lock when the process ends, which lets the resolver go on.
        // Waiting for its end comes before the count, since the record is written on the
        // resolver's own time.
        test.holder.kill();
        ASSERT_TRUE(test.resolution.waitForEnd());
        EXPECT_EQ(test.pendingRecords(), 0);
        EXPECT_TRUE(test.watermarks->effectiveWatermark().has_value()) << "the completion is written";
    }
}

// Another process of the user holds the watermark lock and stopped before the barrier begins.
// Whichever bound ends the wait (the barrier's own 15 s before a later request deadline, the
// request's deadline before them, or the request being given up), the peer hears a refusal that
// says nothing ran and that a retry is safe; the handler is never called and nothing is pending.
TEST(TovikBridgeServerBarrierLockWait, ABarrierThatCannotBeginIsARetrySafeRefusalWhicheverBoundEndsIt) {
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    struct Case {
        const char* name;
        // Set against the barrier's own 15 s: at 25 s the barrier's wait ends first, at 10 s the
        // request's deadline does.
        seconds requestDeadline;
        // The moves of the clock, each once the begin has looked at it twice since the last.
        std::vector<nanoseconds> moves;
        bool givenUp;
        std::string message;
    };
    for (const Case& c : {
             // In the first row the moves add up to 14.999999999 s and then 15 s, well before the
             // deadline at 25 s. In the second they reach 10 s, before the barrier's own limit.
             // Stopping one nanosecond short shows that the wait is not ended early. The third row
             // does not move the clock, so the cancellation is the only thing that can end it.
             Case{"the barrier's own wait, the request's deadline later", seconds(25),
                  {seconds(15) - nanoseconds(1), nanoseconds(1)}, false, kBarrierLockTimeout},
             Case{"the request's deadline, before the barrier's own wait", seconds(10),
                  {seconds(10) - nanoseconds(1), nanoseconds(1)}, false, kBarrierLockTimeout},
             Case{"the request given up", seconds(25), {}, true, "Bridge request was cancelled before dispatch"},
         }) {
        SCOPED_TRACE(c.name);
        StoppedHolderBarrier test;
        test.holder.hold();
        ASSERT_TRUE(test.holder.holds());
        const TovikBridgeRequest request = test.prompt();
        const TovikBridgeRequestPlan plan = StoppedHolderBarrier::planOf(request);
        const std::exception_ptr failure = test.holder.failureOf([&] {
            automation::desktopOperationDeadline().withValue(test.clock->deadlineAfter(c.requestDeadline), [&] {
                auto serving = platform::Task<TovikBridgeHandledResponse>::start([&] { return test.serve(plan); });
                for (const nanoseconds move : c.moves) {
                    // The begin has to be waiting before the clock moves. If the clock were moved
                    // sooner, the 15 s would be counted from the later time and the second move
                    // would not end the wait. Before the second move, the looks prove that the
                    // begin saw the first and went on waiting.
                    EXPECT_TRUE(test.clock->waitForLooks(2)) << "the begin still waits";
                    test.clock->advance(move);
                }
                if (c.givenUp) {
                    EXPECT_TRUE(test.clock->waitForLooks(2));
                    serving.cancel();
                }
                (void)serving.value();
            });
        });
        expectRetrySafeRefusal(barrierRefusal(failure), c.message);
        EXPECT_EQ(test.prompts.load(), 0);
        // The holder goes first, so that its lock does not stand in the way of the look at the
        // store's watermark below.
        test.holder.kill();
        EXPECT_EQ(test.pendingRecords(), 0);
        EXPECT_EQ(test.watermarks->effectiveWatermark(), std::nullopt);
        EXPECT_FALSE(test.resolution.hasEnded()) << "nothing was left to resolve";
    }
}

// A mutation given up while it waits for its write lane, which another request holds, has run
// nothing either: the same retry-safe refusal, with no barrier begun.
TEST(TovikBridgeServerBarrierLockWait, AMutationGivenUpWhileItWaitsForItsLaneIsARetrySafeRefusal) {
    platform::testing::TempDir root;
    const auto waiting = platform::OneShot<bool>::make();
    // The function given last is run between two tries for a lane, so its first call proves that
    // the request is waiting. It can run many times, hence `deliverIfFirst`, and it then really
    // pauses 10 ms so that the tries do not spin.
    const auto lanes = std::make_shared<automation::DesktopOperationLaneCoordinator>(
        root.path(".tovik"), std::chrono::seconds(15), [] { return platform::ContinuousClock::now(); },
        [waiting] {
            waiting->deliverIfFirst(true);
            platform::fs::pauseForLockRelease(std::chrono::milliseconds(10));
        });
    StoppedHolderBarrier test(lanes);
    const auto held = platform::OneShot<bool>::make();
    const auto release = platform::OneShot<bool>::make();
    // Detached, so the lane belongs to a task unrelated to the request, which then has to wait for
    // it and is not refused for holding one already. The task keeps its own shared pointers and
    // stays in the lane until `release` is delivered.
    auto holding = platform::Task<void>::detached([lanes, held, release] {
        lanes->run(automation::DesktopOperationScope::global(), automation::DesktopOperationAccess::write, [&] {
            held->deliver(true);
            (void)release->wait();
        });
    });
    ASSERT_TRUE(held->wait(platform::Deadline::afterSeconds(60)).has_value());

    const TovikBridgeRequest request = test.prompt();
    const TovikBridgeRequestPlan plan = StoppedHolderBarrier::planOf(request);
    auto serving = platform::Task<TovikBridgeHandledResponse>::start([&] { return test.serve(plan); });
    EXPECT_TRUE(waiting->wait(platform::Deadline::afterSeconds(60)).has_value()) << "the request waits for its lane";
    // Sent once the wait has been seen, so the cancellation meets the request in the queue for its
    // lane and not before it got there.
    serving.cancel();
    std::exception_ptr failure;
    try {
        (void)serving.value();
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure was saved first so that this line is reached whatever the request did. The
    // holding task waits for the signal without a limit, and it has to be let go and joined before
    // the checks.
    release->deliver(true);
    holding.value();
    expectRetrySafeRefusal(barrierRefusal(failure), "Bridge request was cancelled before dispatch");
    EXPECT_EQ(test.prompts.load(), 0);
    EXPECT_EQ(test.pendingRecords(), 0);
}

// Another process of the user takes the watermark lock and stops while the host of an embedded
// runtime types into a window of the demo desktop, just after the first key went out. The
// runtime's stop gives the request up, and its completion is left to the store's resolver: the
// stop returns with the runtime stopped and its socket gone while the holder is still stopped,
// and the record is resolved once the holder is killed.
TEST(TovikBridgeServerBarrierLockWait, AnEmbeddedRuntimesStopReturnsWhileACompletionWaitsForAStoppedHolder) {
    const std::string team = "TEAMBARRIER";
    constexpr std::uint32_t untitled = 101;
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The served facade's detached reads never meet a real-clock deadline; every read left behind
    // ends before the desktop goes away.
    automation::testing::HeldDetachedReads detachedReads;
    const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
    // The first process owns the window that is typed into; the second is activated next, so the
    // typing goes to an application that is not in front.
    const std::int32_t notes = pids.at(0);
    desktop.activate(pids.at(1));
    platform::testing::TempDir directory;
    automation::DeferredResolutionWatch resolution;
    // This store keeps its default lock clock and only gets its resolver watched, so the
    // completion waits in real time here. The watch is captured by reference and is declared first
    // for that reason.
    const auto watermarks = std::make_shared<WatermarkStore>(directory.path("watermarks"), [&resolution] {
        WatermarkStore::Environment environment = WatermarkStore::defaultEnvironment();
        resolution.watch(environment);
        return environment;
    }());
    (void)platform::fs::createDirectories(watermarks->directoryURL(), 0700);
    automation::StoppedLockHoldingChild holder(watermarks->lockURL(), platform::fs::LockMode::exclusive, false);
    const auto graph = std::make_shared<TovikEmbeddedBridgeServices>(
        watermarks, automation::InMemorySnapshotManager::Options(600, 25, false, true),
        TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<automation::NoopAutomationFeedbackClient>(),
        std::make_shared<automation::DesktopOperationLaneCoordinator>(directory.path(".tovik")));

    const std::string socket = directory.path("bridge.sock");
    // Requests may take an hour, and the stop's drain time is counted on a clock that stands
    // still: the stop ends only once the request has ended.
    TovikEmbeddedBridgeRuntime::Configuration configuration(
        socket, {team}, {"app.tovik.cli"}, {Op::exactWindowTargetedTypeActions}, TovikBridgeHostKind::gui, {},
        1 << 20, 3600, 30);
    configuration.requestDrainClock = std::make_shared<platform::ManualDeadlineClock>();
    configuration.screenCaptureKitProcessCapabilityRegistrar = [] {};
    configuration.screenCaptureKitOwnershipPreparer = [] {};
    configuration.operationReceiptTemporaryDirectory = directory.path();
    // The factory takes most parameters from the fakes but passes on the store, the lanes and the
    // allowed operations of the host's configuration. The typing then meets the lock that the
    // child holds; with a store of the fakes' own, the completion would not wait at all and the
    // test would prove nothing.
    const auto runtime = std::make_shared<TovikEmbeddedBridgeRuntime>(
        configuration, graph,
        [&directory](const std::shared_ptr<TovikBridgeServiceProviding>& provider,
                     const TovikBridgeBootstrap::HostConfiguration& hostConfiguration) {
            auto parameters = fakes::serverParameters(provider, directory);
            bridge::testing::probeTheDesktopInPlace(parameters);
            parameters.processPresenceProvider = TovikBridgeServer::Parameters().processPresenceProvider;
            parameters.desktopMutationWatermarkStore = hostConfiguration.desktopMutationWatermarkStore;
            parameters.desktopOperationLaneCoordinator = hostConfiguration.desktopOperationLaneCoordinator;
            parameters.allowedOperations = hostConfiguration.allowedOperations;
            const auto server = fakes::makeServer(std::move(parameters));
            // The test is unsigned: the host admits this process's user.
            auto admitting = hostConfiguration;
            admitting.allowlistedTeams.clear();
            // The second function keeps the server alive through its own shared pointer, so it can
            // be asked for capabilities for as long as the runtime has it.
            return TovikEmbeddedBridgeRuntime::MadeHost{TovikBridgeBootstrap::host(admitting, server),
                                                        [server] { return server->hostCapabilities(); }};
        });
    (void)runtime->startChecked();
    const auto client = bridge::testing::clientOfHostInThisProcess(socket, team);
    const auto shaken = client->handshake(TovikBridgeClientIdentity{"app.tovik.cli", team, ::getpid(), std::nullopt},
                                          std::nullopt, TovikBridgeConstants::protocolVersion, 30);
    ASSERT_TRUE(shaken.operationSessionAttestation.has_value());
    // Resolved through the backends installed above, so the numbers are those of the simulated
    // desktop. The result is dereferenced at once, which relies on the demo scene having window
    // 101.
    const automation::WindowMutationIdentity identity =
        *automation::SystemIdentityResolver::windowMutationIdentity(untitled);
    const automation::ExactWindowKeyboardTarget target{
        identity, *identity.capturedBounds,
        automation::FocusedElementIdentity{notes, untitled, "AXTextField", std::nullopt, std::nullopt,
                                           platform::Rect(132, 130, 480, 28)}};

    // Saved before the typing so that the end can be checked as the old text plus "B", whatever
    // the scene put in the field.
    const std::optional<std::string> typedInto = desktop.text(notes, "greeting");
    ASSERT_TRUE(typedInto.has_value());
    // Delivered true once the first key went out, false when the request ends before.
    const auto dispatched = platform::OneShot<bool>::make();
    // Takes the lock and then signals, so the stop below cannot start before the completion is
    // bound to be blocked. `deliverIfFirst` is used here and at the end of the request, because
    // both deliver to the same one-shot.
    desktop.setInputHook(1, [&holder, dispatched] {
        holder.hold();
        dispatched->deliverIfFirst(true);
    });
    // Written by the request's task. It is read for a failure message just when the request has
    // ended before its dispatch, and by then the task has set it, because it delivers false after
    // that.
    std::string heard;
    std::optional<TovikBridgeHostStopOutcome> stopped;
    const std::exception_ptr failure = holder.failureOf([&] {
        auto request = platform::Task<void>::start([&] {
            try {
                (void)client->typeActionsWithOutcome({TypeAction::text("B")}, TypingCadence::fixed(0), std::nullopt,
                                                     target);
                heard = "answered";
            } catch (...) {
                // The stop may end the connection before the answer comes.
                heard = platform::localizedDescriptionOf(std::current_exception());
            }
            dispatched->deliverIfFirst(false);
        });
        // Waits without a limit, since one of the two deliveries has to come: true from the input
        // hook, or false when the request ends first. A request that fails early therefore shows
        // as a failure with its reason and not as a hang.
        const bool reached = dispatched->wait();
        EXPECT_TRUE(reached) << "the request ended before its dispatch: " << heard;
        if (reached)
            stopped = runtime->stopChecked();
        // Joined whether or not the runtime was stopped, since the task refers to the client, the
        // target and `heard` on this stack.
        request.value();
    });
    ASSERT_EQ(failure, nullptr) << platform::localizedDescriptionOf(failure);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(stopped->is<TovikBridgeHostStopOutcome::Stopped>()) << "nothing kept the socket or the lease";
    // Giving the request up did not take back what was sent: the key is in the field, so the
    // record has to be completed later and must not be cancelled.
    EXPECT_EQ(desktop.text(notes, "greeting"), *typedInto + "B") << "the key was delivered";
    EXPECT_EQ(runtime->snapshot().state, TovikEmbeddedBridgeRuntimeState::stopped);
    EXPECT_FALSE(platform::fs::itemExists(socket)) << "the socket is removed";
    EXPECT_FALSE(resolution.hasEnded()) << "the holder is still stopped";
    EXPECT_EQ(barrierPendingRecords(*watermarks), 1);

    // From here the child's lock is gone. The resolver needs neither the runtime nor its request,
    // both of which have ended, to write the completion.
    holder.kill();
    ASSERT_TRUE(resolution.waitForEnd());
    EXPECT_EQ(barrierPendingRecords(*watermarks), 0);
    EXPECT_TRUE(watermarks->effectiveWatermark().has_value()) << "the completion is written";
    detachedReads.drain();
}

} // namespace
} // namespace tovik::bridge
