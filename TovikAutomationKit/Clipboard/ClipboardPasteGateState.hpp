#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Files/PrivateLockError.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteKeptCopy.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"

// What the paste gate's parts share inside this process: its wording, its log, the transaction
// of the calling task, and the state confined to the main domain.
namespace tovik::automation::paste_gate {

class LockFile;
struct Watch;

const platform::log::Logger& logger();
// Logs the error in flight; described inside the logger's guard, so a want of memory for the text
// ends nothing.
void logFailure(const char* what) noexcept;

// The paste this process reserved and has not let go, with the means to prove its key handled.
struct PendingProof {
    platform::UUID id;
    std::string path;
    ClipboardPasteTransactionGate::CanRelease canRelease;
    // Holds the user's clipboard as it was before the payload, for as long as the proof lives.
    ClipboardPasteTransactionGate::RestoreClipboard restoreClipboard;
    // The reservation as written, so that one taken from the file by somebody else is judged, and
    // written again, by its own terms.
    ClipboardPasteRecord record;
    // The user's clipboard as kept beside the lock for it: the last copy once the files beside the
    // lock are gone, so no ending lets it go without setting it aside.
    std::shared_ptr<const ClipboardPasteKeptCopy> keptCopy;
};

// A private set's lock file as this process tied it to its set: path, device, inode.
using TiedLock = std::tuple<std::string, std::uint64_t, std::uint64_t>;

// Process-wide state, confined to the main domain.
struct State {
    bool isActive = false;
    std::optional<PendingProof> pendingProof;
    std::shared_ptr<Watch> watch;
    ClipboardPasteTransactionGate::PendingPasteTiming timing;
    std::set<TiedLock> tiedLocks;
    ClipboardPasteTransactionGate::PastedFieldCheck pastedFieldCheck;
    // The lock file this host took up at its start, which every host of the user on the desktop
    // shares: a paste another host keeps standing there is read from it.
    std::optional<std::string> installedLockPath;
    // The instant each standing paste whose record does not say when its key went is counted from,
    // as the file beside its lock keeps it (ClipboardPasteFirstLook), by the record's id.
    std::map<platform::UUID, std::int64_t> firstLooks;
    // The user's clipboards, by the lock beside which they belong, whose set-aside there failed
    // (a folder that takes no file, a disk full) when nothing else kept them any more: held here
    // until a later look at that lock sets them aside.
    std::vector<std::pair<std::string, std::shared_ptr<const ClipboardPasteKeptCopy>>> clipboardsHeldInMemory;
};

State& state();

// The transaction of the calling task while it holds the lock (or looks at it).
const platform::TaskLocal<std::shared_ptr<LockFile>>& currentTransaction();

} // namespace tovik::automation::paste_gate
