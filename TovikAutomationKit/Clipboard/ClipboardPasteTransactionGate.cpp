// How a payload borrows the user's clipboard, moment by moment. Beside each: what the clipboard
// holds, what is on disk (the record in the lock file, the copy beside it), and what a kill of the
// host, a late paste key, a user's copy, or a change of the receiver's field by someone else (the
// agent's own typing, an accessibility write, the application, another program) does then. The
// next host settles what a killed one left at its start and at every admission; every line is a
// case of the tests.
//
// 1. Snapshot (prepareTemporaryWrite). Clipboard: the user's, at count C0. Disk: nothing of this
//    transaction. Kill: nothing to settle. User's copy: the payload write refuses (snapshotChanged).
//    A user's clipboard the pasteboard could not take back is refused here, before any clear. No
//    key is sent yet, so a late key or a field change cannot matter.
// 2. Copy kept (keepPriorClipboard). Clipboard: the user's. Disk: a record of stage "kept" with C0
//    and the receiver, the copy (the user's items, the payload, and the receiver's field as a
//    later host reads it again: window, element, the field before the paste) named by its id. Kill: the next
//    host finds C0 and drops both. User's copy: the write refuses, the end of the operation drops
//    both. A copy that cannot be kept refuses the insertion before the payload is written. Kill
//    while the copy is written: the hidden temporary of its atomic write goes with the next host's
//    start (or with the next host of the user, for a desktop that has ended).
// 3. Payload written (writeWithClaim, then recordPayloadClaim). Clipboard: the payload at C1.
//    Disk: the record gains C1. Kill: no key was sent, so the next host puts the user's clipboard
//    back at once; a payload half-written before C1 was recorded is told from a user's copy by
//    its contents. User's copy: it stays (the cleanup and the next host both leave it).
// 4. Key down (reservePaste, in the hook before the primary key). Clipboard: the payload. Disk: the
//    record becomes a reservation (no stage). Kill: the key may be pending, so the next host
//    leaves the payload and the reservation until the receiver ends or the clipboard moves past
//    the payload. User's copy: lets it go, theirs stays. A field change: nothing.
// 5. Key handled, when the receiver gets to it: it pastes what the clipboard holds then, the
//    payload, since nothing puts the user's clipboard back before then.
// 6. Verification (the poll). As 4. The field showing the exact edit settles it: the reservation
//    turns back into a "kept" record (releasePaste) and the put-back follows (10, 11).
// 7. Watch (the operation ended with the paste standing). As 4; the receiver's end, a newer
//    clipboard, or the field showing the payload where it was meant (typing after it included)
//    let it go. A field changed otherwise, time, or a receiver that answers every read prove
//    nothing of its key queue and let nothing go; a late key then still pastes the payload. A
//    selection that already began with the payload shows it there before any key: then only the
//    exact edit lets it go.
// 8. Release (admission, a look of the watch). The clipboard comes back before the record goes.
//    Kill in between: the record and its put-back count tell the next host (10, 11). The record
//    taken from the lock file by somebody else (emptied, replaced, removed) lets nothing go: the
//    paste stands, written again by the next transaction, as in 4.
// 9. Stop. What the ordinary rules settle is settled; a reservation whose key may be pending stays
//    on disk with its copy, for the next host, as in 4. The next host (at its start, its watch's
//    looks, every admission) lets it go on the receiver's end (another generation at its pid
//    included), a newer clipboard, or the field, read from the copy's description by the same
//    rule as in 7, showing the payload where it was meant: then the user's clipboard comes back
//    tied to the payload's change count (a user's copy meanwhile stays). Only reading: a field
//    changed otherwise, the payload elsewhere, another element focused, a moved window, a read
//    that does not answer, or an older host's copy without the field let nothing go. A simulated desktop's lock file with
//    nothing in it goes with the stop; one left by a host whose desktop is gone goes with the next
//    host of the user.
// 10. Put-back's clear (recordPutBack, then clearContentsIfChangeCount). Disk: the record gains the
//    count the clear starts from. Kill: the next host sees the count one past it and an empty or
//    partly written clipboard of the user's own items, knows it as its own, and puts the copy back.
//    User's copy before the clear: the clear is refused, theirs stays, preserved_newer_contents.
//    A next host puts the copy back only at the change count at which it judged the clipboard its
//    own: a user's copy that lands after that judgement stays whole.
// 11. Put-back's write (writeAcceptedRepresentationsIfChangeCount, then recordPutBackEnded).
//    Clipboard: the user's, less what the pasteboard refuses (named). Disk: both dropped. Kill
//    before the drop: the next host puts the same back again. User's copy between the clear and
//    the write: nothing is appended to it; theirs stays whole, preserved_newer_contents.
// 12. Meanwhile, every other transaction is refused while a reservation stands ("remains
//    unresolved"); a lock file or folder that cannot be used refuses every transaction before
//    anything is written, naming the file.

