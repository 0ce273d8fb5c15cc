#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace fs = platform::fs;
using GateError = ClipboardPasteTransactionGate::GateError;

namespace {

constexpr std::uint32_t kPasteGateDirectoryMode = 0700;
constexpr std::uint32_t kPasteGateLockFileMode = 0600;
// Nobody but the user may add or replace entries beside the lock file.
constexpr std::uint32_t kPasteGateGroupOrOtherWrite = 022;
constexpr std::int64_t kPasteGateMaximumRecordBytes = 2048;
// The largest copy of the user's clipboard kept beside the lock: a literal insert's whole
// snapshot (32 MiB of data) in Base64 with room for its keys.
constexpr std::int64_t kPastePriorClipboardMaximumBytes = 67'108'864;
// How often a host's stop tries, 10 ms apart, for a lock held a moment by somebody else.
constexpr std::int64_t kPasteRelinquishAttempts = 100;

// The record of an unconfirmed paste, as the lock file holds it. The keys after the first five
// come only when known: readers of the five first keys ignore them, and a record without them
// (an older writer's) is read as before.
struct PasteGateReservation {
    std::int64_t version = 1;
    platform::UUID id;
    std::int32_t pid = 0;
    std::uint64_t processStartIdentity = 0;
    std::int64_t windowID = 0;
    // The general pasteboard's change count while it holds the reserved payload.
    std::optional<std::int64_t> pasteboardChangeCount;
    // When the receiver has had its time to paste: nanoseconds of the continuous clock, which
    // every process of the machine reads alike.
    std::optional<std::int64_t> receiverDeadline;
    // The process that reserved the paste. Once its generation has ended, no process holds the
    // user's clipboard in memory any more, and any process may settle the reservation.
    std::optional<std::int32_t> holderPid;
    std::optional<std::uint64_t> holderProcessStartIdentity;
    // The user's clipboard is kept beside the lock file under this reservation's id.
    std::optional<bool> priorClipboardKept;

    // Only such a record can ever be resolved: by its receiver's termination or its proof.
    bool isValid() const { return version == 1 && pid >= 1 && processStartIdentity != 0 && windowID >= 1; }

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("version", version);
        object.encode("id", id);
        object.encode("pid", pid);
        object.encode("processStartIdentity", processStartIdentity);
        object.encode("windowID", windowID);
        object.encodeIfPresent("pasteboardChangeCount", pasteboardChangeCount);
        object.encodeIfPresent("receiverDeadline", receiverDeadline);
        object.encodeIfPresent("holderPid", holderPid);
        object.encodeIfPresent("holderProcessStartIdentity", holderProcessStartIdentity);
        object.encodeIfPresent("priorClipboardKept", priorClipboardKept);
    }

    static PasteGateReservation decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        PasteGateReservation record;
        record.version = object.decode<std::int64_t>("version");
        record.id = object.decode<platform::UUID>("id");
        record.pid = object.decode<std::int32_t>("pid");
        record.processStartIdentity = object.decode<std::uint64_t>("processStartIdentity");
        record.windowID = object.decode<std::int64_t>("windowID");
        record.pasteboardChangeCount = object.decodeIfPresent<std::int64_t>("pasteboardChangeCount");
        record.receiverDeadline = object.decodeIfPresent<std::int64_t>("receiverDeadline");
        record.holderPid = object.decodeIfPresent<std::int32_t>("holderPid");
        record.holderProcessStartIdentity = object.decodeIfPresent<std::uint64_t>("holderProcessStartIdentity");
        record.priorClipboardKept = object.decodeIfPresent<bool>("priorClipboardKept");
        return record;
    }
};

// The user's clipboard a reservation's payload replaced, as the file beside the lock keeps it:
// the reservation's id, then the items, each a list of {"type", "data" (Base64)}.
struct PastePriorClipboardRecord {
    platform::UUID id;
    std::vector<std::vector<ClipboardRepresentation>> items;

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("id", id);
        object.nestedArray("items", [this](platform::json::ArrayWriter& list) {
            for (const auto& item : items) {
                list.nestedArray([&item](platform::json::ArrayWriter& representations) {
                    for (const auto& representation : item) {
                        representations.nestedObject([&representation](platform::json::ObjectWriter& entry) {
                            entry.encode("type", representation.utiIdentifier);
                            entry.encode("data", representation.data);
                        });
                    }
                });
            }
        });
    }

    static PastePriorClipboardRecord decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        PastePriorClipboardRecord record{object.decode<platform::UUID>("id"), {}};
        auto list = object.nestedArray("items");
        while (!list.isAtEnd()) {
            auto representations = list.nestedArray();
            std::vector<ClipboardRepresentation> item;
            while (!representations.isAtEnd()) {
                auto entry = representations.nestedObject();
                item.push_back({entry.decode<std::string>("type"), entry.decode<platform::Bytes>("data")});
            }
            record.items.push_back(std::move(item));
        }
        return record;
    }
};

struct PasteGatePendingProof {
    platform::UUID id;
    std::string path;
    ClipboardPasteTransactionGate::CanRelease canRelease;
    // Holds the user's clipboard as it was before the payload, for as long as the proof lives.
    ClipboardPasteTransactionGate::RestoreClipboard restoreClipboard;
    // The same clipboard, to keep beside the lock should the paste be left standing.
    std::shared_ptr<const ClipboardPasteTransactionGate::PriorClipboard> priorClipboard;
};

const platform::log::Logger& pasteGateLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.core", "ClipboardPasteTransactionGate");
    return *logger;
}

