/*
 * Sends key chords through the hot-key service, with one overload for each way of naming the
 * receiver: none, a pid, a process generation or an exact window. The plain forms call the outcome
 * form with the same arguments and drop its answer. An outcome form first takes a paste admission
 * for its receiver, then calls the service with the check to run before the keys, and returns the
 * outcome without the execution details. The exact-window forms all end in one helper, which
 * builds that check from the target and, when there is one, the snapshot's element.
 */
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikAutomationKit/UIAutomationService/VisualizerTargetWindowResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using tovik::DesktopActionFailure;
using tovik::DesktopActionOutcome;

// How long a shown chord stays on screen, in seconds.
constexpr double kHotkeyDisplayDuration = 1.0;

// The pieces a chord is shown as: split at every comma, empty pieces dropped, each trimmed. A
// chord joined with "+" stays one piece.
std::vector<std::string> hotkeyDisplayPieces(std::string_view keys) {
    // As an example, "cmd, shift,a" gives "cmd", "shift" and "a", while "cmd+a" has no comma and
    // stays whole. An empty string gives no pieces.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // `start` may equal the size: after the comma of "cmd," it is 4, the search finds nothing, the
    // empty rest is skipped and the loop breaks.
    while (start <= keys.size()) {
        const std::size_t comma = keys.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? keys.size() : comma;
        if (end > start)
            pieces.push_back(platform::text::trimmingWhitespaces(keys.substr(start, end - start)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return pieces;
}

// For a receiver named by pid alone: the service's target identity is left out of the answer along
// with the execution details.
UIAutomationActionResult<> hotkeyOutcomeOnly(const UIAutomationActionResult<UIInputExecutionResult>& done) {
    return UIAutomationActionResult<>({}, done.outcome);
}

// For receivers named by generation or window: the target identity is passed on, so the caller can
// tell which process or window the outcome belongs to.
UIAutomationActionResult<>
hotkeyOutcomeWithIdentity(const UIAutomationActionResult<UIInputExecutionResult>& done) {
    return UIAutomationActionResult<>({}, done.outcome, done.targetIdentity);
}

// The one road of the exact-window forms: the hot-key service takes the target's lanes; the
// delivery check it runs before each key is the proof that the window still holds its
// process's keyboard focus (and the receipt's element, when one is given, and the snapshot's
// element the keys are aimed at, when there is one).
UIAutomationActionResult<>
exactWindowHotkeyWithOutcome(UIAutomationService& facade, const std::string& keys, std::int64_t holdDuration,
                             const UIAutomationTarget::ExactWindow& target,
                             const std::optional<GeneralPasteboardWriteClaim>& clipboardClaim,
                             bool prepareBackgroundWindow,
                             const std::optional<SnapshotKeyReceiver>& receiver = std::nullopt) {
    // Nothing below reads this value. It is a named local so that it lives until the service call
    // has returned; a temporary would end on this line, before any key is sent.
    const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(target.identity().processIdentity());
    // The target and the receiver are copied into the check, while the facade is held by
    // reference, which is enough because the check is used during the call below. The focus answer
    // is discarded, so a failed proof stops the keys by throwing.
    const HotkeyService::DeliveryValidator keyboardFocusCheck = [&facade, target, receiver] {
        (void)facade.requireExactWindowKeyboardFocus(target.identity(), target.bounds(),
                                                     target.focusedElement(),
                                                     KeyboardFocusValidationPhase::initial, receiver);
    };
    // A select-all written through accessibility is proven again inside the lane, right before
    // its write, on the element holding the focus then.
    BackgroundInputDriver::FocusedTextReceiverCheck receiverCheck;
    // Without a receiver the check stays empty. The copy is unwrapped here, so the callback has no
    // optional to test when it runs.
    if (receiver)
        receiverCheck = [aim = *receiver](const platform::ax::ElementRef& live) { return aim.replacedBy(live); };
    return hotkeyOutcomeWithIdentity(facade.hotkeyService()->hotkey(
        keys, holdDuration, UIAutomationTarget::exactWindow(target), clipboardClaim, prepareBackgroundWindow,
        false, {}, keyboardFocusCheck, receiverCheck));
}

} // namespace

// ---- Plain forms: the outcome forms' errors, no answer ----------------------------------------

void UIAutomationService::hotkey(const std::string& keys, std::int64_t holdDuration) {
    (void)hotkeyWithOutcome(keys, holdDuration);
}

// The process is known by number alone here. The identity overload also notices when the number
// has passed to another process.
void UIAutomationService::hotkey(const std::string& keys, std::int64_t holdDuration,
                                 std::int32_t targetProcessIdentifier) {
    (void)hotkeyWithOutcome(keys, holdDuration, targetProcessIdentifier);
}

// Carries the start identity as well as the pid, which is what lets the outcome form refuse a
// relaunched process.
void UIAutomationService::hotkey(const std::string& keys, std::int64_t holdDuration,
                                 const ApplicationProcessIdentity& expectedProcessIdentity) {
    (void)hotkeyWithOutcome(keys, holdDuration, expectedProcessIdentity);
}

void UIAutomationService::hotkey(const std::string& keys, std::int64_t holdDuration,
                                 const WindowMutationIdentity& expectedWindowIdentity,
                                 platform::Rect expectedWindowBounds) {
    (void)hotkeyWithOutcome(keys, holdDuration, expectedWindowIdentity, expectedWindowBounds);
}

// Takes the road that looks up a snapshot recorded for this target, so a plain call gets the same
// element check as the outcome form.
void UIAutomationService::hotkey(const std::string& keys, std::int64_t holdDuration,
                                 const ExactWindowKeyboardTarget& target) {
    (void)hotkeyWithOutcome(keys, holdDuration, target);
}

// ---- Outcome forms ------------------------------------------------------------------------------

UIAutomationActionResult<> UIAutomationService::hotkeyWithOutcome(const std::string& keys,
                                                                  std::int64_t holdDuration) {
    // No receiver is named on this road, so the admission cannot name a process either.
    const ClipboardPasteInput pasteInput = ClipboardPasteInput::admitUnnamed();
    logger_.debug("Delegating hotkey to HotkeyService");
    // Resolved inside the lane, before any key is sent, and shown against once the chord went.
    const auto shownTarget = std::make_shared<std::optional<VisualizerTargetWindow>>();
    // The callbacks hold copies of the client pointer and the shared slot, so neither needs
    // `this`.
    const std::shared_ptr<AutomationFeedbackClient> feedback = feedbackClient_;
    const UIInputExecutionResult result = hotkeyService_->hotkeyWithLanePreparation(
        keys, holdDuration,
        [shownTarget] { *shownTarget = VisualizerTargetWindowResolver::frontmostWindow(); },
        [feedback, shownTarget, keys](const UIInputExecutionResult&) {
            // The window found before the keys wins: if the chord switches from window A to B, the
            // display still belongs to A. The second lookup covers a chord sent while no window
            // was found.
            const std::optional<VisualizerTargetWindow> target =
                shownTarget->has_value() ? *shownTarget : VisualizerTargetWindowResolver::frontmostWindow();
            // Feedback never fails a chord.
            (void)feedback->showHotkeyDisplay(hotkeyDisplayPieces(keys), kHotkeyDisplayDuration, target);
        });
    // No target was named, so the answer carries the outcome without an identity.
    return UIAutomationActionResult<>({}, result.outcome);
}

UIAutomationActionResult<> UIAutomationService::hotkeyWithOutcome(const std::string& keys,
                                                                  std::int64_t holdDuration,
                                                                  std::int32_t targetProcessIdentifier) {
    // A bare pid has no start identity to compare, so the process target is built without one and
    // the delivery check is left empty.
    const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(targetProcessIdentifier);
    logger_.debug("Delegating targeted hotkey to HotkeyService");
    return hotkeyOutcomeOnly(hotkeyService_->hotkey(
        keys, holdDuration,
        UIAutomationTarget::process(UIAutomationTarget::Process(targetProcessIdentifier, std::nullopt)),
        std::nullopt, false, false, {}, {}));
}

UIAutomationActionResult<>
UIAutomationService::hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                       const ApplicationProcessIdentity& expectedProcessIdentity) {
    const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(expectedProcessIdentity);
    const ProcessStartIdentityProvider startIdentity = processStartIdentityProvider_;
    const HotkeyService::DeliveryValidator sameGeneration = [startIdentity, expectedProcessIdentity] {
        // A missing provider and a process whose start cannot be read both give no value, and the
        // test below treats that as gone. The check refuses whenever it cannot prove the
        // generation.
        const std::optional<std::uint64_t> live =
            startIdentity ? startIdentity(expectedProcessIdentity.processIdentifier) : std::nullopt;
        // If the caller captured start 7 and the pid now answers 9, the process was relaunched and
        // the chord is refused. The check belongs to the delivery, not to the start of this
        // method, so a relaunch while the chord waits for its lane is noticed too.
        if (!live || *live != expectedProcessIdentity.processStartIdentity)
            throw HotkeyService::targetGoneRefusal(
                "Background hotkey target process exited or changed process generation");
    };
    return hotkeyOutcomeWithIdentity(
        hotkeyService_->hotkey(keys, holdDuration,
                               UIAutomationTarget::process(UIAutomationTarget::Process(
                                   expectedProcessIdentity.processIdentifier, expectedProcessIdentity)),
                               std::nullopt, false, false, {}, sameGeneration));
}

UIAutomationActionResult<>
UIAutomationService::hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                       const WindowMutationIdentity& expectedWindowIdentity,
                                       platform::Rect expectedWindowBounds) {
    // The exact window refuses captured bounds other than these before anything is sent.
    const UIAutomationTarget::ExactWindow target(expectedWindowIdentity, expectedWindowBounds, std::nullopt);
    // With neither a focused element nor a receiver, the check proves the window's keyboard focus
    // and leaves open which element in it gets the keys.
    return exactWindowHotkeyWithOutcome(*this, keys, holdDuration, target, std::nullopt, false);
}

