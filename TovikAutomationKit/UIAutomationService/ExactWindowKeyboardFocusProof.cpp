#include "TovikAutomationKit/UIAutomationService/ExactWindowKeyboardFocusProof.hpp"

#include <variant>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/UIAutomationContract/BackgroundKeyboardFocusRemediation.hpp"
#include "TovikAutomationKit/UIAutomationContract/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

TovikError keyboardFocusRefusal(const std::string& reason) {
    return TovikError::invalidInput("target", reason);
}

} // namespace

ExactWindowKeyboardFocusProof::ExactWindowKeyboardFocusProof(
    FocusReader focusReader, FocusedElementReader initialFocusedElementReader,
    FocusedElementReader continuationFocusedElementReader, KeyWindowReader keyWindowReader,
    WindowIdentityValidator windowIdentityValidator, AXObservationWorkerPool& pool,
    std::shared_ptr<const ElementDetectionClock> clock)
    : focusReader_(std::move(focusReader)),
      initialFocusedElementReader_(std::move(initialFocusedElementReader)),
      continuationFocusedElementReader_(std::move(continuationFocusedElementReader)),
      keyWindowReader_(std::move(keyWindowReader)),
      windowIdentityValidator_(std::move(windowIdentityValidator)), pool_(&pool), clock_(std::move(clock)) {}

std::string ExactWindowKeyboardFocusProof::notOnTargetMessage() {
    return "Exact-window keyboard focus is not on the target window at dispatch. " +
           std::string(BackgroundKeyboardFocusRemediation::message);
}

std::string ExactWindowKeyboardFocusProof::attachedSheetMessage() {
    return "The exact parent window has an attached sheet at dispatch. Dismiss the sheet first (inspect "
           "the window and click one of the sheet's buttons), then inspect it again and type.";
}

std::string ExactWindowKeyboardFocusProof::staleReceiptMessage(const std::string& detail) {
    return "Exact focused-element receipt is stale: " + detail + " " +
           std::string(BackgroundKeyboardFocusRemediation::message);
}

std::string ExactWindowKeyboardFocusProof::movedReceiverDetail() {
    return "The keyboard receiver moved or changed window; it could no longer be found in the target window.";
}

ExactWindowFocusSnapshot
ExactWindowKeyboardFocusProof::require(const WindowMutationIdentity& expectedWindowIdentity,
                                       const platform::Rect& expectedWindowBounds,
                                       const std::optional<FocusedElementIdentity>& expectedFocusedElement,
                                       KeyboardFocusValidationPhase phase) const {
    const std::int32_t pid = expectedWindowIdentity.ownerProcessIdentifier;
    const std::uint64_t start = expectedWindowIdentity.ownerProcessStartIdentity;
    // One detached read; a time-out or cancellation proves nothing about the focus.
    const auto detached = [&](auto operation) {
        try {
            return ElementDetectionTimeoutRunner::runDetached(pid, start, readDeadlineSeconds, std::nullopt,
                                                              std::move(operation), *pool_, clock_);
        } catch (const platform::Error&) {
            throw keyboardFocusRefusal(notOnTargetMessage());
        }
    };

    std::optional<ExactWindowFocusSnapshot> focus;
    if (expectedFocusedElement) {
        const FocusedElementReader& reader = phase == KeyboardFocusValidationPhase::initial
                                                 ? initialFocusedElementReader_
                                                 : continuationFocusedElementReader_;
        DetachedExactWindowFocusReader::FocusResolution resolution =
            detached([reader, expected = *expectedFocusedElement] { return reader(expected); });
        if (const auto* error = std::get_if<FocusedElementReceiptError>(&resolution)) {
            const bool moved = phase == KeyboardFocusValidationPhase::continuation &&
                               error->is<FocusedElementReceiptError::FrameMismatch>();
            throw keyboardFocusRefusal(
                staleReceiptMessage(moved ? movedReceiverDetail() : error->localizedDescription()));
        }
        focus = std::get<ExactWindowFocusSnapshot>(std::move(resolution));
    } else {
        focus = detached([reader = focusReader_, pid] { return reader(pid); });
    }
    const std::optional<ExactKeyWindowSnapshot> keyWindow =
        detached([reader = keyWindowReader_, pid] { return reader(pid); });

    const auto notOnTarget = [] { return keyboardFocusRefusal(notOnTargetMessage()); };
    if (!focus || focus->processIdentifier != pid || !focus->windowID ||
        *focus->windowID != expectedWindowIdentity.windowID)
        throw notOnTarget();
    if (!keyWindow || keyWindow->processIdentifier != pid || !keyWindow->windowID ||
        *keyWindow->windowID != *focus->windowID)
        throw notOnTarget();
    if (keyWindow->hasAttachedSheet)
        throw keyboardFocusRefusal(attachedSheetMessage());
    if (focus->frame.isEmpty() ||
        !expectedWindowBounds.contains(platform::Point{focus->frame.midX(), focus->frame.midY()}))
        throw notOnTarget();
    if (!focusedElementMatches(*focus, expectedFocusedElement, phase))
        throw notOnTarget();
    if (!windowIdentityValidator_(expectedWindowIdentity, expectedWindowBounds))
        throw notOnTarget();
    return std::move(*focus);
}

bool ExactWindowKeyboardFocusProof::focusedElementMatches(
    const ExactWindowFocusSnapshot& snapshot, const std::optional<FocusedElementIdentity>& expected,
    KeyboardFocusValidationPhase phase) {
    if (!expected)
        return true;
    if (!snapshot.windowID || !snapshot.role)
        return false;
    const FocusedElementIdentity observed{
        snapshot.processIdentifier, *snapshot.windowID, *snapshot.role, snapshot.title,
        snapshot.identifier,        snapshot.frame};
    try {
        FocusedElementReceiptResolver::validate(observed, *expected, phase);
        return true;
    } catch (const FocusedElementReceiptError&) {
        return false;
    }
}

} // namespace tovik::automation
