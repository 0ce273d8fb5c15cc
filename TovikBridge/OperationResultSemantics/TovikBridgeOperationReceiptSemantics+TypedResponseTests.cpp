#include <gtest/gtest.h>

#include <list>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptSemanticsTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace Semantics = TovikBridgeOperationReceiptSemantics;
namespace ResultSemantics = TovikBridgeOperationResultSemantics;
using Outcome = DesktopActionOutcome;
using Response = TovikBridgeResponse;
using testing::expectError;

using testing::request;

TovikBridgeRequestPlan plan(const TovikBridgeRequest& value) {
    return ResultSemantics::requestPlan(value, TovikBridgeRequestPlan::Vocabulary::current);
}

const std::string pinned = R"("target":{"kind":"windowId","windowId":42},"expectedIdentity":{"windowID":42,)"
                           R"("ownerProcessIdentifier":812,"ownerProcessStartIdentity":777,)"
                           R"("capturedBounds":[[10,20],[800,600]],"isMinimized":false})";

automation::ServiceWindowInfo window(platform::Rect bounds = platform::Rect(10, 20, 800, 600)) {
    automation::ServiceWindowInfo value;
    value.windowID = 42;
    value.title = "Report";
    value.bounds = bounds;
    value.isKeyWindow = true;
    value.mutationIdentity = automation::WindowMutationIdentity{42, 812, 777, bounds, false};
    return value;
}

Outcome confirmed() {
    return Outcome::confirmedChange(Outcome::Route::bridge,
                                    {Outcome::Delivery::Mechanism::accessibilityValue, Outcome::Delivery::Mode::background},
                                    Outcome::DispatchUnitCount::one());
}

