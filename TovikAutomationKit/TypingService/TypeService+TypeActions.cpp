/*
 * Runs a list of typing actions as one desktop operation. The public overloads narrow down to one
 * tracking method, which builds a plan of closures (prepare, choose a route, deliver, complete,
 * finalize) and hands it to the desktop executor. The closures pass their data through one shared
 * set of cells: preparation stores the strategy, bundle identifier and baseline, delivery stores
 * the payload, and completion turns these into the summary that is returned. The order matters,
 * since completion can only build a summary from a payload that delivery has stored.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/TypingService/TypeService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Bounds the read of the field's value taken before the first unit, so a slow field delays an
// exact-window run by a limited time only.
constexpr auto kLiteralBaselineTimeout = std::chrono::milliseconds(200);

// What one type-action run shares between its plan's steps.
struct TypeActionRunCells {
    // Stays empty when delivery throws or is not reached; the completion step tests this before it
    // builds a summary.
    std::optional<TypeService::TypeActionPayloadSummary> payload;
    std::optional<TypeService::TypeActionExecutionSummary> summary;
    // Filled only when a confirmation was planned. It has to be read before delivery, since it is
    // the "before" value the typed text is compared with.
    std::optional<ExactWindowFocusSnapshot> baseline;
    std::optional<std::string> bundleIdentifier;
    UIInputStrategy strategy = UIInputStrategy::actionFirst;
};

} // namespace

// Foreground runs follow the ordinary policy for the type verb, while process and window targets
// follow the separate background typing policy. The bundle identifier may be absent, as it is on
// the first call of a run.
UIInputStrategy TypeService::actionArrayStrategy(const UIAutomationTarget& for_,
                                                 const std::optional<std::string>& bundleIdentifier) const {
    if (for_.is<UIAutomationTarget::Foreground>())
        return inputPolicy_.strategy(UIInputVerb::type, bundleIdentifier);
    return inputPolicy_.backgroundTypingStrategy(bundleIdentifier);
}

TypeResult TypeService::typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                    const std::optional<std::string>& snapshotId) const {
    return typeActions(actions, cadence, snapshotId, std::nullopt);
}

// Passes no validators, receiver provider or lane hooks, and keeps only the counts: the outcome,
// route and secure-field flag of the summary are dropped here.
TypeResult TypeService::typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                    const std::optional<std::string>& snapshotId,
                                    std::optional<std::int32_t> targetProcessIdentifier) const {
    return typeActionsTrackingSecureInput(actions, cadence, snapshotId, targetProcessIdentifier, nullptr,
                                          nullptr, nullptr, std::nullopt, nullptr, nullptr)
        .result;
}

// Turns an optional process identifier into a target and forwards the rest unchanged. Without an
// identifier the run is a foreground one, and expectedProcessIdentity is then ignored.
TypeService::TypeActionExecutionSummary TypeService::typeActionsTrackingSecureInput(
    const std::vector<TypeAction>& actions, const TypingCadence& cadence,
    const std::optional<std::string>& snapshotId, std::optional<std::int32_t> targetProcessIdentifier,
    const DeliveryValidator& deliveryValidator, const DeliveryValidator& continuationValidator,
    const ValidatedReceiverProvider& validatedReceiverProvider,
    const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity,
    const LanePreparation& lanePreparation, const ActionLaneCompletion& laneCompletion) const {
    const UIAutomationTarget target = targetProcessIdentifier
                                          ? UIAutomationTarget::process(UIAutomationTarget::Process(
                                                *targetProcessIdentifier, expectedProcessIdentity))
                                          : UIAutomationTarget::foreground();
    return typeActionsTrackingSecureInput(actions, cadence, snapshotId, target, deliveryValidator,
                                          continuationValidator, validatedReceiverProvider, lanePreparation,
                                          laneCompletion);
}

TypeService::TypeActionExecutionSummary TypeService::typeActionsTrackingSecureInput(
    const std::vector<TypeAction>& actions, const TypingCadence& cadence,
    const std::optional<std::string>& snapshotId, const UIAutomationTarget& automationTarget,
    const DeliveryValidator& deliveryValidator, const DeliveryValidator& continuationValidator,
    const ValidatedReceiverProvider& validatedReceiverProvider, const LanePreparation& lanePreparation,
    const ActionLaneCompletion& laneCompletion) const {
    // The plan's closures outlive the statements that make them and are copied, so they share the
    // cells by pointer. A value one step writes is then seen by the steps after it.
    const auto cells = std::make_shared<TypeActionRunCells>();
    const auto frontReceiver = std::make_shared<std::optional<ForegroundKeyboardReceiver>>();
    const auto exactWindow = automationTarget.exactWindow();
    // Only an exact window can have its typed text confirmed. For a process or foreground target
    // this stays empty, no baseline is read, and a delivered run ends as dispatched but
    // unverified.
    const std::optional<ExactLiteralTypingEffectConfirmation> confirmation =
        exactWindow ? ExactLiteralTypingEffectConfirmation::plan(actions, *exactWindow) : std::nullopt;
    const bool foreground = automationTarget.is<UIAutomationTarget::Foreground>();
    // Provisional, because the bundle identifier is not known yet. The preparation step computes
    // the strategy again once it is.
    cells->strategy = actionArrayStrategy(automationTarget, std::nullopt);
    std::optional<std::string> trimmedSnapshot;
    // An identifier of blanks alone, such as " \n", counts as no snapshot at all.
    if (snapshotId) {
        std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*snapshotId);
        if (!trimmed.empty())
            trimmedSnapshot = std::move(trimmed);
    }
    const DesktopOperationPlan::CaptureReceipt receipt(trimmedSnapshot, std::nullopt, automationTarget,
                                                       std::nullopt);

    // A foreground run's keys reach whatever is frontmost when each is sent: before each unit the
    // application the run began with must still be, and then the caller's own check runs. The
    // keys a run sends may move the focus within that application (a tab, a return).
    DeliveryValidator runDelivery = deliveryValidator;
    DeliveryValidator runContinuation = continuationValidator;
    if (foreground) {
        // Puts the frontmost-application check ahead of the caller's, so a caller's validator runs
        // only if the front check did not throw. The receiver is held by pointer because it is
        // still empty here and is filled during preparation.
        const auto withFrontReceiver = [this, frontReceiver](DeliveryValidator then,
                                                             bool afterUnits) -> DeliveryValidator {
            return [front = foregroundReceiverValidator(frontReceiver, afterUnits), then = std::move(then)] {
                front();
                if (then)
                    then();
            };
        };
        runDelivery = withFrontReceiver(deliveryValidator, false);
        // Without a continuation check of its own, a foreground run repeats the caller's delivery
        // check between units. Other targets pass a null continuation on as it is.
        runContinuation =
            withFrontReceiver(continuationValidator ? continuationValidator : deliveryValidator, true);
    }
    // Serves both the action and the synthesis route. The strategy is read from the cells when
    // this runs, not when it is built, so it is the one preparation settled on.
    const auto deliver = [this, cells, actions, cadence, automationTarget, runDelivery, runContinuation,
                          validatedReceiverProvider]() -> DesktopActionOutcome {
        cells->payload = performTypeActions(actions, cadence, automationTarget, cells->strategy, runDelivery,
                                            runContinuation, validatedReceiverProvider);
        // Nothing sent means nothing changed: two empty texts dispatch 0 units and end here, where
        // there is no delivery to report.
        if (cells->payload->dispatchedUnitCount < 1)
            return DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local);
        // From one unit upward the delivery must be known, since the outcome below has to say how
        // the units were sent.
        if (!cells->payload->delivery)
            throw TovikError::operationError("Type action execution lost dispatch evidence");
        return DesktopActionOutcome::dispatchedUnverified(
            DesktopActionOutcome::Route::local, *cells->payload->delivery,
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DesktopActionOutcome::DispatchUnitCount::make(cells->payload->dispatchedUnitCount));
    };
    std::optional<DesktopOperationPlan::ActionRoute> actionRoute;
    // A foreground run gets no action route, so under actionOnly it has no route to take and fails
    // before any key, while actionFirst falls back to synthesis.
    if (!foreground)
        actionRoute.emplace([deliver] {
            return UIInputExecutionResult::Action(deliver(), std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt);
        });

    const DesktopOperationPlan plan(
        UIInputVerb::type, DesktopOperationPlan::Selector::focused(), receipt, cells->strategy,
        [this, cells, frontReceiver, automationTarget, lanePreparation, confirmation, foreground] {
            // Must be recorded before delivery, because the validators compare later frontmost
            // applications with this one.
            if (foreground)
                *frontReceiver = ForegroundKeyboardReceiver::frontmost(processStartIdentityProvider_);
            if (const auto pid = automationTarget.processIdentifier())
                cells->bundleIdentifier = targetBundleIdentifier_(*pid);
            // Replaces the provisional strategy, now that a policy for this particular application
            // can apply.
            cells->strategy = actionArrayStrategy(automationTarget, cells->bundleIdentifier);
            if (lanePreparation)
                lanePreparation();
            // Read after lanePreparation, so anything that hook changes in the field belongs to
            // the baseline and is not taken for typed text.
            if (confirmation)
                cells->baseline =
                    exactFocusedValueSnapshot(*confirmation, std::nullopt, kLiteralBaselineTimeout);
        },
        std::function<DesktopOperationPlan::Routing()>([cells] {
            // Reads the cells when called, so it reports the strategy and bundle identifier stored
            // by preparation, not the provisional ones.
            return DesktopOperationPlan::Routing{cells->strategy, cells->bundleIdentifier};
        }),
        std::move(actionRoute), DesktopOperationPlan::SynthesisRoute(deliver),
        [](const UIInputExecutionResult&) {},
        [this, cells, foreground, confirmation, laneCompletion](const UIInputExecutionResult& executed) {
            // Delivery threw or did not run, so there is nothing to summarize and laneCompletion
            // is not called.
            if (!cells->payload)
                return;
            UIInputExecutionResult result = executed;
            // Background delivery picks its mechanism itself, whichever route called it, so path
            // and fallback reason are rewritten from what was really used. An accessibility edit
            // reports action even if the synthesis route ran it. Foreground runs keep what the
            // executor reported.
            if (!foreground && cells->payload->delivery) {
                result.path = cells->payload->delivery->mechanism ==
                                      DesktopActionOutcome::Delivery::Mechanism::accessibilityValue
                                  ? UIInputExecutionPath::action
                                  : UIInputExecutionPath::synth;
                result.fallbackReason = cells->payload->fallbackReason;
            }
            // May raise the outcome from unverified to confirmed by comparing the field with the
            // baseline.
            result.outcome = confirmExactLiteralTypingEffect(result.outcome, confirmation, cells->baseline);
            // Stored before laneCompletion is called, so that hook receives the final outcome and
            // path.
            cells->summary = TypeActionExecutionSummary{cells->payload->result, std::move(result),
                                                        cells->payload->typedIntoSecureField};
            if (laneCompletion)
                laneCompletion(*cells->summary);
        },
        [this] { operationFinalizer_(); });
    desktopOperationExecutor_->execute(plan);
    // Reached with an empty summary only if the executor returned normally although completion
    // found no payload.
    if (!cells->summary)
        throw TovikError::operationError("Type action execution did not produce a result");
    return *cells->summary;
}

} // namespace tovik::automation
