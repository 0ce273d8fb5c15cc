#pragma once

#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"

namespace tovik::automation::testing {

// Holds the gate's watch of a standing paste on a clock of the test's own for the life of a
// fixture: the watch's looks come only when the test moves `polls` past an interval (or settles
// the paste itself). At its end this process's pending paste is forgotten, its watch ended, and the real
// timing is back, so no watch of one test looks at another's files.
class HeldPendingPasteTiming {
public:
    explicit HeldPendingPasteTiming(std::chrono::nanoseconds interval = std::chrono::milliseconds(250))
        : interval_(interval), previous_(ClipboardPasteTransactionGate::pendingPasteTiming()) {
        ClipboardPasteTransactionGate::setPendingPasteTiming({polls, interval});
    }
    ~HeldPendingPasteTiming() {
        ClipboardPasteTransactionGate::forgetPendingPaste();
        ClipboardPasteTransactionGate::setPendingPasteTiming(previous_);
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
