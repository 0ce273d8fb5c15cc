/*
 * Sends a hotkey to a chosen process or window in the background, either as an accessibility or
 * menu action or as posted key events. The process-id overload wraps its arguments in a target and
 * calls the general one, which settles the policy, builds the delivery checks and both routes, and
 * hands them to an operation plan. The plan's steps share one request object: the first step
 * resolves the application and its strategy, and the routing and action steps read them. Failures
 * are reworded at the end, where the refused menu route and the attempted selection write are both
 * known.
 */
#include <exception>
#include <memory>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/BackgroundHotkeyPolicy.hpp"
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowKeyboardPreparation.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UnprovenWrite.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using tovik::DesktopActionFailure;
using tovik::DesktopActionOutcome;
using Delivery = DesktopActionOutcome::Delivery;

// After a key-up with no hold, the target gets this long to react.
constexpr std::uint64_t kTargetedHotkeySettleNanoseconds = 10'000'000;

Delivery targetedHotkeyDelivery(Delivery::Mechanism mechanism) {
    return Delivery{mechanism, Delivery::Mode::background};
}

// A target without a process id cannot receive background keys, so this stops the request before
// any policy or parsing work.
std::int32_t targetedHotkeyProcess(const UIAutomationTarget& target) {
    const auto pid = target.processIdentifier();
    if (!pid)
        throw TovikError::invalidInput(std::string("Targeted hotkey requires a process target"));
    return *pid;
}

DesktopActionFailure clipboardClaimMisuse() {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        "A temporary clipboard claim requires an exact-window Cmd+V chord with a positive hold.",
        std::nullopt, std::nullopt, std::nullopt);
}

// The flags have to equal command exactly: cmd+shift+v is not "alone".
bool isCommandAlone(const HotkeyService::HotkeyChord& chord, std::string_view primaryKey) {
    return chord.primaryKey == primaryKey && chord.modifierFlags == platform::cg::EventFlags::command();
}

// The handler at the end of the general hotkey method recognizes this very reason, so changing it
// here would also change which error an exact-window caller sees.
[[noreturn]] void refuseMenuRouteForTargetedHotkey() {
    throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
}

} // namespace

// Takes a bare process id. An identity, if given, must name the same process, otherwise the
// generation checks would compare against the wrong one. It passes no clipboard claim, preparation
// or hook, and returns only the payload without the target identity.
UIInputExecutionResult
HotkeyService::hotkey(std::string_view keys, std::int64_t holdDuration, std::int32_t targetProcessIdentifier,
                      const DeliveryValidator& deliveryValidator,
                      const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity) const {
    if (expectedProcessIdentity && expectedProcessIdentity->processIdentifier != targetProcessIdentifier)
        throw TovikError::invalidInput(
            std::string("Target PID does not match its process-generation receipt"));
    return hotkey(keys, holdDuration,
                  UIAutomationTarget::process(
                      UIAutomationTarget::Process(targetProcessIdentifier, expectedProcessIdentity)),
                  std::nullopt, false, false, {}, deliveryValidator)
        .payload;
}