// One acquisition of the lock. Shared with the tasks the operation starts, which may outlive it:
// `active` tells them the lock is gone. Touched only in the main domain.
class PasteGateTransaction {
public:
    PasteGateTransaction(std::int32_t openDescriptor, std::int32_t openDirectory, std::string lockPath)
        : descriptor(openDescriptor), directory(openDirectory), path(std::move(lockPath)) {}

    const std::int32_t descriptor;
    // The lock file's directory, where the user's clipboard of a reservation is kept beside it.
    const std::int32_t directory;
    const std::string path;
    bool active = true;
    std::optional<PasteGateReservation> reservation;

    std::optional<PasteGateReservation> read() const {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the paste gate reads its lock file on main");
        fs::FileStatus status;
        try {
            status = fs::statusOf(descriptor, path);
        } catch (const platform::PosixError& error) {
            throw GateError::systemCall("inspect reservation", path, error.errorNumber());
        }
        if (status.size == 0)
            return std::nullopt;
        if (status.size > kPasteGateMaximumRecordBytes)
            throw GateError::invalidReservation(path);
        std::string bytes(static_cast<std::size_t>(status.size), '\0');
        const ssize_t count = ::pread(descriptor, bytes.data(), bytes.size(), 0);
        if (count < 0 || static_cast<std::size_t>(count) != bytes.size())
            throw GateError::invalidReservation(path);
        PasteGateReservation record;
        try {
            record =
                platform::json::decode<PasteGateReservation>(bytes, platform::json::CoderOptions::plain());
        } catch (const platform::Error&) {
            throw GateError::invalidReservation(path);
        }
        if (!record.isValid())
            throw GateError::invalidReservation(path);
        return record;
    }

    void write(const std::optional<PasteGateReservation>& value) {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                              "the paste gate writes its lock file on main");
        const std::string bytes =
            value ? platform::json::encode(*value, platform::json::CoderOptions::plain()) : std::string();
        if (::ftruncate(descriptor, 0) != 0)
            throw GateError::systemCall("truncate reservation", path, errno);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t count = ::pwrite(descriptor, bytes.data() + written, bytes.size() - written,
                                           static_cast<off_t>(written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                throw GateError::systemCall("write reservation", path, count < 0 ? errno : EIO);
            written += static_cast<std::size_t>(count);
        }
        if (::fsync(descriptor) != 0)
            throw GateError::systemCall("sync reservation", path, errno);
        reservation = value;
    }
};

// What watches a reservation left standing: the receiver's end as the workspace tells it, and
// looks at intervals. Made, looked at and ended in the main domain.
struct PasteGateWatch {
    platform::UUID id;
    std::string path;
    std::shared_ptr<platform::workspace::Observation> termination;
    std::optional<platform::Task<void>> polling;
};

// Process-wide state, confined to the main domain.
struct PasteGateState {
    bool isActive = false;
    std::optional<PasteGatePendingProof> pendingProof;
    std::shared_ptr<PasteGateWatch> watch;
    ClipboardPasteTransactionGate::PendingPasteTiming timing{platform::StateWaitClock::shared(),
                                                             platform::StateWaitClock::shared(),
                                                             std::chrono::milliseconds(250)};
};

PasteGateState& pasteGateState() {
    static auto* state = new PasteGateState();
    return *state;
}

const platform::TaskLocal<std::shared_ptr<PasteGateTransaction>>& currentPasteTransaction() {
    static const auto* transaction = new platform::TaskLocal<std::shared_ptr<PasteGateTransaction>>();
    return *transaction;
}

DesktopActionFailure pasteGateLockTimeout(const std::string& path) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    *GateError::lockTimeout(path).errorDescription(),
                                                    std::nullopt, std::nullopt, StandardErrorCode::timeout);
}

DesktopActionFailure pasteGateRefusal(std::string message, std::optional<std::string> hint) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

// The transaction of the calling task while its lock is held; otherwise transactionUnavailable.
std::shared_ptr<PasteGateTransaction> activePasteTransaction() {
    std::shared_ptr<PasteGateTransaction> transaction = currentPasteTransaction().get();
    if (!transaction || !transaction->active)
        throw GateError::transactionUnavailable();
    return transaction;
}

// "clipboard-paste-transaction.prior" beside "clipboard-paste-transaction.lock".
std::string pastePriorClipboardName(const std::string& lockPath) {
    std::string name = fs::lastPathComponent(lockPath);
    if (name.ends_with(".lock"))
        name.resize(name.size() - std::string_view(".lock").size());
    return name + ".prior";
}

// Keeps the user's clipboard beside the lock file, readable by the user alone, so that a later
// host can put it back once this one has ended; whether it is kept. A simulated desktop's copy
// goes when the desktop ends.
bool keepPastePriorClipboard(const PasteGateTransaction& transaction, const platform::UUID& id,
                             const ClipboardPasteTransactionGate::PriorClipboard& items) {
    const std::string name = pastePriorClipboardName(transaction.path);
    try {
        const std::string encoded =
            platform::json::encode(PastePriorClipboardRecord{id, items}, platform::json::CoderOptions::plain());
        if (static_cast<std::int64_t>(encoded.size()) > kPastePriorClipboardMaximumBytes)
            return false;
        fs::writeFileAtomicallyAt(transaction.directory, name, platform::bytesOf(encoded), kPasteGateLockFileMode);
        const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
            platform::installedBackends()->pasteboards;
        if (pasteboards && pasteboards->privateScope()) {
            const fs::FileStatus status = fs::statusAt(transaction.directory, name);
            pasteboards->removeWhenEnded(fs::join(fs::deletingLastPathComponent(transaction.path), name),
                                         status.device, status.inode);
        }
        return true;
    } catch (...) {
        pasteGateLogger().warning("The clipboard a paste replaced could not be kept beside its lock: {}",
                                  platform::localizedDescriptionOf(std::current_exception()));
        return false;
    }
}

