/*
 * Takes typing requests on the main actor and hands them to the type service, in variants that
 * differ in how closely the destination is named: the foreground, a process number, a process with
 * its start identity, a window with its bounds, or a window with a focused element or a pixel to
 * focus. The plain forms call the outcome forms and drop the outcome. Where a window is named, the
 * type service gets callbacks that prove the keyboard focus; the element and pixel forms also keep
 * a per-call receiver that those proofs fill and a provider reads back. The foreground forms
 * instead pass hooks that find a window and show the typed keys.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowKeyboardFocusProof.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikAutomationKit/UIAutomationService/VisualizerTargetWindowResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// How long typed keys stay on screen, in seconds.
constexpr double kTypingDisplayDuration = 2.0;

// The element the latest successful focus proof of one call found holding the keyboard focus;
// nothing after a failed proof, so the type service never keeps writing to an old receiver.
struct ValidatedTypingReceiver {
    // Filled last in a proof, once the focus check and the comparison with `first` have both
    // passed, so a value here belongs to the latest proof and not to an earlier one.
    std::optional<ulmark::Element> element;
    // The element the last proof before the first unit found: the unit went to it.
    std::optional<RetainedFocusElement> first;
};

// Every unit after the first goes to the element the first went to, or nowhere. Between units the
// proof lets the receiver move and grow, so it takes any focused element of the receipt's role and
// words: another field the application gave the focus to meanwhile may show the same words, or
// none, as the first one did.
void keepToTheFirstTypingReceiver(ValidatedTypingReceiver& receiver, const ExactWindowFocusSnapshot& snapshot,
                                  KeyboardFocusValidationPhase phase) {
    // An initial proof compares nothing and overwrites `first` each time it runs. If it is
    // repeated before the first unit, the element found last is the one later units are held to.
    if (phase == KeyboardFocusValidationPhase::initial) {
        receiver.first = snapshot.nativeElement;
        return;
    }
    // The comparison needs an element from the initial phase; where that proof carried none, there
    // is nothing to hold later units to and the call returns. Once there is one, a later snapshot
    // without an element counts as different and throws as well. For example, with field A kept, a
    // continuation that finds field B throws even if B shows the same words as A.
    if (receiver.first && snapshot.nativeElement != receiver.first)
        throw TovikError::invalidInput(
            "target", ExactWindowKeyboardFocusProof::staleReceiptMessage(
                          "The keyboard focus moved from the element the typing began in to another one."));
}

// The window typing feedback belongs to, found inside the lane before anything is typed.
using TypingFeedbackWindow = std::shared_ptr<std::optional<VisualizerTargetWindow>>;

// Called from the completion hooks of the foreground forms, after the type service has done its
// work. It takes the keys by value so that it can move them on to the feedback client.
void showTypedKeys(const std::shared_ptr<AutomationFeedbackClient>& feedback, std::vector<std::string> keys,
                   const TypingCadence& cadence, bool typedIntoSecureField,
                   const TypingFeedbackWindow& window) {
    // Nothing to show also means nothing to ask: the return comes before the secure-field and
    // frontmost-window lookups below.
    if (keys.empty())
        return;
    // The typing's own report wins; otherwise the system-wide focus decides.
    const bool masks = typedIntoSecureField || TypeService::focusedElementIsSecureField(std::nullopt);
    // The slot is still empty if the hook that fills it found no window or did not run. The
    // frontmost window is then looked up now, after the typing, so it may be another one than was
    // in front when the typing began.
    const std::optional<VisualizerTargetWindow> target =
        window->has_value() ? *window : VisualizerTargetWindowResolver::frontmostWindow();
    // Feedback never fails typing.
    (void)feedback->showTypingFeedback(std::move(keys), kTypingDisplayDuration, cadence, masks, target);
}

// A focus proof of one call: the receiver is cleared, then holds the element the proof found.
TypeService::DeliveryValidator provingTypingReceiver(UIAutomationService& facade,
                                                     const std::shared_ptr<ValidatedTypingReceiver>& receiver,
                                                     const UIAutomationTarget::ExactWindow& target,
                                                     std::optional<FocusedElementIdentity> expected,
                                                     KeyboardFocusValidationPhase phase,
                                                     std::optional<SnapshotKeyReceiver> aim = std::nullopt) {
    // The facade is captured by reference and must outlive the returned validator. The other
    // values are copied, and the receiver is a shared pointer, so the initial and continuation
    // validators of one call work on the same slot.
    return [&facade, receiver, target, expected, phase, aim = std::move(aim)] {
        // Cleared before the proof because the next two calls can throw. After either throws, the
        // provider finds no element instead of the one an earlier proof left.
        receiver->element.reset();
        const ExactWindowFocusSnapshot snapshot =
            facade.requireExactWindowKeyboardFocus(target.identity(), target.bounds(), expected, phase, aim);
        // Runs before the element is published below: a focus that passes the window proof but
        // sits in another field must not become the receiver.
        keepToTheFirstTypingReceiver(*receiver, snapshot, phase);
        // A proof can succeed without a native element. The receiver then stays empty and the
        // provider has nothing to offer, which is not an error here.
        if (snapshot.nativeElement)
            receiver->element = ulmark::Element(snapshot.nativeElement->element);
    };
}

// The other end of the slot that provingTypingReceiver fills. The type service must run a proof
// before it asks here, since before the first proof the answer is empty.
TypeService::ValidatedReceiverProvider
providingTypingReceiver(const std::shared_ptr<ValidatedTypingReceiver>& receiver) {
    // Reads the slot when called, not when the provider is made, so one provider serves the whole
    // call and follows each new proof.
    return [receiver] { return receiver->element; };
}

} // namespace

// Turns actions into the labels shown as feedback; it sends no input. Text "hi" followed by a
// clear gives "h", "i", "{cmd+a}", "{delete}", in the order of the actions.
std::vector<std::string> UIAutomationService::keySequence(const std::vector<TypeAction>& from) {
    std::vector<std::string> keys;
    for (const TypeAction& action : from) {
        if (const auto* text = action.as<TypeAction::Text>()) {
            // Split by grapheme cluster rather than by byte, so a letter with a combining accent
            // is one entry and is not shown as broken pieces.
            for (std::string& character : platform::text::graphemeClusters(text->text))
                keys.push_back(std::move(character));
        } else if (const auto* key = action.as<TypeAction::Key>()) {
            // The braces tell a named key from typed text: a key appears as one entry around its
            // raw value, not as the letters of its name.
            keys.push_back("{" + std::string(platform::rawValue(key->key)) + "}");
        } else {
            // Whatever is neither text nor a key lands here and is shown as a clear, as two
            // entries: select all, then delete. A new kind of action would also be shown this way
            // until it gets a branch of its own.
            keys.emplace_back("{cmd+a}");
            keys.emplace_back("{delete}");
        }
    }
    return keys;
}

// ---- Plain twins: the outcome forms' errors, their payload only ---------------------------------

void UIAutomationService::type(const std::string& text, const std::optional<std::string>& target,
                               bool clearExisting, std::int64_t typingDelay,
                               const std::optional<std::string>& snapshotId) {
    (void)typeWithOutcome(text, target, clearExisting, typingDelay, snapshotId);
}

TypeResult UIAutomationService::typeActions(const std::vector<TypeAction>& actions,
                                            const TypingCadence& cadence,
                                            const std::optional<std::string>& snapshotId) {
    return typeActionsWithOutcome(actions, cadence, snapshotId).payload;
}

TypeResult UIAutomationService::typeActions(const std::vector<TypeAction>& actions,
                                            const TypingCadence& cadence,
                                            const std::optional<std::string>& snapshotId,
                                            std::int32_t targetProcessIdentifier) {
    return typeActionsWithOutcome(actions, cadence, snapshotId, targetProcessIdentifier).payload;
}

TypeResult UIAutomationService::typeActions(const std::vector<TypeAction>& actions,
                                            const TypingCadence& cadence,
                                            const std::optional<std::string>& snapshotId,
                                            const ApplicationProcessIdentity& expectedProcessIdentity) {
    return typeActionsWithOutcome(actions, cadence, snapshotId, expectedProcessIdentity).payload;
}

TypeResult UIAutomationService::typeActions(const std::vector<TypeAction>& actions,
                                            const TypingCadence& cadence,
                                            const std::optional<std::string>& snapshotId,
                                            const WindowMutationIdentity& expectedWindowIdentity,
                                            platform::Rect expectedWindowBounds) {
    return typeActionsWithOutcome(actions, cadence, snapshotId, expectedWindowIdentity, expectedWindowBounds)
        .payload;
}

TypeResult UIAutomationService::typeActions(const std::vector<TypeAction>& actions,
                                            const TypingCadence& cadence,
                                            const std::optional<std::string>& snapshotId,
                                            const ExactWindowKeyboardTarget& target) {
    return typeActionsWithOutcome(actions, cadence, snapshotId, target).payload;
}

// ---- Outcome forms ------------------------------------------------------------------------------

UIAutomationActionResult<>
UIAutomationService::typeWithOutcome(const std::string& text, const std::optional<std::string>& target,
                                     bool clearExisting, std::int64_t typingDelay,
                                     const std::optional<std::string>& snapshotId) {
    return platform::MainActor::run([&] {
        // Held in a named local so that it lives until the lambda returns; as a temporary it would
        // end with this statement, before anything is typed. No process is known in this form,
        // hence the unnamed admission.
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admitUnnamed();
        logger_.debug("Delegating type to TypeService");
        // One slot shared by two hooks: the first writes the window found for the snapshot, the
        // second reads it once the typing is done. Both copy the pointer, so they see the same
        // value.
        const auto window = std::make_shared<std::optional<VisualizerTargetWindow>>();
        const auto feedback = feedbackClient_;
        const TypeService::TypeExecutionSummary summary = normalizingSnapshotErrors([&] {
            return typeService_->typeTrackingSecureInput(
                text, target, clearExisting, typingDelay, snapshotId,
                [this, window, snapshotId] { *window = visualizerTargetWindow(snapshotId); },
                [feedback, window, text, typingDelay](const UIInputExecutionResult&,
                                                      bool typedIntoSecureField) {
                    // Empty text gives no clusters, so showTypedKeys returns without showing
                    // anything. The fixed cadence repeats the typing delay of the request, so the
                    // display keeps the pace that was asked for.
                    showTypedKeys(feedback, platform::text::graphemeClusters(text),
                                  TypingCadence::fixed(typingDelay), typedIntoSecureField, window);
                });
        });
        return UIAutomationActionResult<>({}, summary.result.outcome);
    });
}

UIAutomationActionResult<TypeResult>
UIAutomationService::typeActionsWithOutcome(const std::vector<TypeAction>& actions,
                                            const TypingCadence& cadence,
                                            const std::optional<std::string>& snapshotId) {
    return platform::MainActor::run([&] {
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admitUnnamed();
        logger_.debug("Delegating typeActions to TypeService");
        const auto window = std::make_shared<std::optional<VisualizerTargetWindow>>();
        const auto feedback = feedbackClient_;
        // The three null arguments after the target leave out both focus proofs and the receiver
        // provider: foreground typing is not tied to a window or an element. The two hooks after
        // them serve the feedback alone.
        const auto summary = normalizingSnapshotErrors([&] {
            return typeService_->typeActionsTrackingSecureInput(
                actions, cadence, snapshotId, UIAutomationTarget::foreground(), nullptr, nullptr, nullptr,
                [this, window, snapshotId] { *window = visualizerTargetWindow(snapshotId); },
                [feedback, window, actions, cadence](const TypeService::TypeActionExecutionSummary& done) {
                    showTypedKeys(feedback, keySequence(actions), cadence, done.typedIntoSecureField, window);
                });
        });
        return UIAutomationActionResult<TypeResult>(summary.result, summary.executionResult.outcome);
    });
}

// The process is known by its number alone. No start identity goes with the target, no validator
// is passed, and the result names no target identity. A caller that must not reach a later process
// with the same number needs the form that takes an ApplicationProcessIdentity.
UIAutomationActionResult<TypeResult> UIAutomationService::typeActionsWithOutcome(
    const std::vector<TypeAction>& actions, const TypingCadence& cadence,
    const std::optional<std::string>& snapshotId, std::int32_t targetProcessIdentifier) {
    return platform::MainActor::run([&] {
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(targetProcessIdentifier);
        logger_.debug("Delegating targeted typeActions to TypeService");
        const auto summary = normalizingSnapshotErrors([&] {
            return typeService_->typeActionsTrackingSecureInput(
                actions, cadence, snapshotId,
                UIAutomationTarget::process(
                    UIAutomationTarget::Process(targetProcessIdentifier, std::nullopt)),
                nullptr, nullptr, nullptr, nullptr, nullptr);
        });
        return UIAutomationActionResult<TypeResult>(summary.result, summary.executionResult.outcome);
    });
}

UIAutomationActionResult<TypeResult> UIAutomationService::typeActionsWithOutcome(
    const std::vector<TypeAction>& actions, const TypingCadence& cadence,
    const std::optional<std::string>& snapshotId, const ApplicationProcessIdentity& expectedProcessIdentity) {
    return platform::MainActor::run([&] {
        // Checked before the paste input is admitted and before the type service is called, so 0
        // or a negative number is refused with nothing begun; 1 is the lowest number that passes.
        if (expectedProcessIdentity.processIdentifier < 1)
            throw DesktopTargetIdentityError::invalidProcessIdentifier();
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(expectedProcessIdentity);
        const ProcessStartIdentityProvider startIdentity = processStartIdentityProvider_;
        // Guards against a reused process number. If the caller saw process 500 with start
        // identity 7 and that number now answers with 9, the validator throws although a process
        // 500 is running. It captures copies of the provider and the identity, not the facade.
        const TypeService::DeliveryValidator sameGeneration = [startIdentity, expectedProcessIdentity] {
            const std::optional<std::uint64_t> live =
                startIdentity ? startIdentity(expectedProcessIdentity.processIdentifier) : std::nullopt;
            // A missing provider and a process without a start identity both leave `live` empty,
            // which is refused like a mismatch: what cannot be confirmed is not typed into.
            if (!live || *live != expectedProcessIdentity.processStartIdentity)
                throw TovikError::invalidInput(
                    std::string("Background typing target process exited or changed process generation"));
        };
        const UIAutomationTarget target = UIAutomationTarget::process(
            UIAutomationTarget::Process(expectedProcessIdentity.processIdentifier, expectedProcessIdentity));
        const auto summary = normalizingSnapshotErrors([&] {
            return typeService_->typeActionsTrackingSecureInput(
                actions, cadence, snapshotId, target, sameGeneration, nullptr, nullptr, nullptr, nullptr);
        });
        return UIAutomationActionResult<TypeResult>(summary.result, summary.executionResult.outcome,
                                                    DesktopTargetIdentity(expectedProcessIdentity));
    });
}

UIAutomationActionResult<TypeResult> UIAutomationService::typeActionsWithOutcome(
    const std::vector<TypeAction>& actions, const TypingCadence& cadence,
    const std::optional<std::string>& snapshotId, const WindowMutationIdentity& expectedWindowIdentity,
    platform::Rect expectedWindowBounds) {
    return platform::MainActor::run([&] {
        // Refuses captured bounds other than these before any lane is taken.
        const UIAutomationTarget::ExactWindow window(expectedWindowIdentity, expectedWindowBounds,
                                                     std::nullopt);
        // Admitted after the window is built, so bounds that the constructor refuses throw before
        // any paste input is taken.
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(expectedWindowIdentity.processIdentity());
        // Proves the window without naming an element and discards the snapshot. This form
        // therefore keeps no receiver and does not hold later units to the first element; callers
        // that need that use the form taking an ExactWindowKeyboardTarget.
        const TypeService::DeliveryValidator keyboardFocus = [this, window] {
            (void)requireExactWindowKeyboardFocus(window.identity(), window.bounds(), std::nullopt,
                                                  KeyboardFocusValidationPhase::initial);
        };
        const auto summary = normalizingSnapshotErrors([&] {
            return typeService_->typeActionsTrackingSecureInput(
                actions, cadence, snapshotId, UIAutomationTarget::exactWindow(window), keyboardFocus, nullptr,
                nullptr, nullptr, nullptr);
        });
        return UIAutomationActionResult<TypeResult>(summary.result, summary.executionResult.outcome,
                                                    DesktopTargetIdentity(window));
    });
}

UIAutomationActionResult<TypeResult> UIAutomationService::typeActionsWithOutcome(
    const std::vector<TypeAction>& actions, const TypingCadence& cadence,
    const std::optional<std::string>& snapshotId, const ExactWindowKeyboardTarget& target) {
    return platform::MainActor::run([&] {
        const UIAutomationTarget::ExactWindow window(target.windowIdentity, target.windowBounds,
                                                     target.focusedElement);
        // Typing that names its snapshot is aimed at the element that snapshot saw focused: that
        // one snapshot is read before anything is typed, and the element holding the focus is
        // proven to be it before each unit, not only to show its receipt.
        const std::optional<std::string> named =
            snapshotId ? std::optional<std::string>(platform::text::trimmingWhitespacesAndNewlines(*snapshotId))
                       : std::nullopt;
        // Empty when no snapshot is named, when the name is only whitespace, or when there is no
        // snapshot manager; the proofs then rest on the target's own focused element. A name such
        // as " s1 " is looked up as "s1", while the type service below still gets the caller's
        // string unchanged.
        const std::optional<SnapshotKeyReceiver> aim =
            named && !named->empty() && snapshotManager_
                ? SnapshotKeyReceiver::named(*snapshotManager_, *named, target)
                : std::nullopt;
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(target.windowIdentity.processIdentity());
        // Made anew for each call, so the element one call began typing in cannot bind the next
        // call.
        const auto receiver = std::make_shared<ValidatedTypingReceiver>();
        // Both validators and the provider share the receiver. The initial proof records field A
        // and publishes it; a continuation that finds A again refreshes it, and one that finds
        // field B throws and leaves the provider empty. Both phases get the same aim, so the
        // element named by the snapshot is required throughout and not just at the start.
        const auto summary = normalizingSnapshotErrors([&] {
            return typeService_->typeActionsTrackingSecureInput(
                actions, cadence, snapshotId, UIAutomationTarget::exactWindow(window),
                provingTypingReceiver(*this, receiver, window, target.focusedElement,
                                      KeyboardFocusValidationPhase::initial, aim),
                provingTypingReceiver(*this, receiver, window, target.focusedElement,
                                      KeyboardFocusValidationPhase::continuation, aim),
                providingTypingReceiver(receiver), nullptr, nullptr);
        });
        return UIAutomationActionResult<TypeResult>(summary.result, summary.executionResult.outcome,
                                                    DesktopTargetIdentity(window));
    });
}

// Here the focused element is not known beforehand: the type service supplies it to the validators
// as their argument, where the element form takes it from its target. No snapshot is involved, so
// no aim is passed to the proof.
UIAutomationActionResult<TypeResult>
UIAutomationService::typeActionsByFocusingPixelWithOutcome(const ExactWindowPixelFocusTypeRequest& request) {
    return platform::MainActor::run([&] {
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(request.windowIdentity.processIdentity());
        const auto receiver = std::make_shared<ValidatedTypingReceiver>();
        // Built directly: the type service checks the request's bounds itself, in its order.
        const auto proof = [this, receiver, request](KeyboardFocusValidationPhase phase) {
            // The outer lambda fixes the phase and this inner one is what the type service calls.
            // The request is copied into it, so the validator does not depend on the caller's
            // reference.
            return [this, receiver, request, phase](const FocusedElementIdentity& focused) {
                // Same order as in provingTypingReceiver, and for the same reason: clear, prove,
                // compare with the first element, then publish. Moving the last step up would
                // expose an element that the comparison may still reject.
                receiver->element.reset();
                const ExactWindowFocusSnapshot snapshot = requireExactWindowKeyboardFocus(
                    request.windowIdentity, request.windowBounds, focused, phase);
                keepToTheFirstTypingReceiver(*receiver, snapshot, phase);
                if (snapshot.nativeElement)
                    receiver->element = ulmark::Element(snapshot.nativeElement->element);
            };
        };
        // The type service's result is returned as it is; the other outcome forms build theirs
        // from a summary.
        return normalizingSnapshotErrors([&] {
            return typeService_->typeActionsByFocusingPixel(
                request, proof(KeyboardFocusValidationPhase::initial),
                proof(KeyboardFocusValidationPhase::continuation), providingTypingReceiver(receiver));
        });
    });
}

} // namespace tovik::automation
