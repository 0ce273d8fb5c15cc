/*
 * Gives tests a handle on the paste gate's in-process state and on its lock file. Functions that
 * touch `paste_gate::state()` do so inside `platform::MainActor::run`, so their reads and changes
 * take turns with other main-actor work. A typical path writes a standing record, lets the gate
 * take it up, looks at it on demand, then forgets it. The process-identity and consumption-wait
 * helpers at the end use none of that state.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"

#include <unistd.h>

#include <algorithm>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/PrivateLockDirectory.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Pasteboard.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteGateState.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteKeptCopy.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteWatch.hpp"

namespace tovik::automation::testing {

ClipboardPasteGateTesting::PendingPasteTiming ClipboardPasteGateTesting::pendingPasteTiming() {
    return platform::MainActor::run([] { return paste_gate::state().timing; });
}

void ClipboardPasteGateTesting::setPendingPasteTiming(PendingPasteTiming timing) {
    PLATFORM_PRECONDITION(timing.pollClock && timing.pollInterval.count() > 0,
                          "a paste watch needs its clock and a positive interval");
    platform::MainActor::run([&] { paste_gate::state().timing = std::move(timing); });
}

void ClipboardPasteGateTesting::settlePendingPaste() {
    platform::MainActor::run([] {
        paste_gate::State& state = paste_gate::state();
        // The watch comes first; without one, a proof this process still holds names the lock file
        // to look at. With neither, the call does nothing.
        if (state.watch) {
            (void)paste_gate::lookAtWatchedPaste(state.watch);
        } else if (state.pendingProof) {
            try {
                (void)paste_gate::lookAt(state.pendingProof->path);
            } catch (...) {
                // A failed look is logged rather than thrown, so the proof stays available for a
                // later look.
                paste_gate::logFailure("A standing paste reservation could not be looked at");
            }
        }
    });
}

// All four steps share one main-actor turn, so no other main-actor work meets a half-forgotten
// paste. The record on disk stays and can be taken up again.
void ClipboardPasteGateTesting::forgetPendingPaste() {
    platform::MainActor::run([] {
        paste_gate::endWatch();
        paste_gate::state().pendingProof.reset();
        paste_gate::state().firstLooks.clear();
        paste_gate::state().clipboardsHeldInMemory.clear();
    });
}

void ClipboardPasteGateTesting::leavePasteStanding(const ApplicationProcessIdentity& receiver, std::int64_t windowID) {
    platform::MainActor::run([&] {
        ClipboardPasteRecord record;
        record.id = platform::UUID::random();
        record.pid = receiver.processIdentifier;
        record.processStartIdentity = receiver.processStartIdentity;
        record.windowID = windowID;
        // Taking the current count makes the present clipboard count as the payload: any later
        // copy moves the count past it, which lets the reservation go.
        record.pasteboardChangeCount = platform::pasteboard::server()->general()->changeCount();
        const std::string path = ClipboardPasteTransactionGate::installedLockPath();
        const platform::fs::PrivateLockDirectory directory = platform::fs::PrivateLockDirectory::prepare(
            platform::fs::deletingLastPathComponent(path), ClipboardPasteTransactionGate::lockWording());
        const platform::fs::UniqueFd file = directory.openLockFile(platform::fs::lastPathComponent(path));
        const std::string frame = ClipboardPasteRecordFile::frame(1, record);
        PLATFORM_PRECONDITION(::pwrite(file.get(), frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size()),
                              "a standing paste's record is written whole");
    });
    // Runs after the block above has written the record and closed its descriptor, since this call
    // finds the paste by reading that file.
    ClipboardPasteTransactionGate::resumeAbandonedPaste();
}

std::optional<platform::Task<void>> ClipboardPasteGateTesting::pendingPasteWatch() {
    return platform::MainActor::run([]() -> std::optional<platform::Task<void>> {
        const std::shared_ptr<paste_gate::Watch>& watch = paste_gate::state().watch;
        // The task is handed out by value, so a caller can still wait on it after the gate has
        // dropped the watch.
        return watch ? watch->polling : std::nullopt;
    });
}

std::int64_t ClipboardPasteGateTesting::keptClipboardReads() { return paste_gate::keptItemsReads(); }

std::optional<std::uint64_t> ClipboardPasteGateTesting::processStartIdentity(std::int32_t pid) {
    // Zero and negative pids name no single process, so they get nothing even if the backend has
    // an entry for them.
    if (pid < 1)
        return std::nullopt;
    const auto observation = platform::process::backend()->startIdentityObservation(pid);
    // Absent, denied and failed reads all end as nothing; a caller cannot tell them apart here.
    if (const auto* identity = observation.as<platform::process::StartIdentityObservation::Identity>())
        return identity->value;
    return std::nullopt;
}

std::int64_t ClipboardPasteGateTesting::cappedRestoreDelayMilliseconds(std::int64_t milliseconds) {
    // For example, -1 gives 0, 1500 stays 1500 and 20000 gives 10000.
    return std::clamp<std::int64_t>(milliseconds, 0, maximumRestoreDelayMilliseconds);
}

void ClipboardPasteGateTesting::waitForPasteConsumption(std::int64_t milliseconds) {
    waitForPasteConsumption(milliseconds, [](std::chrono::milliseconds duration) { platform::taskSleep(duration); });
}

void ClipboardPasteGateTesting::waitForPasteConsumption(std::int64_t milliseconds, const ConsumptionSleep& sleep) {
    // Zero or less returns before a task is made, so `sleep` is never called.
    if (milliseconds <= 0)
        return;
    const std::chrono::milliseconds duration(cappedRestoreDelayMilliseconds(milliseconds));
    // Detached, so the caller's cancellation never reaches the sleep: the receiver needs the
    // time whatever became of the request.
    platform::Task<void>::detached([sleep, duration] {
        // Whatever `sleep` throws, a cancellation error included, ends here; otherwise it could
        // reach the caller through `value()`, which blocks until the sleep is over.
        try {
            sleep(duration);
        } catch (...) {
        }
    }).value();
}

} // namespace tovik::automation::testing
