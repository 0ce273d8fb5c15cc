#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/PrivateLockError.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardRepresentation.hpp"

namespace tovik::automation {

// Serialises the clipboard transactions of every process of the user through one lock file,
// and keeps in that file the paste whose consumption by its receiver is not confirmed yet, so
// that no process overwrites the clipboard before the receiver has read it. Static operations
// over process-wide state confined to the main domain.
class ClipboardPasteTransactionGate {
public:
    using Clock = platform::ContinuousClock;
    // Reads the clock that the deadline is measured on; called in the main domain.
    using Now = std::function<Clock::time_point()>;
    // Waits between two polls of a busy lock, suspending (never blocking the main domain); may
    // throw, the task's cancellation for one.
    using RetrySleep = std::function<void()>;
    // Answers whether the reserved paste is known to have been consumed by its receiver. Run in
    // the main domain, possibly by a later transaction long after the reserving operation has
    // returned, so it must hold the services it consults weakly (gone means false) and the
    // record it shares with the reserving operation by shared reference.
    using CanRelease = std::function<bool()>;
    // Puts back the clipboard that the reserved paste's payload replaced, unless something newer
    // was written since. Run in the main domain, with the lock held, once a later transaction's
    // admission has released the reservation; what it throws is logged and goes no further.
    using RestoreClipboard = std::function<void()>;
    // The user's clipboard a reserved payload replaced, item by item.
    using PriorClipboard = std::vector<std::vector<ClipboardRepresentation>>;

    // The steps of a payload borrowing the user's clipboard, each made only from the one before
    // it, so that no step can come out of its order: the user's clipboard kept beside the lock
    // (`keepPriorClipboard`), the payload's write about to begin (`declarePayload`), the payload
    // written at its change count (`recordPayloadClaim`), the paste reserved for its receiver
    // (`reservePaste`), its key about to go (`markPasteKeyGoing`). Copies name the same step.
    template <typename Step> class StepHandle {
    public:
        const platform::UUID& id() const { return id_; }

    private:
        friend class ClipboardPasteTransactionGate;
        explicit StepHandle(platform::UUID id) : id_(id) {}
        platform::UUID id_;
    };
    using KeptClipboardHandle = StepHandle<struct ClipboardPasteKeptStep>;
    using PayloadDeclaration = StepHandle<struct ClipboardPastePayloadDeclarationStep>;
    class PayloadClaim {
    public:
        const platform::UUID& id() const { return id_; }
        // The general pasteboard's change count while it holds the payload.
        std::int64_t changeCount() const { return changeCount_; }

    private:
        friend class ClipboardPasteTransactionGate;
        PayloadClaim(platform::UUID id, std::int64_t changeCount) : id_(id), changeCount_(changeCount) {}
        platform::UUID id_;
        std::int64_t changeCount_;
    };
    using PasteReservation = StepHandle<struct ClipboardPasteReservationStep>;

    // What a reservation of a payload on the general pasteboard carries besides its receiver.
    struct PayloadTerms {
        // The payload written: once the pasteboard has changed past its count, no pending paste
        // can take the payload any more, and any process's next admission releases the
        // reservation, a restarted host's included.
        PayloadClaim claim;
        // Puts back the clipboard the payload replaced, unless something newer was written; kept
        // with the proof and run whenever this process sees the reservation released.
        RestoreClipboard restoreClipboard;
    };
    // What a payload about to be written over the user's clipboard keeps of it beside the lock.
    struct KeptClipboard {
        // The user's clipboard, item by item, as the snapshot read it.
        std::shared_ptr<const PriorClipboard> prior;
        // The change count at which the pasteboard holds it.
        std::int64_t priorChangeCount = 0;
        // The payload's representations, so that a later host can tell a half-written payload
        // of its own from somebody's copy.
        std::vector<ClipboardRepresentation> payload;
        // What a later host needs to read the receiver's field and judge whether the paste key
        // was handled (`PastedFieldCheck`), when the writer can tell it; kept with the copy.
        std::optional<std::string> receiverField;
    };
    // Reads the receiver's field a copy kept (`KeptClipboard::receiverField`) describes, for the
    // reservation of the process generation `pid` and `processStartIdentity`, and answers whether
    // it shows the paste key handled. Run in the main domain by a host that finds a paste an
    // earlier host left standing; it only reads, and answers false whenever it cannot tell.
    using PastedFieldCheck = std::function<bool(std::int32_t pid, std::uint64_t processStartIdentity,
                                                const std::string& receiverField)>;

    // How the gate watches a reservation left standing: the clock and interval of its looks
    // whether the reservation is settled. Real time unless a test puts a clock of its own in.
    struct PendingPasteTiming {
        std::shared_ptr<const platform::DeadlineClock> pollClock;
        std::chrono::nanoseconds pollInterval{0};
    };

