/*
 * Turns the different forms of a click call into one ClickExecutionRequest for the click service
 * and wraps its answer in an action result. The outcome forms that do the work share one path on
 * the main actor: admit the paste input for their target, log, build the request, and execute it
 * with snapshot errors normalized. Forms pinned to a process generation or an exact window also
 * return that target's identity as a receipt. The void forms run an outcome form and drop its
 * result. The untargeted form alone shows feedback, through two callbacks that share a small state
 * object.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <memory>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// A request as every click of the facade fills it; the lanes are always the click service's.
ClickExecutionRequest facadeClickRequest(const ClickTarget& target, ClickType clickType,
                                         const std::optional<std::string>& snapshotId,
                                         UIAutomationTarget automationTarget, bool validatesProcessIdentity,
                                         bool allowsAccessibilityValueDelivery) {
    // The values are matched by position and the last three are all bool, so exchanging two of
    // them would still compile.
    return ClickExecutionRequest{target,
                                 clickType,
                                 snapshotId,
                                 std::move(automationTarget),
                                 validatesProcessIdentity,
                                 allowsAccessibilityValueDelivery,
                                 true};
}

// The feedback point and window the untargeted click computes inside its lane and shows once it
// was delivered; they live for that one click.
struct ClickFeedbackState {
    // Stays empty for a query target, for an element id without a snapshot, and when the store
    // does not know the element.
    std::optional<platform::Point> clickPoint;
    std::optional<VisualizerTargetWindow> window;
};

} // namespace

// The untargeted form aims at the foreground, validates no process identity and allows value
// delivery. It is the one form that sets the lane callbacks, and its result carries no target
// identity.
UIAutomationActionResult<>
UIAutomationService::clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                      const std::optional<std::string>& snapshotId) {
    return platform::MainActor::run([&] {
        // The value is not read again, but as a named local it lives until the click has returned.
        // A bare call would destroy the temporary at its semicolon, before the click starts.
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admitUnnamed();
        logger_.debug("Delegating click to ClickService");
        // Not const, unlike the requests of the other forms, because the two callbacks are still
        // to be assigned.
        ClickExecutionRequest request =
            facadeClickRequest(target, clickType, snapshotId, UIAutomationTarget::foreground(), false, true);
        // Both callbacks hold a copy of this pointer, so the completion reads what the preparation
        // wrote, and the state lives as long as either of them.
        const auto feedback = std::make_shared<ClickFeedbackState>();
        // The target and snapshot id are copied into the closure, so it does not lean on the
        // caller's references.
        request.lanePreparation = [this, feedback, target, snapshotId] {
            if (const auto* point = target.as<ClickTarget::Coordinates>()) {
                // Coordinates are the feedback point as they stand. An element instead gives the
                // centre of its stored bounds: 60 wide and 20 high at (100, 40) gives (130, 50).
                feedback->clickPoint = point->point;
            } else if (const auto* id = target.as<ClickTarget::ElementId>(); id && snapshotId) {
                // Feedback is best effort: a store that cannot answer only drops the point.
                try {
                    // A snapshot that is gone and an id it does not contain both leave the point
                    // empty without an error.
                    if (const auto result = snapshotManager_->getDetectionResult(*snapshotId))
                        if (const auto element = result->elements.findById(id->value))
                            feedback->clickPoint =
                                platform::Point{element->bounds.midX(), element->bounds.midY()};
                } catch (const platform::Error&) {
                }
            }
            // Stands outside the branches, so the window is looked up for each kind of target,
            // also after a failed read of the store.
            feedback->window = visualizerTargetWindow(snapshotId);
        };
        request.laneCompletion = [this, feedback, clickType](const UIInputExecutionResult& result) {
            // The point reported by the execution wins over the one worked out beforehand. If the
            // stored centre was (130, 50) and the anchor is (130, 90), the feedback appears at
            // (130, 90).
            const std::optional<platform::Point> at =
                result.anchorPoint ? result.anchorPoint : feedback->clickPoint;
            // With neither point known the click still counts as done, and just nothing is shown.
            if (at)
                feedbackClient_->showClickFeedback(*at, clickType, feedback->window);
        };
        // Both callbacks have to be in place by now, since the request is handed over here.
        const UIInputExecutionResult result =
            normalizingSnapshotErrors([&] { return clickService_->executeClick(request); });
        return UIAutomationActionResult<>(std::monostate{}, result.outcome);
    });
}

// Pins the click to a process id alone. The target carries no process identity and validation is
// off, so the generation of the process is not compared, and the result has no receipt.
UIAutomationActionResult<> UIAutomationService::clickWithOutcome(const ClickTarget& target,
                                                                 ClickType clickType,
                                                                 const std::optional<std::string>& snapshotId,
                                                                 std::int32_t targetProcessIdentifier) {
    return platform::MainActor::run([&] {
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(targetProcessIdentifier);
        logger_.debug("Delegating background click to ClickService");
        // No callbacks are set, which is why this background click shows no feedback.
        const ClickExecutionRequest request = facadeClickRequest(
            target, clickType, snapshotId,
            UIAutomationTarget::process(UIAutomationTarget::Process(targetProcessIdentifier, std::nullopt)),
            false, true);
        const UIInputExecutionResult result =
            normalizingSnapshotErrors([&] { return clickService_->executeClick(request); });
        return UIAutomationActionResult<>(std::monostate{}, result.outcome);
    });
}

// Same as the form below with value delivery allowed.
UIAutomationActionResult<>
UIAutomationService::clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                      const std::optional<std::string>& snapshotId,
                                      const ApplicationProcessIdentity& expectedProcessIdentity) {
    return clickWithOutcome(target, clickType, snapshotId, expectedProcessIdentity, true);
}

// Pins the click to one generation of a process: the identity goes into the target and validation
// is switched on. The caller decides whether a value may be delivered through accessibility.
UIAutomationActionResult<> UIAutomationService::clickWithOutcome(
    const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
    const ApplicationProcessIdentity& expectedProcessIdentity, bool allowsAccessibilityValueDelivery) {
    return platform::MainActor::run([&] {
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(expectedProcessIdentity);
        logger_.debug("Delegating generation-pinned background click to ClickService");
        // The receipt is formed before the click: a generation it cannot name must never be
        // clicked, since an outcome lost after dispatch could not be reported.
        DesktopTargetIdentity receipt(expectedProcessIdentity);
        // The process id is given twice, alone and within the identity. Both come from the same
        // argument, so they cannot disagree.
        const ClickExecutionRequest request =
            facadeClickRequest(target, clickType, snapshotId,
                               UIAutomationTarget::process(UIAutomationTarget::Process(
                                   expectedProcessIdentity.processIdentifier, expectedProcessIdentity)),
                               true, allowsAccessibilityValueDelivery);
        const UIInputExecutionResult result =
            normalizingSnapshotErrors([&] { return clickService_->executeClick(request); });
        return UIAutomationActionResult<>(std::monostate{}, result.outcome, std::move(receipt));
    });
}

// Packs identity and bounds into the evidence and goes on as the evidence form, including its
// check of the captured bounds.
UIAutomationActionResult<> UIAutomationService::clickWithOutcome(
    const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
    const WindowMutationIdentity& expectedWindowIdentity, platform::Rect expectedWindowBounds) {
    return clickWithOutcome(target, clickType, snapshotId,
                            ExactWindowClickEvidence{expectedWindowIdentity, expectedWindowBounds}, true);
}

// Pins the click to one window of one process generation. The bounds check comes before everything
// else, so a refused call admits no paste input, writes no log line and never reaches the click
// service.
UIAutomationActionResult<> UIAutomationService::clickWithOutcome(
    const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
    const ExactWindowClickEvidence& windowEvidence, bool allowsAccessibilityValueDelivery) {
    return platform::MainActor::run([&] {
        // The comparison has no tolerance: captured bounds 300 wide and evidence 300.5 wide are
        // refused. An identity without captured bounds skips the check, and the evidence bounds
        // then define the window by themselves.
        if (windowEvidence.identity.capturedBounds &&
            !platform::exactlyEqualBounds(*windowEvidence.identity.capturedBounds, windowEvidence.bounds))
            throw DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
                TovikError::snapshotStale("Exact-window receipt bounds do not match the captured window identity")
                    .localizedDescription(),
                std::string(FreshObservationHint::retry), std::nullopt, StandardErrorCode::snapshotStale);
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(windowEvidence.identity.processIdentity());
        logger_.debug("Delegating exact-window background click to ClickService");
        // One window value serves both the request and the receipt, so the receipt names exactly
        // the window the click was asked for.
        const UIAutomationTarget::ExactWindow window(windowEvidence.identity, windowEvidence.bounds,
                                                     std::nullopt);
        const ClickExecutionRequest request =
            facadeClickRequest(target, clickType, snapshotId, UIAutomationTarget::exactWindow(window), true,
                               allowsAccessibilityValueDelivery);
        const UIInputExecutionResult result =
            normalizingSnapshotErrors([&] { return clickService_->executeClick(request); });
        return UIAutomationActionResult<>(std::monostate{}, result.outcome, DesktopTargetIdentity(window));
    });
}

// What the outcome form throws still reaches the caller; just the returned outcome is lost. This
// holds for the other void forms too.
void UIAutomationService::click(const ClickTarget& target, ClickType clickType,
                                const std::optional<std::string>& snapshotId) {
    clickWithOutcome(target, clickType, snapshotId);
}

void UIAutomationService::click(const ClickTarget& target, ClickType clickType,
                                const std::optional<std::string>& snapshotId,
                                std::int32_t targetProcessIdentifier) {
    clickWithOutcome(target, clickType, snapshotId, targetProcessIdentifier);
}

// Passes true explicitly and so calls the five-argument form directly, with value delivery
// allowed.
void UIAutomationService::click(const ClickTarget& target, ClickType clickType,
                                const std::optional<std::string>& snapshotId,
                                const ApplicationProcessIdentity& expectedProcessIdentity) {
    clickWithOutcome(target, clickType, snapshotId, expectedProcessIdentity, true);
}

void UIAutomationService::click(const ClickTarget& target, ClickType clickType,
                                const std::optional<std::string>& snapshotId,
                                const ApplicationProcessIdentity& expectedProcessIdentity,
                                bool allowsAccessibilityValueDelivery) {
    clickWithOutcome(target, clickType, snapshotId, expectedProcessIdentity,
                     allowsAccessibilityValueDelivery);
}

// Builds the evidence here, so bounds that differ from the captured ones are refused as in the
// evidence form.
void UIAutomationService::click(const ClickTarget& target, ClickType clickType,
                                const std::optional<std::string>& snapshotId,
                                const WindowMutationIdentity& expectedWindowIdentity,
                                platform::Rect expectedWindowBounds) {
    clickWithOutcome(target, clickType, snapshotId,
                     ExactWindowClickEvidence{expectedWindowIdentity, expectedWindowBounds}, true);
}

void UIAutomationService::click(const ClickTarget& target, ClickType clickType,
                                const std::optional<std::string>& snapshotId,
                                const ExactWindowClickEvidence& windowEvidence,
                                bool allowsAccessibilityValueDelivery) {
    clickWithOutcome(target, clickType, snapshotId, windowEvidence, allowsAccessibilityValueDelivery);
}

// Hands the click service's answer back as it is. The call is not wrapped in the snapshot error
// normalization used for clicks, so errors arrive just as the service throws them.
UIAutomationActionResult<FocusedElementIdentity>
UIAutomationService::focusExactElementWithOutcome(const ClickTarget& target, const std::string& snapshotId,
                                                  const WindowMutationIdentity& expectedWindowIdentity,
                                                  platform::Rect expectedWindowBounds) {
    return platform::MainActor::run([&] {
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admit(expectedWindowIdentity.processIdentity());
        return clickService_->focusExactElementWithOutcome(target, snapshotId, expectedWindowIdentity,
                                                           expectedWindowBounds);
    });
}

} // namespace tovik::automation