#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteGateState.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteKeptCopy.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteLockFile.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPastePrivateLockFiles.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteSettlement.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteWatch.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace fs = platform::fs;
using GateError = ClipboardPasteTransactionGate::GateError;

namespace {

// How often a host's stop tries, 10 ms apart, for a lock held a moment by somebody else.
constexpr std::int64_t kPasteRelinquishAttempts = 100;
constexpr const char* kPasteOwnershipUnverified = "Shared clipboard ownership could not be verified before this operation.";

// The transaction of the calling task while its lock is held; otherwise transactionUnavailable.
std::shared_ptr<paste_gate::LockFile> activePasteTransaction() {
    std::shared_ptr<paste_gate::LockFile> transaction = paste_gate::currentTransaction().get();
    if (!transaction || !transaction->active)
        throw GateError::transactionUnavailable();
    return transaction;
}

// This process as the holder of a record, when the process seam names it and its generation.
std::optional<std::pair<std::int32_t, std::uint64_t>> currentPasteHolder() {
    const std::int32_t pid = platform::process::backend()->currentProcessIdentifier();
    if (pid < 1)
        return std::nullopt;
    using Observation = platform::process::StartIdentityObservation;
    const Observation observation = platform::process::backend()->startIdentityObservation(pid);
    if (const auto* identity = observation.as<Observation::Identity>())
        return std::pair{pid, identity->value};
    return std::nullopt;
}

void admitPasteTransaction(paste_gate::LockFile& transaction) {
    const std::optional<ClipboardPasteRecord> reservation = paste_gate::settle(transaction);
    if (!reservation)
        return;
    throw paste_gate::refusal("A previous clipboard paste to process " + std::to_string(reservation->pid) +
                                  ", window " + std::to_string(reservation->windowID) + " remains unresolved.",
                              "No new clipboard mutation was sent. Inspect the original receiver; its observed "
                              "consumption or original process termination must resolve ownership first.");
}

} // namespace

std::optional<std::string> GateError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const InvalidReservation& error) {
            return "Clipboard paste reservation at " + error.path +
                   " is unreadable or unsupported, so no new clipboard mutation was admitted: a paste it "
                   "describes may still be pending in an application that was running when it was written. Quit "
                   "every application that was running then (logging out and back in does), and the next "
                   "clipboard request sets it aside, with any clipboard kept beside it.";
        },
        [](const TransactionUnavailable&) {
            return std::string("Clipboard paste reservation requires the active transaction gate.");
        },
    });
}

