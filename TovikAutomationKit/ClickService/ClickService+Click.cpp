/*
 * Turns click requests into a plan of steps and runs that plan on the desktop operation executor.
 * The click overloads and clickOwned pack their arguments into one request, with pinnedClickTarget
 * turning loose process and window arguments into a target first, and executeClick builds the
 * steps from it. The steps share state through slots: preparation has to fill them before a route
 * may act, and the completion check reads them afterwards. Errors from before any input become
 * refusals, while a failed check after dispatch is reported as a post-dispatch failure, so a
 * caller can tell whether a second attempt could click twice.
 */
#include <memory>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceSupport.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace tovik::automation {

using namespace click_service_detail;

namespace {

// What the steps of one click's plan hand each other; nothing else sees it.
struct ClickPlanSlots {
    // Set by the prepare step before it resolves the strategy, because the strategy is looked up
    // for this application.
    std::optional<std::string> bundleIdentifier;
    // Holds three values in turn: this initializer, the policy's general choice set in
    // executeClick, and the choice for the application once prepare knows the bundle.
    UIInputStrategy strategy = UIInputStrategy::actionFirst;
    // Stays empty until every check in prepare has passed. The action route and the completion
    // check take an empty value to mean that the target was not prepared.
    std::optional<DesktopOperationPlan::CaptureReceipt> captureReceipt;
};

// Feeds the debug log. Window 42 owned by process 310 reads "window 42 of process 310". The
// foreground case wraps its literal in std::string so that all the cases return the same type.
std::string clickTargetText(const UIAutomationTarget& target) {
    return target.visit(platform::Overloaded{
        [](const UIAutomationTarget::Process& process) {
            return "process " + platform::text::describe(process.processIdentifier());
        },
        [](const UIAutomationTarget::ExactWindow& window) {
            return "window " + platform::text::describe(window.identity().windowID) + " of process " +
                   platform::text::describe(window.identity().ownerProcessIdentifier);
        },
        [](const UIAutomationTarget::Foreground&) { return std::string("foreground"); },
    });
}

// Both kinds of missing permission share one refusal reason, so the code passed in is what still
// tells them apart.
DesktopActionFailure clickPermissionRefusal(const std::string& message, StandardErrorCode code) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::permissionDenied,
                                                    message, std::nullopt, std::nullopt, code);
}

// What a click's own reads and checks found before anything of it went out, and what the drivers
// it calls throw only before their first input (an input that may have gone out is a
// DesktopActionFailure or an InputDeliveryIndeterminateError, which pass unchanged, as do a
// cancellation and any error of another kind): told as the click's refusal, nothing sent.
std::optional<DesktopActionFailure> clickSentNothingRefusal(const std::exception_ptr& error) {
    // The error families are tested one after the other, and each family's block ends in a return
    // that covers its remaining kinds. An error from none of them falls through to the empty
    // result.
    if (const auto* tovik = platform::errorAs<TovikError>(error)) {
        // Uses the text the error carries, not its localized description.
        if (const auto* stale = tovik->as<TovikError::SnapshotStale>())
            return clickStaleSnapshotRefusal(stale->text);
        if (tovik->is<TovikError::PermissionDeniedAccessibility>() ||
            tovik->is<TovikError::PermissionDeniedEventSynthesizing>())
            return clickPermissionRefusal(tovik->localizedDescription(), tovik->standardCode());
        // The request's own words, which name nothing to act on or two things at once.
        if (tovik->is<TovikError::InvalidInput>() || tovik->is<TovikError::AmbiguousElement>())
            return DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
                tovik->localizedDescription(), std::nullopt, std::nullopt, tovik->standardCode());
        // Catches the remaining TovikError kinds. A new kind will be told as a target refusal
        // until it gets a branch of its own above this line.
        return clickTargetRefusal(tovik->localizedDescription(), tovik->standardCode());
    }
    if (const auto* action = platform::errorAs<ActionInputError>(error)) {
        // The wording and code are borrowed from the TovikError for the same permission, so a
        // missing accessibility permission reads alike whichever error type reported it.
        if (action->is<ActionInputError::PermissionDenied>())
            return clickPermissionRefusal(TovikError::permissionDeniedAccessibility().localizedDescription(),
                                          StandardErrorCode::accessibilityPermissionDenied);
        if (action->is<ActionInputError::StaleElement>())
            return clickStaleSnapshotRefusal(kClickElementGone);
        // Reached only where nothing is left to try. While the executor may still choose pointer
        // input, the action route keeps this error out of here.
        if (action->is<ActionInputError::Unsupported>())
            return DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
                action->localizedDescription(), std::nullopt, std::nullopt, std::nullopt);
        return clickTargetRefusal(action->localizedDescription(), std::nullopt);
    }
    if (platform::errorAs<FocusedElementReceiptError>(error) ||
        platform::errorAs<ulmark::UIAutomationError>(error))
        return clickTargetRefusal(platform::localizedDescriptionOf(error), std::nullopt);
    // Empty means the error is not known to come from before the first input. Callers must then
    // rethrow the original and not claim that nothing was sent.
    return std::nullopt;
}

