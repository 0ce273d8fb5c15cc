/*
 * Turns what is known of a paste that may or may not have landed into two answers: whether the
 * prior clipboard is back, and the text shown to the caller. Both read the same fields, and in
 * both a restore error outweighs the cleanup status.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPasteOutcomeError.hpp"

namespace tovik::automation {

std::optional<bool> ClipboardPasteOutcomeError::clipboardRestoreSucceeded() const {
    if (clipboardRestoreErrorDescription)
        return false;
    // Without a status the attempt flag decides: an attempt that left no error counts as a
    // success, and no attempt leaves the answer unknown.
    if (!clipboardCleanupStatus)
        return clipboardRestoreAttempted ? std::optional<bool>(true) : std::nullopt;
    switch (*clipboardCleanupStatus) {
    case ClipboardTemporaryCleanupStatus::restored:
        return true;
    case ClipboardTemporaryCleanupStatus::preservedNewerContents:
        return false;
    case ClipboardTemporaryCleanupStatus::notNeeded:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> ClipboardPasteOutcomeError::errorDescription() const {
    std::string text;
    switch (kind) {
    case Kind::unverified:
        text = "Background paste delivery could not be verified: Cmd+V may have pasted; do not retry this "
               "paste.";
        break;
    case Kind::indeterminate:
        text = "Paste outcome is indeterminate: Cmd+V may have pasted; do not retry this paste.";
        break;
    }
    if (causeDescription)
        text += " Delivery detail: " + *causeDescription;
    static const std::string kUnchanged = " The clipboard was not changed by this transaction.";
    // The first match wins, so the order matters: an error is told even when the status is
    // notNeeded, and the attempt flag is looked at only when neither status named here applies.
    if (clipboardRestoreErrorDescription) {
        text += " Clipboard restoration failed: " + *clipboardRestoreErrorDescription;
    } else if (clipboardCleanupStatus == ClipboardTemporaryCleanupStatus::preservedNewerContents) {
        text += " A newer clipboard update was preserved; the prior contents were not restored.";
    } else if (clipboardCleanupStatus == ClipboardTemporaryCleanupStatus::notNeeded) {
        text += kUnchanged;
    } else if (clipboardRestoreAttempted) {
        text += " The prior clipboard state was restored before the transaction lock was released.";
    } else {
        text += kUnchanged;
    }
    return text + " Observe the target before taking another action.";
}

} // namespace tovik::automation
