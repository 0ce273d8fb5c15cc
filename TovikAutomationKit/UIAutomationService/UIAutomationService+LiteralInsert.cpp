#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/GraphemeBoundaries.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardPasteKeyProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGating.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteError.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteTransaction.hpp"
#include "TovikAutomationKit/Clipboard/OwnedClipboardTemporaryWriteTransaction.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertReceiverField.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertReservation.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {

namespace {

using tovik::DesktopActionFailure;
using tovik::DesktopActionOutcome;

constexpr double kLiteralInsertStateDeadlineSeconds = 0.2;
constexpr float kLiteralInsertAnswerMessagingTimeout = 0.05F;

// Every refusal of literal insert: local, the target unavailable, the message and a hint.
DesktopActionFailure literalInsertRefusal(std::string message, std::optional<std::string> hint = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

constexpr std::int64_t kLiteralInsertMaximumTextLength = 8192;
constexpr std::int64_t kLiteralInsertHoldMilliseconds = 50;
constexpr std::chrono::seconds kLiteralInsertPollDuration{2};
constexpr std::chrono::milliseconds kLiteralInsertPollInterval{20};

const std::string kLiteralInsertInputRefusal =
    "Literal insertion requires 1–8192 UTF-16 units and an exact focused receiver.";
const std::string kLiteralInsertPreflightFailed =
    "Literal insertion could not establish its read-only preflight: ";
const std::string kLiteralInsertUnreadable =
    "The exact receiver's complete text and selection cannot be read safely.";
const std::string kLiteralInsertTooLong = "The intended edit exceeds the complete text verification limit.";
const std::string kLiteralInsertNoClaim = "The native clipboard owner cannot retain a generation claim.";
const std::string kLiteralInsertNoLongerActive =
    "The exact receiving app is no longer active; observe it before another insertion.";
const std::string kLiteralInsertOwnershipChanged =
    "Clipboard ownership or the original receiving process changed before paste delivery.";
const std::string kLiteralInsertNoReceipt =
    "Literal insertion returned without its expected exact-window delivery receipt.";
const std::string kLiteralInsertNotMutated = "Literal insertion was refused before clipboard mutation.";

const std::string kLiteralInsertUnprovable =
    "The selection already begins with the text to insert, so no reading of the field could tell that the "
    "paste was handled; nothing was inserted and the clipboard was not touched.";
const std::string kLiteralInsertUnprovableHint =
    "Put the caret where the text goes, or select only what it replaces (delete a selection that begins with the "
    "text first), then insert again.";

const std::string kLiteralInsertFailedCode = "LITERAL_INSERT_FAILED";
const std::string kLiteralInsertUnverifiedCode = "INSERTION_UNVERIFIED";
const std::string kLiteralInsertUnconfirmed = "The receiver's text change was not confirmed.";
const std::string kLiteralInsertChangedCode = "INSERTION_CHANGED";
const std::string kLiteralInsertChanged =
    "The receiver changed the text as it pasted it (its letter case, spaces, quotes or number format); the field "
    "does not hold it exactly as sent.";
const std::string kLiteralInsertChangedHint = "Inspect the field for what it holds before relying on it.";
// What the reply says of a paste it leaves standing: the clipboard still holds the inserted text,
// and how and by when that ends (ClipboardPasteSettlement).
const std::string kLiteralInsertPending =
    "Cmd+V may still be pending. The clipboard holds the inserted text until the receiver shows it pasted or "
    "quits, which brings the previous clipboard back, or until something newer is copied or " +
    std::to_string(ClipboardPasteTransactionGate::standingPasteBound.count()) +
    " s have passed, which sets the previous clipboard aside beside the paste lock file.";
const std::string kLiteralInsertPendingHint =
    "Until then clipboard writes, inserts and input into this application are refused; inspect the exact "
    "receiver before another input, and do not repeat the insertion blindly.";
const std::string kLiteralInsertCleanupFailed =
    "The prior clipboard could not be restored; input delivery is reported separately.";
const std::string kLiteralInsertCleanupDetail = "restoring the prior clipboard: ";
const std::string kLiteralInsertReleaseFailed =
    "The edit was observed, but shared clipboard ownership could not be released.";

const std::string kLiteralInsertReceiverChanged =
    "The exact text receiver or its selection changed before insertion.";
const std::string kLiteralInsertNotRevalidated =
    "The exact focused receiver could not be revalidated before insertion.";

// What one attempt gathered after preparation; the first recorded error wins unless said
// otherwise.
struct LiteralInsertAttemptRecord {
    std::string outcome = "refused";
    std::optional<DesktopActionOutcome> nativeOutcome;
    bool mayHaveDelivered = false;
    std::optional<LiteralInsertError> error;
    std::string consumption = "unverified";

    void record(LiteralInsertError recorded) {
        if (!error)
            error = std::move(recorded);
    }

    // The caught error decides the outcome, the delivery flag and the recorded error.
    void classify(const std::exception_ptr& failure) {
        if (const auto* action = platform::errorAs<DesktopActionFailure>(failure)) {
            adopt(*action);
            outcome = action->outcome().dispatchState().mutationDispatched() ? "unknown" : "refused";
            return;
        }
        if (const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(failure)) {
            using Delivery = DesktopActionOutcome::Delivery;
            const DesktopActionFailure converted = indeterminate->desktopActionFailure(
                Delivery{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background},
                DesktopActionOutcome::Route::local);
            nativeOutcome = converted.outcome();
            record(LiteralInsertError(kLiteralInsertFailedCode, converted.message(), converted.hint(),
                                      converted.causeDescription()));
            outcome = "unknown";
            mayHaveDelivered = true;
            return;
        }
        nativeOutcome.reset();
        outcome = "refused";
        mayHaveDelivered = false;
        record(LiteralInsertError(kLiteralInsertFailedCode, platform::localizedDescriptionOf(failure)));
    }

private:
    void adopt(const DesktopActionFailure& failure) {
        const std::string code = failure.standardErrorCode()
                                     ? std::string(platform::rawValue(*failure.standardErrorCode()))
                                     : kLiteralInsertFailedCode;
        record(LiteralInsertError(code, failure.message(), failure.hint(), failure.causeDescription()));
        nativeOutcome = failure.outcome();
        mayHaveDelivered = failure.outcome().dispatchState().mutationDispatched();
    }
};

// Records what a payload write that failed did to the kept clipboard: its clear made the count it
// claimed, or it never cleared anything. A failure to record it leaves the record for the next
// transaction, which judges the clipboard by its contents.
void recordFailedPayloadWrite(const ClipboardPasteTransactionGate::PayloadDeclaration& declared,
                              std::optional<std::int64_t> cleared) noexcept {
    try {
        if (cleared)
            (void)ClipboardPasteTransactionGate::recordPayloadClaim(declared, *cleared);
        else
            ClipboardPasteTransactionGate::recordPayloadUnwritten(declared);
    } catch (...) {
    }
}

// The field a state read shows, as the proof of a handled paste reads it.
std::optional<ClipboardPasteField> literalInsertField(const std::optional<LiteralInsertState>& state) {
    return state ? std::optional<ClipboardPasteField>(state->field()) : std::nullopt;
}

// The delivery receipt names exactly the window the text was meant for.
bool literalInsertReceiptMatches(const UIAutomationActionResult<UIInputExecutionResult>& result,
                                 const UIAutomationTarget::ExactWindow& target) {
    if (!result.outcome || !result.targetIdentity)
        return false;
    const std::optional<UIAutomationTarget::ExactWindow> delivered = result.targetIdentity->exactWindow();
    if (!delivered)
        return false;
    const WindowMutationIdentity& got = delivered->identity();
    const WindowMutationIdentity& wanted = target.identity();
    return got.windowID == wanted.windowID && got.ownerProcessIdentifier == wanted.ownerProcessIdentifier &&
           got.ownerProcessStartIdentity == wanted.ownerProcessStartIdentity &&
           got.capturedBounds == wanted.capturedBounds && delivered->bounds() == target.bounds();
}

} // namespace

// ---- Receiver state ---------------------------------------------------------------------------

std::optional<LiteralInsertState>
UIAutomationService::literalInsertState(const UIAutomationTarget::ExactWindow& target,
                                        const RetainedFocusElement& retained) {
    return platform::MainActor::run([&]() -> std::optional<LiteralInsertState> {
        const std::optional<FocusedElementIdentity>& expected = target.focusedElement();
        if (!expected)
            return std::nullopt;
        const WindowMutationIdentity& identity = target.identity();
        return ElementDetectionTimeoutRunner::runDetached(
            identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity,
            kLiteralInsertStateDeadlineSeconds, std::nullopt,
            [expected = *expected, retained, target, valueReader = exactFocusedElementValueReader_,
             startIdentity = processStartIdentityProvider_] {
                return LiteralInsertState::read(expected, retained, target, valueReader, startIdentity);
            },
            *detachedReadPool_, detachedReadClock_);
    });
}

bool UIAutomationService::literalInsertReceiverAnswers(const UIAutomationTarget::ExactWindow& target) {
    return platform::MainActor::run([&] {
        const WindowMutationIdentity& identity = target.identity();
        const std::int32_t pid = identity.ownerProcessIdentifier;
        return ElementDetectionTimeoutRunner::runDetached(
            pid, identity.ownerProcessStartIdentity, kLiteralInsertStateDeadlineSeconds, std::nullopt,
            [pid] {
                const auto backend = platform::ax::backend();
                const platform::ax::ElementRef application = backend->createApplication(pid);
                backend->setMessagingTimeout(application, kLiteralInsertAnswerMessagingTimeout);
                const std::int32_t error = backend->copyAttributeValue(application, "AXFocusedUIElement").error;
                // Only an answer of the application's own counts; a time-out or a failure of the
                // call proves nothing.
                return error == platform::ax::error::success || error == platform::ax::error::noValue ||
                       error == platform::ax::error::attributeUnsupported;
            },
            *detachedReadPool_, detachedReadClock_);
    });
}

void UIAutomationService::validateLiteralInsertBaseline(const LiteralInsertState& baseline,
                                                        const UIAutomationTarget::ExactWindow& target,
                                                        const RetainedFocusElement& retained,
                                                        const std::optional<SnapshotKeyReceiver>& receiver) {
    platform::MainActor::run([&] {
        try {
            const ExactWindowFocusSnapshot focus = [&] {
                // However the proof words its refusal, the insertion tells one receiver it could
                // not revalidate; another element in the snapshot's element's place is named.
                try {
                    return requireExactWindowKeyboardFocus(target.identity(), target.bounds(),
                                                           target.focusedElement(),
                                                           KeyboardFocusValidationPhase::initial, receiver);
                } catch (const DesktopActionFailure& failure) {
                    if (failure.standardErrorCode() == StandardErrorCode::snapshotStale)
                        throw;
                    throw literalInsertRefusal(kLiteralInsertNotRevalidated);
                }
            }();
            if (!focus.nativeElement || *focus.nativeElement != retained)
                throw literalInsertRefusal(kLiteralInsertReceiverChanged);
            const std::optional<LiteralInsertState> current = literalInsertState(target, retained);
            if (!current || *current != baseline)
                throw literalInsertRefusal(kLiteralInsertReceiverChanged);
        } catch (const platform::CancellationError&) {
            throw platform::CancellationError();
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            throw literalInsertRefusal(kLiteralInsertNotRevalidated);
        }
    });
}

bool UIAutomationService::literalInsertTargetIsActive(const UIAutomationTarget::ExactWindow& target) {
    return platform::MainActor::run([&] {
        const auto frontmost = platform::workspace::backend()->frontmostApplication();
        const WindowMutationIdentity& identity = target.identity();
        // The workspace's frontmost application is the active one: the application is not asked.
        if (!frontmost || frontmost->processIdentifier() != identity.ownerProcessIdentifier)
            return false;
        return SystemIdentityResolver::processStartIdentity(identity.ownerProcessIdentifier) ==
               std::optional<std::uint64_t>(identity.ownerProcessStartIdentity);
    });
}

bool UIAutomationService::literalInsertFieldShowsThePasteHandled(const UIAutomationTarget::ExactWindow& target,
                                                                  const RetainedFocusElement& retained,
                                                                  const ClipboardPasteKeyProof& proof) {
    std::optional<LiteralInsertState> state;
    try {
        state = literalInsertState(target, retained);
    } catch (...) {
        // No answer in time: the receiver may still be busy with the paste key.
        return false;
    }
    return proof.showsTheKeyHandled(literalInsertField(state));
}

std::optional<std::string> UIAutomationService::receiverFieldToKeep(const UIAutomationTarget::ExactWindow& target,
                                                                    const RetainedFocusElement& retained,
                                                                    const LiteralInsertState& baseline,
                                                                    const std::string& text) {
    const std::optional<LiteralInsertReceiverField> field =
        LiteralInsertReceiverField::make(target, retained, baseline, text);
    return field ? std::optional<std::string>(field->encoded()) : std::nullopt;
}

ClipboardPasteTransactionGate::PastedFieldCheck UIAutomationService::pastedFieldCheck() {
    // Held weakly: a facade gone proves nothing.
    return [facade = weak_from_this()](std::int32_t pid, std::uint64_t start, const std::string& kept) {
        const std::shared_ptr<UIAutomationService> service = facade.lock();
        const std::optional<LiteralInsertReceiverField> field = LiteralInsertReceiverField::decoded(kept);
        if (!service || !field)
            return false;
        // The field of the reservation's own receiver, and the read below checks that generation
        // still lives: a process that took the pid since is somebody else.
        const WindowMutationIdentity& identity = field->target.identity();
        if (identity.ownerProcessIdentifier != pid || identity.ownerProcessStartIdentity != start)
            return false;
        const std::optional<ClipboardPasteKeyProof> proof =
            ClipboardPasteKeyProof::make(field->baseline.field(), field->text);
        return proof && service->literalInsertFieldShowsThePasteHandled(field->target, field->retained(), *proof);
    };
}

// ---- Literal insert ---------------------------------------------------------------------------

LiteralInsertResult UIAutomationService::literalInsert(const std::string& text,
                                                       const UIAutomationTarget::ExactWindow& target,
                                                       const std::string& snapshotId,
                                                       const std::shared_ptr<ClipboardService>& clipboard,
                                                       const ClipboardPasteTransactionGating& pasteGate,
                                                       const ActivityCheck& checkActive) {
    return platform::MainActor::run([&] {
        const std::int64_t units = platform::text::utf16Length(text);
        if (units < 1 || units > kLiteralInsertMaximumTextLength || !target.focusedElement() || !clipboard)
            throw literalInsertRefusal(kLiteralInsertInputRefusal);
        const WindowMutationIdentity& identity = target.identity();
        // The snapshot's own focused element, read once before anything: the receipt is what
        // another field drawn in its place may show too.
        if (!snapshotManager_)
            throw SentNothingRefusal::staleSnapshot("snapshot " + snapshotId + " is no longer kept");
        const std::optional<SnapshotKeyReceiver> receiver = SnapshotKeyReceiver::named(
            *snapshotManager_, snapshotId,
            ExactWindowKeyboardTarget{identity, target.bounds(), *target.focusedElement()});
        try {
            // The lane first: the user's paste lock is never held while a busy receiver's lane is
            // awaited, and each wait ends by the request's deadline.
            return operationLaneCoordinator_->run(
                DesktopOperationScope::process(identity.processIdentity()), DesktopOperationAccess::write, [&] {
                    return pasteGate.transaction(
                        [&] { return insertLiteralText(text, target, receiver, clipboard, checkActive); });
                });
        } catch (const platform::CancellationError&) {
            throw platform::CancellationError();
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            throw literalInsertRefusal(kLiteralInsertPreflightFailed +
                                       platform::localizedDescriptionOf(std::current_exception()));
        }
    });
}

LiteralInsertResult UIAutomationService::insertLiteralText(const std::string& text,
                                                           const UIAutomationTarget::ExactWindow& target,
                                                           const std::optional<SnapshotKeyReceiver>& receiver,
                                                           const std::shared_ptr<ClipboardService>& clipboard,
                                                           const ActivityCheck& checkActive) {
    const WindowMutationIdentity identity = target.identity();
    const std::int32_t pid = identity.ownerProcessIdentifier;
    const std::uint64_t start = identity.ownerProcessStartIdentity;

    // ---- Preparation: nothing on the desktop changes yet.
    checkActive();
    const ExactWindowFocusSnapshot focus = requireExactWindowKeyboardFocus(
        identity, target.bounds(), target.focusedElement(), KeyboardFocusValidationPhase::initial, receiver);
    if (!focus.nativeElement)
        throw literalInsertRefusal(kLiteralInsertUnreadable);
    const RetainedFocusElement retained = *focus.nativeElement;
    const std::optional<LiteralInsertState> baseline = literalInsertState(target, retained);
    const std::optional<ClipboardPasteKeyProof> planned =
        baseline ? ClipboardPasteKeyProof::make(baseline->field(), text) : std::nullopt;
    if (!planned)
        throw literalInsertRefusal(kLiteralInsertUnreadable);
    const ClipboardPasteKeyProof proof = *planned;
    // A paste no reading could ever settle would keep the user's clipboard from them for as long as
    // it stood: it is never sent.
    if (!proof.canShowTheKeyHandled())
        throw literalInsertRefusal(kLiteralInsertUnprovable, kLiteralInsertUnprovableHint);
    if (platform::text::utf16Length(proof.expectedText()) > LiteralInsertState::maximumTextLength)
        throw literalInsertRefusal(kLiteralInsertTooLong);
    const std::shared_ptr<ClipboardTemporaryWriteTransaction> transaction =
        clipboard->prepareTemporaryWrite(ClipboardService::kPriorClipboardMaximumBytes,
                                         ClipboardService::kPriorClipboardMaximumItems,
                                         ClipboardService::kPriorClipboardMaximumRepresentations);
    const auto claiming = std::dynamic_pointer_cast<ClipboardTemporaryWriteClaimProviding>(transaction);
    if (!claiming)
        throw literalInsertRefusal(kLiteralInsertNoClaim);
    const LiteralInsertReceipt receipt(pid, identity.windowID, start);
    const auto reservation = std::make_shared<LiteralInsertReservation>();
    const ClipboardWriteRequest payload{ClipboardWriteRequest::textRepresentations(platform::bytesOf(text)),
                                        std::nullopt, false};
    // The user's clipboard is kept beside the paste lock before the payload goes over it, so that
    // a host killed at any moment from here on leaves it to the next one.
    const auto owned = std::dynamic_pointer_cast<OwnedClipboardTemporaryWriteTransaction>(transaction);
    if (!owned || !owned->priorItems())
        throw literalInsertRefusal(kLiteralInsertNoClaim);
    const ClipboardPasteTransactionGate::KeptClipboardHandle kept = ClipboardPasteTransactionGate::keepPriorClipboard(
        identity.processIdentity(), identity.windowID,
        ClipboardPasteTransactionGate::KeptClipboard{owned->priorItems(), owned->originalChangeCount(),
                                                     payload.representations,
                                                     receiverFieldToKeep(target, retained, *baseline, text)});

    // ---- From here every path ends in the finishing step.
    LiteralInsertAttemptRecord attempt;
    std::optional<GeneralPasteboardWriteClaim> claim;
    const auto changeCount = [&clipboard] { return clipboard->pasteboard()->changeCount(); };
    try {
        checkActive();
        validateLiteralInsertBaseline(*baseline, target, retained, receiver);
        const bool wasActive = literalInsertTargetIsActive(target);
        checkActive();
        const ClipboardPasteTransactionGate::PayloadDeclaration declared =
            ClipboardPasteTransactionGate::declarePayload(kept);
        std::optional<ClaimedClipboardWrite> written;
        try {
            written.emplace(claiming->writeWithClaim(payload));
        } catch (...) {
            recordFailedPayloadWrite(declared, owned->claimedChangeCount());
            throw;
        }
        claim = written->claim;
        const ClipboardPasteTransactionGate::PayloadClaim recorded =
            ClipboardPasteTransactionGate::recordPayloadClaim(declared, claim->changeCount());
        checkActive();

        const HotkeyService::DeliveryValidator deliveryValidator = [this, &checkActive, &baseline, &target, pid,
                                                                    &retained, &receiver, wasActive] {
            checkActive();
            validateLiteralInsertBaseline(*baseline, target, retained, receiver);
            if (wasActive && !literalInsertTargetIsActive(target))
                throw literalInsertRefusal(kLiteralInsertNoLongerActive);
            // Before any key: the gate refuses the paste key all the same while such input is on
            // its way, but with the modifiers already down.
            ClipboardPasteInput::requireNoneUnderWay(pid);
        };
        // Asked by the gate, maybe long after this attempt returned, whether the pending paste
        // may be let go: it was never sent, the pasteboard has changed past the payload (a pending
        // paste can no longer take it), or the receiver's field shows the payload, as it is or as
        // the receiver changed it, where it was meant (the key was handled). Nothing else: a field
        // changed by other means, or a receiver that answers reads, proves nothing about a key
        // still queued, which would paste the user's clipboard were it put back. The gate ends the
        // paste at its bound without asking. It holds the facade and the clipboard weakly, so
        // either gone means no.
        const std::function<bool()> canRelease = [facade = weak_from_this(),
                                                  weakClipboard = std::weak_ptr<ClipboardService>(clipboard),
                                                  reservation, claimed = claim->changeCount(), target,
                                                  retained, proof] {
            if (reservation->resolved)
                return false;
            if (reservation->undelivered)
                return true;
            const std::shared_ptr<ClipboardService> owner = weakClipboard.lock();
            if (!owner)
                return false;
            if (owner->pasteboard()->changeCount() != claimed)
                return true;
            const std::shared_ptr<UIAutomationService> service = facade.lock();
            if (!service || !service->literalInsertFieldShowsThePasteHandled(target, retained, proof))
                return false;
            return owner->pasteboard()->changeCount() == claimed;
        };
        // Kept with the reservation: when it is let go, the user's clipboard comes back unless
        // something newer was written meanwhile, which it tells by throwing, so that the copy of
        // the user's clipboard beside the lock is set aside rather than removed with the record.
        const ClipboardPasteTransactionGate::RestoreClipboard restoreClipboard = [transaction] {
            if (transaction->cleanup().status() == ClipboardTemporaryCleanupStatus::preservedNewerContents)
                throw ClipboardTemporaryWriteError::ownershipChanged();
        };
        const HotkeyService::BeforePrimaryKeyDown beforePrimaryKeyDown = [&, wasActive] {
            const ClipboardPasteTransactionGate::PasteReservation reserved = ClipboardPasteTransactionGate::reservePaste(
                identity.processIdentity(), identity.windowID, canRelease,
                ClipboardPasteTransactionGate::PayloadTerms{recorded, restoreClipboard});
            const platform::UUID token = reserved.id();
            reservation->token = token;
            try {
                if (changeCount() != claim->changeCount() || processStartIdentityProvider_(pid) != start)
                    throw literalInsertRefusal(kLiteralInsertOwnershipChanged);
                // The reservation's writes came after the key's last proof, and the key goes
                // where the focus is when it is posted: the receiver is proven again here.
                deliveryValidator();
                // The last thing before the key: from here its key may be pending.
                ClipboardPasteTransactionGate::markPasteKeyGoing(reserved);
            } catch (...) {
                try {
                    ClipboardPasteTransactionGate::releasePaste(token);
                    reservation->resolved = true;
                    reservation->token.reset();
                } catch (...) {
                    // The hook's own failure is what the caller must see; the reservation stays,
                    // for the next transaction to free.
                    reservation->undelivered = true;
                }
                throw;
            }
        };

        const UIAutomationActionResult<UIInputExecutionResult> delivered = hotkeyService_->hotkey(
            "cmd,v", kLiteralInsertHoldMilliseconds, UIAutomationTarget::exactWindow(target), claim,
            !wasActive, true, beforePrimaryKeyDown, deliveryValidator);
        if (!literalInsertReceiptMatches(delivered, target))
            throw DesktopActionFailure::indeterminate(
                DesktopActionOutcome::Route::local, std::nullopt,
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                kLiteralInsertNoReceipt, std::nullopt, std::nullopt);
        attempt.nativeOutcome = delivered.outcome;
        attempt.outcome =
            delivered.outcome->state() == DesktopActionOutcome::State::refused ? "refused" : "unknown";
        attempt.mayHaveDelivered = delivered.outcome->dispatchState().mutationDispatched();
    } catch (...) {
        attempt.classify(std::current_exception());
    }

    // ---- Verification poll: only once the clipboard holds the claim and input may have gone.
    if (claim && attempt.mayHaveDelivered) {
        const auto now =
            literalInsertPollTiming_.now
                ? literalInsertPollTiming_.now
                : std::function<platform::ContinuousClock::time_point()>(platform::StateWaitClock::now);
        const auto sleep = literalInsertPollTiming_.sleep
                               ? literalInsertPollTiming_.sleep
                               : std::function<void(std::chrono::nanoseconds)>(platform::taskSleep);
        const auto unconfirmed = [&attempt] {
            attempt.record(LiteralInsertError(kLiteralInsertUnverifiedCode, kLiteralInsertUnconfirmed));
        };
        using Shown = ClipboardPasteKeyProof::Shown;
        Shown observed = Shown::nothing;
        // Within the request's own deadline too: past it nobody reads the answer.
        const auto deadline = waitEndWithinDesktopOperationDeadline(now() + kLiteralInsertPollDuration);
        while (now() < deadline) {
            try {
                checkActive();
            } catch (...) {
                unconfirmed();
                break;
            }
            if (changeCount() != claim->changeCount())
                break;
            if (pid < 1 || processStartIdentityProvider_(pid) != start)
                break;
            std::optional<LiteralInsertState> state;
            try {
                state = literalInsertState(target, retained);
            } catch (const platform::CancellationError&) {
                unconfirmed();
                break;
            } catch (...) {
                state.reset();
            }
            observed = proof.shown(literalInsertField(state));
            if (observed != Shown::nothing)
                break;
            try {
                sleep(kLiteralInsertPollInterval);
            } catch (...) {
                unconfirmed();
                break;
            }
        }
        if (observed != Shown::nothing) {
            // The key was handled, though not as sent: the agent hears what the field then holds.
            if (observed == Shown::theChangedEdit)
                attempt.record(LiteralInsertError(kLiteralInsertChangedCode, kLiteralInsertChanged,
                                                  kLiteralInsertChangedHint));
            try {
                if (reservation->token)
                    ClipboardPasteTransactionGate::releasePaste(*reservation->token);
                reservation->resolved = true;
            } catch (...) {
                // Unresolved, the reservation can still be freed by a later transaction.
                attempt.error =
                    LiteralInsertError("CLIPBOARD_OWNERSHIP_RELEASE_FAILED", kLiteralInsertReleaseFailed);
            }
            // The field read back shows the change the key made: the dispatch is confirmed by it,
            // and the word follows the outcome, "completed" only for a confirmed one.
            if (attempt.nativeOutcome) {
                attempt.nativeOutcome = attempt.nativeOutcome->confirmingDispatchedOutcome(true);
                const DesktopActionOutcome::State confirmed = attempt.nativeOutcome->state();
                attempt.outcome = confirmed == DesktopActionOutcome::State::confirmedChange ||
                                          confirmed == DesktopActionOutcome::State::confirmedNoChange
                                      ? "completed"
                                      : "unknown";
            }
            attempt.consumption = "observed";
        }
    }

    // ---- Finishing step: the clipboard's fate and the answer.
    const bool clipboardChanged = transaction->didMutate();
    std::string cleanup;
    if (attempt.consumption == "observed" || !reservation->token || reservation->undelivered) {
        try {
            cleanup = std::string(platform::rawValue(transaction->cleanup().status()));
        } catch (...) {
            // What the pasteboard refused of the user's clipboard (the rest went back) is told
            // whichever problem came first.
            cleanup = "failed";
            const std::string detail = platform::localizedDescriptionOf(std::current_exception());
            if (attempt.error)
                attempt.error->cause = (attempt.error->cause ? *attempt.error->cause + "; " : std::string()) +
                                       kLiteralInsertCleanupDetail + detail;
            else
                attempt.record(LiteralInsertError("CLIPBOARD_CLEANUP_FAILED", kLiteralInsertCleanupFailed,
                                                  std::nullopt, detail));
        }
    } else {
        // A paste may still be pending: its payload stays for the receiver to read.
        cleanup = claim && changeCount() == claim->changeCount() ? "retained_unverified"
                                                                 : "preserved_newer_contents";
        attempt.record(LiteralInsertError(kLiteralInsertUnverifiedCode, kLiteralInsertPending,
                                          kLiteralInsertPendingHint));
    }
    const std::string ownership =
        ClipboardPasteTransactionGate::hasUnresolvedPaste() ? "reserved" : "released";
    if (!clipboardChanged)
        throw literalInsertRefusal(attempt.error ? attempt.error->message() : kLiteralInsertNotMutated);
    return LiteralInsertResult(attempt.outcome, attempt.nativeOutcome, receipt, true, cleanup, ownership,
                               attempt.consumption, attempt.mayHaveDelivered, attempt.error);
}

} // namespace tovik::automation
