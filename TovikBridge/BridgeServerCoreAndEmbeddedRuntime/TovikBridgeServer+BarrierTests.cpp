#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionResult.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using Op = TovikBridgeOperation;

// A server over a temporary home whose event-posting request is the test's mutating handler.
struct BarrierHarness {
    platform::testing::TempDir temp;
    std::shared_ptr<automation::DesktopMutationWatermarkStore> store =
        std::make_shared<automation::DesktopMutationWatermarkStore>(temp.path("watermarks"));
    std::atomic<std::int64_t> requests{0};
    std::atomic<bool> requesterFails{false};
    // Runs inside the handler, before it answers; may throw.
    std::function<void()> duringRequest;
    std::shared_ptr<TovikBridgeServer> server;

    BarrierHarness() {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
        parameters.desktopMutationWatermarkStore = store;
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
        auto answers = std::make_shared<std::vector<bool>>(std::move(alive));
        TovikBridgeRequestContext::ClientConnectionProbe probe;
        if (!answers->empty()) {
            probe = [answers] {
                const bool answer = answers->front();
                if (answers->size() > 1) answers->erase(answers->begin());
                return answer;
            };
        }
        return serveProbed(name, probe);
    }

    TovikBridgeHandledResponse serveProbed(std::string_view name, const TovikBridgeRequestContext::ClientConnectionProbe& probe) {
        const auto request = fakes::sampleRequest(name);
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
            request, TovikBridgeOperationResultSemantics::contextVocabulary());
        return TovikBridgeRequestContext::clientConnectionProbe().withValue(probe, [&] {
            return server->handleAuthorizedWithDesktopMutationBarrier(plan, std::nullopt,
                                                                      automation::PermissionsStatus{});
        });
    }

    // Every later call of the store fails: its lock file has become a directory.
    void breakStore() {
        std::filesystem::create_directories(store->directoryURL());
        std::filesystem::remove(store->lockURL());
        std::filesystem::create_directory(store->lockURL());
    }

    // What the broken store says when it is called.
    std::string brokenStoreDescription() {
        try {
            store->advance(platform::WallClock::system()->now(), automation::DesktopOperationScope::global());
        } catch (...) {
            return platform::localizedDescriptionOf(std::current_exception());
        }
        ADD_FAILURE() << "the store still works";
        return {};
    }
};

struct BarrierTest : ::testing::Test, BarrierHarness {};

// The envelope `body` throws; fails the test when it throws something else or nothing.
template <typename F> TovikBridgeErrorEnvelope barrierEnvelope(F&& body) {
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
    EXPECT_THROW(serve("requestPostEventPermission"), TovikError);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(store->effectiveWatermark().has_value());
}

TEST_F(BarrierTest, APeerGoneAfterTheBeginCancelsWithoutCallingTheHandler) {
    try {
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
    EXPECT_EQ(requests, 0);
}

// The four operations that take care of their own desktop ordering meet the handler with no
// lane, no liveness or pinned check and no barrier: a lane already held by the task, a departed
// client and a broken watermark store change nothing for them, while each stops any other
// mutation before its handler.
TEST_F(BarrierTest, TheUnlanedOperationsReachTheirHandlerWithNothingAroundThem) {
    auto& lanes = *server->desktopOperationLaneCoordinator();
    const auto inHeldLane = [&](const std::function<void()>& body) {
        lanes.run(automation::DesktopOperationScope::global(), automation::DesktopOperationAccess::write, body);
    };
    const auto gone = [] { return false; };

    // Each hostile condition alone stops an ordinary mutation before its handler.
    EXPECT_THROW(inHeldLane([&] { serve("requestPostEventPermission"); }), automation::DesktopOperationLaneError);
    EXPECT_EQ(barrierEnvelope([&] { serveProbed("requestPostEventPermission", gone); }).message(),
              "Bridge request was cancelled before dispatch");
    breakStore();
    const auto unbegun = barrierEnvelope([&] { serve("requestPostEventPermission"); });
    EXPECT_EQ(unbegun.errorCode(), TovikBridgeErrorCode::internalError);
    EXPECT_EQ(unbegun.message(), "Could not establish the desktop mutation barrier; operation was not executed");
    EXPECT_EQ(unbegun.details(), brokenStoreDescription());
    EXPECT_FALSE(unbegun.operationMayHaveCompleted());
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
        const std::string name(platform::rawValue(op));
        SCOPED_TRACE(name);
        EXPECT_THROW(inHeldLane([&] { serveProbed(name, gone); }), platform::CancellationError);
    }
}

