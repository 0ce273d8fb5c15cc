#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"

namespace tovik::automation::testing {

// What only tests ask of the paste gate: its watch's timing and looks, a host's memory of its
// paste forgotten as a kill would forget it, and the small utilities of a paste path.
class ClipboardPasteGateTesting {
public:
    using PendingPasteTiming = ClipboardPasteTransactionGate::PendingPasteTiming;
    // The sleep of the consumption wait (the duration is already capped).
    using ConsumptionSleep = std::function<void(std::chrono::milliseconds)>;

    ClipboardPasteGateTesting() = delete;

    // The timing of the watch; set it before any reservation.
    static PendingPasteTiming pendingPasteTiming();
    static void setPendingPasteTiming(PendingPasteTiming timing);
    // Looks once, without waiting for the lock, whether the reservation this process watches is
    // settled, and lets it go (the user's clipboard back) if so: what the watch does at each look.
    static void settlePendingPaste();
    // Forgets this process's pending paste and ends its watch without touching the lock file, as
    // a process that was killed would.
    static void forgetPendingPaste();
    // What a host killed while its paste key to `receiver`'s window `windowID` may be pending
    // leaves: its reservation in the installed lock file, the clipboard as it is now taken for the
    // payload, no copy of the user's clipboard; then this process starts as the next host and
    // watches it, as it would any paste left standing.
    static void leavePasteStanding(const ApplicationProcessIdentity& receiver, std::int64_t windowID);
    // The watch's task of looks while one runs.
    static std::optional<platform::Task<void>> pendingPasteWatch();
    // How often, in this process, the user's clipboard was read from a copy beside a lock.
    static std::int64_t keptClipboardReads();

    // The start identity of the running process `pid` (microseconds since 1970), or nothing.
    static std::optional<std::uint64_t> processStartIdentity(std::int32_t pid);
    // The longest consumption wait.
    static constexpr std::int64_t maximumRestoreDelayMilliseconds = 10000;
    static std::int64_t cappedRestoreDelayMilliseconds(std::int64_t milliseconds);
    // Waits up to `maximumRestoreDelayMilliseconds` for a receiver to read the clipboard. The
    // sleep runs detached, so cancelling the caller does not shorten it; never throws.
    static void waitForPasteConsumption(std::int64_t milliseconds);
    static void waitForPasteConsumption(std::int64_t milliseconds, const ConsumptionSleep& sleep);
};

// Holds the gate's watch of a standing paste on a clock of the test's own for the life of a
// fixture: the watch's looks come only when the test moves `polls` past an interval (or settles
// the paste itself). At its end this process's pending paste is forgotten, its watch ended, and the real
// timing is back, so no watch of one test looks at another's files.
class HeldPendingPasteTiming {
public:
    explicit HeldPendingPasteTiming(std::chrono::nanoseconds interval = std::chrono::milliseconds(250))
        : interval_(interval), previous_(ClipboardPasteGateTesting::pendingPasteTiming()) {
        ClipboardPasteGateTesting::setPendingPasteTiming({polls, interval});
    }
    ~HeldPendingPasteTiming() {
        ClipboardPasteGateTesting::forgetPendingPaste();
        ClipboardPasteGateTesting::setPendingPasteTiming(previous_);
    }
    HeldPendingPasteTiming(const HeldPendingPasteTiming&) = delete;
    HeldPendingPasteTiming& operator=(const HeldPendingPasteTiming&) = delete;

    std::chrono::nanoseconds interval() const { return interval_; }

    const std::shared_ptr<platform::ManualDeadlineClock> polls = std::make_shared<platform::ManualDeadlineClock>();

private:
    std::chrono::nanoseconds interval_;
    ClipboardPasteTransactionGate::PendingPasteTiming previous_;
};

} // namespace tovik::automation::testing
