#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/PrivateLockDirectory.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteKeptCopy.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

// The paste lock's directory and file: how they are opened and locked, and how the record in the
// file is read and written.
namespace tovik::automation::paste_gate {

// One acquisition of the lock (or one look at it). Shared with the tasks the operation starts,
// which may outlive it: `active` tells them the lock is gone. Touched only in the main domain.
class LockFile {
public:
    LockFile(std::int32_t openDescriptor, std::int32_t openDirectory, std::string lockPath)
        : descriptor(openDescriptor), directory(openDirectory), path(std::move(lockPath)) {}

    const std::int32_t descriptor;
    // The lock file's directory, where the user's clipboard of a record is kept beside it.
    const std::int32_t directory;
    const std::string path;
    bool active = true;
    // What the lock file holds: a reservation, whose paste key may be pending, or a record of
    // stage "kept", whose key has not been sent. Never both.
    std::optional<ClipboardPasteRecord> reservation;
    std::optional<ClipboardPasteRecord> kept;
    // The copy this transaction keeps beside the lock, in memory.
    std::shared_ptr<const ClipboardPasteKeptCopy> keptCopy;

    const ClipboardPasteRecord* record() const { return reservation ? &*reservation : kept ? &*kept : nullptr; }

    // The file's bytes, as far as any file of this system's goes (ClipboardPasteRecordFile).
    std::string bytes() const;
    // The record the file holds, nothing when it holds none; InvalidReservation when it holds
    // anything else.
    std::optional<ClipboardPasteRecord> read() const;
    // Sets what the file holds as read from it.
    void adopt(const std::optional<ClipboardPasteRecord>& value);
    // Writes `value` (nothing: empties the record) beside the record it replaces, which stands
    // until the new one is whole, and syncs it; then adopts it.
    void write(const std::optional<ClipboardPasteRecord>& value);

    // The user's clipboard kept for `record`, from this transaction's memory or the file beside
    // the lock; nothing when none is kept for it.
    std::shared_ptr<const ClipboardPasteKeptCopy> keptCopyOf(const ClipboardPasteRecord& record) const;
    // Lets the copy beside the lock go, in memory and on disk.
    void discardKeptCopy() noexcept;
    // Empties the lock file and lets the copy beside it go: nothing of the record is left.
    void drop();
    // Moves what the lock file holds aside, into "<its name>.set-aside-<tag>" beside it, with the
    // copy beside the lock (ClipboardPasteKeptCopy::setAside), and empties the record; the paths
    // they now have.
    std::vector<std::string> setAside(const std::string& tag);
};

// The lock directory and file, open, their descriptors owned here.
struct HeldLock {
    platform::fs::PrivateLockDirectory directory;
    platform::fs::UniqueFd descriptor;
};

// The refusal of a lock not had in time: nothing was dispatched.
DesktopActionFailure lockTimeoutRefusal(const std::string& path);
// A refusal before anything was dispatched.
DesktopActionFailure refusal(std::string message, std::optional<std::string> hint);

// Makes the lock's directory when missing, opens (making) the lock file, and takes its exclusive
// lock, polling until `waitEnd` (no later than `bound`); a grant that comes at or after `bound`
// is given back, while a free lock is taken however late it is for `waitEnd`, since taking it
// waits for nothing. The lock is held on the file the path names once it is held.
HeldLock lockForTransaction(const std::string& path, ClipboardPasteTransactionGate::Clock::time_point bound,
                            ClipboardPasteTransactionGate::Clock::time_point waitEnd,
                            const ClipboardPasteTransactionGate::Now& now,
                            const ClipboardPasteTransactionGate::RetrySleep& retrySleep);

// The lock file at `path` and its directory, with the lock taken at once; `missing` when either
// is not there. Nothing is created: a look at a reservation whose file has gone (a test's
// directory removed since) finds nothing to settle, and leaves nothing behind.
std::optional<HeldLock> lockExistingNow(const std::string& path, bool& missing);

} // namespace tovik::automation::paste_gate