void ClipboardPasteTransactionGate::runExclusive(const std::string& lockPath, std::chrono::nanoseconds lockWait,
                                                 const Now& now, const RetrySleep& retrySleep,
                                                 const std::function<void()>& operation) {
    platform::MainActor::run([&] {
        const Clock::time_point deadline = now() + lockWait;
        platform::checkCancellation();
        paste_gate::State& state = paste_gate::state();
        while (state.isActive) {
            const auto current = now();
            platform::checkCancellation();
            if (!(current < deadline))
                throw paste_gate::lockTimeoutRefusal(lockPath);
            retrySleep();
        }
        const auto current = now();
        platform::checkCancellation();
        if (!(current < deadline))
            throw paste_gate::lockTimeoutRefusal(lockPath);

        state.isActive = true;
        // Declared before the descriptor, so the flag clears only after the descriptor is closed.
        platform::ScopeExit inactive([&state]() noexcept { state.isActive = false; });
        const std::string path = fs::standardizedPath(lockPath);
        std::optional<paste_gate::HeldLock> held;
        try {
            held.emplace(paste_gate::lockForTransaction(path, deadline, now, retrySleep));
            // Tied only with the lock held: a host removing what ended desktops left takes the
            // lock before it looks for a tie, so it never finds this file untied.
            paste_gate::tieToItsPasteboards(*held, path);
        } catch (const fs::PrivateLockError& error) {
            // A lock that cannot be used refuses the operation before anything is written, and
            // says which file stands in the way.
            if (held)
                fs::unlock(held->descriptor.get());
            throw paste_gate::refusal(kPasteOwnershipUnverified, error.localizedDescription());
        } catch (...) {
            if (held)
                fs::unlock(held->descriptor.get());
            throw;
        }

        auto transaction =
            std::make_shared<paste_gate::LockFile>(held->descriptor.get(), held->directory.descriptor(), path);
        std::exception_ptr failure;
        try {
            paste_gate::currentTransaction().withValue(transaction, [&] {
                try {
                    admitPasteTransaction(*transaction);
                } catch (const platform::CancellationError&) {
                    throw platform::CancellationError();
                } catch (const DesktopActionFailure&) {
                    throw;
                } catch (...) {
                    throw paste_gate::refusal(kPasteOwnershipUnverified,
                                              platform::localizedDescriptionOf(std::current_exception()));
                }
                platform::checkCancellation();
                try {
                    operation();
                } catch (...) {
                    paste_gate::settleKeptOfEndedOperation(*transaction);
                    throw;
                }
                paste_gate::settleKeptOfEndedOperation(*transaction);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        transaction->active = false;
        fs::unlock(held->descriptor.get());
        held.reset();
        // A paste of this process left standing is watched from now on, so that it is settled
        // as soon as it can be, not only when the next transaction comes.
        const std::optional<paste_gate::PendingProof>& proof = state.pendingProof;
        if (transaction->reservation && proof && proof->path == path && proof->id == transaction->reservation->id)
            paste_gate::watchPendingPaste(*transaction->reservation, path);
        if (failure)
            std::rethrow_exception(failure);
    });
}

platform::UUID ClipboardPasteTransactionGate::reservePaste(const ApplicationProcessIdentity& process,
                                                           std::int64_t windowID, CanRelease canRelease) {
    return reservePasteOf(process, windowID, std::move(canRelease), std::nullopt);
}

ClipboardPasteTransactionGate::PasteReservation ClipboardPasteTransactionGate::reservePaste(
    const ApplicationProcessIdentity& process, std::int64_t windowID, CanRelease canRelease, PayloadTerms terms) {
    return PasteReservation(reservePasteOf(process, windowID, std::move(canRelease), std::move(terms)));
}

platform::UUID ClipboardPasteTransactionGate::reservePasteOf(const ApplicationProcessIdentity& process,
                                                             std::int64_t windowID, CanRelease canRelease,
                                                             std::optional<PayloadTerms> terms) {
    return platform::MainActor::run([&] {
        std::shared_ptr<paste_gate::LockFile> transaction = activePasteTransaction();
        if (transaction->reservation)
            throw GateError::transactionUnavailable();
        // A payload over a kept clipboard takes on the record that names the copy; its key has
        // not gone until it is marked going.
        const std::optional<ClipboardPasteRecord> keptBefore = transaction->kept;
        ClipboardPasteRecord reservation;
        if (terms) {
            if (!keptBefore || keptBefore->id != terms->claim.id() ||
                keptBefore->pasteboardChangeCount != terms->claim.changeCount())
                throw GateError::transactionUnavailable();
            reservation = *keptBefore;
            reservation.stage = std::string(ClipboardPasteRecord::reservedStage);
            reservation.putBackFrom.reset();
        } else {
            reservation.id = platform::UUID::random();
        }
        reservation.pid = process.processIdentifier;
        reservation.processStartIdentity = process.processStartIdentity;
        reservation.windowID = windowID;
        if (terms) {
            if (!reservation.holderPid) {
                if (const auto holder = currentPasteHolder()) {
                    reservation.holderPid = holder->first;
                    reservation.holderProcessStartIdentity = holder->second;
                }
            }
        }
        // Written, a record that no termination and no proof can match would refuse every later
        // transaction of the user until someone emptied the file by hand.
        if (!reservation.isValid())
            throw GateError::invalidReservation(transaction->path);
        // Made before the record is written, and handed over after without allocating: a
        // written record whose proof could not be kept for want of memory would refuse every
        // later transaction of the user until its receiver ended.
        std::optional<paste_gate::PendingProof> proof =
            paste_gate::PendingProof{reservation.id, transaction->path, std::move(canRelease),
                                     terms ? std::move(terms->restoreClipboard) : RestoreClipboard(), reservation};
        transaction->reservation = reservation;
        try {
            transaction->write(reservation);
        } catch (...) {
            try {
                // As it stood: empty, or the record of the kept clipboard.
                transaction->write(keptBefore);
            } catch (...) {
                // The first failure is the one reported; the record stays in view for the
                // rest of the operation.
            }
            throw;
        }
        paste_gate::state().pendingProof = std::move(proof);
        return reservation.id;
    });
}

void ClipboardPasteTransactionGate::releasePaste(const platform::UUID& id) {
    platform::MainActor::run([&] { paste_gate::releaseIn(*activePasteTransaction(), id, true); });
}

bool ClipboardPasteTransactionGate::hasUnresolvedPaste() {
    return platform::MainActor::run([] {
        const std::shared_ptr<paste_gate::LockFile> transaction = paste_gate::currentTransaction().get();
        return transaction && transaction->reservation.has_value();
    });
}

void ClipboardPasteTransactionGate::markPasteKeyGoing(const PasteReservation& reservation) {
    platform::MainActor::run([&] {
        std::shared_ptr<paste_gate::LockFile> transaction = activePasteTransaction();
        if (!transaction->reservation || transaction->reservation->id != reservation.id() ||
            transaction->reservation->stage != ClipboardPasteRecord::reservedStage)
            throw GateError::transactionUnavailable();
        ClipboardPasteRecord going = *transaction->reservation;
        // The key would be queued behind input that reaches the receiver after it, and that input
        // could show the payload where it was meant before the key is handled.
        if (ClipboardPasteInput::underWay(going.pid))
            throw paste_gate::refusal("Other input of this host to process " + std::to_string(going.pid) +
                                          " is under way; the paste key was not sent.",
                                      "Submit the insertion again once that input has ended.");
        going.stage.reset();
        transaction->write(going);
        std::optional<paste_gate::PendingProof>& proof = paste_gate::state().pendingProof;
        if (proof && proof->id == going.id)
            proof->record = going;
    });
}

ClipboardPasteTransactionGate::KeptClipboardHandle
ClipboardPasteTransactionGate::keepPriorClipboard(const ApplicationProcessIdentity& receiver, std::int64_t windowID,
                                                  KeptClipboard kept) {
    return platform::MainActor::run([&] {
        std::shared_ptr<paste_gate::LockFile> transaction = activePasteTransaction();
        if (transaction->record() || !kept.prior)
            throw GateError::transactionUnavailable();
        ClipboardPasteRecord record;
        record.id = platform::UUID::random();
        record.pid = receiver.processIdentifier;
        record.processStartIdentity = receiver.processStartIdentity;
        record.windowID = windowID;
        record.stage = std::string(ClipboardPasteRecord::keptStage);
        record.priorChangeCount = kept.priorChangeCount;
        record.priorClipboardKept = true;
        if (const auto holder = currentPasteHolder()) {
            record.holderPid = holder->first;
            record.holderProcessStartIdentity = holder->second;
        }
        if (!record.isValid())
            throw GateError::invalidReservation(transaction->path);
        auto copy = std::make_shared<const ClipboardPasteKeptCopy>(ClipboardPasteKeptCopy{
            record.id, std::move(kept.prior), std::move(kept.payload), std::move(kept.receiverField)});
        // The record first: one whose copy a kill kept from being written is settled as a clipboard
        // that never left the pasteboard, where a copy that no record names could be the user's
        // only clipboard.
        transaction->write(record);
        try {
            copy->keep(transaction->directory, transaction->path);
        } catch (...) {
            try {
                transaction->write(std::nullopt);
            } catch (...) {
                // The first failure is the one reported; the record goes with the operation's end.
            }
            throw;
        }
        transaction->keptCopy = copy;
        return KeptClipboardHandle(record.id);
    });
}

ClipboardPasteTransactionGate::PayloadDeclaration
ClipboardPasteTransactionGate::declarePayload(const KeptClipboardHandle& kept) {
    return platform::MainActor::run([&] {
        std::shared_ptr<paste_gate::LockFile> transaction = activePasteTransaction();
        if (!transaction->kept || transaction->kept->id != kept.id() || !transaction->kept->priorChangeCount)
            throw GateError::transactionUnavailable();
        ClipboardPasteRecord record = *transaction->kept;
        // The write clears the kept clipboard at the count it was kept at, or not at all.
        record.payloadFrom = record.priorChangeCount;
        transaction->write(record);
        return PayloadDeclaration(record.id);
    });
}

ClipboardPasteTransactionGate::PayloadClaim
ClipboardPasteTransactionGate::recordPayloadClaim(const PayloadDeclaration& declaration, std::int64_t changeCount) {
    return platform::MainActor::run([&] {
        std::shared_ptr<paste_gate::LockFile> transaction = activePasteTransaction();
        if (!transaction->kept || transaction->kept->id != declaration.id() || !transaction->kept->payloadFrom)
            throw GateError::transactionUnavailable();
        ClipboardPasteRecord record = *transaction->kept;
        record.pasteboardChangeCount = changeCount;
        transaction->write(record);
        return PayloadClaim(record.id, changeCount);
    });
}

void ClipboardPasteTransactionGate::recordPayloadUnwritten(const PayloadDeclaration& declaration) {
    platform::MainActor::run([&] {
        std::shared_ptr<paste_gate::LockFile> transaction = activePasteTransaction();
        if (!transaction->kept || transaction->kept->id != declaration.id())
            throw GateError::transactionUnavailable();
        ClipboardPasteRecord record = *transaction->kept;
        record.payloadFrom.reset();
        transaction->write(record);
    });
}

void ClipboardPasteTransactionGate::recordPutBack(std::int64_t changeCount) {
    platform::MainActor::run([&] {
        const std::shared_ptr<paste_gate::LockFile> transaction = paste_gate::currentTransaction().get();
        if (!transaction || !transaction->active)
            return;
        const ClipboardPasteRecord* current = transaction->record();
        if (!current || !current->priorClipboardKept.value_or(false))
            return;
        ClipboardPasteRecord record = *current;
        record.putBackFrom = changeCount;
        try {
            transaction->write(record);
        } catch (...) {
            // The put-back goes ahead all the same: not putting the clipboard back costs the user
            // more than a kill in the middle of it would.
            paste_gate::logFailure("A put-back of the kept clipboard could not be recorded");
        }
    });
}

void ClipboardPasteTransactionGate::recordPutBackEnded() {
    platform::MainActor::run([] {
        const std::shared_ptr<paste_gate::LockFile> transaction = paste_gate::currentTransaction().get();
        // A reservation's put-back is followed by its release, which drops the record.
        if (!transaction || !transaction->active || !transaction->kept || !transaction->kept->putBackFrom)
            return;
        try {
            transaction->drop();
        } catch (...) {
            paste_gate::logFailure("The record of a finished put-back could not be removed");
        }
    });
}

void ClipboardPasteTransactionGate::relinquishPendingPaste() {
    platform::MainActor::run([] {
        paste_gate::State& state = paste_gate::state();
        std::string installed;
        const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
            platform::installedBackends()->pasteboards;
        try {
            if (pasteboards && pasteboards->privateScope())
                installed = fs::standardizedPath(installedLockPath());
        } catch (...) {
            paste_gate::logFailure("The paste lock of this desktop could not be named at the stop");
        }
        std::string path = state.pendingProof ? state.pendingProof->path : installed;
        const auto removeWhenEmpty = [&](paste_gate::LockFile& transaction, const paste_gate::HeldLock& held) {
            if (transaction.path == installed)
                paste_gate::removeEmptyLockFile(transaction, held);
        };
        if (!path.empty()) {
            // A look of the watch or another process's transaction may hold the lock a moment.
            paste_gate::Look look;
            for (std::int64_t attempt = 0; attempt < kPasteRelinquishAttempts && !look.looked; ++attempt) {
                if (attempt > 0)
                    platform::taskSleep(std::chrono::milliseconds(10));
                try {
                    look = paste_gate::lookAt(path, removeWhenEmpty);
                } catch (...) {
                    paste_gate::logFailure("A standing paste reservation could not be settled at the stop");
                    break;
                }
            }
            if (!installed.empty() && path != installed) {
                try {
                    (void)paste_gate::lookAt(installed, removeWhenEmpty);
                } catch (...) {
                    paste_gate::logFailure("The paste lock of this desktop could not be removed at the stop");
                }
            }
        }
        // What still stands stays on disk, the user's clipboard kept beside it, for the next host.
        state.pendingProof.reset();
        paste_gate::endWatch();
    });
}

void ClipboardPasteTransactionGate::resumeAbandonedPaste() {
    platform::MainActor::run([] {
        paste_gate::Look look;
        std::string path;
        try {
            path = fs::standardizedPath(installedLockPath());
            paste_gate::removeEndedPrivateFiles(path);
            look = paste_gate::lookAt(path, [](paste_gate::LockFile& transaction, const paste_gate::HeldLock& held) {
                ClipboardPasteKeptCopy::removeLeftTemporaries(held.directory.descriptor(), held.directory.path(),
                                                              transaction.path);
            });
        } catch (...) {
            paste_gate::logFailure("A paste reservation left by an earlier host could not be looked at");
            return;
        }
        if (look.standing)
            paste_gate::watchPendingPaste(*look.standing, path);
    });
}

void ClipboardPasteTransactionGate::setPastedFieldCheck(PastedFieldCheck check) {
    platform::MainActor::run([&] { paste_gate::state().pastedFieldCheck = std::move(check); });
}

std::string ClipboardPasteTransactionGate::defaultLockPath() {
    return fs::standardizedPath(
        fs::join(fs::join(fs::applicationSupportDirectory(), "Tovik"), "clipboard-paste-transaction.lock"));
}

ClipboardPasteTransactionGate::Now ClipboardPasteTransactionGate::defaultNow() {
    return [] { return Clock::now(); };
}

ClipboardPasteTransactionGate::RetrySleep ClipboardPasteTransactionGate::defaultRetrySleep() {
    return [] { platform::taskSleep(std::chrono::milliseconds(10)); };
}

} // namespace tovik::automation