TEST_F(BarrierTest, StoreFailuresAfterTheBeginSayWhatMayHaveRun) {
    struct Case {
        const char* name;
        // Breaks the store at the moment the case is about, and answers for the connection.
        std::function<TovikBridgeRequestContext::ClientConnectionProbe(BarrierHarness&)> probe;
        std::function<void(BarrierHarness&)> duringRequest;
        std::int64_t handlerCalls;
        std::string message;
        bool operationMayHaveCompleted;
        const char* loggedLine;
    };
    const auto alive = [](BarrierHarness&) { return TovikBridgeRequestContext::ClientConnectionProbe(); };
    const auto breakWhileHandling = [](BarrierHarness& test) { test.breakStore(); };
    for (const Case& c : {
             Case{"completion fails after the handler answered", alive, breakWhileHandling, 1,
                  "The desktop operation completed, but its snapshot safety barrier could not be finalized", true,
                  "Desktop mutation barrier finalization failed: <private>"},
             Case{"cancel fails after the handler refused before dispatch", alive,
                  [](BarrierHarness& test) {
                      test.breakStore();
                      throw DesktopActionFailure::preDispatchRefusal(
                          DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::permissionDenied,
                          "The prompt was not shown", std::nullopt, std::nullopt, std::nullopt);
                  },
                  1, "Could not cancel the desktop mutation barrier after pre-dispatch refusal", false, nullptr},
             Case{"cancel fails after the client left between begin and dispatch",
                  [](BarrierHarness& test) -> TovikBridgeRequestContext::ClientConnectionProbe {
                      auto checks = std::make_shared<int>(0);
                      return [&test, checks] {
                          // The first check comes before the begin, the second after it.
                          if (++*checks < 2) return true;
                          test.breakStore();
                          return false;
                      };
                  },
                  nullptr, 0, "Could not cancel the desktop mutation barrier; operation was not executed", false,
                  nullptr},
         }) {
        SCOPED_TRACE(c.name);
        BarrierHarness test;
        if (c.duringRequest) test.duringRequest = [&test, &c] { c.duringRequest(test); };
        platform::testing::LogCapture log;
        const auto refused = barrierEnvelope([&] { test.serveProbed("requestPostEventPermission", c.probe(test)); });
        EXPECT_EQ(test.requests, c.handlerCalls);
        EXPECT_EQ(refused.errorCode(), TovikBridgeErrorCode::internalError);
        EXPECT_EQ(refused.message(), c.message);
        EXPECT_EQ(refused.details(), test.brokenStoreDescription());
        EXPECT_EQ(refused.operationMayHaveCompleted(), c.operationMayHaveCompleted);
        EXPECT_FALSE(refused.actionOutcome().has_value());
        std::vector<std::string> errors;
        for (const auto& record : log.records())
            if (record.level == platform::log::Level::error) errors.push_back(record.message);
        EXPECT_EQ(errors, c.loggedLine ? std::vector<std::string>{c.loggedLine} : std::vector<std::string>{});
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

struct LiveWindow {
    std::optional<std::int32_t> owner;
    std::optional<platform::Rect> bounds;
    std::optional<std::uint64_t> ownerStart;
};

TEST(TovikBridgeServerBarrier, APinnedWindowMustBeTheSameWindowWhereItWas) {
    platform::testing::TempDir temp;
    const auto request = platform::json::decode<TovikBridgeRequest>(
        R"({"closeWindow":{"_0":{"target":{"kind":"windowId","windowId":4294967295},"expectedIdentity":)" +
            testing::windowIdentityJson() + "}}}",
        platform::json::CoderOptions::bridge());
    const auto plan =
        TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
    ASSERT_TRUE(plan.target().pinnedWindowMutation.has_value());
    const auto identity = plan.target().pinnedWindowMutation->identity;
    ASSERT_TRUE(identity.capturedBounds.has_value());
    platform::Rect moved = *identity.capturedBounds;
    moved.origin.x += 1;

    struct Case {
        std::string name;
        LiveWindow window;
        bool passes;
    };
    std::vector<Case> cases = {
        Case{"unchanged",
             {identity.ownerProcessIdentifier, identity.capturedBounds, identity.ownerProcessStartIdentity},
             true},
        Case{"moved by one point",
             {identity.ownerProcessIdentifier, moved, identity.ownerProcessStartIdentity},
             false},
        Case{"another owner",
             {identity.ownerProcessIdentifier + 1, identity.capturedBounds,
              identity.ownerProcessStartIdentity},
             false},
        Case{"owner restarted",
             {identity.ownerProcessIdentifier, identity.capturedBounds,
              identity.ownerProcessStartIdentity + 1},
             false},
        Case{"gone from the list", {std::nullopt, std::nullopt, identity.ownerProcessStartIdentity}, false},
    };
    // Where it was means the captured numbers themselves: the window server reporting the same
    // area drawn from its right edge is another frame.
    ASSERT_TRUE(platform::exactlyEqualBounds(*identity.capturedBounds, platform::Rect(0, 0, 800, 600)));
    for (const platform::testing::BoundsPair& pair :
         platform::testing::finiteBoundsPairs(platform::Rect(0, 0, 800, 600)))
        cases.push_back(
            Case{"live bounds: " + pair.name,
                 {identity.ownerProcessIdentifier, pair.presented, identity.ownerProcessStartIdentity},
                 pair.exactlyEqual});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
            EXPECT_EQ(envelope.message(), "Pinned window target disappeared or changed owner/process generation/bounds");
        } catch (const TovikError& error) {
            // Past the check, the close reaches the window service, which cannot pin it.
            EXPECT_TRUE(c.passes) << error.localizedDescription();
        }
    }
}

