// The thirty operations the host library admits, each sent through the authorised dispatch of a
// server over the library's own embedded service graph on the demo desktop: every one reaches
// the handler that serves it.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "ZefDesktop/DemoSceneTesting.hpp"
#include "ZefDesktop/Desktop/Desktop.hpp"

namespace zef::desktop {
namespace allowed_operations_tests {

using tovik::bridge::TovikBridgeOperation;
using tovik::bridge::TovikBridgeRequest;
using tovik::bridge::TovikBridgeServer;

// The request of case `name` with `payload` as its bridge JSON (none: no payload).
TovikBridgeRequest allowedRequest(const std::string& name, const std::string& payload = "") {
    const std::string document =
        payload.empty() ? "{\"" + name + "\":{}}" : "{\"" + name + "\":{\"_0\":" + payload + "}}";
    return platform::json::decode<TovikBridgeRequest>(document, platform::json::CoderOptions::bridge());
}

// How one dispatch ended: the response case, or the error's description.
struct AllowedAnswer {
    std::string responseCase;
    std::string error;
};

class AllowedOperations : public ::testing::Test {
protected:
    AllowedOperations() { platform::sim::Scene::load(testing::demoScenePath()).apply(desktop); }

    AllowedAnswer dispatch(const TovikBridgeRequest& request, bool attested) {
        try {
            const auto handled =
                tovik::bridge::TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
                    attested, [&] {
                        return server->handleAuthorized(request, std::nullopt,
                                                        tovik::automation::PermissionsStatus{});
                    });
            return AllowedAnswer{std::string(platform::rawValue(handled.response.caseKey())), ""};
        } catch (...) {
            return AllowedAnswer{"", platform::localizedDescriptionOf(std::current_exception())};
        }
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The desktop's backends hold its reads still already; these lanes are the fixture's, so that a
    // read the graph leaves behind is drained before the desktop goes.
    tovik::automation::testing::HeldDetachedReads detachedReads;
    platform::testing::TempDir directory;
    // The graph's lanes and the server's, as in the host: one coordinator, here in the test's
    // directory.
    std::shared_ptr<tovik::automation::DesktopOperationLaneCoordinator> lanes =
        std::make_shared<tovik::automation::DesktopOperationLaneCoordinator>(directory.path(".tovik"));
    std::shared_ptr<tovik::bridge::TovikEmbeddedBridgeServices> services =
        std::make_shared<tovik::bridge::TovikEmbeddedBridgeServices>(
            std::make_shared<tovik::automation::DesktopMutationWatermarkStore>(directory.path("watermarks")),
            tovik::automation::InMemorySnapshotManager::Options(600, 25, false, true),
            tovik::bridge::TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
            std::make_shared<tovik::automation::NoopAutomationFeedbackClient>(), lanes);
    std::shared_ptr<TovikBridgeServer> server = [this] {
        TovikBridgeServer::Parameters parameters;
        parameters.services = services;
        parameters.allowedOperations = Desktop::allowedOperations();
        parameters.desktopOperationLaneCoordinator = lanes;
        parameters.screenCaptureKitProcessCapabilityRegistrar = [] {};
        parameters.screenCaptureKitOwnershipPreparer = [] {};
        parameters.permissionStatusEvaluator = [](bool) { return tovik::automation::PermissionsStatus{}; };
        return std::make_shared<TovikBridgeServer>(std::move(parameters));
    }();
};

TEST_F(AllowedOperations, EveryAllowedOperationReachesTheHandlerThatServesIt) {
    const auto sample = [](const std::string& name) {
        const auto& payloads = tovik::bridge::testing::requestPayloads();
        const auto found = payloads.find(name);
        return allowedRequest(name, found == payloads.end() ? "" : found->second);
    };
    // Viewer's "Scratch" as its listing pins it, live on this desktop.
    const auto start = TovikBridgeServer::defaultProcessStartIdentity(4194306);
    ASSERT_TRUE(start.has_value());
    const std::string scratch =
        R"("target":{"kind":"windowId","windowId":202},"expectedIdentity":{"windowID":202,)"
        R"("ownerProcessIdentifier":4194306,"ownerProcessStartIdentity":)" +
        std::to_string(*start) + R"(,"capturedBounds":[[760,200],[560,400]]})";
    const auto scratchRequest = [&](const std::string& name, const std::string& extra = "") {
        return allowedRequest(name, "{" + scratch + extra + "}");
    };
    struct Row {
        TovikBridgeRequest request;
        // What the real handler answers: "=<response case>" or a text its error contains; plain
        // form first, attested form second.
        std::string plain;
        std::string attested;
    };
    const std::vector<Row> rows{
        {sample("listApplications"), "=applications", "=applications"},
        {allowedRequest("listWindows", R"({"target":{"kind":"application","app":"PID:4194306"}})"),
         "=windows", "=windows"},
        {allowedRequest("listMenus", R"({"appIdentifier":"PID:4194305"})"), "=menuStructure",
         "=menuStructure"},
        {sample("desktopObservation"), "Desktop observation target was not found: window id 4711",
         "Desktop observation target was not found: window id 4711"},
        {sample("ownsSnapshot"), "Invalid producer-bound snapshot reference",
         "Invalid producer-bound snapshot reference"},
        {sample("getDetectionResult"), "Invalid snapshot reference 'S1'", "Invalid snapshot reference 'S1'"},
        {sample("beginSnapshotMutation"), "Invalid snapshot reference 'S1'",
         "Invalid snapshot reference 'S1'"},
        {sample("finishSnapshotMutation"), "Invalid snapshot reference 'S1'",
         "Invalid snapshot reference 'S1'"},
        {allowedRequest(
             "targetedClick",
             R"({"target":{"kind":"coordinates","x":5,"y":5},"clickType":"right","targetProcessIdentifier":4194306})"),
         "PID-only coordinates are refused", "PID-only coordinates are refused"},
        {sample("targetedClick"),
         "Exact-window click requires a matching process-generation identity and bounds",
         "Exact-window click requires a matching process-generation identity and bounds"},
        {sample("setValue"), "Snapshot 's' is no longer available for element mutation.",
         "Snapshot 's' is no longer available for element mutation."},
        {sample("exactWindowTargetedHotkey"),
         "Clipboard-guarded paste requires a retained focused-element receipt",
         "Clipboard-guarded paste requires a retained focused-element receipt"},
        {sample("selectText"), "Snapshot 's' is no longer available for element mutation.",
         "Snapshot 's' is no longer available for element mutation."},
        // The sample insert names a snapshot that never existed; the scene's clipboard has text and
        // files but no image, and the sample image is no image at all.
        {sample("literalInsert"), "Invalid snapshot reference 'S1'", "Invalid snapshot reference 'S1'"},
        {sample("clipboardTextRead"), "=clipboardText", "=clipboardText"},
        {sample("clipboardImageRead"), "=clipboardImage", "=clipboardImage"},
        {sample("clipboardFilesRead"), "=clipboardFiles", "=clipboardFiles"},
        {sample("clipboardTextWrite"), "=clipboardTextWrite", "=clipboardTextWrite"},
        {sample("clipboardImageWrite"),
         "Clipboard images require one complete PNG, JPEG, or TIFF frame of at most 64 million pixels.",
         "Clipboard images require one complete PNG, JPEG, or TIFF frame of at most 64 million pixels."},
        {sample("targetedScroll"), "Scroll amount must be between", "Scroll amount must be between"},
        {sample("exactWindowDrag"), "Exact-window receipt bounds do not match the captured window identity",
         "Exact-window receipt bounds do not match the captured window identity"},
        {sample("launchApplicationWithOptions"), "Application 'TextEdit' not found",
         "Application 'TextEdit' not found"},
        {sample("activateApplication"), "Application 'PID:412' not found", "Application 'PID:412' not found"},
        // The sample names no generation, which the host's pinned quit demands.
        {sample("quitApplication"), "Bridge application quit requires a process-generation identity",
         "Bridge application quit requires a process-generation identity"},
        // The window rows act on Scratch itself, in this order; under attested semantics the
        // confirmed change is read back and answered as the window.
        {scratchRequest("focusWindow"), "=ok", "=window"},
        {scratchRequest("minimizeWindow"), "=ok", "=window"},
        {scratchRequest("restoreWindow"), "=ok", "=window"},
        {scratchRequest("moveWindow", R"(,"position":[760,200])"), "=ok", "=window"},
        {scratchRequest("resizeWindow", R"(,"size":[560,400])"), "=ok", "=window"},
        // The plain close has already closed Scratch when the attested one runs.
        {scratchRequest("backgroundCloseWindow"), "=ok", "Window 202 closed since it was listed; nothing was sent."},
    };
    std::set<TovikBridgeOperation> covered;
    for (const Row& row : rows) {
        covered.insert(row.request.operation());
        for (const bool attested : {false, true}) {
            const std::string& expected = attested ? row.attested : row.plain;
            SCOPED_TRACE(std::string(platform::rawValue(row.request.operation())) +
                         (attested ? " attested" : " plain"));
            const auto answer = dispatch(row.request, attested);
            if (expected.starts_with("=")) {
                EXPECT_EQ(answer.responseCase, expected.substr(1)) << answer.error;
            } else {
                EXPECT_NE(answer.error.find(expected), std::string::npos) << answer.error;
            }
        }
    }
    EXPECT_EQ(covered, Desktop::allowedOperations());
}

} // namespace allowed_operations_tests
} // namespace zef::desktop
