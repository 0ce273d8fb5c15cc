#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteLockFile.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"

// How a paste left standing is looked at until it is settled: at once when the workspace tells of
// its receiver's end, and at every poll interval otherwise. Made, looked at and ended in the main
// domain.
namespace tovik::automation::paste_gate {

struct Watch {
    platform::UUID id;
    std::string path;
    // The paste watched, as it stood when the watch began.
    std::optional<ClipboardPasteRecord> record;
    std::shared_ptr<platform::workspace::Observation> termination;
    std::optional<platform::Task<void>> polling;
};

// One look at the lock file at `path` outside any transaction, the lock taken without waiting:
// whether it was taken (or there was no file), and the reservation still standing afterwards.
struct Look {
    bool looked = false;
    std::optional<ClipboardPasteRecord> standing;
    // The file held nothing readable: whatever it describes may still be pending.
    bool unreadable = false;
};
// `then`, when given, runs with the lock still held and the file settled (a stop's removal).
Look lookAt(const std::string& path, const std::function<void(LockFile&, const HeldLock&)>& then = {});

// Watches the reservation `standing` in the lock file at `path` until it is settled; this
// process's own paste there first, when it still stands, whatever the file holds.
void watchPendingPaste(const ClipboardPasteRecord& standing, const std::string& path);
// A look of the watch `watch`: whether its reservation is settled, which ends the watch. Another
// reservation found standing in its place is watched from then on.
bool lookAtWatchedPaste(const std::weak_ptr<Watch>& watch);
void endWatch() noexcept;

} // namespace tovik::automation::paste_gate