// The user's clipboard kept for reservation `id`; nothing when none is kept for it.
std::optional<ClipboardPasteTransactionGate::PriorClipboard>
keptPastePriorClipboard(const PasteGateTransaction& transaction, const platform::UUID& id) {
    try {
        fs::FileRequirements requirements;
        requirements.type = fs::FileType::regular;
        requirements.owner = fs::effectiveUserID();
        const platform::Bytes bytes = fs::readFileCapped(
            transaction.directory, pastePriorClipboardName(transaction.path), kPastePriorClipboardMaximumBytes,
            requirements);
        PastePriorClipboardRecord record = platform::json::decode<PastePriorClipboardRecord>(
            platform::stringOf(bytes), platform::json::CoderOptions::plain());
        if (record.id != id)
            return std::nullopt;
        return std::move(record.items);
    } catch (...) {
        pasteGateLogger().warning("The clipboard kept beside the paste lock could not be read: {}",
                                  platform::localizedDescriptionOf(std::current_exception()));
        return std::nullopt;
    }
}

void discardPastePriorClipboard(const PasteGateTransaction& transaction) noexcept {
    (void)::unlinkat(transaction.directory, pastePriorClipboardName(transaction.path).c_str(), 0);
}

void releasePasteIn(PasteGateTransaction& transaction, const platform::UUID& id) {
    if (!transaction.active || !transaction.reservation || transaction.reservation->id != id) {
        throw GateError::transactionUnavailable();
    }
    transaction.write(std::nullopt);
    discardPastePriorClipboard(transaction);
    auto& proof = pasteGateState().pendingProof;
    if (proof && proof->id == id)
        proof.reset();
}

// Whether the generation `pid` and `start` name has ended: the id names another generation, or
// nothing; a reading that proves neither (a denied or failed read) says it has not.
bool pasteGenerationEnded(std::int32_t pid, std::uint64_t start) {
    if (pid < 1)
        return false;
    using Observation = platform::process::StartIdentityObservation;
    return platform::process::backend()->startIdentityObservation(pid).visit(platform::Overloaded{
        [&](const Observation::Identity& identity) { return identity.value != start; },
        [](const Observation::PermissionDenied&) { return false; },
        [](const Observation::Absent&) { return true; },
        [](const Observation::Unavailable&) { return false; },
    });
}

// An id that now names another generation, or names nothing, frees the reservation.
bool pasteReceiverGenerationTerminated(const PasteGateReservation& reservation) {
    return pasteGenerationEnded(reservation.pid, reservation.processStartIdentity);
}

// The reserving process has ended: nobody holds the user's clipboard of it in memory any more.
bool pasteHolderEnded(const PasteGateReservation& reservation) {
    return reservation.holderPid && reservation.holderProcessStartIdentity &&
           pasteGenerationEnded(*reservation.holderPid, *reservation.holderProcessStartIdentity);
}

// The receiver has had its time to paste.
bool pasteReceiverHadItsTime(const PasteGateReservation& reservation) {
    if (!reservation.receiverDeadline)
        return false;
    const platform::DeadlineClock::Instant deadline{std::chrono::nanoseconds(*reservation.receiverDeadline)};
    return !(pasteGateState().timing.deadlineClock->now() < deadline);
}

// The general pasteboard has been written since it held the reservation's payload: a pending
// paste can no longer take the payload, so nothing is left for the reservation to protect.
bool pastePayloadReplaced(const PasteGateReservation& reservation) {
    if (!reservation.pasteboardChangeCount)
        return false;
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    return pasteboards && pasteboards->general()->changeCount() != *reservation.pasteboardChangeCount;
}

// Puts the user's clipboard back once the reservation it was kept for is let go; the restore
// itself leaves newer contents alone.
void restoreClipboardOfReleasedPaste(const ClipboardPasteTransactionGate::RestoreClipboard& restore) {
    if (!restore)
        return;
    try {
        restore();
    } catch (...) {
        pasteGateLogger().warning("The clipboard kept for a released paste could not be put back: {}",
                                  platform::localizedDescriptionOf(std::current_exception()));
    }
}

// Puts back the clipboard kept beside the lock for a reservation whose holder has ended, while
// the general pasteboard still holds the payload (whatever was written since stays).
void restoreKeptClipboardOfReleasedPaste(const ClipboardPasteTransactionGate::PriorClipboard& items,
                                         const PasteGateReservation& reservation) {
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    if (!pasteboards || !reservation.pasteboardChangeCount)
        return;
    try {
        ClipboardService general(pasteboards->general(), std::numeric_limits<std::int64_t>::max());
        (void)general.restoreTemporaryItems(items, *reservation.pasteboardChangeCount);
    } catch (const ClipboardTemporaryWriteError&) {
        // Something newer is on the clipboard: it stays.
    } catch (...) {
        pasteGateLogger().warning("The clipboard kept for a released paste could not be put back: {}",
                                  platform::localizedDescriptionOf(std::current_exception()));
    }
}

