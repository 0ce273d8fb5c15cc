#pragma once

#include <cstdint>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"

namespace tovik::automation {

// An exact-window hotkey aimed at the focused element of the snapshot the caller names: the
// element holding the focus right before each key must be the one that snapshot recorded, and
// no other snapshot decides.
class SnapshotNamedExactWindowHotkeyServiceProtocol : public virtual UIAutomationActionOutcomeProviding {
public:
    using UIAutomationActionOutcomeProviding::hotkeyWithOutcome;

    virtual UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                         const ExactWindowKeyboardTarget& target,
                                                         const std::string& snapshotId) = 0;
};

} // namespace tovik::automation
