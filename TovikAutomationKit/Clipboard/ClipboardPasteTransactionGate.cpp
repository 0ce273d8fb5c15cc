#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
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

// The record of an unconfirmed paste, as the lock file holds it. `pasteboardChangeCount` comes
// last and only when known: readers of the five first keys ignore it, and a record without it
// (an older writer's) is read as before.
struct PasteGateReservation {
    std::int64_t version = 1;
    platform::UUID id;
    std::int32_t pid = 0;
    std::uint64_t processStartIdentity = 0;
    std::int64_t windowID = 0;
    // The general pasteboard's change count while it holds the reserved payload.
    std::optional<std::int64_t> pasteboardChangeCount;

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
    }

    static PasteGateReservation decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        return PasteGateReservation{object.decode<std::int64_t>("version"),
                                    object.decode<platform::UUID>("id"),
                                    object.decode<std::int32_t>("pid"),
                                    object.decode<std::uint64_t>("processStartIdentity"),
                                    object.decode<std::int64_t>("windowID"),
                                    object.decodeIfPresent<std::int64_t>("pasteboardChangeCount")};
    }
};

struct PasteGatePendingProof {
    platform::UUID id;
    std::string path;
    ClipboardPasteTransactionGate::CanRelease canRelease;
    // Holds the user's clipboard as it was before the payload, for as long as the proof lives.
    ClipboardPasteTransactionGate::RestoreClipboard restoreClipboard;
};

const platform::log::Logger& pasteGateLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.core", "ClipboardPasteTransactionGate");
    return *logger;
}

// One acquisition of the lock. Shared with the tasks the operation starts, which may outlive it:
// `active` tells them the lock is gone. Touched only in the main domain.
class PasteGateTransaction {
public:
    PasteGateTransaction(std::int32_t openDescriptor, std::string lockPath)
        : descriptor(openDescriptor), path(std::move(lockPath)) {}

    const std::int32_t descriptor;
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

// Process-wide state, confined to the main domain.
struct PasteGateState {
    bool isActive = false;
    std::optional<PasteGatePendingProof> pendingProof;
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

void releasePasteIn(PasteGateTransaction& transaction, const platform::UUID& id) {
    if (!transaction.active || !transaction.reservation || transaction.reservation->id != id) {
        throw GateError::transactionUnavailable();
    }
    transaction.write(std::nullopt);
    auto& proof = pasteGateState().pendingProof;
    if (proof && proof->id == id)
        proof.reset();
}

// An id that now names another generation, or names nothing, frees the reservation; a reading
// that proves neither (a denied or failed read) leaves it standing.
bool pasteReceiverGenerationTerminated(const PasteGateReservation& reservation) {
    if (reservation.pid < 1)
        return false;
    using Observation = platform::process::StartIdentityObservation;
    return platform::process::backend()
        ->startIdentityObservation(reservation.pid)
        .visit(platform::Overloaded{
            [&](const Observation::Identity& identity) {
                return identity.value != reservation.processStartIdentity;
            },
            [](const Observation::PermissionDenied&) { return false; },
            [](const Observation::Absent&) { return true; },
            [](const Observation::Unavailable&) { return false; },
        });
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

// Puts the user's clipboard back once the reservation it was kept for is gone from the file; the
// restore itself leaves newer contents alone.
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

// Releases the reservation in the file and, when it was this process's, puts back the clipboard
// its proof kept (taken before the release clears the proof).
void releaseResolvedPaste(PasteGateTransaction& transaction, const platform::UUID& id) {
    const std::optional<PasteGatePendingProof>& proof = pasteGateState().pendingProof;
    ClipboardPasteTransactionGate::RestoreClipboard restore;
    if (proof && proof->path == transaction.path && proof->id == id)
        restore = proof->restoreClipboard;
    releasePasteIn(transaction, id);
    restoreClipboardOfReleasedPaste(restore);
}

void admitPasteTransaction(PasteGateTransaction& transaction) {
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
        return;
    }
    if (pasteReceiverGenerationTerminated(*reservation) || pastePayloadReplaced(*reservation)) {
        releaseResolvedPaste(transaction, reservation->id);
        return;
    }
    if (state.pendingProof && state.pendingProof->path == transaction.path &&
        state.pendingProof->id == reservation->id) {
        // A copy: the check may suspend, and the proof may be replaced meanwhile.
        const ClipboardPasteTransactionGate::CanRelease canRelease = state.pendingProof->canRelease;
        if (canRelease && canRelease()) {
            releaseResolvedPaste(transaction, reservation->id);
            return;
        }
    }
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
        fs::UniqueFd descriptor;
        {
            const fs::UniqueFd directory = preparePasteLockDirectory(path);
            descriptor = openPasteLockFile(directory, path);
        }
        removePrivateLockFileWithItsPasteboards(descriptor, path);
        lockPasteTransactionFile(descriptor, path, deadline, now, retrySleep);

        auto transaction = std::make_shared<PasteGateTransaction>(descriptor.get(), path);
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
        transaction->active = false;
        fs::unlock(descriptor.get());
        descriptor.reset();
        if (failure)
            std::rethrow_exception(failure);
    });
}

platform::UUID ClipboardPasteTransactionGate::reservePaste(const ApplicationProcessIdentity& process,
                                                           std::int64_t windowID, CanRelease canRelease) {
    return reservePasteOf(process, windowID, std::move(canRelease), std::nullopt, {});
}

platform::UUID ClipboardPasteTransactionGate::reservePaste(const ApplicationProcessIdentity& process,
                                                           std::int64_t windowID, CanRelease canRelease,
                                                           std::int64_t pasteboardChangeCount,
                                                           RestoreClipboard restoreClipboard) {
    return reservePasteOf(process, windowID, std::move(canRelease), pasteboardChangeCount,
                          std::move(restoreClipboard));
}

platform::UUID ClipboardPasteTransactionGate::reservePasteOf(const ApplicationProcessIdentity& process,
                                                             std::int64_t windowID, CanRelease canRelease,
                                                             std::optional<std::int64_t> pasteboardChangeCount,
                                                             RestoreClipboard restoreClipboard) {
    return platform::MainActor::run([&] {
        std::shared_ptr<PasteGateTransaction> transaction = activePasteTransaction();
        if (transaction->reservation)
            throw GateError::transactionUnavailable();
        const PasteGateReservation reservation{1,
                                               platform::UUID::random(),
                                               process.processIdentifier,
                                               process.processStartIdentity,
                                               windowID,
                                               pasteboardChangeCount};
        // Written, a record that no termination and no proof can match would refuse every later
        // transaction of the user until someone emptied the file by hand.
        if (!reservation.isValid())
            throw GateError::invalidReservation(transaction->path);
        // Made before the record is written, and handed over after without allocating: a
        // written record whose proof could not be kept for want of memory would refuse every
        // later transaction of the user until its receiver ended.
        std::optional<PasteGatePendingProof> proof = PasteGatePendingProof{
            reservation.id, transaction->path, std::move(canRelease), std::move(restoreClipboard)};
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