// Lets the reservation go and puts the user's clipboard back: from this process's memory when it
// is this process's, else from the copy its holder kept beside the lock, so that what this process
// writes next never takes another host's payload for the user's clipboard (the holder's own put-back
// then finds newer contents and leaves them). The clipboard comes back before the record goes, so
// a process killed in between leaves a reservation that any admission releases.
void releaseResolvedPaste(PasteGateTransaction& transaction, const PasteGateReservation& reservation) {
    const std::optional<PasteGatePendingProof>& proof = pasteGateState().pendingProof;
    if (proof && proof->path == transaction.path && proof->id == reservation.id) {
        restoreClipboardOfReleasedPaste(proof->restoreClipboard);
    } else if (reservation.priorClipboardKept.value_or(false)) {
        if (const auto kept = keptPastePriorClipboard(transaction, reservation.id))
            restoreKeptClipboardOfReleasedPaste(*kept, reservation);
    }
    releasePasteIn(transaction, reservation.id);
}

// Settles what the lock file records as far as it can be settled now and answers the
// reservation still standing. `relinquish` lets this process's own go whatever it proves.
std::optional<PasteGateReservation> settlePasteReservation(PasteGateTransaction& transaction, bool relinquish) {
    std::optional<PasteGateReservation> reservation = transaction.read();
    transaction.reservation = reservation;
    PasteGateState& state = pasteGateState();
    if (!reservation) {
        if (state.pendingProof && state.pendingProof->path == transaction.path) {
            // Released elsewhere (another process found its receiver gone): the clipboard kept
            // for it comes back here.
            const ClipboardPasteTransactionGate::RestoreClipboard restore = state.pendingProof->restoreClipboard;
            state.pendingProof.reset();
            restoreClipboardOfReleasedPaste(restore);
        }
        return std::nullopt;
    }
    const bool ours = state.pendingProof && state.pendingProof->path == transaction.path &&
                      state.pendingProof->id == reservation->id;
    bool resolved = (ours && relinquish) || pasteReceiverGenerationTerminated(*reservation) ||
                    pastePayloadReplaced(*reservation);
    if (!resolved && ours) {
        // A copy: the check may suspend.
        const ClipboardPasteTransactionGate::CanRelease canRelease = state.pendingProof->canRelease;
        resolved = canRelease && canRelease();
    } else if (!resolved) {
        // Nobody is left to prove the paste consumed: the receiver's time decides.
        resolved = pasteHolderEnded(*reservation) && pasteReceiverHadItsTime(*reservation);
    }
    if (!resolved)
        return reservation;
    releaseResolvedPaste(transaction, *reservation);
    return std::nullopt;
}

void admitPasteTransaction(PasteGateTransaction& transaction) {
    const std::optional<PasteGateReservation> reservation = settlePasteReservation(transaction, false);
    if (!reservation)
        return;
    throw pasteGateRefusal("A previous clipboard paste to process " + std::to_string(reservation->pid) +
                               ", window " + std::to_string(reservation->windowID) + " remains unresolved.",
                           "No new clipboard mutation was sent. Inspect the original receiver; its observed "
                           "consumption or original process termination must resolve ownership first.");
}

// Creates the lock's directory when missing and checks it through the descriptor it is then
// used by, so a directory swapped for a link after the check cannot redirect the lock file.
fs::UniqueFd preparePasteLockDirectory(const std::string& path) {
    const std::string directoryPath = fs::standardizedPath(fs::deletingLastPathComponent(path));
    fs::UniqueFd directory;
    try {
        directory = fs::createDirectories(directoryPath, kPasteGateDirectoryMode);
    } catch (const platform::PosixError& error) {
        if (error.operation() == "mkdir") {
            throw GateError::fileSystem("prepare", directoryPath, error.localizedDescription());
        }
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR) {
            throw GateError::unsafeDirectory(directoryPath);
        }
        throw GateError::systemCall("inspect", directoryPath, error.errorNumber());
    }
    fs::FileStatus status;
    try {
        status = fs::statusOf(directory.get(), directoryPath);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("inspect", directoryPath, error.errorNumber());
    }
    if (fs::FileRequirements::userDirectory(kPasteGateGroupOrOtherWrite).violation(status)) {
        throw GateError::unsafeDirectory(directoryPath);
    }
    return directory;
}

fs::UniqueFd openPasteLockFile(const fs::UniqueFd& directory, const std::string& path) {
    fs::UniqueFd descriptor;
    try {
        descriptor = fs::openLockFile(directory.get(), fs::lastPathComponent(path), kPasteGateLockFileMode);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("open", path, error.errorNumber());
    }
    fs::FileStatus status;
    try {
        status = fs::statusOf(descriptor.get(), path);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("inspect", path, error.errorNumber());
    }
    // A second link would take the reservation written into the lock to another name, possibly a
    // file elsewhere that the lock was never meant to be.
    if (fs::FileRequirements::userFile().violation(status))
        throw GateError::unsafeLockFile(path);
    try {
        fs::setPermissions(descriptor.get(), kPasteGateLockFileMode, path);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("secure", path, error.errorNumber());
    }
    return descriptor;
}

// A simulated desktop's lock file serves that desktop alone: its pasteboards remove it when the
// desktop ends (the very file opened here, not one put at the path since), so no run of tests or
// demos leaves one behind. Lock files of other paths are not the desktop's to remove.
void removePrivateLockFileWithItsPasteboards(const fs::UniqueFd& descriptor, const std::string& path) {
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    if (!pasteboards || !pasteboards->privateScope())
        return;
    std::string installed;
    try {
        installed = ClipboardPasteTransactionGate::installedLockPath();
    } catch (const GateError&) {
        return;
    }
    if (installed != path)
        return;
    fs::FileStatus status;
    try {
        status = fs::statusOf(descriptor.get(), path);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("inspect", path, error.errorNumber());
    }
    pasteboards->removeWhenEnded(path, status.device, status.inode);
}

