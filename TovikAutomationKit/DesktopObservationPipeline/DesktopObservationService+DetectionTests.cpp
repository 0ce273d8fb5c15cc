#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using namespace std::chrono_literals;

const platform::Rect kOtherBounds(10, 20, 300, 200);

// What the detection context of a target named A (window 7) looks like.
WindowContext targetContextA() {
    WindowContext context;
    context.applicationName = "A";
    context.applicationBundleId = "com.example.a";
    context.applicationBundlePath = "/Applications/A.app";
    context.applicationExecutablePath = "/Applications/A.app/A";
    context.applicationProcessId = 11;
    context.applicationProcessStartIdentity = 5;
    context.windowTitle = "A window";
    context.windowID = 7;
    context.windowBounds = kOtherBounds;
    context.windowMutationIdentity = WindowMutationIdentity{7, 11, 5, kOtherBounds, false};
    context.focusedElement = focusedField();
    context.allowApplicationScopedAccessibilityFallback = true;
    context.requiresFreshAccessibilityTree = true;
    return context;
}

TEST(DesktopObservationDetection, WindowContextsMergeTargetNamesWithCapturedWindowFacts) {
    struct Case {
        std::string name;
        std::optional<WindowContext> target;
        CaptureResult capture;
        std::optional<WindowContext> merged;
    };
    // Capture of application B (process 812) with window 4711.
    const CaptureResult b = windowCapture();
    WindowContext fromB;
    fromB.applicationName = "Clock";
    fromB.applicationBundleId = "com.example.clock";
    fromB.applicationProcessId = kPid;
    fromB.windowTitle = "Clock";
    fromB.windowID = kWindowID;
    fromB.windowBounds = kWindowBounds;
    fromB.windowMutationIdentity = windowIdentity();
    fromB.requiresFreshAccessibilityTree = false;

    WindowContext namedAWindowB = fromB;
    namedAWindowB.applicationName = "A";
    namedAWindowB.applicationBundleId = "com.example.a";
    namedAWindowB.applicationProcessId = 11;
    namedAWindowB.windowTitle = "A window";
    namedAWindowB.requiresFreshAccessibilityTree = true;

    WindowContext noWindowInfo;
    noWindowInfo.applicationName = "A";
    noWindowInfo.applicationBundleId = "com.example.a";
    noWindowInfo.applicationProcessId = 11;
    noWindowInfo.windowTitle = "A window";
    noWindowInfo.windowID = 7;
    noWindowInfo.windowBounds = kOtherBounds;
    noWindowInfo.requiresFreshAccessibilityTree = true;

    WindowContext foreignIdentity = fromB;
    foreignIdentity.windowMutationIdentity = std::nullopt;
    WindowContext ownerFromIdentity = fromB;
    ownerFromIdentity.applicationName = std::nullopt;
    ownerFromIdentity.applicationBundleId = std::nullopt;

    const std::vector<Case> cases = {
        {"capture alone", std::nullopt, b, fromB},
        {"target names, captured window", targetContextA(), b, namedAWindowB},
        {"no window info: the target's window, no identity", targetContextA(),
         windowCapture(capturedApplication(), std::nullopt),
         [&] {
             WindowContext context = noWindowInfo;
             context.applicationName = "A";
             return context;
         }()},
        {"identity of another window", std::nullopt,
         windowCapture(capturedApplication(),
                       capturedWindow(kWindowBounds, WindowMutationIdentity{kWindowID + 1, kPid, kStart,
                                                                            kWindowBounds, false})),
         foreignIdentity},
        {"identity of another owner", std::nullopt,
         windowCapture(capturedApplication(),
                       capturedWindow(kWindowBounds, WindowMutationIdentity{kWindowID, kPid + 1, kStart,
                                                                            kWindowBounds, false})),
         foreignIdentity},
        {"window without application: owner from the identity", std::nullopt, windowCapture(std::nullopt),
         ownerFromIdentity},
        {"nothing at all", std::nullopt, windowCapture(std::nullopt, std::nullopt), std::nullopt},
    };
    for (const Case& c : cases) {
        const ResolvedObservationTarget target(ResolvedObservationKind::appWindow(), std::nullopt,
                                               std::nullopt, std::nullopt, c.target);
        EXPECT_EQ(DesktopObservationService::windowContext(target, c.capture), c.merged) << c.name;
    }
}