// `step`'s value; an error it throws before sending anything becomes the click's refusal, but for
// the accessibility route's own errors where `keepsActionErrors` (the executor reads them: an
// unsupported press may leave the click to pointer input).
template <typename F> auto clickStepSendingNothingRefused(F step, bool keepsActionErrors = false) {
    // The order of the handlers matters: a finished DesktopActionFailure leaves first, then
    // accessibility errors get their special case, and the last handler takes the rest.
    try {
        return step();
    } catch (const DesktopActionFailure&) {
        // Already states what was or was not sent, so it must not be rewritten.
        throw;
    } catch (const ActionInputError&) {
        // If the executor finds no other route for a kept error, it comes back to executeClick,
        // whose outer handler turns it into a refusal then.
        if (keepsActionErrors)
            throw;
        if (auto refusal = clickSentNothingRefusal(std::current_exception()))
            throw std::move(*refusal);
        throw;
    } catch (...) {
        if (auto refusal = clickSentNothingRefusal(std::current_exception()))
            throw std::move(*refusal);
        // A bare rethrow keeps the original type, which matters for cancellations and
        // indeterminate deliveries that callers recognise by type.
        throw;
    }
}

} // namespace

// The plain form clicks in the foreground with no process generation to hold, so the generation
// checks in prepare and at completion are skipped.
UIInputExecutionResult ClickService::click(const ClickTarget& target, ClickType clickType,
                                           const std::optional<std::string>& snapshotId) const {
    return click(target, clickType, snapshotId, UIAutomationTarget::foreground(), false, true);
}

UIInputExecutionResult
ClickService::click(const ClickTarget& target, ClickType clickType,
                    const std::optional<std::string>& snapshotId,
                    std::optional<std::int32_t> targetProcessIdentifier,
                    const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity,
                    std::optional<std::int64_t> targetWindowID,
                    const std::optional<WindowMutationIdentity>& expectedWindowIdentity,
                    const std::optional<platform::Rect>& expectedWindowBounds) const {
    // Contradictory arguments throw here, before a plan exists and before the executor is
    // involved.
    const auto automationTarget =
        pinnedClickTarget(targetProcessIdentifier, expectedProcessIdentity, targetWindowID,
                          expectedWindowIdentity, expectedWindowBounds);
    // The generation is checked only if the caller gave a process identity. With a window receipt
    // alone the flag is false, but the completion check still validates the exact window.
    return click(target, clickType, snapshotId, automationTarget, expectedProcessIdentity.has_value(), true);
}

UIInputExecutionResult ClickService::click(const ClickTarget& target, ClickType clickType,
                                           const std::optional<std::string>& snapshotId,
                                           const UIAutomationTarget& automationTarget,
                                           bool validatesProcessIdentity,
                                           bool allowsAccessibilityValueDelivery) const {
    ClickExecutionRequest request{target,
                                  clickType,
                                  snapshotId,
                                  automationTarget,
                                  validatesProcessIdentity,
                                  allowsAccessibilityValueDelivery};
    // Selects the executor's execute call and lets the plan's last step run operationFinalizer_.
    request.acquireLane = true;
    return executeClick(request);
}

// For a caller that already holds the lane: the plan goes through executePrepared, and
// operationFinalizer_ is not run by this click.
UIInputExecutionResult ClickService::clickOwned(const ClickTarget& target, ClickType clickType,
                                                const std::optional<std::string>& snapshotId,
                                                const UIAutomationTarget& automationTarget,
                                                bool validatesProcessIdentity) const {
    ClickExecutionRequest request{target, clickType, snapshotId, automationTarget, validatesProcessIdentity,
                                  true};
    request.acquireLane = false;
    return executeClick(request);
}