    class GateError;

    // How long a paste whose key may be pending stands at most, from the moment its key went:
    // then it ends whatever its receiver shows, the user's clipboard set aside beside the lock
    // rather than put back under a key that may still come (ClipboardPasteSettlement).
    static constexpr std::chrono::seconds standingPasteBound{60};

    ClipboardPasteTransactionGate() = delete;

    // How the faults of the lock directory and file (platform::fs::PrivateLockError) are told:
    // "Clipboard paste transaction lock failed during <operation> at <path>: …" and the rest.
    static const platform::fs::PrivateLockWording& lockWording();

    // Runs `operation` in the main domain while this process holds the user's paste transaction
    // lock and no unresolved paste stands in the way, and returns its result. The lock file of
    // the installed pasteboards (`installedLockPath`), 15 s to wait for both the in-process and
    // the cross-process lock (less when the deadline of the request the task serves,
    // desktopOperationDeadline, comes first), the continuous clock and 10 ms polls. Throws a pre-dispatch
    // DesktopActionFailure for a lock that cannot be used (naming the file), a time-out or a
    // refused admission, CancellationError, or what the operation throws. The operation never runs
    // unless the lock was held and admission passed.
    template <typename F> static std::invoke_result_t<F&> withExclusiveTransaction(F&& operation) {
        return withExclusiveTransaction(installedLockPath(), std::chrono::seconds(15), defaultNow(),
                                        defaultRetrySleep(), std::forward<F>(operation));
    }

    // The acquisition with its lock file, wait, clock and poll sleep given. The wait ends by the
    // earlier of `lockWait` from now and the request's deadline, an instant of the same clock.
    template <typename F>
    static std::invoke_result_t<F&>
    withExclusiveTransaction(const std::string& lockPath, std::chrono::nanoseconds lockWait, const Now& now,
                             const RetrySleep& retrySleep, F&& operation) {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            runExclusive(lockPath, lockWait, now, retrySleep, [&] { operation(); });
        } else {
            std::optional<Result> result;
            runExclusive(lockPath, lockWait, now, retrySleep, [&] { result.emplace(operation()); });
            return std::move(*result);
        }
    }

    // Records in the lock file that a paste to `windowID` of `process` is about to be delivered,
    // and keeps `canRelease` as the means of proving it consumed. Only inside an operation of
    // `withExclusiveTransaction` that holds no reservation yet; returns the reservation's id.
    // A reservation that could never be resolved (a process id or window id below 1, a start
    // identity of 0) is refused with GateError::invalidReservation before anything is written.
    static platform::UUID reservePaste(const ApplicationProcessIdentity& process, std::int64_t windowID,
                                       CanRelease canRelease);
    // The same for the payload `terms.claim` wrote over the clipboard kept in this transaction:
    // the paste takes on the record that names the copy, with its terms and the reserving process,
    // and stands as one whose key has not gone yet (a host killed now leaves the user's clipboard
    // to come back at once) until `markPasteKeyGoing`. Once the operation ends with the
    // reservation standing, the gate watches it: it is let go, and the user's clipboard put back,
    // as soon as the receiver's process generation ends (the workspace tells of it at once), the
    // pasteboard has changed past the payload, or `canRelease` answers true, whichever comes
    // first, without waiting for the next transaction. Nothing else lets it go: a paste key not
    // yet handled would paste whatever the clipboard holds by then.
    static PasteReservation reservePaste(const ApplicationProcessIdentity& process, std::int64_t windowID,
                                         CanRelease canRelease, PayloadTerms terms);
    // Records, immediately before the paste key goes down, that it may be going: from here on its
    // key may be pending. Refused (a pre-dispatch DesktopActionFailure, nothing written) while
    // other input of this host may still reach the receiver (ClipboardPasteInput). The key must
    // not go unless this returned.
    static void markPasteKeyGoing(const PasteReservation& reservation);
    // Empties the lock file of the reservation `id` held by the current transaction; a copy the
    // transaction keeps stays kept until the operation ends, for the put-back that follows.
    static void releasePaste(const platform::UUID& id);

