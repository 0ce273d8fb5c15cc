#pragma once

// Fixtures of the observation's action rules: outcomes of each kind, selected leaves and the
// observation target of the shared target fixtures (process 812, window 4711).

#include <optional>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationTarget.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::automation::testing {

using Outcome = DesktopActionOutcome;
using Route = Outcome::Route;
using Delivery = Outcome::Delivery;
using Count = Outcome::DispatchUnitCount;
using Receipt = DesktopActionTargetReceipt;
using Leaves = std::vector<DesktopSelectedLeafEvidence>;

inline const Delivery kWindowEvents{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background};
inline const Delivery kBackgroundCapture{Delivery::Mechanism::capturePipeline, Delivery::Mode::background};
inline const Delivery kForegroundCapture{Delivery::Mechanism::capturePipeline, Delivery::Mode::foreground};
inline const Receipt kWindowReceipt{kPid, kStart, kWindowID};
inline const Receipt kProcessReceipt{kPid, kStart, std::nullopt};

inline Outcome confirmedChange(std::optional<Count> count = Count::make(3), Delivery delivery = kWindowEvents) {
    return Outcome::confirmedChange(Route::bridge, delivery, count);
}
inline Outcome noChange(Route route = Route::local) {
    return Outcome::confirmedNoChange(route);
}
inline Outcome unverified(std::optional<Count> count = Count::one(), Delivery delivery = kWindowEvents) {
    return Outcome::dispatchedUnverified(Route::bridge, delivery, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         count);
}
inline Outcome mayHave(std::optional<Count> count = std::nullopt, Delivery delivery = kWindowEvents) {
    return Outcome::indeterminate(Route::bridge, delivery, Outcome::IndeterminateEvidence::completionUnknown, count);
}
inline Outcome refusedOutcome() {
    return Outcome::refused(Route::local, Outcome::RefusalReason::targetUnavailable);
}

// A menu-bar item chosen in the given target.
inline DesktopSelectedLeafEvidence leaf(Receipt receipt = kWindowReceipt) {
    return DesktopSelectedLeafEvidence(DesktopSelectedLeafEvidence::Kind::menuBarItem, "clock",
                                       DesktopSelectedLeafEvidence::MatchKind::exact, receipt, 0, "Clock",
                                       std::nullopt, "AXMenuBarItem", std::nullopt, platform::Rect(10, 0, 40, 22),
                                       DesktopSelectedLeafEvidence::digestCandidateSet({"Clock"}), 1, 1, false);
}

// A request observing `target` with the given focus and detection.
inline DesktopObservationRequest observationRequest(
    CaptureFocus focus, DetectionMode mode = DetectionMode::accessibility, bool allowWebFocusFallback = false,
    DesktopObservationTargetRequest target = DesktopObservationTargetRequest::frontmost()) {
    DesktopObservationRequest request{std::move(target), {}, {}, {}, {}};
    request.capture.focus = focus;
    request.detection.mode = mode;
    request.detection.allowWebFocusFallback = allowWebFocusFallback;
    return request;
}

// A menu-bar popover target, which may be clicked open or not.
inline DesktopObservationTargetRequest popoverTarget(bool opensIfNeeded) {
    return DesktopObservationTargetRequest::menubarPopover(
        {"Clock"}, opensIfNeeded ? std::optional<MenuBarPopoverOpenOptions>(MenuBarPopoverOpenOptions{})
                                 : std::nullopt);
}

inline ApplicationIdentity application(std::int32_t pid = kPid, std::optional<std::uint64_t> start = kStart) {
    ApplicationIdentity app;
    app.processIdentifier = pid;
    app.processStartIdentity = start;
    app.name = "Clock";
    return app;
}

// The detection context of the fixture window: its identity captured at `captured`, the window
// at `bounds`.
inline WindowContext windowContext(std::optional<platform::Rect> captured = kWindowBounds,
                                   std::optional<platform::Rect> bounds = kWindowBounds) {
    WindowContext context;
    context.applicationProcessId = kPid;
    context.applicationProcessStartIdentity = kStart;
    context.windowID = kWindowID;
    context.windowBounds = bounds;
    context.windowMutationIdentity = windowIdentity(captured);
    return context;
}

// The fixture window observed as an application window.
inline ResolvedObservationTarget resolvedWindow(std::optional<WindowContext> context = windowContext(),
                                                std::optional<ApplicationIdentity> app = application(),
                                                ResolvedObservationKind kind = ResolvedObservationKind::appWindow()) {
    return ResolvedObservationTarget(std::move(kind), std::move(app), WindowIdentity{kWindowID, "Clock", kWindowBounds, 0},
                                     kWindowBounds, std::move(context));
}

// A detection that read the given window context.
inline ElementDetectionResult detectionResult(std::optional<WindowContext> context = windowContext()) {
    return ElementDetectionResult{"snapshot-1", "", DetectedElements{},
                                  DetectionMetadata(0.25, 0, "ax", {}, std::move(context), false)};
}

} // namespace tovik::automation::testing
