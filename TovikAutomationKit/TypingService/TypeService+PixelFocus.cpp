#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"
#include "TovikAutomationKit/TypingService/TypeService.hpp"
#include "TovikAutomationKit/InputDrivers/TypingUnitLane.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Delivery = DesktopActionOutcome::Delivery;
using Route = DesktopActionOutcome::Route;

constexpr auto kPixelFocusBaselineTimeout = std::chrono::milliseconds(200);
constexpr const char* kPixelFocusObserveHint = "Observe the exact target before deciding whether to retry.";
constexpr const char* kPixelFocusSnapshotHint =
    "Observe the exact target before any retry and do not reuse this snapshot.";

// Carried out of the plan to the entry, which words them.
struct PixelFocusSnapshotPreparationFailure : platform::Error {
    explicit PixelFocusSnapshotPreparationFailure(std::string cause) : causeDescription(std::move(cause)) {}
    std::string causeDescription;
};
struct PixelFocusSnapshotPreparationCancellation : platform::Error {};
struct PixelFocusActionPreDispatchFailure : platform::Error {
    explicit PixelFocusActionPreDispatchFailure(std::string cause) : causeDescription(std::move(cause)) {}
    std::string causeDescription;
};
struct PixelFocusActionPreDispatchCancellation : platform::Error {};

struct PixelFocusPlanEntryState {
    bool entered = false;
};

// What the plan's execute step leaves for its caller.
struct PixelFocusCells {
    std::optional<TypeService::TypeActionPayloadSummary> payload;
    bool outcomeSet = false;
    std::optional<DesktopActionOutcome> outcome;
};

const Delivery kPixelFocusWindowEvents{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background};

DesktopActionTargetReceipt pixelFocusAttribution(const ExactWindowPixelFocusTypeRequest& request) {
    return DesktopActionTargetReceipt{request.windowIdentity.ownerProcessIdentifier,
                                      request.windowIdentity.ownerProcessStartIdentity,
                                      request.windowIdentity.windowID};
}

} // namespace

UIAutomationActionResult<TypeResult>
TypeService::typeActionsByFocusingPixel(const ExactWindowPixelFocusTypeRequest& request,
                                        const FocusedElementValidator& deliveryValidator,
                                        const FocusedElementValidator& continuationValidator,
                                        const ValidatedReceiverProvider& validatedReceiverProvider) const {
    if (!std::isfinite(request.point.x) || !std::isfinite(request.point.y))
        throw TovikError::invalidInput("Pixel-focus coordinates must be finite");
    if (request.actions.empty())
        throw TovikError::invalidInput("Pixel-focus typing requires at least one typing action");
    if (plannedKeyPressCount(request.actions) < 1)
        throw TovikError::invalidInput("Pixel-focus typing requires at least one keyboard unit");
    if (request.windowIdentity.capturedBounds &&
        !(*request.windowIdentity.capturedBounds == request.windowBounds))
        throw TovikError::snapshotStale(
            "Exact-window receipt bounds do not match the captured window identity");
    const UIAutomationTarget::ExactWindow exactWindow(request.windowIdentity, request.windowBounds,
                                                      std::nullopt);
    const SnapshotMutationLease lease = snapshotManager_->beginSnapshotMutation(request.snapshotID);
    const auto entry = std::make_shared<PixelFocusPlanEntryState>();
    const PhasedFocusedElementValidator validator =
        [deliveryValidator, continuationValidator](const FocusedElementIdentity& identity,
                                                   KeyboardFocusValidationPhase phase) {
            if (phase == KeyboardFocusValidationPhase::continuation && continuationValidator)
                continuationValidator(identity);
            else
                deliveryValidator(identity);
        };
    const auto finish = [&](bool requiresFreshObservation) {
        try {
            snapshotManager_->finishSnapshotMutation(lease, requiresFreshObservation);
        } catch (...) {
            // The mapped failure is what the caller needs; the store resolves the lease itself.
        }
    };
    std::optional<UIAutomationActionResult<TypeResult>> result;
    try {
        result = executePixelFocusType(request, exactWindow, validator, validatedReceiverProvider,
                                       [entry] { entry->entered = true; });
    } catch (const SnapshotTargetReceiptPreDispatchError&) {
        finish(false);
        throw;
    } catch (const PixelFocusSnapshotPreparationFailure& failure) {
        finish(false);
        throw DesktopActionFailure::preDispatchRefusal(
            Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            "Pixel-focus typing could not validate its snapshot before dispatch.",
            "Observe the exact target again before retrying.", failure.causeDescription, std::nullopt);
    } catch (const PixelFocusSnapshotPreparationCancellation&) {
        finish(false);
        throw platform::CancellationError();
    } catch (const PixelFocusActionPreDispatchCancellation&) {
        finish(false);
        throw platform::CancellationError();
    } catch (const platform::CancellationError&) {
        // After the plan was entered the lease stays pending: the store's own rules resolve it.
        if (!entry->entered)
            finish(false);
        throw;
    } catch (const PixelFocusActionPreDispatchFailure& failure) {
        finish(false);
        throw DesktopActionFailure::preDispatchRefusal(
            Route::local, DesktopActionOutcome::RefusalReason::permissionDenied,
            "Pixel-focus typing could not establish Accessibility focus before dispatch.",
            "Grant Accessibility permission before retrying.", failure.causeDescription, std::nullopt)
            .attributed(pixelFocusAttribution(request));
    } catch (const DesktopActionFailure& failure) {
        finish(failure.outcome().projection().requiresFreshObservation());
        throw;
    } catch (...) {
        const std::string cause = platform::localizedDescriptionOf(std::current_exception());
        finish(true);
        throw DesktopActionFailure::indeterminate(
            Route::local, std::nullopt, DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            std::nullopt, "Pixel-focus typing failed without a canonical action outcome.",
            kPixelFocusSnapshotHint, cause)
            .attributed(pixelFocusAttribution(request));
    }
    const bool fresh = result->outcome ? result->outcome->projection().requiresFreshObservation() : true;
    try {
        snapshotManager_->finishSnapshotMutation(lease, fresh);
    } catch (...) {
        const std::string cause = platform::localizedDescriptionOf(std::current_exception());
        const auto& outcome = result->outcome;
        throw DesktopActionFailure::indeterminate(
            outcome ? outcome->route() : Route::local, outcome ? outcome->delivery() : std::nullopt,
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            outcome ? outcome->dispatchState().unitCount() : std::nullopt,
            "Pixel-focus typing completed, but its snapshot mutation lease could not be finalized.",
            kPixelFocusSnapshotHint, cause)
            .attributed(pixelFocusAttribution(request));
    }
    return *result;
}