UIAutomationActionResult<> UIAutomationService::hotkeyWithOutcome(const std::string& keys,
                                                                  std::int64_t holdDuration,
                                                                  const ExactWindowKeyboardTarget& target) {
    // Keys whose receipt a snapshot recorded are aimed at that snapshot's element: it is read
    // before anything is sent, and proven before each key.
    const std::optional<SnapshotKeyReceiver> receiver =
        snapshotManager_ ? SnapshotKeyReceiver::recordedFor(*snapshotManager_, target) : std::nullopt;
    // The element from the target travels in the window, apart from the receiver found above; the
    // check is given both. Without a snapshot store there is no receiver, and the keys still go
    // out under the window check.
    const UIAutomationTarget::ExactWindow window(target.windowIdentity, target.windowBounds,
                                                 target.focusedElement);
    return exactWindowHotkeyWithOutcome(*this, keys, holdDuration, window, std::nullopt, false, receiver);
}

UIAutomationActionResult<> UIAutomationService::hotkeyWithOutcome(const std::string& keys,
                                                                  std::int64_t holdDuration,
                                                                  const ExactWindowKeyboardTarget& target,
                                                                  const std::string& snapshotId) {
    // Here the caller names the snapshot, so a missing store is a refusal, where the overload
    // above goes on without a receiver. The test must also come first because the store is
    // dereferenced next.
    if (!snapshotManager_)
        throw SentNothingRefusal::staleSnapshot("snapshot " + snapshotId + " is no longer kept");
    const std::optional<SnapshotKeyReceiver> receiver = SnapshotKeyReceiver::named(*snapshotManager_, snapshotId, target);
    const UIAutomationTarget::ExactWindow window(target.windowIdentity, target.windowBounds,
                                                 target.focusedElement);
    return exactWindowHotkeyWithOutcome(*this, keys, holdDuration, window, std::nullopt, false, receiver);
}

