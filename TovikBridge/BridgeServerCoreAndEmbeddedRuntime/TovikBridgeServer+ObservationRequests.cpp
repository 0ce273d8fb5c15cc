#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionResultProviding.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"
#include "TovikFoundation/SharedVocabulary/PathExpansion.hpp"

namespace tovik::bridge {

namespace {

using ObservationRequestCase = TovikBridgeRequest;
using ObservationTarget = automation::DesktopObservationTargetRequest;
using ObservationActionResult = automation::UIAutomationActionResult<automation::DesktopObservationResult>;
using ObservationDisposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using ObservationOutcome = DesktopActionOutcome;

constexpr const char* kReadOnlyObservationHint = "Observe the target before retrying and update the runtime host.";

TovikBridgeErrorEnvelope observationEnvelope(TovikBridgeErrorCode code, std::string message) {
    return TovikBridgeErrorEnvelope(code, std::move(message));
}

// Host and client resolve a relative output path against different working directories, so only
// a path that names one file for both is accepted.
void validateObservationOutputPath(const automation::DesktopObservationOutputOptions& output) {
    if (!output.path || platform::text::trimmingWhitespacesAndNewlines(*output.path).empty()) return;
    const std::string expanded = expandedPath(*output.path);
    if (expanded.starts_with('/') && expanded.find('\0') == std::string::npos) return;
    throw observationEnvelope(TovikBridgeErrorCode::invalidRequest,
                              "Desktop observation output path must be an absolute file path.");
}

// Who the target of a mutation is when the provider named none.
ObservationDisposition observationFallbackDisposition(const ObservationTarget& target) {
    const bool global = target.is<ObservationTarget::Screen>() || target.is<ObservationTarget::Area>() ||
                        target.is<ObservationTarget::AllScreens>() || target.is<ObservationTarget::Menubar>();
    return global ? ObservationDisposition::global() : ObservationDisposition::responseResolved();
}

ObservationDisposition observationDisposition(const ObservationTarget& target,
                                              const std::optional<automation::DesktopTargetIdentity>& identity) {
    return identity ? ObservationDisposition::handlerResolved(*identity) : observationFallbackDisposition(target);
}

// The envelope of a failure the observation ended with, answered inside the handled response.
TovikBridgeResponse observationFailureResponse(const DesktopActionFailure& failure) {
    return TovikBridgeResponse::error(
        TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, failure.routed(ObservationOutcome::Route::bridge)));
}

} // namespace

TovikBridgeResponse TovikBridgeServer::handleCaptureRequest(const TovikBridgeRequest& request) {
    return platform::MainActor::run([&]() -> TovikBridgeResponse {
        if (const auto* screen = request.payload<ObservationRequestCase::CaptureScreen>())
            return TovikBridgeResponse::capture(
                services_->screenCapture()->captureScreen(screen->displayIndex, screen->visualizerMode, screen->scale));
        if (const auto* window = request.payload<ObservationRequestCase::CaptureWindow>())
            return handleCaptureWindow(*window);
        if (const auto* front = request.payload<ObservationRequestCase::CaptureFrontmost>())
            return TovikBridgeResponse::capture(
                services_->screenCapture()->captureFrontmost(front->visualizerMode, front->scale));
        if (const auto* area = request.payload<ObservationRequestCase::CaptureArea>())
            return TovikBridgeResponse::capture(
                services_->screenCapture()->captureArea(area->rect, area->visualizerMode, area->scale));
        throw invalidRequest(request);
    });
}

TovikBridgeResponse TovikBridgeServer::handleCaptureWindow(const TovikBridgeCaptureWindowRequest& request) {
    // The id's range first, even beside an application identifier.
    if (const auto windowID = request.validatedWindowID())
        return TovikBridgeResponse::capture(
            services_->screenCapture()->captureWindow(*windowID, request.visualizerMode, request.scale));
    if (!request.appIdentifier.empty())
        return TovikBridgeResponse::capture(services_->screenCapture()->captureWindow(
            request.appIdentifier, request.windowIndex, request.visualizerMode, request.scale));
    throw observationEnvelope(TovikBridgeErrorCode::invalidRequest, "captureWindow requires appIdentifier or windowId");
}

bool TovikBridgeServer::prefersScreenCaptureKitFirst(const automation::DesktopObservationRequest& request) const {
    if (!hostCapabilities_.contains("screenCaptureKitProcessOwnership")) return false;
    if (request.capture.engine != automation::CaptureEnginePreference::auto_ ||
        request.capture.focus != automation::CaptureFocus::background || !request.target.is<ObservationTarget::Screen>())
        return false;
    // The claim comes before the host identity is looked at, so it is made even when its receipt
    // then counts for nothing.
    std::optional<OwnerReceipt> receipt;
    try {
        receipt = screenCaptureKitOwnerClaimProvider_();
    } catch (const platform::Error&) {
        return false;
    }
    return hostIdentity_ && hostIdentity_->processStartIdentity() &&
           receipt->processIdentifier == hostIdentity_->processIdentifier() &&
           receipt->processStartIdentity == *hostIdentity_->processStartIdentity();
}

