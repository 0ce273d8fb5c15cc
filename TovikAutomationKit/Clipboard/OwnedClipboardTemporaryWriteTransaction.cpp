/*
 * Carries out one temporary clipboard write and its undoing, using the change count to tell its
 * own contents from another writer's. A write is let through only while the live count equals the
 * snapshot's, and the count it reports becomes the claim that cleanup later checks. Write and
 * cleanup share that claim, and either of them closes the transaction to further writes.
 */
#include "TovikAutomationKit/Clipboard/OwnedClipboardTemporaryWriteTransaction.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteError.hpp"

namespace tovik::automation {

ClipboardTemporaryWriteTransaction::~ClipboardTemporaryWriteTransaction() = default;

// `priorItems` is only held for readers; cleanup restores through `access_.restore` and does not
// consult it.
OwnedClipboardTemporaryWriteTransaction::OwnedClipboardTemporaryWriteTransaction(
    bool priorClipboardPresent, std::int64_t originalChangeCount, ClipboardTemporaryWriteAccess access,
    bool isGeneralPasteboard, std::shared_ptr<const PriorItems> priorItems)
    : priorClipboardPresent_(priorClipboardPresent), originalChangeCount_(originalChangeCount),
      access_(std::move(access)), isGeneralPasteboard_(isGeneralPasteboard), priorItems_(std::move(priorItems)) {}

ClipboardReadResult OwnedClipboardTemporaryWriteTransaction::write(const ClipboardWriteRequest& request) {
    if (writeAttempted_ || cleanupResult_)
        throw ClipboardTemporaryWriteError::transactionAlreadyUsed();
    // Set before the first check that can throw, so a refused or failed attempt also uses up the
    // transaction.
    writeAttempted_ = true;

    const std::int64_t expected = access_.changeCount();
    // With a snapshot count of 5 and a live count of 6, the write stops here with no claim
    // recorded, and cleanup then reports that nothing was needed.
    if (expected != originalChangeCount_)
        throw ClipboardTemporaryWriteError::snapshotChanged();

    // What the callback records before a failing write stays recorded, so a later cleanup still
    // puts the prior clipboard back over a half-written payload.
    ClipboardReadResult result = access_.write(request, expected, [this](std::int64_t changeCount) {
        claimedChangeCount_ = changeCount;
        didMutate_ = true;
    });
    if (!claimedChangeCount_)
        throw ClipboardTemporaryWriteError::mutationUnproven();
    // Catches a writer who came in after the payload. The claim stays recorded, so cleanup sees
    // the same mismatch and leaves the newer contents alone.
    if (access_.changeCount() != *claimedChangeCount_)
        throw ClipboardTemporaryWriteError::ownershipChanged();
    return result;
}

ClaimedClipboardWrite
OwnedClipboardTemporaryWriteTransaction::writeWithClaim(const ClipboardWriteRequest& request) {
    // Checked before `write()` is called, so a refusal does not use up the transaction.
    if (!isGeneralPasteboard_)
        throw ClipboardTemporaryWriteError::generalPasteboardClaimUnavailable();
    ClipboardReadResult result = write(request);
    const auto claim =
        claimedChangeCount_ ? GeneralPasteboardWriteClaim::make(*claimedChangeCount_) : std::nullopt;
    if (!claim)
        throw ClipboardTemporaryWriteError::mutationUnproven();
    return ClaimedClipboardWrite{std::move(result), *claim};
}

ClipboardTemporaryCleanupResult OwnedClipboardTemporaryWriteTransaction::cleanup() {
    if (!cleanupResult_) {
        cleanupResult_ = platform::MainActor::run(
            [this]() -> std::variant<ClipboardTemporaryCleanupResult, std::exception_ptr> {
                // Without a claim there is no own write to undo, whether none was tried or it
                // stopped early.
                if (!claimedChangeCount_)
                    return ClipboardTemporaryCleanupResult::notNeeded();
                try {
                    if (access_.changeCount() != *claimedChangeCount_)
                        return ClipboardTemporaryCleanupResult::preservedNewerContents();
                    // Passes the claimed count along so that `restore` can compare it again just
                    // before it changes anything.
                    return ClipboardTemporaryCleanupResult::restored(access_.restore(*claimedChangeCount_));
                } catch (const ClipboardTemporaryWriteError& error) {
                    // The count moved between the check above and the restore: newer contents win.
                    if (error == ClipboardTemporaryWriteError::ownershipChanged())
                        return ClipboardTemporaryCleanupResult::preservedNewerContents();
                    return std::current_exception();
                } catch (...) {
                    return std::current_exception();
                }
            });
    }
    // A stored error is rethrown on each call, the first included.
    if (const auto* error = std::get_if<std::exception_ptr>(&*cleanupResult_))
        std::rethrow_exception(*error);
    return std::get<ClipboardTemporaryCleanupResult>(*cleanupResult_);
}

} // namespace tovik::automation