// Without a window ID, no process and no identity give the foreground, an identity alone supplies
// its own process number, and both together must agree. With a window ID, the process, window
// identity and bounds are all required. For example, process 310 with an identity for 310 gives a
// process target, while an identity for 311 is refused.
UIAutomationTarget
ClickService::pinnedClickTarget(std::optional<std::int32_t> targetProcessIdentifier,
                                const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity,
                                std::optional<std::int64_t> targetWindowID,
                                const std::optional<WindowMutationIdentity>& expectedWindowIdentity,
                                const std::optional<platform::Rect>& expectedWindowBounds) {
    if (!targetWindowID) {
        // Refused and not ignored, because dropping them would widen a click meant for one window
        // to a whole process or the foreground.
        if (expectedWindowIdentity || expectedWindowBounds)
            throw clickRequestRefusal("Exact-window click identity and bounds require a target window ID");
        if (!targetProcessIdentifier) {
            if (!expectedProcessIdentity)
                return UIAutomationTarget::foreground();
            return UIAutomationTarget::process(UIAutomationTarget::Process(
                expectedProcessIdentity->processIdentifier, expectedProcessIdentity));
        }
        // A process number without an identity is accepted; the target then carries no generation
        // to compare.
        if (expectedProcessIdentity && expectedProcessIdentity->processIdentifier != *targetProcessIdentifier)
            throw clickRequestRefusal("Target PID does not match its process-generation receipt");
        return UIAutomationTarget::process(
            UIAutomationTarget::Process(*targetProcessIdentifier, expectedProcessIdentity));
    }
    // From here on mismatches count as a stale snapshot, not as a bad request, since the receipt
    // is expected to come from a capture.
    if (!targetProcessIdentifier || !expectedWindowIdentity || !expectedWindowBounds)
        throw clickStaleSnapshotRefusal(
            "Exact-window click requires its capture-time process-generation receipt and bounds");
    const auto& identity = *expectedWindowIdentity;
    // Both numbers must match: a receipt for window 42 of process 310 does not serve a click on
    // window 43 of that process.
    if (identity.ownerProcessIdentifier != *targetProcessIdentifier || identity.windowID != *targetWindowID)
        throw clickStaleSnapshotRefusal(
            "Exact-window identifiers do not match the capture-time process-generation receipt");
    // The comparison has no tolerance, so bounds that differ by a single point are refused. An
    // identity that recorded no bounds skips this check.
    if (identity.capturedBounds &&
        !platform::exactlyEqualBounds(*identity.capturedBounds, *expectedWindowBounds))
        throw clickStaleSnapshotRefusal("Exact-window receipt bounds do not match the captured window identity");
    // Equal process numbers are not enough here. The whole identity is compared, so a process that
    // was restarted under a reused number does not pass for the captured one.
    if (expectedProcessIdentity && *expectedProcessIdentity != identity.processIdentity())
        throw clickStaleSnapshotRefusal(
            "Process and exact-window receipts refer to different process generations");
    // The empty last argument is the focused element, which a click target does not have.
    return UIAutomationTarget::exactWindow(
        UIAutomationTarget::ExactWindow(identity, *expectedWindowBounds, std::nullopt));
}