TovikBridgeHandledResponse TovikBridgeServer::handleDesktopObservationRequest(const TovikBridgeRequest& request) {
    return platform::MainActor::run([&]() -> TovikBridgeHandledResponse {
        const auto* payload = request.payload<ObservationRequestCase::DesktopObservation>();
        if (payload == nullptr) throw invalidRequest(request);
        const automation::DesktopObservationRequest& observation = *payload;

        if (observation.output.includeImageData && !hostCapabilities_.contains("desktopObservationInlinePixels"))
            throw observationEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                      "Bridge host does not support desktopObservationInlinePixels");
        validateObservationOutputPath(observation.output);
        validateAttestedWebFocusTarget(observation);
        const bool screenCaptureKitFirst = prefersScreenCaptureKitFirst(observation);

        const auto service = services_->desktopObservation();
        if (!service) throw operationHandlerUnavailable(request.operation());
        const bool actionAware = dynamic_cast<automation::DesktopObservationActionResultProviding*>(service.get()) != nullptr;
        if (!actionAware) {
            const auto* popover = observation.target.as<ObservationTarget::MenubarPopover>();
            if (popover != nullptr && popover->openIfNeeded)
                throw DesktopActionFailure::preDispatchRefusal(
                    ObservationOutcome::Route::local, ObservationOutcome::RefusalReason::runtimeIncompatible,
                    "Menu-bar popover opening requires an action-result-aware observation service.",
                    "Update the runtime host before retrying this conditional background mutation.", std::nullopt,
                    std::nullopt);
        }

        // The service is read again for the run itself, as every other handler reads it per call.
        std::optional<ObservationActionResult> actionResult;
        const automation::DesktopObservationResult observed =
            automation::ScreenCaptureService::withModernFirstAutomaticCapture(screenCaptureKitFirst, [&]() -> automation::DesktopObservationResult {
                const auto running = services_->desktopObservation();
                if (!running) throw operationHandlerUnavailable(request.operation());
                if (!actionAware) return running->observe(observation);
                actionResult.emplace(running->observeResult(observation));
                return actionResult->payload;
            });

        validateAttestedObservationBinding(observation, observed, false);
        const automation::DesktopObservationResult attested = observed.attestingCaptureContent();
        validateAttestedObservationBinding(observation, attested, true);
        // The digest keeps describing the full image when the pixels stay home.
        const TovikBridgeResponse response = TovikBridgeResponse::desktopObservation(
            observation.output.includeImageData ? attested : attested.withoutImageData());

        const bool mayMutate = request.mayMutateDesktop();
        if (actionResult && mayMutate) {
            if (!actionResult->outcome)
                throw DesktopActionFailure::indeterminate(
                    ObservationOutcome::Route::local, std::nullopt, ObservationOutcome::IndeterminateEvidence::completionUnknown,
                    std::nullopt, "The desktop observation provider returned without a canonical action outcome.",
                    kReadOnlyObservationHint, std::nullopt);
            const TovikBridgeHandledResponse::Mutation mutation{
                *actionResult->outcome, observationDisposition(observation.target, actionResult->targetIdentity)};
            if (const auto failure = observationFailure(*actionResult, *actionResult->outcome))
                return TovikBridgeHandledResponse{observationFailureResponse(*failure), mutation, std::nullopt, std::nullopt};
            return TovikBridgeHandledResponse{response, mutation, std::nullopt, std::nullopt};
        }
        if (actionResult) {
            const auto failure = readOnlyObservationFailure(*actionResult);
            if (!failure) return TovikBridgeHandledResponse{response, std::nullopt, std::nullopt, actionResult->targetIdentity};
            const auto attributed =
                TovikBridgeOperationTargetAttribution::resolve(request, response, actionResult->targetIdentity);
            return TovikBridgeHandledResponse{observationFailureResponse(*failure), std::nullopt, std::nullopt, attributed};
        }
        if (mayMutate) {
            using Delivery = ObservationOutcome::Delivery;
            const auto mode = observation.capture.focus == automation::CaptureFocus::background ? Delivery::Mode::background
                                                                                                 : Delivery::Mode::foreground;
            return TovikBridgeHandledResponse{
                response,
                TovikBridgeHandledResponse::Mutation{
                    ObservationOutcome::dispatchedUnverified(ObservationOutcome::Route::local,
                                                             Delivery{Delivery::Mechanism::capturePipeline, mode},
                                                             ObservationOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                             ObservationOutcome::DispatchUnitCount::one()),
                    observationFallbackDisposition(observation.target)},
                std::nullopt, std::nullopt};
        }
        return readResponse(response);
    });
}

std::optional<DesktopActionFailure> TovikBridgeServer::readOnlyObservationFailure(const ObservationActionResult& result) {
    if (!result.outcome) return std::nullopt;
    const ObservationOutcome& outcome = *result.outcome;
    if (outcome.state() == ObservationOutcome::State::confirmedNoChange && !outcome.delivery() &&
        outcome.dispatchState().is<ObservationOutcome::DispatchState::None>())
        return std::nullopt;
    const auto receipt = result.actionTargetReceipt();
    if (auto failure = DesktopActionFailure::make(
            outcome, "Read-only desktop observation returned a non-success or dispatching outcome.",
            kReadOnlyObservationHint, std::nullopt, std::nullopt, receipt))
        return failure;
    // A confirmed outcome forms no failure: a read that claims a confirmed effect contradicts itself.
    return DesktopActionFailure::indeterminate(outcome.route(), outcome.delivery(),
                                               ObservationOutcome::IndeterminateEvidence::completionUnknown,
                                               outcome.dispatchState().unitCount(),
                                               "Read-only desktop observation contradicted its no-dispatch contract.",
                                               kReadOnlyObservationHint, std::nullopt)
        .attributed(receipt);
}

} // namespace tovik::bridge
