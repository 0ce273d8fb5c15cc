// How a payload borrows the user's clipboard, moment by moment. Beside each: what the clipboard
// holds, what is on disk (the record in the lock file, the copy beside it), and what a kill of the
// host, a late paste key, a user's copy, or a change of the receiver's field by someone else does
// then. Every rewrite of the record goes into the other of the lock file's two slots
// (ClipboardPasteRecordFile), so a kill in the middle of one leaves the record before it whole. The
// next host settles what a killed one left at its start, at every admission and at every look of
// its watch, reading the record and the copy's header only; the user's clipboard in the copy is
// read once, to be put back. Every line is a case of the tests.
//
// 1. Snapshot (prepareTemporaryWrite). Clipboard: the user's, at count C0. Disk: nothing of this
//    transaction. Kill: nothing to settle. User's copy: the payload write refuses (snapshotChanged).
//    A user's clipboard the pasteboard could not take back is refused here, before any clear. No
//    key is sent yet, so a late key or a field change cannot matter.
// 2. Copy kept (keepPriorClipboard). Disk: first a record of stage "kept" with C0 and the receiver,
//    then the copy it names (the payload and the receiver's field as a later host reads it again,
//    then the user's items). Kill between the two: a record whose copy never came, the user's
//    clipboard never left the pasteboard. Kill after: the next host finds C0 and drops both.
//    User's copy: the write refuses, the end of the operation drops both. A copy that cannot be
//    kept refuses the insertion before the payload is written. Kill while the copy is written: the
//    hidden temporary of its atomic write goes with the next host's start (or with the next host of
//    the user, for a desktop that has ended).
// 3. Payload's write begun (declarePayload): the record gains C0 as the count the write starts
//    from. Kill before it: a clipboard one change past C0 is somebody's, whatever it holds (emptied,
//    declared with no data yet, the payload's text), and stays; the copy goes.
// 4. Payload written (writeWithClaim, then recordPayloadClaim). Clipboard: the payload at C1. Disk:
//    the record gains C1 (a write that failed records the count its clear made, or that it never
//    cleared). Kill before C1 is recorded: one change past C0 holding the payload or part of it is
//    this write cut short, and the user's clipboard comes back. Kill after: no key was sent, so the
//    next host puts the user's clipboard back at once. User's copy: it stays (the cleanup and the
//    next host both leave it).
// 5. Reserved (reservePaste, in the hook before the primary key). Disk: the record becomes a
//    reservation of stage "reserved": its key has not gone. Kill: the next host puts the user's
//    clipboard back at once.
// 6. Key going (markPasteKeyGoing, the hook's last step). Disk: the reservation loses its stage:
//    from here its key may be pending, and the instant it went is recorded, from which its bound
//    runs (ClipboardPasteSettlement). Refused while other input of this host may still reach the
//    receiver (ClipboardPasteInput), the key then not sent. Kill: the next host leaves the payload
//    and the reservation until the receiver ends or the clipboard moves past the payload, the
//    field shows the key handled (7), or the bound has passed. User's copy: lets it go, theirs
//    stays, and the user's clipboard kept beside the lock is set aside there.
// 7. Key handled, when the receiver gets to it: it pastes what the clipboard holds then, the
//    payload, since nothing puts the user's clipboard back before then. The one proof of it is the
//    field showing the edit (ClipboardPasteKeyProof): the payload, or the payload as the receiver
//    changes what it pastes, in place of the selection, the caret after it. The payload with
//    anything after it proves nothing; an insert over a selection that already began with the
//    payload is never sent, since nothing could prove it; no reading can tell another program's
//    write of the payload at the caret, and this host's own input into the receiver is refused
//    while the paste stands (ClipboardPasteInput), so that none of its writes passes for the key.
// 8. Verification (the poll). As 6. The field showing the edit settles it: the reservation turns
//    back into a "kept" record (releasePaste) and the put-back follows (11, 12).
// 9. Watch (the operation ended with the paste standing). As 6; the receiver's end, a newer
//    clipboard, or the field showing the edit let it go. A field changed otherwise, or a receiver
//    that answers every read prove nothing of its key queue and let nothing go. Past the bound
//    the paste ends without proof: the payload stays, the user's clipboard is set aside beside the
//    lock, never put back under a key that may be pending.
//    Release (admission, a look of the watch): the clipboard comes back before the record goes.
//    The record taken from the lock file by somebody else (emptied, replaced, removed) lets nothing
//    go: the paste stands, written again by the next transaction, as in 6; a copy no record names
//    any more goes only when the pasteboard holds the very clipboard it keeps, and is set aside
//    otherwise.
// 10. Stop. What the ordinary rules settle is settled; a reservation whose key may be pending stays
//    on disk with its copy, for the next host, as in 6. The next host lets it go on the receiver's
//    end (another generation at its pid included), a newer clipboard, or the field, read from the
//    copy's header by the same proof, showing the edit: then the user's clipboard comes back tied to
//    the payload's change count (a user's copy meanwhile stays). Only reading: a field changed
//    otherwise, another element focused, a moved window, a read that does not answer, or an older
//    host's copy without the field let nothing go. A simulated desktop's lock file with nothing in
//    it goes with the stop; one left by a host whose desktop is gone goes with the next host of the
//    user.
// 11. Put-back's clear (recordPutBack, then clearContentsIfChangeCount). Disk: the record gains the
//    count the clear starts from. Kill: the next host sees the count one past it and an empty or
//    partly written clipboard of the user's own items, knows it as its own, and puts the copy back.
//    User's copy before the clear: the clear is refused, theirs stays, preserved_newer_contents,
//    and the copy is set aside beside the lock (ClipboardPasteSettlement), never dropped. A next host puts the copy back only at the change count at which it judged the clipboard its
//    own: a user's copy that lands after that judgement stays whole.
// 12. Put-back's write (writeAcceptedRepresentationsIfChangeCount, then recordPutBackEnded).
//    Clipboard: the user's, less what the pasteboard refuses (named). Disk: once the put-back has
//    landed, the copy goes, then the record; a put-back that did not land (a copy while it went
//    back, a type the pasteboard no longer takes) keeps its record, and the copy is set aside.
//    Kill before the drop: the next host puts the same back again.
// 13. Meanwhile, every other transaction is refused while a reservation stands ("remains
//    unresolved", with how and by when it ends), and so is this host's input into its receiver;
//    a request's wait for the lock ends by the request's own deadline, when that comes first
//    (a free lock is taken whatever the time, as a free lane is); a lock file or folder that cannot
//    be used refuses every transaction before anything is written, naming the file; a record that
//    cannot be read refuses every transaction, naming the file and the one safe step, until no
//    application that ran when it was written is left, when it is set aside with the copy.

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
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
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
                              "No new clipboard mutation was sent. " + paste_gate::howTheStandingPasteEnds() +
                                  " Retry then; a clipboard read goes on meanwhile.");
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
        // Past the request's own deadline nobody waits for its answer: a refusal then would come
        // too late to say that nothing was sent. So a lock somebody else holds is awaited no
        // longer than that; a free one is taken whatever the time, as a free lane is, since taking
        // it waits for nothing.
        const Clock::time_point bound = now() + lockWait;
        const Clock::time_point waitEnd = waitEndWithinDesktopOperationDeadline(bound);
        platform::checkCancellation();
        paste_gate::State& state = paste_gate::state();
        while (state.isActive) {
            const auto current = now();
            platform::checkCancellation();
            if (!(current < waitEnd))
                throw paste_gate::lockTimeoutRefusal(lockPath);
            retrySleep();
        }
        const auto current = now();
        platform::checkCancellation();
        if (!(current < bound))
            throw paste_gate::lockTimeoutRefusal(lockPath);

        state.isActive = true;
        // Declared before the descriptor, so the flag clears only after the descriptor is closed.
        platform::ScopeExit inactive([&state]() noexcept { state.isActive = false; });
        const std::string path = fs::standardizedPath(lockPath);
        std::optional<paste_gate::HeldLock> held;
        try {
            held.emplace(paste_gate::lockForTransaction(path, bound, waitEnd, now, retrySleep));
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
        // A paste left standing, this process's own or another host's that refused this
        // transaction, is watched from now on, so that it is settled as soon as it can be, not only
        // when the next transaction comes, and this host's input into its receiver is refused
        // meanwhile (ClipboardPasteInput).
        if (transaction->reservation)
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
                                     terms ? std::move(terms->restoreClipboard) : RestoreClipboard(), reservation,
                                     terms ? transaction->keptCopy : nullptr};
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
        ClipboardPasteInput::requireNoneUnderWay(going.pid);
        going.stage.reset();
        // From here its bound runs, for this host and for any that finds the paste after it.
        going.keyWentAt = paste_gate::pasteKeyGoingNow();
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
        // What still stands stays on disk, the user's clipboard kept beside it, for the next host;
        // where nothing of it is left there, the copy this host holds goes aside rather than with
        // the host.
        if (state.pendingProof)
            paste_gate::setOwnClipboardAside(state.pendingProof->path, *state.pendingProof, false);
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
            paste_gate::state().installedLockPath = path;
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