UIAutomationActionResult<TypeResult>
TypeService::executePixelFocusType(const ExactWindowPixelFocusTypeRequest& request,
                                   const UIAutomationTarget::ExactWindow& exactWindow,
                                   const PhasedFocusedElementValidator& deliveryValidator,
                                   const ValidatedReceiverProvider& validatedReceiverProvider,
                                   const std::function<void()>& planDidEnter) const {
    const auto cells = std::make_shared<PixelFocusCells>();
    std::optional<std::string> trimmedSnapshot;
    if (std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(request.snapshotID);
        !trimmed.empty())
        trimmedSnapshot = std::move(trimmed);
    const DesktopOperationPlan::CaptureReceipt receipt(
        trimmedSnapshot, std::nullopt, UIAutomationTarget::exactWindow(exactWindow), std::nullopt);

    const auto prepare = [this, request, exactWindow, planDidEnter] {
        planDidEnter();
        pixelFocusPlanEntryHook_();
        try {
            const SnapshotTargetReceiptPlan plan = pixelFocusReceiptPlanner_(request.snapshotID);
            const auto authority = plan.receipt.requireCoordinateAuthority();
            if (!(authority.target == exactWindow))
                throw SnapshotTargetReceiptPreDispatchError(
                    DesktopTargetIdentityError::coordinateWindowMismatch());
            if (!authority.sourceBounds.contains(request.point) ||
                !exactWindow.bounds().contains(request.point))
                throw SnapshotTargetReceiptPreDispatchError(
                    DesktopTargetIdentityError::coordinateBoundsMismatch());
        } catch (const SnapshotTargetReceiptPreDispatchError&) {
            throw;
        } catch (const platform::CancellationError&) {
            throw PixelFocusSnapshotPreparationCancellation();
        } catch (...) {
            throw PixelFocusSnapshotPreparationFailure(
                platform::localizedDescriptionOf(std::current_exception()));
        }
    };

    const auto execute = [this, cells, request, exactWindow, deliveryValidator,
                          validatedReceiverProvider]() -> DesktopActionOutcome {
        DesktopActionSequenceAccumulator accumulator;
        try {
            const UIInputStrategy strategy =
                actionArrayStrategy(UIAutomationTarget::exactWindow(exactWindow),
                                    targetBundleIdentifier_(request.windowIdentity.ownerProcessIdentifier));
            // The window's application answers the focus click's reads and write: on its lane, the
            // write through the gate, while the main actor stays free.
            const auto focus =
                TypingUnitLane{request.windowIdentity.ownerProcessIdentifier,
                               request.windowIdentity.ownerProcessStartIdentity}
                    .run(0, std::nullopt,
                         [clicks = clickService_, point = request.point, exactWindow](const TypingUnitLane::Gate&) {
                             return clicks->focusExactWindowPixelOwned(point, exactWindow);
                         });
            if (!focus.outcome)
                throw DesktopActionFailure::indeterminate(
                    Route::local,
                    Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
                    DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                    "Pixel focus returned no canonical action outcome.",
                    "Observe the exact target before deciding whether to retry typing.", std::nullopt);
            accumulator.record(DesktopActionSequenceAccumulator::Step::reportedOutcome(
                *focus.outcome, DesktopActionOutcome::DispatchUnitCount::one()));
            const FocusedElementIdentity identity = focus.payload;
            deliveryValidator(identity, KeyboardFocusValidationPhase::initial);
            const UIAutomationTarget::ExactWindow refined(exactWindow.identity(), exactWindow.bounds(),
                                                          identity);
            const auto confirmation = ExactLiteralTypingEffectConfirmation::plan(request.actions, refined);
            const auto baseline = confirmation ? exactFocusedValueSnapshot(*confirmation, std::nullopt,
                                                                           kPixelFocusBaselineTimeout)
                                               : std::nullopt;
            const auto summary = performTypeActions(
                request.actions, request.cadence, UIAutomationTarget::exactWindow(refined), strategy,
                [deliveryValidator, identity] {
                    deliveryValidator(identity, KeyboardFocusValidationPhase::initial);
                },
                [deliveryValidator, identity] {
                    deliveryValidator(identity, KeyboardFocusValidationPhase::continuation);
                },
                validatedReceiverProvider);
            if (!summary.delivery || summary.dispatchedUnitCount < 1)
                throw TovikError::invalidInput("Pixel-focus typing produced no keyboard input");
            cells->payload = summary;
            const auto unitCount =
                *DesktopActionOutcome::DispatchUnitCount::make(summary.dispatchedUnitCount);
            const DesktopActionOutcome typed = confirmExactLiteralTypingEffect(
                DesktopActionOutcome::dispatchedUnverified(
                    Route::local, *summary.delivery,
                    DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, unitCount),
                confirmation, baseline);
            accumulator.record(DesktopActionSequenceAccumulator::Step::reportedOutcome(typed, unitCount));
            const auto resolution = accumulator.successResolution();
            cells->outcomeSet = true;
            cells->outcome = resolution.outcome;
            if (resolution.outcome)
                return *resolution.outcome;
            throw DesktopActionFailure::indeterminate(
                Route::local, kPixelFocusWindowEvents,
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                resolution.mutationDisposition.unitCount(),
                "Pixel-focus typing completed without a composable action outcome.", kPixelFocusObserveHint,
                std::nullopt);
        } catch (const platform::CancellationError&) {
            if (auto failure = accumulator.cancellationFailure(
                    Route::local, "Pixel-focus typing was cancelled after dispatch began.",
                    kPixelFocusObserveHint, "Pixel-focus typing task cancelled"))
                throw *failure;
            throw PixelFocusActionPreDispatchCancellation();
        } catch (const InputDeliveryIndeterminateError& error) {
            const auto units = error.emittedUnitCount() && *error.emittedUnitCount() >= 1
                                   ? DesktopActionOutcome::DispatchUnitCount::make(*error.emittedUnitCount())
                                   : std::nullopt;
            const auto indeterminate = DesktopActionFailure::indeterminate(
                Route::local, error.delivery().value_or(kPixelFocusWindowEvents),
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown, units,
                error.localizedDescription(), std::nullopt, error.causeDescription());
            throw accumulator.failure(
                indeterminate, "Pixel-focus typing stopped after a click or keyboard prefix was dispatched.",
                kPixelFocusObserveHint, std::nullopt);
        } catch (const DesktopActionFailure& failure) {
            throw accumulator.failure(failure, "Pixel-focus typing did not complete after its focus write.",
                                      kPixelFocusObserveHint, std::nullopt);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            const std::string description = platform::localizedDescriptionOf(error);
            if (accumulator.mutationDisposition().mutationDispatched()) {
                const auto refusal = DesktopActionFailure::preDispatchRefusal(
                    Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable, description,
                    std::nullopt, std::nullopt, std::nullopt);
                throw accumulator.failure(
                    refusal, "Pixel-focus typing could not prove its destination after focusing.",
                    kPixelFocusObserveHint, description);
            }
            if (const auto* tovik = platform::errorAs<TovikError>(error);
                tovik && tovik->is<TovikError::PermissionDeniedAccessibility>())
                throw PixelFocusActionPreDispatchFailure(description);
            throw;
        }
    };

    const DesktopOperationPlan plan(
        UIInputVerb::type, DesktopOperationPlan::Selector::coordinates(request.point), receipt,
        UIInputStrategy::synthOnly, prepare, std::nullopt, std::nullopt,
        DesktopOperationPlan::SynthesisRoute(execute), [](const UIInputExecutionResult&) {},
        [](const UIInputExecutionResult&) {}, [this] { operationFinalizer_(); });
    desktopOperationExecutor_->executeWithTargetIdentity(plan);
    if (!cells->payload || !cells->outcomeSet)
        throw TovikError::operationError("Pixel-focus typing produced no result");
    return UIAutomationActionResult<TypeResult>(cells->payload->result, cells->outcome,
                                                DesktopTargetIdentity(exactWindow));
}

} // namespace tovik::automation