Outcome unverified() {
    return Outcome::dispatchedUnverified(
        Outcome::Route::bridge, {Outcome::Delivery::Mechanism::accessibilityValue, Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Outcome::DispatchUnitCount::one());
}

TEST(TovikBridgeOperationReceiptSemanticsTyped, PostMutationWindowsProveWhatWasConfirmed) {
    const auto& move = request("moveWindow", "{" + pinned + R"(,"position":[10,20]})");
    const auto& minimize = request("minimizeWindow", "{" + pinned + "}");
    const auto& focus = request("focusWindow", "{" + pinned + "}");
    const auto& close = request("closeWindow", "{" + pinned + "}");
    const auto& unpinned = request("moveWindow", R"({"target":{"kind":"windowId","windowId":42},"position":[1,2]})");
    auto minimized = window();
    minimized.isMinimized = true;
    minimized.mutationIdentity->isMinimized = true;
    auto withEvidence = minimized;
    withEvidence.mutationPostconditionEvidence = automation::WindowMutationPostconditionEvidence{};
    auto otherOwner = window();
    otherOwner.mutationIdentity->ownerProcessStartIdentity = 778;
    struct Case {
        std::string label;
        const TovikBridgeRequest& request;
        std::optional<automation::ServiceWindowInfo> window;
        std::optional<Outcome> outcome;
        std::string phrase;
    };
    const std::vector<Case> cases = {
        {"move within 1.0", move, window(platform::Rect(11, 19, 800, 600)), confirmed(), ""},
        {"move off by 1.5", move, window(platform::Rect(11.5, 20, 800, 600)), confirmed(),
         "post-mutation window postcondition"},
        {"unverified move needs no postcondition", move, window(platform::Rect(300, 300, 800, 600)), unverified(), ""},
        {"no pinned window", unpinned, window(), confirmed(), "post-mutation window request target"},
        {"no window", move, std::nullopt, confirmed(), "post-mutation window response"},
        {"other owner generation", move, otherOwner, confirmed(), "post-mutation window identity"},
        {"minimize", minimize, minimized, confirmed(), ""},
        {"minimize with evidence", minimize, withEvidence, confirmed(), "post-mutation window postcondition"},
        {"focus after the window moved", focus, window(platform::Rect(10, 21, 800, 600)), unverified(),
         "post-mutation window bounds continuity"},
        {"confirmed close without window", close, std::nullopt, confirmed(), ""},
        {"confirmed close with window", close, window(), confirmed(), "post-mutation window postcondition"},
    };
    for (const auto& c : cases) {
        testing::expectPhrase([&] { Semantics::validatePostMutationWindow(c.window, plan(c.request), c.outcome); }, c.phrase, c.label);
    }
}

// The read-back window's identity must carry its bounds, and a focused window the pinned
// bounds, in every number: the same area drawn from its right edge is another frame.
TEST(TovikBridgeOperationReceiptSemanticsTyped, PostMutationWindowBoundsCompareExactly) {
    const auto& move = request("moveWindow", "{" + pinned + R"(,"position":[10,20]})");
    const auto& focus = request(
        "focusWindow", R"({"target":{"kind":"windowId","windowId":42},"expectedIdentity":{"windowID":42,)"
                       R"("ownerProcessIdentifier":812,"ownerProcessStartIdentity":777,)"
                       R"("capturedBounds":[[0,20],[800,600]],"isMinimized":false}})");
    for (const platform::testing::BoundsPair& pair :
         platform::testing::finiteBoundsPairs(platform::Rect(0, 20, 800, 600))) {
        auto carried = window(pair.recorded);
        carried.mutationIdentity->capturedBounds = pair.presented;
        testing::expectPhrase(
            [&] { Semantics::validatePostMutationWindow(carried, plan(move), unverified()); },
            pair.exactlyEqual ? "" : "post-mutation window identity", pair.name + ", identity");
        testing::expectPhrase(
            [&] { Semantics::validatePostMutationWindow(window(pair.presented), plan(focus), unverified()); },
            pair.exactlyEqual ? "" : "post-mutation window bounds continuity", pair.name + ", continuity");
    }
}

TEST(TovikBridgeOperationReceiptSemanticsTyped, TypedResponsesAnswerTheirRequest) {
    auto detection = json::decode<automation::ElementDetectionResult>(testing::responsePayloads().at("elementDetection"),
                                                                      json::CoderOptions::bridge());
    detection.snapshotId = "";
    detection.metadata.windowContext.reset();
    const auto& detect = request("detectElements", R"({"imageData":"iVBORw0KGgo="})");
    expectError([&] { Semantics::validateTypedResponseSemantics(Response::elementDetection(detection), Response::elementDetection(detection), plan(detect)); },
                TovikBridgeOperationReceiptError::receiptMismatch("element-detection generated snapshot"),
                "generated snapshot");
    detection.snapshotId = "S1";
    EXPECT_NO_THROW(Semantics::validateTypedResponseSemantics(Response::elementDetection(detection),
                                                              Response::elementDetection(detection), plan(detect)));
    const auto& named = request("detectElements", R"({"imageData":"iVBORw0KGgo=","snapshotId":"S2"})");
    expectError([&] { Semantics::validateTypedResponseSemantics(Response::elementDetection(detection), Response::elementDetection(detection), plan(named)); },
                TovikBridgeOperationReceiptError::receiptMismatch("element-detection response snapshot"), "snapshot");

    const auto& focused = request("getFocusedElement", R"({"targetProcessIdentifier":812})");
    EXPECT_NO_THROW(Semantics::validateTypedResponseSemantics(Response::focusedElement(std::nullopt),
                                                              Response::focusedElement(std::nullopt), plan(focused)));
    automation::UIFocusInfo info;
    info.role = "AXTextField";
    info.processId = 813;
    expectError([&] { Semantics::validateTypedResponseSemantics(Response::focusedElement(info), Response::focusedElement(info), plan(focused)); },
                TovikBridgeOperationReceiptError::receiptMismatch("focused-element response process"), "process");
}

TEST(TovikBridgeOperationReceiptSemanticsTyped, RelaunchesMustReturnANewGeneration) {
    const auto& relaunch = request(
        "relaunchApplicationWithOptions",
        R"({"force":false,"launchRequest":{"activates":true,"createsNewInstance":false,"openURLs":[],)"
        R"("waitForWindow":false,"waitUntilReady":false,"applicationBundleIdentifier":"com.apple.TextEdit"},)"
        R"("targetIdentifier":"TextEdit","expectedTargetIdentity":{"processIdentifier":812,"processStartIdentity":777},)"
        R"("waitSeconds":1.5})");
    automation::ServiceApplicationInfo application;
    application.processIdentifier = 812;
    application.processStartIdentity = 777;
    application.bundleIdentifier = "com.apple.TextEdit";
    application.name = "TextEdit";
    const auto run = [&](const automation::ServiceApplicationInfo& value) {
        Semantics::validateTypedResponseSemantics(Response::application(value), Response::application(value),
                                                  plan(relaunch));
    };
    expectError([&] { run(application); },
                TovikBridgeOperationReceiptError::receiptMismatch("relaunch response process generation"), "same");
    application.processStartIdentity = 778;
    EXPECT_NO_THROW(run(application));
    application.bundleIdentifier = "com.apple.Safari";
    expectError([&] { run(application); }, TovikBridgeOperationReceiptError::receiptMismatch("application response bundle"),
                "bundle");
}

} // namespace
} // namespace tovik::bridge