// Everything up to the plan only reads and decides; the two routes do the dispatching. The
// clipboard claim, window preparation and key-down hook are extras for pasting into an exact
// window and are refused for other chords.
UIAutomationActionResult<UIInputExecutionResult> HotkeyService::hotkey(
    std::string_view keys, std::int64_t holdDuration, const UIAutomationTarget& automationTarget,
    const std::optional<GeneralPasteboardWriteClaim>& clipboardClaim, bool prepareBackgroundWindow,
    bool laneIsOwned, const BeforePrimaryKeyDown& beforePrimaryKeyDown,
    const DeliveryValidator& deliveryValidator,
    const BackgroundInputDriver::FocusedTextReceiverCheck& receiverCheck) const {
    const std::int32_t targetProcessIdentifier = targetedHotkeyProcess(automationTarget);
    logger_.debug("Targeted hotkey requested: '{}', hold: {}ms, pid: {}", keys, holdDuration,
                  targetProcessIdentifier);
    BackgroundHotkeyPolicy::validate(keys);

    // Empty text fails here at once. An unknown or doubled key only leaves the chord unset, so the
    // menu route can still try the parsed names.
    const std::vector<std::string> parsed = parsedKeys(keys);
    std::optional<HotkeyChord> chord;
    try {
        chord.emplace(parsed);
    } catch (const TovikError&) {
        // The key-event route builds it again and reports its error there.
    }

    const std::optional<UIAutomationTarget::ExactWindow> exactWindow = automationTarget.exactWindow();
    const std::optional<ApplicationProcessIdentity> generation = automationTarget.processIdentity();
    if (clipboardClaim || prepareBackgroundWindow || beforePrimaryKeyDown) {
        // The hook and the preparation each need a claim, and the preparation also needs a focused
        // element in the window. A claimed Cmd+V with a hold of 0 is refused, because the hold
        // must be at least 1 ms.
        const bool fit = exactWindow && holdDuration >= 1 && (!beforePrimaryKeyDown || clipboardClaim) &&
                         (!prepareBackgroundWindow || (clipboardClaim && exactWindow->focusedElement())) &&
                         chord && isCommandAlone(*chord, "v");
        if (!fit)
            throw clipboardClaimMisuse();
    }
    // An unset chord gives false here, so an unparsable hotkey never takes the select-all path.
    const bool selectAll = !clipboardClaim && !prepareBackgroundWindow && !beforePrimaryKeyDown && chord &&
                           isCommandAlone(*chord, "a");

    // Shared by the plan's steps, which run in order inside one lane.
    struct TargetedHotkeyRequest {
        std::shared_ptr<platform::workspace::RunningApplication> application;
        std::optional<std::string> bundleIdentifier;
        UIInputStrategy strategy = UIInputStrategy::actionFirst;
        bool strategyFromSelectAllDefault = false;
        // The selection write the control answered unsupported: whatever road follows carries it.
        std::optional<UnprovenWrite> selectionWrite;
    };
    // The closures below copy what they capture. Holding the request through a shared pointer is
    // what lets a value written by one step be seen by the next.
    const auto request = std::make_shared<TargetedHotkeyRequest>();
    UIInputStrategy firstChoice = inputPolicy_.defaultStrategy();
    bool firstChoiceFromSelectAllDefault = false;
    // An explicit hotkey policy wins over the select-all default, which wins over the general
    // default. An entry for the application itself can still replace the result once the
    // application is known.
    if (inputPolicy_.hotkey) {
        firstChoice = *inputPolicy_.hotkey;
    } else if (selectAll && inputPolicy_.backgroundSelectAllDefault()) {
        firstChoice = *inputPolicy_.backgroundSelectAllDefault();
        firstChoiceFromSelectAllDefault = true;
    }
    request->strategy = firstChoice;
    request->strategyFromSelectAllDefault = firstChoiceFromSelectAllDefault;

    // Before each dispatch and between key events: same generation, caller's check, same claim.
    const DeliveryValidator preDispatchCheck = [this, generation, targetProcessIdentifier, deliveryValidator,
                                                clipboardClaim] {
        const auto sameGeneration = [&] {
            // With no recorded generation there is nothing to compare, so the check passes.
            return !generation ||
                   processStartIdentityProvider_(targetProcessIdentifier) == generation->processStartIdentity;
        };
        const auto targetGone = [] {
            return targetGoneRefusal("Background hotkey target process exited or changed process generation");
        };
        // The generation is tested before the caller's check, so that check is not run against a
        // process already known to be a different one.
        if (!sameGeneration())
            throw targetGone();
        if (deliveryValidator) {
            try {
                // Cancellation passes through untouched; it must not be reworded as a vanished
                // target.
                deliveryValidator();
            } catch (const platform::CancellationError&) {
                throw;
            } catch (...) {
                // The caller's check read an application that quit or started again meanwhile:
                // that is what refused the key, whatever the check found of the new one.
                if (!sameGeneration())
                    throw targetGone();
                throw;
            }
        }
        // A changed counter means somebody wrote to the clipboard after the claim. If the claim
        // holds 41 and the provider now answers 42, the paste would insert foreign contents, so it
        // is refused.
        if (clipboardClaim && clipboardChangeCountProvider_() != clipboardClaim->changeCount())
            throw DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
                "The temporary clipboard write was superseded; no new key input was sent.",
                "Preserve the newer clipboard contents and observe before attempting another paste.",
                std::nullopt, std::nullopt);
    };
    // Stricter than preDispatchCheck: a missing generation or claim counts as lost ownership here,
    // where the other check lets it pass. It guards the window preparation, which is done only on
    // behalf of a claimed paste.
    const std::function<void()> ownershipCheck = [this, generation, targetProcessIdentifier, clipboardClaim] {
        platform::checkCancellation();
        const bool owned =
            generation &&
            processStartIdentityProvider_(targetProcessIdentifier) == generation->processStartIdentity &&
            clipboardClaim && clipboardChangeCountProvider_() == clipboardClaim->changeCount();
        if (!owned)
            throw DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
                "Background preparation lost its original process or temporary clipboard owner.",
                std::nullopt, std::nullopt, std::nullopt);
    };

    // Cmd+A is first offered to the focused text; other chords, and some Cmd+A requests that were
    // not handled there, go to the application's menu. A request for an exact window never reaches
    // the menu.
    const auto actionRoute = [=, this]() -> UIInputExecutionResult::Action {
        const Delivery accessibilityValue = targetedHotkeyDelivery(Delivery::Mechanism::accessibilityValue);
        if (selectAll && chord) {
            preDispatchCheck();
            validateTargetProcess(targetProcessIdentifier);
            const FocusedTextKeyDispatch selected =
                focusedTextHotkey_(chord->primaryKey, chord->modifierFlags, targetProcessIdentifier, exactWindow,
                                   receiverCheck);
            if (selected == FocusedTextKeyDispatch::answeredUnsupported)
                request->selectionWrite.emplace("The select-all write (AXSelectedTextRange)", "the key chord",
                                                accessibilityValue);
            // The handler answers a selection only once it read the whole text back selected: a
            // confirmed change, which an agent may type over.
            if (selected == FocusedTextKeyDispatch::accessibilityValue) {
                // The selection is already written, so a check that fails now is reported as
                // indeterminate with one unit sent. For an exact window this second check is
                // skipped.
                if (!exactWindow)
                    validateDelivery(preDispatchCheck, 1, accessibilityValue);
                return UIInputExecutionResult::Action(
                    DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local, accessibilityValue,
                                                          DesktopActionOutcome::DispatchUnitCount::one()),
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            }
            // When select-all was chosen only by default, or a window was named, an unhandled
            // Cmd+A stops here. Only a process target with an explicitly configured strategy goes
            // on to the menu.
            if (request->strategyFromSelectAllDefault || exactWindow)
                refuseMenuRouteForTargetedHotkey();
        } else if (exactWindow) {
            // A menu shortcut acts on the whole application, never on one window.
            refuseMenuRouteForTargetedHotkey();
        }
        // A select-all attempt may have run just before this, so the target is checked again right
        // ahead of the menu action.
        preDispatchCheck();
        validateTargetProcess(targetProcessIdentifier);
        // The resolver may have found no running application for the process id; without one there
        // is no menu to search.
        if (!request->application)
            throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
        UIInputExecutionResult::Action action = menuShortcutOnLane(
            request->application,
            generation ? std::optional<std::uint64_t>(generation->processStartIdentity) : std::nullopt, parsed);
        // The menu action has happened by now, so a failing check cannot be told as a refusal. It
        // is counted as one unit with the action's own delivery.
        validateDelivery(preDispatchCheck, 1, action.outcome().delivery());
        return action;
    };

    // Optionally prepares the window, then checks, posts the chord and describes the result. Once
    // the preparation has taken effect, success and failure alike are reported together with it.
    const auto synthesisRoute = [=, this]() -> DesktopActionOutcome {
        const std::uint64_t hold = holdNanoseconds(holdDuration);
        DesktopActionSequenceAccumulator accumulator;
        bool prepared = false;
        std::int64_t emitted = 0;
        try {
            if (prepareBackgroundWindow && exactWindow) {
                // Asked before the preparation, so the window is not prepared for keys that could
                // not be posted anyway. postHotkey asks again for itself.
                if (!postEventAccessEvaluator_())
                    throw postEventPermissionRefusal();
                // Run here once and also handed to the preparer, which can repeat it during its
                // own work.
                ownershipCheck();
                accumulator.record(DesktopActionSequenceAccumulator::Step::outcome(
                    backgroundWindowPreparer_(*exactWindow, ownershipCheck)));
                // Set only after the preparation's outcome is recorded. If the preparer throws,
                // its error therefore leaves this route unchanged.
                prepared = true;
            }
            const std::int32_t pid = targetedHotkeyProcess(automationTarget);
            preDispatchCheck();
            validateTargetProcess(pid);
            // If the chord could not be built earlier, building it again throws the same error
            // here, before any key event.
            const HotkeyChord posted = chord ? *chord : HotkeyChord(parsed);
            // Only an exact window passes its generation on, which puts postHotkey on the path
            // that tracks held keys and releases them to that generation. A process target is sent
            // without it, though preDispatchCheck still compares the generation when one is known.
            emitted =
                postHotkey(HotkeyPlan{posted.primaryKey, posted.keyCode, posted.modifierFlags}, hold, pid,
                           preDispatchCheck,
                           exactWindow ? std::optional<ApplicationProcessIdentity>(generation) : std::nullopt,
                           beforePrimaryKeyDown);
            if (hold == 0) {
                // All key events are out at this point. An interrupted wait, a cancellation for
                // example, is therefore an indeterminate delivery with the full count rather than
                // a plain failure.
                try {
                    holdSleeper_(kTargetedHotkeySettleNanoseconds);
                } catch (const InputDeliveryIndeterminateError&) {
                    throw;
                } catch (...) {
                    throw InputDeliveryIndeterminateError(
                        InputDeliveryIndeterminateError::Operation::hotkey, emitted,
                        platform::localizedDescriptionOf(std::current_exception()), std::nullopt);
                }
            }
            std::optional<DesktopActionOutcome> keyOutcome;
            // Posted keys prove acceptance, not effect, so both branches answer "unverified". The
            // window branch states the number of events only when there was a hold; the process
            // branch runs one more check and states none.
            if (exactWindow) {
                keyOutcome = DesktopActionOutcome::dispatchedUnverified(
                    DesktopActionOutcome::Route::local,
                    targetedHotkeyDelivery(Delivery::Mechanism::windowTargetedEvents),
                    DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                    hold > 0 && emitted >= 1 ? DesktopActionOutcome::DispatchUnitCount::make(emitted)
                                             : std::nullopt);
            } else {
                validateDelivery(preDispatchCheck, emitted, std::nullopt);
                keyOutcome = DesktopActionOutcome::dispatchedUnverified(
                    DesktopActionOutcome::Route::local,
                    targetedHotkeyDelivery(Delivery::Mechanism::processTargetedEvents),
                    DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
            }
            if (!prepared)
                return *keyOutcome;
            // The accumulator already holds the preparation's outcome; adding the key outcome lets
            // the caller receive one result for both steps.
            accumulator.record(DesktopActionSequenceAccumulator::Step::outcome(*keyOutcome));
            if (auto composed = accumulator.successResolution().outcome)
                return *composed;
            throw TovikError::operationError("Prepared hotkey outcomes could not be composed");
        } catch (...) {
            // Without a preparation the error already describes everything that happened. With
            // one, the window step must be included, so the error is turned into a failure of the
            // second step and composed with the record of the first.
            if (!prepared)
                throw;
            const Delivery leafDelivery =
                exactWindow ? targetedHotkeyDelivery(Delivery::Mechanism::windowTargetedEvents)
                            : targetedHotkeyDelivery(Delivery::Mechanism::processTargetedEvents);
            throw accumulator.failure(
                BackgroundWindowKeyboardPreparation::leafFailure(std::current_exception(), leafDelivery),
                "Prepared background hotkey did not finish; observe before another input.", std::nullopt,
                std::nullopt);
        }
    };

    // The strategy goes in as a closure because it is final only after the first step has looked
    // up the application. The two callbacks that receive a result do nothing here.
    DesktopOperationPlan plan(
        UIInputVerb::hotkey, DesktopOperationPlan::Selector::focused(),
        DesktopOperationPlan::CaptureReceipt(std::nullopt, std::nullopt, automationTarget, std::nullopt),
        firstChoice,
        [this, request, targetProcessIdentifier, firstChoice] {
            request->application = runningApplicationResolver_(targetProcessIdentifier);
            request->bundleIdentifier = answeredBundleIdentifier(request->application);
            std::optional<UIInputStrategy> own;
            if (request->bundleIdentifier) {
                // Within an application's entry its hotkey setting comes before its default. If
                // the entry has neither, the earlier choice stands.
                if (const auto entry = inputPolicy_.perApp.find(*request->bundleIdentifier);
                    entry != inputPolicy_.perApp.end())
                    own = entry->second.hotkey ? entry->second.hotkey : entry->second.defaultStrategy;
            }
            if (own) {
                // The application's own choice replaces the select-all default, so the flag is
                // cleared too. For a process target this reopens the menu route to a Cmd+A that
                // the text handler did not take.
                request->strategy = *own;
                request->strategyFromSelectAllDefault = false;
            } else {
                // The flag is left alone, since it already says where firstChoice came from.
                request->strategy = firstChoice;
            }
        },
        std::function<DesktopOperationPlan::Routing()>([request] {
            return DesktopOperationPlan::Routing{request->strategy, request->bundleIdentifier};
        }),
        DesktopOperationPlan::ActionRoute(actionRoute), DesktopOperationPlan::SynthesisRoute(synthesisRoute),
        [](const UIInputExecutionResult&) {}, [](const UIInputExecutionResult&) {},
        [this] { operationFinalizer_(); });

    try {
        UIAutomationActionResult<UIInputExecutionResult> result = [&] {
            // When the lane is not yet owned, the executor runs the whole plan. A caller that owns
            // it gets the prepared execution instead, and the plan is then finalized here, on
            // success as well as on failure.
            if (!laneIsOwned)
                return desktopOperationExecutor_->executeWithTargetIdentity(plan);
            UIInputExecutionResult payload = [&] {
                try {
                    UIInputExecutionResult done = desktopOperationExecutor_->executePrepared(plan);
                    plan.finalize();
                    return done;
                } catch (...) {
                    plan.finalize();
                    throw;
                }
            }();
            // Copied before the payload is moved. Reading it within the call below would depend on
            // the order in which arguments are evaluated.
            DesktopActionOutcome outcome = payload.outcome;
            return UIAutomationActionResult<UIInputExecutionResult>(std::move(payload), std::move(outcome),
                                                                    plan.targetIdentity());
        }();
        logger_.debug("Targeted hotkey completed via {}", platform::rawValue(result.payload.path));
        return result;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        const auto* actionError = platform::errorAs<ActionInputError>(error);
        const auto* unsupported = actionError ? actionError->as<ActionInputError::Unsupported>() : nullptr;
        // Only the reason thrown for a refused menu route matters, and it is reworded only for an
        // exact window under the action-only strategy, where key events are not a permitted
        // alternative. In other cases the error keeps its form.
        const bool menuRefused =
            unsupported && unsupported->reason == ActionInputUnsupportedReason::actionUnsupported();
        // The host's own policy keeps key events from this application; the client cannot
        // change it, only act on the window's elements instead.
        if (menuRefused && exactWindow && request->strategy == UIInputStrategy::actionOnly)
            error = std::make_exception_ptr(DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
                "Exact-window hotkeys cannot use application-wide menu actions.",
                "This host sends no key events to this application; act on the window's elements with "
                "`click`, `type` or `select` on its inspection instead.",
                std::nullopt, std::nullopt));
        // The selection write was attempted before this error arose, so the error is passed
        // through it and the caller learns of both.
        if (request->selectionWrite)
            std::rethrow_exception(request->selectionWrite->carried(error));
        std::rethrow_exception(error);
    }
}

} // namespace tovik::automation
