/*
 * Picks the lock file of the installed desktop and removes those that ended simulated desktops
 * left. Pasteboards with a private scope get a file named after that scope in the private lock
 * directory; otherwise the default path is used. Two locks on such a file tell its state: the
 * transaction lock, and a shared record lock on a descriptor handed to the pasteboards. The sweep
 * removes a file only once it has got both without waiting and the name still leads to the file it
 * opened.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPastePrivateLockFiles.hpp"

#include <unistd.h>

#include <mutex>
#include <optional>
#include <string_view>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/PasteboardSetLifetime.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteFirstLook.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteGateState.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteKeptCopy.hpp"

namespace tovik::automation {

namespace fs = platform::fs;
using GateError = ClipboardPasteTransactionGate::GateError;

namespace {

// Used both to build the names and to find them in the sweep; a file named otherwise would be left
// behind.
constexpr std::string_view kPastePrivateLockPrefix = "clipboard-paste-transaction-";

// The directory chosen by usePrivateLockDirectory(), read and written under the mutex. While it is
// empty, the user's temporary directory serves.
struct PrivatePasteLockDirectory {
    std::mutex mutex;
    std::optional<std::string> directory;
};

PrivatePasteLockDirectory& privatePasteLockDirectory() {
    // Never destroyed: a detached watch may still name the lock while the process exits.
    static auto* const place = new PrivatePasteLockDirectory;
    return *place;
}

// Removes the lock file `name` of a simulated desktop that no process has any more (no record
// lock of a live set on it, no transaction holding it), with the copy beside it: its pasteboards
// ended with their process, so nothing it records can be of use to anybody.
void removeEndedPrivatePasteFiles(const fs::PrivateLockDirectory& directory, const std::string& name) {
    const std::string path = directory.pathOf(name);
    fs::UniqueFd descriptor;
    try {
        descriptor = directory.openLockFile(name);
    } catch (const fs::PrivateLockError&) {
        return; // Not a file of ours to judge.
    }
    // The transaction lock first: a live desktop ties its file only while it holds that lock.
    if (!fs::tryLock(descriptor.get(), fs::LockMode::exclusive, path))
        return;
    const platform::ScopeExit unlock([&]() noexcept { fs::unlock(descriptor.get()); });
    // The exclusive lock is refused while a desktop of another process holds its shared one, so a
    // file in use is left alone.
    if (!fs::tryRecordLock(descriptor.get(), fs::LockMode::exclusive, path))
        return;
    // The file may have been removed and made anew between the opening and the locking. The locks
    // would then be on the old file, while unlinking by name would take the new one.
    if (!directory.stillNames(name, descriptor))
        return;
    // What lies beside the lock file goes first. If the removal is cut short, the lock file's name
    // is still there for a later sweep, which finds its work by these names alone.
    ClipboardPasteKeptCopy::discard(directory.descriptor(), path);
    ClipboardPasteFirstLook::discard(directory.descriptor(), path);
    ClipboardPasteKeptCopy::removeLeftTemporaries(directory.descriptor(), directory.path(), path);
    (void)::unlinkat(directory.descriptor(), name.c_str(), 0);
}

} // namespace

namespace paste_gate {

void tieToItsPasteboards(const HeldLock& held, const std::string& path) {
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    // Without a private scope the installed path is the default one, and that file is not tied to
    // any desktop.
    if (!pasteboards || !pasteboards->privateScope())
        return;
    std::string installed;
    try {
        installed = ClipboardPasteTransactionGate::installedLockPath();
    } catch (const platform::Error&) {
        // With no installed path to compare with, the given one cannot be shown to be this
        // desktop's, so it is not tied.
        return;
    }
    if (installed != path)
        return;
    fs::FileStatus status;
    try {
        status = fs::statusOf(held.descriptor.get(), path);
    } catch (const platform::PosixError& error) {
        throw fs::PrivateLockError::systemCall(ClipboardPasteTransactionGate::lockWording(), "inspect", path, error.errorNumber());
    }
    // Asked for on every call that gets here, even for a file already tied; only the record lock
    // below is limited to once per file.
    pasteboards->removeWhenEnded(path, status.device, status.inode);
    std::set<TiedLock>& tied = state().tiedLocks;
    // Device and inode are part of the key, so a file made anew at the same path counts as another
    // file and gets a record lock of its own.
    TiedLock key{path, status.device, status.inode};
    if (tied.count(key) != 0)
        return;
    // A second descriptor is needed: `held` closes its own when it is destroyed, while this one
    // has to stay open as long as the pasteboards live.
    fs::UniqueFd alive = held.directory.openLockFile(fs::lastPathComponent(path));
    try {
        // When the lock is refused the file is not entered in `tiedLocks`, so the next call tries
        // again.
        if (!fs::tryRecordLock(alive.get(), fs::LockMode::shared, path))
            return;
    } catch (const platform::PosixError& error) {
        throw fs::PrivateLockError::systemCall(ClipboardPasteTransactionGate::lockWording(), "open", path, error.errorNumber());
    }
    platform::pasteboard::keepOpenWhileAlive(*pasteboards, std::move(alive));
    tied.insert(std::move(key));
}

void removeEmptyLockFile(LockFile& transaction, const HeldLock& held) {
    // Memory is asked first, then the file itself; a record in either keeps the file.
    if (transaction.record())
        return;
    try {
        if (transaction.read())
            return;
    } catch (const GateError&) {
        return; // Not a file to judge by what it holds.
    }
    // Taken before the unlinking, because the key to erase below needs the file's device and
    // inode.
    const fs::FileStatus status = fs::statusOf(held.descriptor.get(), transaction.path);
    transaction.discardKeptCopy();
    ClipboardPasteFirstLook::discard(held.directory.descriptor(), transaction.path);
    (void)::unlinkat(held.directory.descriptor(), fs::lastPathComponent(transaction.path).c_str(), 0);
    // Inode numbers can be used again. A key left here could make tieToItsPasteboards() take a new
    // file at this path for one already tied and skip its record lock.
    state().tiedLocks.erase(TiedLock{transaction.path, status.device, status.inode});
}

// Cleaning up is a best effort: without a directory it ends quietly, and a failure on one file is
// logged before the sweep goes on to the next.
void removeEndedPrivateFiles(const std::string& installed) {
    std::string directoryPath;
    try {
        directoryPath = ClipboardPasteTransactionGate::privateLockDirectory();
    } catch (...) {
        return;
    }
    try {
        const std::optional<fs::PrivateLockDirectory> directory =
            fs::PrivateLockDirectory::existing(directoryPath, ClipboardPasteTransactionGate::lockWording());
        if (!directory)
            return;
        for (const std::string& name : fs::listDirectory(directory->descriptor(), directoryPath)) {
            if (!name.starts_with(kPastePrivateLockPrefix) || !name.ends_with(".lock"))
                continue;
            // Both sides have to be in standardized form to compare equal; installedLockPath()
            // returns a private path in that form.
            if (fs::standardizedPath(fs::join(directoryPath, name)) == installed)
                continue;
            try {
                removeEndedPrivatePasteFiles(*directory, name);
            } catch (...) {
                logFailure("A paste lock of an ended desktop could not be removed");
            }
        }
    } catch (...) {
        logFailure("The paste locks of ended desktops could not be looked for");
    }
}

} // namespace paste_gate

std::string ClipboardPasteTransactionGate::installedLockPath() {
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    // A scope of "a1" gives "clipboard-paste-transaction-a1.lock", which has the prefix and the
    // ending the sweep looks for.
    const std::optional<std::string> scope = pasteboards ? pasteboards->privateScope() : std::nullopt;
    if (!scope)
        return defaultLockPath();
    // Another simulated desktop reuses this one's process ids: in a shared file its host would
    // read this desktop's reservation as a terminated generation and release a pending paste.
    return fs::standardizedPath(
        fs::join(privateLockDirectory(), std::string(kPastePrivateLockPrefix) + *scope + ".lock"));
}

std::string ClipboardPasteTransactionGate::privateLockDirectory() {
    PrivatePasteLockDirectory& place = privatePasteLockDirectory();
    {
        // Held only while the chosen directory is copied out; the temporary directory is looked up
        // after its release.
        const std::lock_guard lock(place.mutex);
        if (place.directory)
            return *place.directory;
    }
    try {
        return fs::userTemporaryDirectory();
    } catch (const fs::UnsafeFileError& error) {
        throw fs::PrivateLockError::unsafeDirectory(ClipboardPasteTransactionGate::lockWording(), error.path());
    } catch (const platform::PosixError& error) {
        throw fs::PrivateLockError::fileSystem(ClipboardPasteTransactionGate::lockWording(), "prepare", error.path(),
                                               error.localizedDescription(), error.errorNumber());
    }
}

void ClipboardPasteTransactionGate::usePrivateLockDirectory(const std::string& directory) {
    PrivatePasteLockDirectory& place = privatePasteLockDirectory();
    const std::lock_guard lock(place.mutex);
    place.directory = directory;
}

void ClipboardPasteTransactionGate::forgetPrivateLockDirectory(const std::string& directory) {
    PrivatePasteLockDirectory& place = privatePasteLockDirectory();
    const std::lock_guard lock(place.mutex);
    // Undoes only its own choice: if A was set and then B, forgetting A leaves B in place.
    if (place.directory == directory)
        place.directory.reset();
}

} // namespace tovik::automation
