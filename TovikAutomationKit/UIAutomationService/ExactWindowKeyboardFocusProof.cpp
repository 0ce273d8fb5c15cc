#include "TovikAutomationKit/UIAutomationService/ExactWindowKeyboardFocusProof.hpp"

#include <variant>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/BackgroundKeyboardFocusRemediation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// The initial proof runs before the first key of its input: a failure there sent nothing, and the
// input is refused for its reason. Once keys went out, the sender counts them around the plain
// error of the continuation.
[[noreturn]] void refuseKeyboardFocus(const std::string& reason, KeyboardFocusValidationPhase phase) {
    switch (phase) {
    case KeyboardFocusValidationPhase::initial:
        throw DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                       DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                       reason, std::nullopt, std::nullopt, std::nullopt);
    case KeyboardFocusValidationPhase::continuation:
        throw TovikError::invalidInput("target", reason);
    }
    throw TovikError::invalidInput("target", reason);
}

// Another element than the snapshot's holds the focus in its place: before any key, the snapshot
// is stale and nothing was sent; between keys, the sender tells the keys that went.
[[noreturn]] void refuseReplacedKeyReceiver(const std::string& words, KeyboardFocusValidationPhase phase) {
    if (phase == KeyboardFocusValidationPhase::initial)
        throw SentNothingRefusal::staleSnapshot(words);
    refuseKeyboardFocus(TovikError::snapshotStale(words).localizedDescription(), phase);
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
                                       KeyboardFocusValidationPhase phase,
                                       const std::optional<SnapshotKeyReceiver>& receiver) const {
    const std::int32_t pid = expectedWindowIdentity.ownerProcessIdentifier;
    const std::uint64_t start = expectedWindowIdentity.ownerProcessStartIdentity;
    // One detached read; a time-out or cancellation proves nothing about the focus.
    const auto detached = [&](auto operation) {
        try {
            return ElementDetectionTimeoutRunner::runDetached(pid, start, readDeadlineSeconds, std::nullopt,
                                                              std::move(operation), *pool_, clock_);
        } catch (const platform::Error&) {
            refuseKeyboardFocus(notOnTargetMessage(), phase);
        }
    };

    std::optional<std::optional<ExactKeyWindowSnapshot>> keyWindowRead;
    const auto keyWindowNow = [&]() -> const std::optional<ExactKeyWindowSnapshot>& {
        if (!keyWindowRead)
            keyWindowRead = detached([reader = keyWindowReader_, pid] { return reader(pid); });
        return *keyWindowRead;
    };
    // A sheet of the window holds the focus: no focusing of the window mends that, only the
    // sheet's dismissal does, so the refusal names the sheet.
    const auto refuseAwayFromTheWindow = [&](const std::string& reason) {
        const std::optional<ExactKeyWindowSnapshot>& key = keyWindowNow();
        if (key && key->processIdentifier == pid && key->isSheet &&
            key->sheetParentWindowID == std::optional<std::int64_t>(expectedWindowIdentity.windowID))
            refuseKeyboardFocus(attachedSheetMessage(), phase);
        refuseKeyboardFocus(reason, phase);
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
            refuseAwayFromTheWindow(
                staleReceiptMessage(moved ? movedReceiverDetail() : error->localizedDescription()));
        }
        focus = std::get<ExactWindowFocusSnapshot>(std::move(resolution));
    } else {
        focus = detached([reader = focusReader_, pid] { return reader(pid); });
    }
    const std::optional<ExactKeyWindowSnapshot> keyWindow = keyWindowNow();

    if (!focus || focus->processIdentifier != pid || !focus->windowID ||
        *focus->windowID != expectedWindowIdentity.windowID)
        refuseAwayFromTheWindow(notOnTargetMessage());
    if (!keyWindow || keyWindow->processIdentifier != pid || !keyWindow->windowID ||
        *keyWindow->windowID != *focus->windowID)
        refuseAwayFromTheWindow(notOnTargetMessage());
    if (keyWindow->hasAttachedSheet)
        refuseKeyboardFocus(attachedSheetMessage(), phase);
    if (focus->frame.isEmpty() ||
        !expectedWindowBounds.contains(platform::Point{focus->frame.midX(), focus->frame.midY()}))
        refuseKeyboardFocus(notOnTargetMessage(), phase);
    if (!focusedElementMatches(*focus, expectedFocusedElement, phase))
        refuseKeyboardFocus(notOnTargetMessage(), phase);
    if (receiver) {
        // The receipt is what anything drawn in the element's place may show too: the element
        // holding the focus must be the snapshot's, by its role and its words.
        if (!focus->nativeElement)
            refuseKeyboardFocus(notOnTargetMessage(), phase);
        const std::optional<std::string> now =
            detached([aim = *receiver, live = focus->nativeElement->element] { return aim.replacedBy(live); });
        if (now)
            refuseReplacedKeyReceiver(*now, phase);
    }
    if (!windowIdentityValidator_(expectedWindowIdentity, expectedWindowBounds))
        refuseKeyboardFocus(notOnTargetMessage(), phase);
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