// Polls the exclusive lock on `descriptor` until it is granted before `deadline`; a grant that
// comes at or after the deadline is given back, so it is never used.
void lockPasteTransactionFile(const fs::UniqueFd& descriptor, const std::string& path,
                              ClipboardPasteTransactionGate::Clock::time_point deadline,
                              const ClipboardPasteTransactionGate::Now& now,
                              const ClipboardPasteTransactionGate::RetrySleep& retrySleep) {
    for (;;) {
        bool granted = false;
        try {
            granted = fs::tryLock(descriptor.get(), fs::LockMode::exclusive, path);
        } catch (const platform::PosixError& error) {
            throw GateError::systemCall("flock", path, error.errorNumber());
        }
        const auto current = now();
        if (granted) {
            if (platform::isCancelled()) {
                fs::unlock(descriptor.get());
                throw platform::CancellationError();
            }
            if (!(current < deadline)) {
                fs::unlock(descriptor.get());
                throw pasteGateLockTimeout(path);
            }
            return;
        }
        platform::checkCancellation();
        if (!(current < deadline))
            throw pasteGateLockTimeout(path);
        retrySleep();
    }
}

// The lock file at `path` and its directory, open, with the lock taken at once; `missing` when
// either is not there. Nothing is created: a look at a reservation whose file has gone (a test's
// directory removed since) finds nothing to settle, and leaves nothing behind.
struct PasteLockHeldNow {
    fs::UniqueFd directory;
    fs::UniqueFd descriptor;
};
std::optional<PasteLockHeldNow> lockExistingPasteFileNow(const std::string& path, bool& missing) {
    const std::string directoryPath = fs::standardizedPath(fs::deletingLastPathComponent(path));
    PasteLockHeldNow held;
    try {
        held.directory = fs::openDirectory(directoryPath);
        (void)fs::statusAt(held.directory.get(), fs::lastPathComponent(path));
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() != ENOENT)
            throw GateError::systemCall("inspect", path, error.errorNumber());
        missing = true;
        return std::nullopt;
    }
    fs::FileStatus status;
    try {
        status = fs::statusOf(held.directory.get(), directoryPath);
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("inspect", directoryPath, error.errorNumber());
    }
    if (fs::FileRequirements::userDirectory(kPasteGateGroupOrOtherWrite).violation(status))
        throw GateError::unsafeDirectory(directoryPath);
    held.descriptor = openPasteLockFile(held.directory, path);
    try {
        if (!fs::tryLock(held.descriptor.get(), fs::LockMode::exclusive, path))
            return std::nullopt;
    } catch (const platform::PosixError& error) {
        throw GateError::systemCall("flock", path, error.errorNumber());
    }
    return held;
}

// One look at the lock file at `path` outside any transaction, the lock taken without waiting:
// whether it was taken (or there was no file), and the reservation still standing afterwards.
struct PasteLook {
    bool looked = false;
    std::optional<PasteGateReservation> standing;
};
PasteLook lookAtPaste(const std::string& path, bool relinquish) {
    PasteGateState& state = pasteGateState();
    if (state.isActive)
        return {};
    state.isActive = true;
    const platform::ScopeExit inactive([&state]() noexcept { state.isActive = false; });
    bool missing = false;
    std::optional<PasteLockHeldNow> held = lockExistingPasteFileNow(path, missing);
    if (missing) {
        // Nothing records this process's paste any more: the clipboard kept for it comes back.
        if (state.pendingProof && state.pendingProof->path == path) {
            const ClipboardPasteTransactionGate::RestoreClipboard restore = state.pendingProof->restoreClipboard;
            state.pendingProof.reset();
            restoreClipboardOfReleasedPaste(restore);
        }
        return {true, std::nullopt};
    }
    if (!held)
        return {};
    const auto transaction =
        std::make_shared<PasteGateTransaction>(held->descriptor.get(), held->directory.get(), path);
    const platform::ScopeExit unlock([&]() noexcept {
        transaction->active = false;
        fs::unlock(held->descriptor.get());
    });
    try {
        return {true, settlePasteReservation(*transaction, relinquish)};
    } catch (const GateError& error) {
        // A file that no longer reads as a record holds no reservation of anyone's to settle.
        if (error.is<GateError::InvalidReservation>())
            return {true, std::nullopt};
        throw;
    }
}

void endPasteWatch() noexcept {
    PasteGateState& state = pasteGateState();
    const std::shared_ptr<PasteGateWatch> watch = std::move(state.watch);
    state.watch.reset();
    if (!watch)
        return;
    if (watch->polling)
        watch->polling->cancel();
    watch->termination.reset();
}

// A look of the watch: whether its reservation is settled (let go, or no longer in the file),
// which ends the watch.
bool lookAtWatchedPaste(const std::weak_ptr<PasteGateWatch>& weak) {
    const std::shared_ptr<PasteGateWatch> watch = weak.lock();
    PasteGateState& state = pasteGateState();
    if (!watch || state.watch != watch)
        return true;
    PasteLook look;
    try {
        look = lookAtPaste(watch->path, false);
    } catch (...) {
        pasteGateLogger().warning("A standing paste reservation could not be looked at: {}",
                                  platform::localizedDescriptionOf(std::current_exception()));
        return false;
    }
    const bool settled = look.looked && (!look.standing || look.standing->id != watch->id);
    if (settled && state.watch == watch)
        endPasteWatch();
    return settled;
}