UIAutomationActionResult<>
UIAutomationService::hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                       const UIAutomationTarget::ExactWindow& target,
                                       const GeneralPasteboardWriteClaim& clipboardClaim) {
    // Tested before the helper runs, so a request without the receipt takes no admission and sends
    // nothing. The receipt lets the check tie the paste to one element rather than to whatever
    // holds the focus in the window.
    if (!target.focusedElement())
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
            "Clipboard-guarded paste requires a retained focused-element receipt.", std::nullopt,
            std::nullopt, std::nullopt);
    // Built again through the checks, whatever way the given one was made.
    const UIAutomationTarget::ExactWindow checked(target.identity(), target.bounds(),
                                                  target.focusedElement());
    return exactWindowHotkeyWithOutcome(*this, keys, holdDuration, checked, clipboardClaim, false);
}

UIAutomationActionResult<> UIAutomationService::hotkeyWithOutcome(
    const std::string& keys, std::int64_t holdDuration, const UIAutomationTarget::ExactWindow& target,
    const GeneralPasteboardWriteClaim& clipboardClaim, BackgroundWindowKeyboardPreparationMode preparation) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a mode is added.
    switch (preparation) {
    case BackgroundWindowKeyboardPreparationMode::blankWindowChrome:
        break;
    }
    // The `true` asks the service to prepare the background window, which the other forms do not.
    // The target may come without a focused element, and the check then covers the window's focus
    // alone.
    return exactWindowHotkeyWithOutcome(*this, keys, holdDuration, target, clipboardClaim, true);
}

} // namespace tovik::automation
