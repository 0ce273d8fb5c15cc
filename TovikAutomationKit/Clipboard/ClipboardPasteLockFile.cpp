#include "TovikAutomationKit/Clipboard/ClipboardPasteLockFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteGateState.hpp"

namespace tovik::automation {

const platform::fs::PrivateLockWording& ClipboardPasteTransactionGate::lockWording() {
    static const auto* wording = new platform::fs::PrivateLockWording{
        "Clipboard paste transaction lock failed during ", " at ", "Clipboard paste transaction lock directory is unsafe: ",
        "Clipboard paste transaction lock is not a regular file owned by the current user: ",
        "Timed out waiting for the exclusive clipboard paste transaction lock at "};
    return *wording;
}

} // namespace tovik::automation

namespace tovik::automation::paste_gate {

namespace fs = platform::fs;
using GateError = ClipboardPasteTransactionGate::GateError;

namespace {

const platform::fs::PrivateLockWording& pasteLockWording() { return ClipboardPasteTransactionGate::lockWording(); }

} // namespace

std::optional<ClipboardPasteRecord> LockFile::read() const {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the paste gate reads its lock file on main");
    fs::FileStatus status;
    try {
        status = fs::statusOf(descriptor, path);
    } catch (const platform::PosixError& error) {
        throw fs::PrivateLockError::systemCall(pasteLockWording(), "inspect reservation", path, error.errorNumber());
    }
    if (status.size == 0)
        return std::nullopt;
    if (status.size > ClipboardPasteRecord::maximumBytes)
        throw GateError::invalidReservation(path);
    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    const ssize_t count = ::pread(descriptor, bytes.data(), bytes.size(), 0);
    if (count < 0 || static_cast<std::size_t>(count) != bytes.size())
        throw GateError::invalidReservation(path);
    ClipboardPasteRecord record;
    try {
        record = platform::json::decode<ClipboardPasteRecord>(bytes, platform::json::CoderOptions::plain());
    } catch (const platform::Error&) {
        throw GateError::invalidReservation(path);
    }
    if (!record.isValid())
        throw GateError::invalidReservation(path);
    return record;
}

void LockFile::adopt(const std::optional<ClipboardPasteRecord>& value) {
    reservation.reset();
    kept.reset();
    if (value && value->isKept())
        kept = value;
    else
        reservation = value;
}

void LockFile::write(const std::optional<ClipboardPasteRecord>& value) {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the paste gate writes its lock file on main");
    const std::string bytes =
        value ? platform::json::encode(*value, platform::json::CoderOptions::plain()) : std::string();
    if (::ftruncate(descriptor, 0) != 0)
        throw fs::PrivateLockError::systemCall(pasteLockWording(), "truncate reservation", path, errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::pwrite(descriptor, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw fs::PrivateLockError::systemCall(pasteLockWording(), "write reservation", path, count < 0 ? errno : EIO);
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(descriptor) != 0)
        throw fs::PrivateLockError::systemCall(pasteLockWording(), "sync reservation", path, errno);
    adopt(value);
}

std::shared_ptr<const ClipboardPasteKeptCopy> LockFile::keptCopyOf(const ClipboardPasteRecord& record) const {
    if (keptCopy && keptCopy->id == record.id)
        return keptCopy;
    if (!record.priorClipboardKept.value_or(false))
        return nullptr;
    return ClipboardPasteKeptCopy::read(directory, path, record.id);
}

void LockFile::discardKeptCopy() noexcept {
    keptCopy.reset();
    ClipboardPasteKeptCopy::discard(directory, path);
}

void LockFile::drop() {
    write(std::nullopt);
    discardKeptCopy();
}

DesktopActionFailure lockTimeoutRefusal(const std::string& path) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        *fs::PrivateLockError::lockTimeout(pasteLockWording(), path).errorDescription(), std::nullopt, std::nullopt,
        StandardErrorCode::timeout);
}

DesktopActionFailure refusal(std::string message, std::optional<std::string> hint) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

namespace {

// Polls the exclusive lock on `descriptor` until it is granted before `deadline`; a grant that
// comes at or after the deadline is given back, so it is never used.
void lockPasteFileBefore(const fs::PrivateLockDirectory& directory, const fs::UniqueFd& descriptor,
                         const std::string& name, const std::string& path,
                         ClipboardPasteTransactionGate::Clock::time_point deadline,
                         const ClipboardPasteTransactionGate::Now& now,
                         const ClipboardPasteTransactionGate::RetrySleep& retrySleep) {
    for (;;) {
        const bool granted = directory.tryLock(descriptor, fs::LockMode::exclusive, name);
        const auto current = now();
        if (granted) {
            if (platform::isCancelled()) {
                fs::unlock(descriptor.get());
                throw platform::CancellationError();
            }
            if (!(current < deadline)) {
                fs::unlock(descriptor.get());
                throw lockTimeoutRefusal(path);
            }
            return;
        }
        platform::checkCancellation();
        if (!(current < deadline))
            throw lockTimeoutRefusal(path);
        retrySleep();
    }
}

} // namespace

HeldLock lockForTransaction(const std::string& path, ClipboardPasteTransactionGate::Clock::time_point deadline,
                            const ClipboardPasteTransactionGate::Now& now,
                            const ClipboardPasteTransactionGate::RetrySleep& retrySleep) {
    fs::PrivateLockDirectory directory =
        fs::PrivateLockDirectory::prepare(fs::standardizedPath(fs::deletingLastPathComponent(path)), pasteLockWording());
    const std::string name = fs::lastPathComponent(path);
    fs::UniqueFd descriptor = directory.lockedFile(
        name,
        [&](const fs::UniqueFd& opened) {
            lockPasteFileBefore(directory, opened, name, path, deadline, now, retrySleep);
        },
        [&] {
            platform::checkCancellation();
            if (!(now() < deadline))
                throw lockTimeoutRefusal(path);
        });
    return HeldLock{std::move(directory), std::move(descriptor)};
}

std::optional<HeldLock> lockExistingNow(const std::string& path, bool& missing) {
    std::optional<fs::PrivateLockDirectory> directory =
        fs::PrivateLockDirectory::existing(fs::standardizedPath(fs::deletingLastPathComponent(path)), pasteLockWording());
    if (!directory) {
        missing = true;
        return std::nullopt;
    }
    const std::string name = fs::lastPathComponent(path);
    std::optional<fs::UniqueFd> descriptor = directory->openExistingLockFile(name);
    if (!descriptor) {
        missing = true;
        return std::nullopt;
    }
    if (!directory->tryLock(*descriptor, fs::LockMode::exclusive, name))
        return std::nullopt;
    // A stop may have removed a simulated desktop's empty lock file meanwhile, and a lock on a
    // removed file serialises nothing.
    if (!directory->stillNames(name, *descriptor)) {
        fs::unlock(descriptor->get());
        missing = true;
        return std::nullopt;
    }
    return HeldLock{std::move(*directory), std::move(*descriptor)};
}

} // namespace tovik::automation::paste_gate