    // Before a payload goes over the user's clipboard in the current transaction: keeps the
    // user's clipboard beside the lock, readable by the user alone, named by a record of the
    // receiver it is meant for, so that a host that dies from here on (before the write, with the
    // paste key pending, inside the put-back) leaves it to the next. Throws PrivateLockError when
    // it cannot be kept: the payload must then not be written. Only inside an operation, once.
    static KeptClipboardHandle keepPriorClipboard(const ApplicationProcessIdentity& receiver, std::int64_t windowID,
                                                  KeptClipboard kept);
    // Records, immediately before the payload's write clears the kept clipboard, that it is
    // about to begin: a later host takes one change of the clipboard past the kept one, holding
    // the payload or part of it, for this write cut short, and any other for somebody's.
    static PayloadDeclaration declarePayload(const KeptClipboardHandle& kept);
    // Records the change count of the payload just written over the kept clipboard (or cleared
    // for it, when the rest of its write failed).
    static PayloadClaim recordPayloadClaim(const PayloadDeclaration& declaration, std::int64_t changeCount);
    // Records that the payload's write ended before it cleared anything: the kept clipboard never
    // left the pasteboard.
    static void recordPayloadUnwritten(const PayloadDeclaration& declaration);
    // Around a put-back of the kept clipboard in the current transaction or look: `recordPutBack`
    // before its clear from `changeCount`, so that a later host can tell an empty or half-written
    // clipboard of its own making; `recordPutBackEnded` once it ended, however. Nothing where no
    // copy is kept.
    static void recordPutBack(std::int64_t changeCount);
    static void recordPutBackEnded();
    // Whether the current task's transaction holds a reservation (false outside any).
    static bool hasUnresolvedPaste();

    // At a host's stop: settles the reservation this process left standing by the ordinary rules
    // (its proof, its receiver's end, a newer clipboard), waiting a second at most for a lock
    // somebody else holds, and forgets it: one whose paste key may still be pending stays on
    // disk with the user's clipboard kept beside it, for the next host. A simulated desktop's lock
    // file that nothing stands in goes with the stop.
    static void relinquishPendingPaste();
    // At a host's start: settles what a host which has ended since left in the installed lock
    // file, putting back the clipboard kept beside it while the pasteboard still holds the
    // payload and no paste key can still take it (the receiver has ended, or the key was never
    // sent), and watches it until then. Files of simulated desktops that no process has any more
    // go.
    static void resumeAbandonedPaste();

    // The check by which this process judges a paste an earlier host left standing with its
    // receiver's field kept; without one, only the receiver's end or a newer clipboard settles it.
    static void setPastedFieldCheck(PastedFieldCheck check);

    // "<Application Support>/Tovik/clipboard-paste-transaction.lock", the Application Support
    // directory taken from the user database so that every process of the user, whatever its
    // environment, locks the same file.
    static std::string defaultLockPath();
    // The lock file guarding the installed pasteboards: `defaultLockPath` for the session's (and
    // when none are installed); for a private set, such as a simulated desktop's,
    // "clipboard-paste-transaction-<its scope>.lock" in `privateLockDirectory`. Throws
    // PrivateLockError when that directory is unsafe or cannot be made.
    static std::string installedLockPath();
    // Where a private set's lock file and kept clipboard go: the temporary directory of the host
    // that last named its own (`usePrivateLockDirectory`), else the user's temporary directory.
    // A host kept to temporary places of its own keeps its paste files there too, beside its
    // lanes and receipts. Throws as `installedLockPath`.
    static std::string privateLockDirectory();
    static void usePrivateLockDirectory(const std::string& directory);
    // Back to the user's temporary directory, unless another host has named its own since.
    static void forgetPrivateLockDirectory(const std::string& directory);
    static Now defaultNow();
    static RetrySleep defaultRetrySleep();

private:
    static platform::UUID reservePasteOf(const ApplicationProcessIdentity& process, std::int64_t windowID,
                                         CanRelease canRelease, std::optional<PayloadTerms> terms);
    static void runExclusive(const std::string& lockPath, std::chrono::nanoseconds lockWait, const Now& now,
                             const RetrySleep& retrySleep, const std::function<void()>& operation);
};

// The gate's own faults. Those of its lock directory and file are platform::fs::PrivateLockError in
// the gate's wording; a time-out and a refused admission reach callers as DesktopActionFailure.
class ClipboardPasteTransactionGate::GateError : public platform::Error {
public:
    struct InvalidReservation {
        std::string path;
        friend bool operator==(const InvalidReservation&, const InvalidReservation&) = default;
    };
    struct TransactionUnavailable {
        friend bool operator==(const TransactionUnavailable&, const TransactionUnavailable&) = default;
    };

    static GateError invalidReservation(std::string path) {
        return GateError(InvalidReservation{std::move(path)});
    }
    static GateError transactionUnavailable() { return GateError(TransactionUnavailable{}); }

    std::optional<std::string> errorDescription() const override;
    // The case's position, counted after the five faults of the lock directory and file
    // (PrivateLockError's codes 0 to 4).
    std::int64_t code() const override { return 5 + static_cast<std::int64_t>(storage().index()); }

    PLATFORM_PAYLOAD_ACCESSORS(GateError, InvalidReservation, TransactionUnavailable)
};

} // namespace tovik::automation