UIInputExecutionResult ClickService::executeClick(const ClickExecutionRequest& request) const {
    const auto& automationTarget = request.automationTarget;
    const auto targetPid = automationTarget.processIdentifier();
    logger_.debug("Click requested - target: {}, type: {}", clickTargetText(automationTarget),
                  platform::log::Public{std::string(description(request.clickType))});
    // A process target carries no window identity or bounds, so a point could not be tied to the
    // window it was meant for. Foreground and exact-window targets skip these checks. The refusals
    // are thrown outside the try below, so they do not pass through its error log.
    if (automationTarget.is<UIAutomationTarget::Process>()) {
        if (request.target.is<ClickTarget::Coordinates>())
            throw clickRequestRefusal("Background coordinate clicks require an exact capture-time window "
                                      "receipt; PID-only coordinate routing is refused");
        if (requiresStatelessVariantSupport(request.clickType))
            throw clickRequestRefusal("Background middle- and triple-clicks require an exact capture-time "
                                      "window receipt");
    }
    const auto exactWindow = automationTarget.exactWindow();
    const auto snapshotId = clickTrimmedSnapshotId(request.snapshotID);
    const bool background = request.isBackground();

    // Shared pointers, because the plan's callbacks capture by value: each holds its own copy of
    // the pointer, and what prepare writes is seen by the others.
    auto slots = std::make_shared<ClickPlanSlots>();
    // A provisional choice made without knowing the application, needed because the plan's
    // constructor takes a strategy before prepare has run.
    slots->strategy = inputPolicy_.click.value_or(inputPolicy_.defaultStrategy());
    // The inner optional stays empty until prepare succeeds, and the synthesis route tests it
    // before using the destination.
    auto destination = std::make_shared<std::optional<SyntheticClickDestination>>();

    // The request is captured by reference here and in the routes. That holds because the plan is
    // local to this call; a step kept beyond it would read a dead request.
    const auto prepare = [this, &request, slots, destination, snapshotId, targetPid,
                          exactWindow](const DesktopOperationPlan::CaptureReceipt& planReceipt) {
        slots->bundleIdentifier = bundleIdentifier(snapshotId, targetPid);
        slots->strategy = inputPolicy_.strategy(UIInputVerb::click, slots->bundleIdentifier);
        // Runs before the snapshot and window checks, so that those describe the state it leaves
        // behind.
        request.lanePreparation();
        const auto snapshotWindow = validateSnapshotTarget(
            request.target, snapshotId, targetPid,
            exactWindow ? std::optional<std::int64_t>(exactWindow->identity().windowID) : std::nullopt,
            planReceipt);
        const auto exact = resolvedExactWindowReceipt(exactWindow, snapshotId, targetPid, snapshotWindow);
        // If an exact window receipt was resolved, the target is narrowed to it, and the later
        // checks use the narrowed target. Otherwise the requested target stands.
        const auto effective = exact ? request.automationTarget.refined(*exact) : request.automationTarget;
        DesktopOperationPlan::CaptureReceipt prepared(snapshotId, std::nullopt, effective, std::nullopt);
        // Comes before the slots are filled: a changed generation leaves both empty, and neither
        // route can act.
        if (request.validatesProcessIdentity && !processGenerationHolds(effective))
            throw clickGenerationChangedRefusal();
        // Both slots are built from the same receipt, so the two routes and the completion check
        // agree on the target.
        slots->captureReceipt = prepared;
        *destination = SyntheticClickDestination{prepared, request.validatesProcessIdentity,
                                                 request.allowsAccessibilityValueDelivery};
    };

    std::optional<DesktopOperationPlan> plan;
    try {
        // Describes the target as requested. The narrowed one exists only after prepare and
        // travels in the slots.
        const DesktopOperationPlan::CaptureReceipt receipt(snapshotId, std::nullopt, automationTarget,
                                                           std::nullopt);
        // Preparation does not keep action errors: an accessibility error here ends the click as a
        // refusal and does not lead on to pointer input.
        plan.emplace(
            UIInputVerb::click, clickPlanSelector(request.target), receipt, slots->strategy,
            [prepare, receipt] { clickStepSendingNothingRefused([&] { prepare(receipt); }); },
            std::function<DesktopOperationPlan::Routing()>([slots] {
                // Reads the slots when called and not when the plan is built, because prepare
                // replaces both values.
                return DesktopOperationPlan::Routing{slots->strategy, slots->bundleIdentifier};
            }),
            DesktopOperationPlan::ActionRoute([this, &request, slots, background] {
                if (!slots->captureReceipt)
                    throw TovikError::operationError("Click target was not prepared");
                return clickStepSendingNothingRefused(
                    [&] {
                        // Example: a background click under actionFirst that is denied
                        // accessibility leaves here as unsupported, which the executor can answer
                        // with pointer input. Under another strategy, or in the foreground, the
                        // same error keeps its type and ends as a permission refusal.
                        try {
                            return performActionClick(request, *slots->captureReceipt);
                        } catch (const ActionInputError& error) {
                            // Accessibility that cannot serve a background click leaves pointer
                            // delivery.
                            if (slots->strategy == UIInputStrategy::actionFirst && background &&
                                (error.is<ActionInputError::PermissionDenied>() ||
                                 error.is<ActionInputError::TargetUnavailable>()))
                                throw ActionInputError::unsupported(
                                    ActionInputUnsupportedReason::actionUnsupported());
                            throw;
                        }
                    },
                    true);
            }),
            DesktopOperationPlan::SynthesisRoute([this, &request, destination, snapshotId] {
                if (!*destination)
                    throw TovikError::operationError("Click destination was not prepared");
                // Action errors are not kept on this route, so one raised while finding the
                // element becomes a refusal at once.
                return clickStepSendingNothingRefused([&] {
                    return request.target.visit(platform::Overloaded{
                        [&](const ClickTarget::ElementId& id) {
                            return clickElementById(id.value, request.clickType, snapshotId, **destination);
                        },
                        [&](const ClickTarget::Query& query) {
                            return clickElementByQuery(query.value, request.clickType, snapshotId,
                                                       **destination);
                        },
                        [&](const ClickTarget::Coordinates& point) {
                            // A coordinate needs no lookup. The snapshot was already checked
                            // against it in prepare, so only the prepared destination is passed
                            // on.
                            return performClick(point.point, request.clickType, **destination);
                        },
                    });
                });
            }),
            [this, &request, slots](const UIInputExecutionResult& result) {
                // The checks only record a cause, and one throw at the end wraps it, so each
                // failure carries the outcome of the dispatched click.
                std::exception_ptr cause;
                if (!slots->captureReceipt) {
                    cause =
                        std::make_exception_ptr(TovikError::operationError("Click target was not prepared"));
                } else {
                    const auto& target = slots->captureReceipt->target;
                    const auto* exact = target.as<UIAutomationTarget::ExactWindow>();
                    // The generation is tested first, and the window only if that holds. The
                    // window test does not depend on the request's flag.
                    if (request.validatesProcessIdentity && !processGenerationHolds(target))
                        cause = std::make_exception_ptr(InputDeliveryIndeterminateError(
                            InputDeliveryIndeterminateError::Operation::click, 1,
                            "The target process changed generation before completion validation",
                            std::nullopt));
                    else if (exact && !exactWindowIdentityValidator_(exact->identity(), exact->bounds()))
                        cause = std::make_exception_ptr(InputDeliveryIndeterminateError(
                            InputDeliveryIndeterminateError::Operation::click, std::nullopt,
                            "The exact window changed before completion validation", std::nullopt));
                }
                // By now the click may have landed, so this must not be told as a refusal. Without
                // a cause the step returns and the click stands.
                if (cause)
                    throw clickPostDispatchFailure(
                        result.outcome, "Click was dispatched, but final target identity validation failed",
                        cause);
            },
            [&request](const UIInputExecutionResult& result) { request.laneCompletion(result); },
            [this, acquireLane = request.acquireLane] {
                // Does nothing for clickOwned, even though that path finalizes its plan below.
                if (acquireLane)
                    operationFinalizer_();
            });
        if (request.acquireLane) {
            auto result = desktopOperationExecutor_->execute(*plan);
            logger_.debug("Click completed via {}",
                          platform::log::Public{std::string(platform::rawValue(result.path))});
            return result;
        }
        // An optional lets the result outlive the try block, so that finalizing can happen between
        // the execution and the return.
        std::optional<UIInputExecutionResult> result;
        try {
            result.emplace(desktopOperationExecutor_->executePrepared(*plan));
        } catch (...) {
            // The owned path finalizes the plan by hand, once on failure here or once on success
            // below. The success call sits outside this try, so an error thrown by it does not
            // finalize a second time.
            plan->finalize();
            throw;
        }
        plan->finalize();
        logger_.debug("Click completed via {}",
                      platform::log::Public{std::string(platform::rawValue(result->path))});
        return std::move(*result);
    } catch (...) {
        // Logged before any conversion, so the log keeps the original error's text even where the
        // caller receives a refusal.
        const auto error = std::current_exception();
        logger_.error("Click failed: {}", platform::localizedDescriptionOf(error));
        // The accessibility route's errors that reach here were thrown before its press (one that
        // may have landed is a DesktopActionFailure): nothing reached the application.
        if (platform::errorAs<ActionInputError>(error))
            if (auto refusal = clickSentNothingRefusal(error))
                throw std::move(*refusal);
        throw;
    }
}

} // namespace tovik::automation
