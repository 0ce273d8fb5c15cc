#include <exception>
#include <map>
#include <string>
#include <utility>

#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressContext.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionResultSemantics.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using CoordinatedOutcome = DesktopActionOutcome;
using SpanKind = ResolvedObservationKind;
namespace CoordinatedSemantics = ObservationActionResultSemantics;
namespace CoordinatedProgress = DesktopObservationActionProgressContext;

constexpr const char* kCoordinatedOperation = "desktop observation";
constexpr const char* kForegroundCapture = "foreground observation capture";
const std::map<std::string, std::string> kFailedSpan{{"success", "false"}};

std::string captureSpanName(const SpanKind& kind) {
    return "capture." + kind.visit(platform::Overloaded{
                            [](const SpanKind::Screen&) { return std::string("screen"); },
                            [](const SpanKind::WindowID&) { return std::string("window"); },
                            [](const SpanKind::AppWindow&) { return std::string("window"); },
                            [](const SpanKind::Frontmost&) { return std::string("frontmost"); },
                            [](const SpanKind::Area&) { return std::string("area"); },
                            [](const SpanKind::Menubar&) { return std::string("area"); },
                            [](const SpanKind::MenubarPopover&) { return std::string("area"); },
                        });
}

// Bringing the target forward for its capture, as a phase of its own.
UIAutomationActionResult<> foregroundCaptureStep(const ResolvedObservationTarget& target) {
    return UIAutomationActionResult<>(
        {},
        CoordinatedOutcome::dispatchedUnverified(
            CoordinatedOutcome::Route::local,
            CoordinatedOutcome::Delivery{CoordinatedOutcome::Delivery::Mechanism::capturePipeline,
                                         CoordinatedOutcome::Delivery::Mode::foreground},
            CoordinatedOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            CoordinatedOutcome::DispatchUnitCount::one()),
        DesktopObservationService::observationTargetIdentity(target));
}

// `step()` timed as the span `name`, which a failure marks as failed before passing it on.
template <typename Step>
auto timedCoordinatedStep(DesktopObservationTraceRecorder& tracer, const std::string& name, Step step) {
    const auto start = platform::ContinuousClock::now();
    try {
        auto value = step();
        tracer.record(name, start, {});
        return value;
    } catch (...) {
        tracer.record(name, start, kFailedSpan);
        throw;
    }
}

} // namespace

DesktopObservationService::CoordinatedCapture DesktopObservationService::coordinatedCapture(
    const DesktopObservationRequest& request, DesktopObservationTraceRecorder& tracer,
    bool serializesDetection, const std::optional<DesktopObservationLanePlan>& lanePlan) {
    const auto body = [&] { return coordinatedCaptureBody(request, tracer, serializesDetection, lanePlan); };
    if (screenCapture_->captureTransactionGateOwner() == CaptureTransactionGateOwner::service)
        return body();
    return ScreenCaptureKitCaptureGate::withExclusiveCaptureOperation("desktopObservation", 8'000'000'000,
                                                                      body);
}

DesktopObservationService::CoordinatedCapture DesktopObservationService::coordinatedCaptureBody(
    const DesktopObservationRequest& request, DesktopObservationTraceRecorder& tracer,
    bool serializesDetection, const std::optional<DesktopObservationLanePlan>& lanePlan) {
    const bool foreground = request.capture.focus != CaptureFocus::background;
    DesktopStateSnapshot snapshot = timedCoordinatedStep(
        tracer, "state.snapshot", [&] { return stateSnapshotProvider_->snapshot(request.target); });
    const ActionContext resolution = timedCoordinatedStep(tracer, "target.resolve", [&] {
        return targetResolver_->resolveActionResult(request.target, snapshot);
    });

    const ActionContext a0 = resolutionActionContext(resolution, request);
    const ResolvedObservationTarget& resolved = a0.payload;
    validateResolvedTarget(resolved, lanePlan);
    validatePreCaptureObservationTarget(resolved);

    const ActionContext a1 =
        foreground ? composingAction(foregroundCaptureStep(resolved), a0, kForegroundCapture, false) : a0;
    CoordinatedProgress::record(a1);

    // Failures from here on happen after the target may have been brought forward.
    const auto preservedAgainst = [&](const ActionContext& context) {
        return CoordinatedSemantics::preservingFailure(std::current_exception(), context,
                                                       kCoordinatedOperation);
    };
    const std::string spanName = captureSpanName(resolved.kind());
    CaptureResult raw = [&] {
        try {
            return timedCoordinatedStep(tracer, spanName, [&] {
                return capture(resolved, request.target, request.capture, snapshot);
            });
        } catch (...) {
            std::rethrow_exception(preservedAgainst(a1));
        }
    }();
    const auto& diagnostics = raw.metadata.diagnostics();
    tracer.annotateLastSpan(spanName, diagnostics ? observationSpanMetadata(*diagnostics)
                                                  : std::map<std::string, std::string>());
    try {
        validateCaptureReceipt(raw, resolved);
        validateCurrentLaneIdentity(lanePlan);
    } catch (...) {
        std::rethrow_exception(preservedAgainst(a1));
    }

    CaptureResult normalized = normalize(raw, resolved, request.target);
    ResolvedObservationTarget bound = bindingCaptureReceipt(resolved, normalized, request.target);
    // The action as resolved, now about the bound target; the pre-capture step is composed
    // again below against what was really captured.
    ActionContext a2(bound, a0.outcome, a0.targetIdentity, a0.selectedLeafEvidence);
    if (foreground)
        a2 = composingAction(foregroundCaptureStep(bound), a2, kForegroundCapture, true);
    const ActionContext a3 = composingPotentialWebFocus(a2, bound, request);
    CoordinatedProgress::record(a3);

    std::optional<DetectionActionResult> detection;
    if (serializesDetection) {
        try {
            detection = detectIfNeeded(normalized, bound, request, tracer);
        } catch (const DesktopActionFailure&) {
            // The stage's own outcome replaces the potential web-focus phase.
            const auto rebuilt = projectingPipelineFailure(std::current_exception(), request,
                                                           observationTargetIdentity(bound));
            std::rethrow_exception(
                CoordinatedSemantics::preservingFailure(rebuilt, a2, kCoordinatedOperation));
        } catch (...) {
            std::rethrow_exception(preservedAgainst(a3));
        }
    }
    ActionContext a4 = composingDetection(detection, a3, bound, request);
    CoordinatedProgress::record(a4);
    return CoordinatedCapture{std::move(snapshot), std::move(a4), std::move(normalized),
                              std::move(detection)};
}

} // namespace tovik::automation