TEST(TovikBridgeServerBarrier, AMinimizedPinnedWindowMayHaveLeftTheWindowList) {
    platform::testing::TempDir temp;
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
    };
    for (const Case& c : {
             Case{"minimized and gone from the list", R"(,"isMinimized":true)", {std::nullopt, std::nullopt, 99}, true},
             Case{"gone from the list without saying it was minimized", "", {std::nullopt, std::nullopt, 99}, false},
             Case{"minimized, unlisted, yet with bounds", R"(,"isMinimized":true)", {std::nullopt, captured, 99}, false},
             Case{"minimized while its owner restarted", R"(,"isMinimized":true)", {std::nullopt, std::nullopt, 100},
                  false},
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
            EXPECT_EQ(envelope.message(), "Pinned window target disappeared or changed owner/process generation/bounds");
        } catch (const TovikError& error) {
            // Past the check, the close reaches the window service, which cannot pin it.
            EXPECT_TRUE(c.passes) << error.localizedDescription();
        }
    }
}

// The lane files a mutation leaves in the coordination root besides the global ones.
std::set<std::string> barrierTargetLaneFiles(const std::string& root) {
    std::set<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(root, error); it != std::filesystem::directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name.rfind("global.", 0) != 0) names.insert(name);
    }
    return names;
}

// Lane files are named by numbers from the request, and stay for good once made: a target that
// is not there, or that the pre-dispatch check refuses, makes none of its own (its mutation takes
// the nearest enclosing lane that exists), so made-up window ids cannot fill the root.
TEST(TovikBridgeServerBarrier, ATargetThatIsNotThereOrIsRefusedMakesNoLaneFileOfItsOwn) {
    const std::string process = "process-42-1";
    const std::string owner = "process-412-18446744073709551615";
    const std::string window = "window-412-18446744073709551615-4294967295";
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
        if (plan.target().pinnedWindowMutation) {
            EXPECT_EQ(refusal, "Pinned window target disappeared or changed owner/process generation/bounds");
        }
        EXPECT_EQ(barrierTargetLaneFiles(server->desktopOperationLaneCoordinator()->coordinationRootURL()),
                  c.laneFiles);
    }
}

// Hands out an element facade whose value writes run the test's code, and says whether the
// services take the desktop lanes of the operations they own.
class BarrierLaneServices final : public fakes::FakeServices {
public:
    BarrierLaneServices() : FakeServices(std::nullopt) {}

    std::shared_ptr<fakes::PlainElementAutomation> facade = std::make_shared<fakes::PlainElementAutomation>();
    bool ownsLanes = false;

    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override { return facade; }
    bool ownsDesktopOperationLane(TovikBridgeOperation) const override { return ownsLanes; }
};

