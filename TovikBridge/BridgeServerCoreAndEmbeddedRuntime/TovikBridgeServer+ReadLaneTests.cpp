/*
 * Tests the exact-target read lane against a fake desktop whose window bounds, owner and process
 * start identities can be changed while a handler runs. The fixture builds a server on providers
 * that read shared values, and readSucceeds turns the outcome into true for a returned result or
 * false for the target-changed envelope. The tests cover changes during the read, targets refused
 * before a lane is requested, and requests without an exact target, which the same changes leave
 * alone. Desktop state carries over between calls within one test, so the order of the steps
 * matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {
namespace {


// A capture of one exact window.
TovikBridgeRequest windowCapture(std::int64_t windowID) {
    // The identifier is spliced in as a bare JSON number, so a value past 32 bits such as
    // 4294967296 reaches the server's own range check.
    return platform::json::decode<TovikBridgeRequest>(
        R"({"captureWindow":{"_0":{"appIdentifier":"","windowId":)" + std::to_string(windowID) +
            R"(,"visualizerMode":{"none":{}},"scale":{"logical1x":{}}}}})",
        platform::json::CoderOptions::bridge());
}

// An observation of `target` that brings nothing to the front, so it only reads the desktop.
TovikBridgeRequest readLaneObservation(automation::DesktopObservationTargetRequest target) {
    // Starts from a copy of the sample payload and overrides just the fields that matter here; the
    // rest keeps its sample values.
    auto request = *fakes::sampleRequest("desktopObservation").payload<TovikBridgeRequest::DesktopObservation>();
    request.target = std::move(target);
    request.capture.focus = automation::CaptureFocus::background;
    request.detection.allowWebFocusFallback = false;
    return TovikBridgeRequest::desktopObservation(request);
}

// A capture of the whole screen that shows no flash.
TovikBridgeRequest readLaneScreenCapture() {
    return platform::json::decode<TovikBridgeRequest>(
        R"({"captureScreen":{"_0":{"displayIndex":-1,"visualizerMode":{"none":{}},"scale":{"native":{}}}}})",
        platform::json::CoderOptions::bridge());
}

// The desktop values sit behind shared pointers that the provider lambdas copy, so a test can
// change them after the server is built and the next provider call sees the change.
struct ReadLaneTest : ::testing::Test {
    platform::testing::TempDir temp;
    std::shared_ptr<platform::Rect> bounds = std::make_shared<platform::Rect>(platform::Rect{{0, 0}, {800, 600}});
    std::shared_ptr<std::int32_t> owner = std::make_shared<std::int32_t>(412);
    // The start identities the process table gives, one per read, before it settles on 99.
    std::shared_ptr<std::vector<std::uint64_t>> starts = std::make_shared<std::vector<std::uint64_t>>();
    // Declared last, so the fixture lets go of the server before the temporary directory is
    // removed.
    std::shared_ptr<TovikBridgeServer> server;

    ReadLaneTest() {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
        // The window number is ignored, so every window has the same owner. An owner of 0 comes
        // back as a present value, not as an empty optional, which exercises the server's check
        // for a positive owner.
        parameters.windowOwnerProcessIdentifierProvider = [o = owner](std::uint32_t) { return std::optional(*o); };
        parameters.windowBoundsProvider = [b = bounds](std::uint32_t) { return std::optional(*b); };
        // Each call uses up one queued identity. With {99, 100} queued, the two reads made while
        // resolving a target get 99 and 100 and disagree; with an empty queue every read gives 99.
        parameters.processStartIdentityProvider = [s = starts](std::int32_t) {
            if (s->empty()) return std::optional<std::uint64_t>(99);
            const std::uint64_t start = s->front();
            s->erase(s->begin());
            return std::optional(start);
        };
        server = fakes::makeServer(parameters);
    }

    // Runs a handler in the read lane of `request`; `during` changes the desktop while it runs.
    bool readSucceeds(const TovikBridgeRequest& request, const std::function<void()>& during) {
        // The plan must propose a read lane, since it is dereferenced without a check below.
        // Errors other than the bridge envelope pass through uncaught, which lets the nested-lane
        // test see DesktopOperationLaneError.
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
        try {
            server->withValidatedDesktopReadOperationLane(plan, *plan.target().desktopReadOperationLane, [&] {
                during();
                return TovikBridgeHandledResponse{TovikBridgeResponse::bool_(true), std::nullopt, std::nullopt,
                                                  std::nullopt};
            });
            return true;
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            // The request was no mistake: the target changed, and the listing renews it.
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::notFound);
            EXPECT_EQ(envelope.message(),
                      "The window or application to read moved, closed or was restarted before its read ended; the "
                      "read was discarded and nothing was changed. List the application's windows again (`windows`) "
                      "and retry with the target it gives.");
            return false;
        }
    }
};

TEST_F(ReadLaneTest, AnExactWindowThatMovesDuringTheReadDiscardsTheResult) {
    const auto request = windowCapture(7);
    {
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
        ASSERT_TRUE(plan.target().desktopReadOperationLane && plan.target().exactReadTarget);
    }
    // One past the largest 32-bit value, so it is refused although the fake providers would answer
    // for any window number.
    EXPECT_FALSE(readSucceeds(windowCapture(4294967296), [] {}));
    EXPECT_TRUE(readSucceeds(request, [] {}));
    // The handler runs to its end with x at 1 while the scope recorded x 0, so the check after it
    // fails.
    EXPECT_FALSE(readSucceeds(request, [this] { bounds->origin.x += 1; }));
    // This call resolves the window afresh at x 1 with owner 412, so the earlier move doesn't
    // count against it; the failure comes from the owner turning to 413 during the read.
    EXPECT_FALSE(readSucceeds(request, [this] { *owner = 413; }));
    // A window that no longer resolves is refused before any lane is taken.
    *owner = 0;
    bool ran = false;
    EXPECT_FALSE(readSucceeds(request, [&] { ran = true; }));
    EXPECT_FALSE(ran);
}

// Each of these is refused inside a lane the task already holds, so the refusal comes before the
// server asks for a lane of its own (which would be refused as nested).
TEST_F(ReadLaneTest, AnExactTargetThatDoesNotResolveIsRefusedBeforeAnyLane) {
    using Target = automation::DesktopObservationTargetRequest;
    using Selection = automation::WindowSelection;
    // One target with the start identities queued for it and whether it should resolve. An empty
    // list leaves the fake on its steady 99.
    struct Case {
        const char* name;
        TovikBridgeRequest request;
        std::vector<std::uint64_t> starts;
        bool resolves;
    };
    // The fake owner stays 412 throughout, so naming 413 as the expected owner fails and naming
    // 412 passes. Process 0 is refused before any start identity is read.
    for (const Case& c : {
             Case{"process 0", readLaneObservation(Target::pid(0, std::nullopt)), {}, false},
             Case{"a process whose two start reads differ", readLaneObservation(Target::pid(412, std::nullopt)),
                  {99, 100}, false},
             Case{"a live process", readLaneObservation(Target::pid(412, std::nullopt)), {}, true},
             Case{"a window whose owner's two start reads differ", windowCapture(7), {99, 100}, false},
             Case{"a window beyond 32 bits", windowCapture(4294967296), {}, false},
             Case{"a window of another owner than expected", readLaneObservation(Target::pid(413, Selection::id(7))),
                  {}, false},
             Case{"a window of the expected owner", readLaneObservation(Target::pid(412, Selection::id(7))), {}, true},
         }) {
        SCOPED_TRACE(c.name);
        const auto plan =
            TovikBridgeOperationResultSemantics::requestPlan(c.request, TovikBridgeRequestPlan::Vocabulary::current);
        ASSERT_TRUE(plan.target().desktopReadOperationLane && plan.target().exactReadTarget);
        *starts = c.starts;
        bool ran = false;
        // Resolvable rows run outside a held lane, because inside one they would meet the
        // nested-lane refusal.
        if (c.resolves) {
            EXPECT_TRUE(readSucceeds(c.request, [&] { ran = true; }));
            EXPECT_TRUE(ran);
            continue;
        }
        // If the server did ask for a lane here, the lane error would escape readSucceeds and fail
        // the test, so a plain false shows that the refusal came first.
        server->desktopOperationLaneCoordinator()->run(
            automation::DesktopOperationScope::global(), automation::DesktopOperationAccess::read,
            [&] { EXPECT_FALSE(readSucceeds(c.request, [&] { ran = true; })); });
        EXPECT_FALSE(ran);
    }
    // A resolvable target inside a held lane meets the nested-lane refusal instead.
    EXPECT_THROW(server->desktopOperationLaneCoordinator()->run(
                     automation::DesktopOperationScope::global(), automation::DesktopOperationAccess::read,
                     [&] { readSucceeds(windowCapture(7), [] {}); }),
                 automation::DesktopOperationLaneError);
}

TEST_F(ReadLaneTest, AProcessThatRestartsDuringTheReadDiscardsTheResult) {
    const auto request = readLaneObservation(automation::DesktopObservationTargetRequest::pid(412, std::nullopt));
    // The queue is empty until the handler runs, so resolving and both earlier checks read 99. The
    // handler then queues 100, the check after it reads that, and the result is discarded.
    EXPECT_FALSE(readSucceeds(request, [this] { starts->push_back(100); }));
}

// With no exact target there is no recorded identity to compare, so a move, a new owner and a new
// start identity during the read all leave the result standing.
TEST_F(ReadLaneTest, WithoutAnExactTargetTheSameMoveChangesNothing) {
    for (const auto& request : {readLaneScreenCapture(),
                                readLaneObservation(automation::DesktopObservationTargetRequest::screen(std::nullopt))}) {
        SCOPED_TRACE(std::string(platform::rawValue(request.operation())));
        const auto plan =
            TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
        // Both halves matter: a lane must be proposed for the helper to use, and the missing exact
        // target is what switches the checks off.
        ASSERT_TRUE(plan.target().desktopReadOperationLane.has_value());
        ASSERT_FALSE(plan.target().exactReadTarget.has_value());
        EXPECT_TRUE(readSucceeds(request, [this] {
            bounds->origin.x += 1;
            *owner = 413;
            starts->push_back(100);
        }));
    }
}

} // namespace
} // namespace tovik::bridge