TEST(DesktopObservationDetection, SendsTheRequestOptionsAndRecordsOneSpan) {
    ObservationRig rig;
    const auto service = rig.service();
    DesktopObservationRequest request = windowRequest();
    request.detection.includeMenuBarElements = true;
    request.detection.traversalBudget = AXTraversalBudget{3, 40, 5};
    request.detection.preferOCR = true;
    request.output.snapshotID = "reserved";
    const ResolvedObservationTarget target(ResolvedObservationKind::appWindow(), std::nullopt, std::nullopt,
                                           std::nullopt, targetContextA());

    platform::MainActor::run([&] {
        DesktopObservationTraceRecorder tracer;
        ASSERT_TRUE(
            service->detectIfNeeded(windowCapture(std::nullopt, std::nullopt), target, request, tracer));
        ASSERT_EQ(rig.automation->contexts.size(), 1U);
        const WindowContext& sent = *rig.automation->contexts[0];
        EXPECT_EQ(sent.applicationName, "A");
        EXPECT_EQ(sent.windowID, 7);
        EXPECT_FALSE(sent.windowMutationIdentity.has_value());
        EXPECT_EQ(sent.shouldFocusWebContent, false);
        EXPECT_EQ(sent.includeMenuBarElements, true);
        EXPECT_EQ(sent.traversalBudget, (AXTraversalBudget{3, 40, 5}));
        EXPECT_EQ(sent.requiresFreshAccessibilityTree, true);
        EXPECT_FALSE(sent.accessibilityTimeoutSeconds.has_value());
        // Never carried from the target's own context.
        EXPECT_FALSE(sent.applicationBundlePath || sent.applicationExecutablePath ||
                     sent.applicationProcessStartIdentity || sent.focusedElement ||
                     sent.allowApplicationScopedAccessibilityFallback);
        EXPECT_EQ(rig.automation->snapshotIds[0], "reserved");
        EXPECT_EQ(rig.automation->requestTimeouts[0], std::nullopt);
        ASSERT_EQ(tracer.spans().size(), 1U);
        EXPECT_EQ(tracer.spans()[0].name, "detection.ax");
        EXPECT_TRUE(tracer.spans()[0].metadata.empty());

        // Nothing about either side: the request's own options still go out.
        rig.automation->contexts.clear();
        ASSERT_TRUE(service->detectIfNeeded(windowCapture(std::nullopt, std::nullopt),
                                            ResolvedObservationTarget(ResolvedObservationKind::frontmost()),
                                            request, tracer));
        EXPECT_EQ(rig.automation->contexts[0]->includeMenuBarElements, true);
        EXPECT_EQ(rig.automation->contexts[0]->requiresFreshAccessibilityTree, false);
        EXPECT_FALSE(rig.automation->contexts[0]->windowID.has_value());

        // Detection off: no call and no span, whatever else is asked.
        request.detection.mode = DetectionMode::none;
        EXPECT_FALSE(service->detectIfNeeded(windowCapture(), target, request, tracer));
        EXPECT_EQ(rig.automation->contexts.size(), 1U);
        EXPECT_EQ(tracer.spans().size(), 2U);

        // A failure leaves one failed span and passes unchanged.
        request.detection.mode = DetectionMode::accessibilityAndOCR;
        rig.automation->answer = []() -> ElementDetectionResult { throw TovikError::timeout("tree"); };
        EXPECT_EQ(failureOf([&] { service->detectIfNeeded(windowCapture(), target, request, tracer); }),
                  "Operation timed out: tree");
        ASSERT_EQ(tracer.spans().size(), 3U);
        EXPECT_EQ(tracer.spans()[2].metadata, (std::map<std::string, std::string>{{"success", "false"}}));
    });
}

TEST(DesktopObservationDetection, OneTimeOutServesAsDeadlineRequestTimeOutAndContextTimeOut) {
    ObservationRig rig;
    const auto service = rig.service();
    DesktopObservationRequest request = windowRequest();
    request.timeout.detection = 2.5;

    // Answered in time.
    const auto answered = platform::MainActor::run([&] {
        DesktopObservationTraceRecorder tracer;
        return service->detectIfNeeded(windowCapture(), resolvedWindow(), request, tracer);
    });
    ASSERT_TRUE(answered);
    EXPECT_EQ(rig.automation->requestTimeouts.at(0), 2.5);
    EXPECT_EQ(rig.automation->contexts.at(0)->accessibilityTimeoutSeconds, 2.5);

    // A detection that hangs past the deadline: the time-out with the configured seconds and a
    // failed span; the hung call is let go afterwards.
    const auto release = platform::OneShot<bool>::make();
    const auto entered = platform::OneShot<bool>::make();
    rig.automation->answer = [release, entered] {
        entered->deliver(true);
        release->wait();
        return axResult();
    };
    auto observing = platform::Task<std::string>::start([&] {
        return platform::MainActor::run([&] {
            DesktopObservationTraceRecorder tracer;
            const std::string failure = failureOf(
                [&] { service->detectIfNeeded(windowCapture(), resolvedWindow(), request, tracer); });
            return failure + " | " + tracer.spans().at(0).metadata.at("success");
        });
    });
    // The deadline is set before the call starts: 2.5 s on, the deadline has come.
    entered->wait();
    rig.clock->advance(2500ms);
    EXPECT_EQ(observing.value(), CaptureError::detectionTimedOut(2.5).localizedDescription() + " | false");
    release->deliver(true);

    // A time-out that is no positive number fails before the service is called.
    request.timeout.detection = 0;
    const std::size_t calls = rig.automation->contexts.size();
    EXPECT_EQ(platform::MainActor::run([&] {
                  DesktopObservationTraceRecorder tracer;
                  return failureOf(
                      [&] { service->detectIfNeeded(windowCapture(), resolvedWindow(), request, tracer); });
              }),
              CaptureError::detectionTimedOut(0).localizedDescription());
    EXPECT_EQ(rig.automation->contexts.size(), calls);
}

} // namespace
} // namespace tovik::automation