// Whether a task that holds no lane could read the desktop now: a detached task (which inherits
// none of the caller's lanes) tries the global lane once, through a coordinator of its own on the
// same root whose pause before a second try gives up instead.
bool barrierDesktopIsReadable(const std::string& root) {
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

std::int64_t barrierPendingRecords(const automation::DesktopMutationWatermarkStore& store) {
    std::error_code error;
    std::int64_t count = 0;
    for (auto it = std::filesystem::directory_iterator(store.pendingDirectoryURL(), error);
         it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

TEST(TovikBridgeServerBarrier, ABridgeOwnedMutationHoldsItsWriteLaneAServiceOwnedOneOnlyTheBarrier) {
    struct Case {
        const char* name;
        const char* request;
        bool servicesOwnLanes;
        bool laneHeld;
    };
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

TEST(TovikBridgeServerBarrier, CompletionStampsDetectionAndObservationResultsOnly) {
    const automation::DesktopMutationWatermarkStore::MutationCompletion completion{
        platform::Date::fromReferenceDateSeconds(756'000'000.5), true,
        automation::DesktopMutationWatermarkStore::PreservationFence{automation::DesktopOperationScope::global(), 3}};
    const auto options = platform::json::CoderOptions::bridge();
    auto detection = platform::json::decode<automation::ElementDetectionResult>(
        testing::responsePayloads().at("elementDetection"), options);
    automation::DetectionTruncationInfo truncation;
    truncation.maxDepthReached = true;
    detection.metadata.truncationInfo = truncation;
    detection.metadata.applicationScopedAccessibilityFallbackOrigin =
        automation::ApplicationScopedAccessibilityFallbackOrigin{7, 412, 99, platform::Rect{{0, 0}, {800, 600}}};
    detection.metadata.captureCoordinateContext = automation::CaptureCoordinateContext{};

    const auto stamped = TovikBridgeServer::annotatingDetectionResult(detection, completion);
    EXPECT_EQ(stamped.snapshotId, detection.snapshotId);
    EXPECT_EQ(stamped.screenshotPath, detection.screenshotPath);
    EXPECT_EQ(stamped.elements, detection.elements);
    auto expectedMetadata = detection.metadata;
    expectedMetadata.desktopMutationCompletedAt = completion.cutoff;
    expectedMetadata.desktopMutationPreservationAllowed = true;
    expectedMetadata.applicationScopedAccessibilityFallbackOrigin.reset();
    expectedMetadata.captureCoordinateContext.reset();
    EXPECT_EQ(stamped.metadata, expectedMetadata);

    const auto detected = TovikBridgeServer::annotatingDesktopMutationCompletion(
        TovikBridgeResponse::elementDetection(detection), completion);
    ASSERT_NE(detected.as<TovikBridgeResponse::ElementDetection>(), nullptr);
    EXPECT_EQ(detected.as<TovikBridgeResponse::ElementDetection>()->value, stamped);

    auto observation = platform::json::decode<automation::DesktopObservationResult>(
        testing::responsePayloads().at("desktopObservation"), options);
    observation.elements = detection;
    auto expected = observation;
    expected.elements = stamped;
    expected.diagnostics.desktopMutationCompletedAt = completion.cutoff;
    expected.diagnostics.desktopMutationPreservationAllowed = true;
    const auto observed = TovikBridgeServer::annotatingDesktopMutationCompletion(
        TovikBridgeResponse::desktopObservation(observation), completion);
    ASSERT_NE(observed.as<TovikBridgeResponse::DesktopObservation>(), nullptr);
    EXPECT_EQ(platform::json::encode(observed.as<TovikBridgeResponse::DesktopObservation>()->value, options),
              platform::json::encode(expected, options));

    // Every other response passes as it was.
    const auto other = TovikBridgeServer::annotatingDesktopMutationCompletion(TovikBridgeResponse::bool_(true), completion);
    ASSERT_NE(other.as<TovikBridgeResponse::Bool>(), nullptr);
    EXPECT_TRUE(other.as<TovikBridgeResponse::Bool>()->value);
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
    EXPECT_FALSE(answered->value.appleScript);
    EXPECT_TRUE(answered->value.postEvent);
}

} // namespace
} // namespace tovik::bridge