// Watches the reservation `id` in the lock file at `path` until it is settled: at once when the
// workspace tells of the receiver's end, and at every poll interval otherwise (the receiver's
// time, its edit, a newer clipboard). In the main domain.
void watchPendingPaste(const platform::UUID& id, const std::string& path, std::int32_t receiverPid) {
    PasteGateState& state = pasteGateState();
    if (state.watch && state.watch->id == id && state.watch->path == path)
        return;
    endPasteWatch();
    auto watch = std::make_shared<PasteGateWatch>();
    watch->id = id;
    watch->path = path;
    state.watch = watch;
    const std::weak_ptr<PasteGateWatch> weak = watch;
    try {
        if (const std::shared_ptr<platform::workspace::Backend> workspace = platform::installedBackends()->workspace) {
            watch->termination = workspace->addNotificationHandler(
                platform::workspace::Notification::didTerminateApplication,
                [weak, receiverPid](const std::shared_ptr<platform::workspace::RunningApplication>& application) {
                    if (application && application->processIdentifier() == receiverPid)
                        platform::MainActor::run([&] { (void)lookAtWatchedPaste(weak); });
                });
        }
        const ClipboardPasteTransactionGate::PendingPasteTiming timing = state.timing;
        watch->polling = platform::Task<void>::detached([weak, timing] {
            try {
                for (;;) {
                    timing.pollClock->sleepUntil(timing.pollClock->now() + timing.pollInterval);
                    if (platform::MainActor::run([&] { return lookAtWatchedPaste(weak); }))
                        return;
                }
            } catch (...) {
                // Cancelled: the watch has ended.
            }
        });
    } catch (...) {
        pasteGateLogger().warning("A standing paste reservation cannot be watched; the next transaction "
                                  "settles it: {}",
                                  platform::localizedDescriptionOf(std::current_exception()));
    }
}

// A paste of this process that its operation leaves standing keeps the user's clipboard beside
// the lock, and its record says so, so that a later host can put it back should this one end
// unstopped. Only then: the user's contents go to disk only while a late paste may still take the
// payload, and a paste whose edit is seen at once never waits for the copy.
void keepPriorClipboardOfStandingPaste(PasteGateTransaction& transaction) noexcept {
    std::optional<PasteGatePendingProof>& proof = pasteGateState().pendingProof;
    if (!transaction.reservation || !proof || proof->path != transaction.path ||
        proof->id != transaction.reservation->id || !proof->priorClipboard)
        return;
    const PasteGateReservation standing = *transaction.reservation;
    try {
        if (!keepPastePriorClipboard(transaction, proof->id, *proof->priorClipboard))
            return;
        proof->priorClipboard.reset();
        PasteGateReservation kept = standing;
        kept.priorClipboardKept = true;
        transaction.write(kept);
    } catch (...) {
        try {
            pasteGateLogger().warning("A standing paste could not record the clipboard kept for it: {}",
                                      platform::localizedDescriptionOf(std::current_exception()));
            // The record as it stood, so that the reservation is neither lost nor unreadable.
            transaction.write(standing);
        } catch (...) {
        }
    }
}

// This process as the holder of a reservation, when the process seam names it and its generation.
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

} // namespace

std::optional<std::string> GateError::errorDescription() const {
    static const std::string kLockFailed = "Clipboard paste transaction lock failed during ";
    return visit(platform::Overloaded{
        [](const FileSystem& error) {
            return kLockFailed + error.operation + " at " + error.path + ": " + error.message;
        },
        [](const SystemCall& error) {
            return kLockFailed + error.operation + " at " + error.path + ": " +
                   std::string(std::strerror(error.code));
        },
        [](const UnsafeDirectory& error) {
            return "Clipboard paste transaction lock directory is unsafe: " + error.path;
        },
        [](const UnsafeLockFile& error) {
            return "Clipboard paste transaction lock is not a regular file owned by the current user: " +
                   error.path;
        },
        [](const LockTimeout& error) {
            return "Timed out waiting for the exclusive clipboard paste transaction lock at " + error.path +
                   ".";
        },
        [](const InvalidReservation& error) {
            return "Clipboard paste reservation at " + error.path +
                   " is unreadable or unsupported. No new clipboard mutation was admitted; recover it only "
                   "after the "
                   "original receiver has terminated.";
        },
        [](const TransactionUnavailable&) {
            return std::string("Clipboard paste reservation requires the active transaction gate.");
        },
    });
}

