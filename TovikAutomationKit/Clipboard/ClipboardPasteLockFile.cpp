#include "TovikAutomationKit/Clipboard/ClipboardPasteLockFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteFirstLook.hpp"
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

std::string LockFile::bytes() const {
    fs::FileStatus status;
    try {
        status = fs::statusOf(descriptor, path);
    } catch (const platform::PosixError& error) {
        throw fs::PrivateLockError::systemCall(pasteLockWording(), "inspect reservation", path, error.errorNumber());
    }
    // Larger than any file of this system's: it is read as the unreadable file it is.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::int64_t>(status.size, ClipboardPasteRecordFile::maximumFileBytes + 1));
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pread(descriptor, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw fs::PrivateLockError::systemCall(pasteLockWording(), "read reservation", path, errno);
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    return bytes;
}

std::optional<ClipboardPasteRecord> LockFile::read() const {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the paste gate reads its lock file on main");
    ClipboardPasteRecordFile::Contents contents = ClipboardPasteRecordFile::read(bytes());
    if (!contents.readable)
        throw GateError::invalidReservation(path);
    return std::move(contents.record);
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
    // Into the slot that does not hold the record read now, which stands until this frame is whole.
    const ClipboardPasteRecordFile::Contents current = ClipboardPasteRecordFile::read(bytes());
    for (const ClipboardPasteRecordFile::Write& piece : ClipboardPasteRecordFile::rewrite(current, value)) {
        std::size_t written = 0;
        while (written < piece.bytes.size()) {
            const ssize_t count = ::pwrite(descriptor, piece.bytes.data() + written, piece.bytes.size() - written,
                                           static_cast<off_t>(piece.offset) + static_cast<off_t>(written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                throw fs::PrivateLockError::systemCall(pasteLockWording(), "write reservation", path,
                                                       count < 0 ? errno : EIO);
            written += static_cast<std::size_t>(count);
        }
    }
    if (::fsync(descriptor) != 0)
        throw fs::PrivateLockError::systemCall(pasteLockWording(), "sync reservation", path, errno);
    adopt(value);
    // After the record: a kill in between leaves a first look naming a record that no longer
    // stands, which no later record takes for its own.
    if (!value)
        ClipboardPasteFirstLook::discard(directory, path);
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

// The copy first: a record without its copy is settled as one whose clipboard cannot come back,
// where a copy without its record could be the user's only clipboard with nothing naming it.
//
// Only the record's own copy goes with it: one kept for another record (the record it was kept
// for replaced by somebody) may be the user's only clipboard, and stays for the look to settle as
// a copy no record names.
void LockFile::drop() {
    const ClipboardPasteRecord* current = record();
    if (!current || !ClipboardPasteKeptCopy::stands(directory, path) ||
        ClipboardPasteKeptCopy::read(directory, path, current->id))
        discardKeptCopy();
    else
        keptCopy.reset();
    write(std::nullopt);
}

std::vector<std::string> LockFile::setAside(const std::string& tag) {
    const std::string name = fs::lastPathComponent(path) + ".set-aside-" + tag;
    std::vector<std::string> aside;
    try {
        fs::writeFileAtomicallyAt(directory, name, platform::bytesOf(bytes()), 0600);
    } catch (const platform::PosixError& error) {
        throw fs::PrivateLockError::systemCall(pasteLockWording(), "set aside", path, error.errorNumber());
    }
    aside.push_back(fs::join(fs::deletingLastPathComponent(path), name));
    if (ClipboardPasteKeptCopy::stands(directory, path))
        aside.push_back(ClipboardPasteKeptCopy::setAside(directory, path, tag));
    keptCopy.reset();
    // Whatever the file held is aside; a kill between these two leaves it empty, as it is meant
    // to end.
    if (::ftruncate(descriptor, 0) != 0)
        throw fs::PrivateLockError::systemCall(pasteLockWording(), "truncate reservation", path, errno);
    write(std::nullopt);
    return aside;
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

// Polls the exclusive lock on `descriptor` until it is granted before `waitEnd`; a grant that
// comes at or after `bound` is given back, so it is never used.
void lockPasteFileBefore(const fs::PrivateLockDirectory& directory, const fs::UniqueFd& descriptor,
                         const std::string& name, const std::string& path,
                         ClipboardPasteTransactionGate::Clock::time_point bound,
                         ClipboardPasteTransactionGate::Clock::time_point waitEnd,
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
            if (!(current < bound)) {
                fs::unlock(descriptor.get());
                throw lockTimeoutRefusal(path);
            }
            return;
        }
        platform::checkCancellation();
        if (!(current < waitEnd))
            throw lockTimeoutRefusal(path);
        retrySleep();
    }
}

} // namespace

HeldLock lockForTransaction(const std::string& path, ClipboardPasteTransactionGate::Clock::time_point bound,
                            ClipboardPasteTransactionGate::Clock::time_point waitEnd,
                            const ClipboardPasteTransactionGate::Now& now,
                            const ClipboardPasteTransactionGate::RetrySleep& retrySleep) {
    fs::PrivateLockDirectory directory =
        fs::PrivateLockDirectory::prepare(fs::standardizedPath(fs::deletingLastPathComponent(path)), pasteLockWording());
    const std::string name = fs::lastPathComponent(path);
    fs::UniqueFd descriptor = directory.lockedFile(
        name,
        [&](const fs::UniqueFd& opened) {
            lockPasteFileBefore(directory, opened, name, path, bound, waitEnd, now, retrySleep);
        },
        [&] {
            platform::checkCancellation();
            if (!(now() < waitEnd))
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