void ClipboardPasteTransactionGate::runExclusive(const std::string& lockPath,
                                                 std::chrono::nanoseconds lockWait, const Now& now,
                                                 const RetrySleep& retrySleep,
                                                 const std::function<void()>& operation) {
    platform::MainActor::run([&] {
        const Clock::time_point deadline = now() + lockWait;
        platform::checkCancellation();
        PasteGateState& state = pasteGateState();
        while (state.isActive) {
            const auto current = now();
            platform::checkCancellation();
            if (!(current < deadline))
                throw pasteGateLockTimeout(lockPath);
            retrySleep();
        }
        const auto current = now();
        platform::checkCancellation();
        if (!(current < deadline))
            throw pasteGateLockTimeout(lockPath);

        state.isActive = true;
        // Declared before the descriptor, so the flag clears only after the descriptor is closed.
        platform::ScopeExit inactive([&state]() noexcept { state.isActive = false; });
        const std::string path = fs::standardizedPath(lockPath);
        const fs::UniqueFd directory = preparePasteLockDirectory(path);
        fs::UniqueFd descriptor = openPasteLockFile(directory, path);
        removePrivateLockFileWithItsPasteboards(descriptor, path);
        lockPasteTransactionFile(descriptor, path, deadline, now, retrySleep);

        auto transaction = std::make_shared<PasteGateTransaction>(descriptor.get(), directory.get(), path);
        std::exception_ptr failure;
        try {
            currentPasteTransaction().withValue(transaction, [&] {
                try {
                    admitPasteTransaction(*transaction);
                } catch (const platform::CancellationError&) {
                    throw platform::CancellationError();
                } catch (const DesktopActionFailure&) {
                    throw;
                } catch (...) {
                    throw pasteGateRefusal(
                        "Shared clipboard ownership could not be verified before this operation.",
                        platform::localizedDescriptionOf(std::current_exception()));
                }
                platform::checkCancellation();
                operation();
            });
        } catch (...) {
            failure = std::current_exception();
        }
        keepPriorClipboardOfStandingPaste(*transaction);
        transaction->active = false;
        fs::unlock(descriptor.get());
        descriptor.reset();
        // A paste of this process left standing is watched from now on, so that it is settled
        // as soon as it can be, not only when the next transaction comes.
        const std::optional<PasteGatePendingProof>& proof = state.pendingProof;
        if (transaction->reservation && proof && proof->path == path && proof->id == transaction->reservation->id)
            watchPendingPaste(proof->id, path, transaction->reservation->pid);
        if (failure)
            std::rethrow_exception(failure);
    });
}

platform::UUID ClipboardPasteTransactionGate::reservePaste(const ApplicationProcessIdentity& process,
                                                           std::int64_t windowID, CanRelease canRelease) {
    return reservePasteOf(process, windowID, std::move(canRelease), std::nullopt);
}

platform::UUID ClipboardPasteTransactionGate::reservePaste(const ApplicationProcessIdentity& process,
                                                           std::int64_t windowID, CanRelease canRelease,
                                                           PayloadTerms terms) {
    return reservePasteOf(process, windowID, std::move(canRelease), std::move(terms));
}

platform::UUID ClipboardPasteTransactionGate::reservePasteOf(const ApplicationProcessIdentity& process,
                                                             std::int64_t windowID, CanRelease canRelease,
                                                             std::optional<PayloadTerms> terms) {
    return platform::MainActor::run([&] {
        std::shared_ptr<PasteGateTransaction> transaction = activePasteTransaction();
        if (transaction->reservation)
            throw GateError::transactionUnavailable();
        PasteGateReservation reservation;
        reservation.id = platform::UUID::random();
        reservation.pid = process.processIdentifier;
        reservation.processStartIdentity = process.processStartIdentity;
        reservation.windowID = windowID;
        if (terms)
            reservation.pasteboardChangeCount = terms->pasteboardChangeCount;
        // Written, a record that no termination and no proof can match would refuse every later
        // transaction of the user until someone emptied the file by hand.
        if (!reservation.isValid())
            throw GateError::invalidReservation(transaction->path);
        RestoreClipboard restoreClipboard;
        if (terms) {
            if (terms->receiverDeadline)
                reservation.receiverDeadline =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(terms->receiverDeadline->time_since_epoch())
                        .count();
            if (const auto holder = currentPasteHolder()) {
                reservation.holderPid = holder->first;
                reservation.holderProcessStartIdentity = holder->second;
            }
            restoreClipboard = std::move(terms->restoreClipboard);
        }
        // Made before the record is written, and handed over after without allocating: a
        // written record whose proof could not be kept for want of memory would refuse every
        // later transaction of the user until its receiver ended. The clipboard to keep beside
        // the lock goes with it only where a later host can tell that this one has ended.
        std::optional<PasteGatePendingProof> proof = PasteGatePendingProof{
            reservation.id, transaction->path, std::move(canRelease), std::move(restoreClipboard),
            terms && reservation.holderPid ? std::move(terms->priorClipboard) : nullptr};
        transaction->reservation = reservation;
        try {
            transaction->write(reservation);
        } catch (...) {
            try {
                transaction->write(std::nullopt);
            } catch (...) {
                // The first failure is the one reported; the record stays in view for the
                // rest of the operation.
            }
            throw;
        }
        pasteGateState().pendingProof = std::move(proof);
        return reservation.id;
    });
}

void ClipboardPasteTransactionGate::releasePaste(const platform::UUID& id) {
    platform::MainActor::run([&] { releasePasteIn(*activePasteTransaction(), id); });
}

bool ClipboardPasteTransactionGate::hasUnresolvedPaste() {
    return platform::MainActor::run([] {
        const std::shared_ptr<PasteGateTransaction> transaction = currentPasteTransaction().get();
        return transaction && transaction->reservation.has_value();
    });
}

void ClipboardPasteTransactionGate::relinquishPendingPaste() {
    platform::MainActor::run([] {
        PasteGateState& state = pasteGateState();
        if (!state.pendingProof) {
            endPasteWatch();
            return;
        }
        const std::string path = state.pendingProof->path;
        PasteLook look;
        // A look of the watch or another process's transaction may hold the lock a moment.
        for (std::int64_t attempt = 0; attempt < kPasteRelinquishAttempts && !look.looked; ++attempt) {
            if (attempt > 0)
                platform::taskSleep(std::chrono::milliseconds(10));
            try {
                look = lookAtPaste(path, true);
            } catch (...) {
                pasteGateLogger().warning("A standing paste reservation could not be let go at the stop: {}",
                                          platform::localizedDescriptionOf(std::current_exception()));
                return;
            }
        }
        // Still busy: the watch goes on and settles it by the ordinary rules.
        if (!look.looked)
            return;
        // Whatever stands now is another process's: nothing of this one's is left.
        state.pendingProof.reset();
        endPasteWatch();
    });
}

void ClipboardPasteTransactionGate::resumeAbandonedPaste() {
    platform::MainActor::run([] {
        PasteLook look;
        std::string path;
        try {
            path = fs::standardizedPath(installedLockPath());
            look = lookAtPaste(path, false);
        } catch (...) {
            pasteGateLogger().warning("A paste reservation left by an earlier host could not be looked at: {}",
                                      platform::localizedDescriptionOf(std::current_exception()));
            return;
        }
        if (look.standing && pasteHolderEnded(*look.standing))
            watchPendingPaste(look.standing->id, path, look.standing->pid);
    });
}

void ClipboardPasteTransactionGate::settlePendingPaste() {
    platform::MainActor::run([] {
        PasteGateState& state = pasteGateState();
        if (state.watch) {
            (void)lookAtWatchedPaste(state.watch);
        } else if (state.pendingProof) {
            try {
                (void)lookAtPaste(state.pendingProof->path, false);
            } catch (...) {
                pasteGateLogger().warning("A standing paste reservation could not be looked at: {}",
                                          platform::localizedDescriptionOf(std::current_exception()));
            }
        }
    });
}

void ClipboardPasteTransactionGate::forgetPendingPaste() {
    platform::MainActor::run([] {
        endPasteWatch();
        pasteGateState().pendingProof.reset();
    });
}

std::optional<platform::Task<void>> ClipboardPasteTransactionGate::pendingPasteWatch() {
    return platform::MainActor::run([]() -> std::optional<platform::Task<void>> {
        const std::shared_ptr<PasteGateWatch>& watch = pasteGateState().watch;
        return watch ? watch->polling : std::nullopt;
    });
}

ClipboardPasteTransactionGate::PendingPasteTiming ClipboardPasteTransactionGate::pendingPasteTiming() {
    return platform::MainActor::run([] { return pasteGateState().timing; });
}

void ClipboardPasteTransactionGate::setPendingPasteTiming(PendingPasteTiming timing) {
    PLATFORM_PRECONDITION(timing.deadlineClock && timing.pollClock && timing.pollInterval.count() > 0,
                          "a paste watch needs its clocks and a positive interval");
    platform::MainActor::run([&] { pasteGateState().timing = std::move(timing); });
}

std::optional<std::uint64_t> ClipboardPasteTransactionGate::processStartIdentity(std::int32_t pid) {
    if (pid < 1)
        return std::nullopt;
    const auto observation = platform::process::backend()->startIdentityObservation(pid);
    if (const auto* identity = observation.as<platform::process::StartIdentityObservation::Identity>())
        return identity->value;
    return std::nullopt;
}

std::int64_t ClipboardPasteTransactionGate::cappedRestoreDelayMilliseconds(std::int64_t milliseconds) {
    return std::clamp<std::int64_t>(milliseconds, 0, maximumRestoreDelayMilliseconds);
}

void ClipboardPasteTransactionGate::waitForPasteConsumption(std::int64_t milliseconds) {
    waitForPasteConsumption(milliseconds,
                            [](std::chrono::milliseconds duration) { platform::taskSleep(duration); });
}

void ClipboardPasteTransactionGate::waitForPasteConsumption(std::int64_t milliseconds,
                                                            const ConsumptionSleep& sleep) {
    if (milliseconds <= 0)
        return;
    const std::chrono::milliseconds duration(cappedRestoreDelayMilliseconds(milliseconds));
    // Detached, so the caller's cancellation never reaches the sleep: the receiver needs the
    // time whatever became of the request.
    platform::Task<void>::detached([sleep, duration] {
        try {
            sleep(duration);
        } catch (...) {
        }
    }).value();
}

std::string ClipboardPasteTransactionGate::defaultLockPath() {
    return fs::standardizedPath(
        fs::join(fs::join(fs::applicationSupportDirectory(), "Tovik"), "clipboard-paste-transaction.lock"));
}

std::string ClipboardPasteTransactionGate::installedLockPath() {
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    const std::optional<std::string> scope = pasteboards ? pasteboards->privateScope() : std::nullopt;
    if (!scope)
        return defaultLockPath();
    // Another simulated desktop reuses this one's process ids: in a shared file its host would
    // read this desktop's reservation as a terminated generation and release a pending paste.
    std::string directory;
    try {
        directory = fs::userTemporaryDirectory();
    } catch (const fs::UnsafeFileError& error) {
        throw GateError::unsafeDirectory(error.path());
    } catch (const platform::PosixError& error) {
        throw GateError::fileSystem("prepare", error.path(), error.localizedDescription());
    }
    return fs::standardizedPath(fs::join(directory, "clipboard-paste-transaction-" + *scope + ".lock"));
}

ClipboardPasteTransactionGate::Now ClipboardPasteTransactionGate::defaultNow() {
    return [] { return Clock::now(); };
}

ClipboardPasteTransactionGate::RetrySleep ClipboardPasteTransactionGate::defaultRetrySleep() {
    return [] { platform::taskSleep(std::chrono::milliseconds(10)); };
}

} // namespace tovik::automation
