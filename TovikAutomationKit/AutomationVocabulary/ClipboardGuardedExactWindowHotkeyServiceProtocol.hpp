#pragma once

#include <cstdint>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/GeneralPasteboardWriteClaim.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// An exact-window hotkey (a paste) sent while the caller holds a claim on its own write to the
// general pasteboard.
class ClipboardGuardedExactWindowHotkeyServiceProtocol : public virtual UIAutomationActionOutcomeProviding {
public:
    using UIAutomationActionOutcomeProviding::hotkeyWithOutcome;

    virtual bool supportsClipboardGuardedExactWindowHotkeys() const = 0;
    virtual UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                         const UIAutomationTarget::ExactWindow& target,
                                                         const GeneralPasteboardWriteClaim& clipboardClaim) = 0;
};

} // namespace tovik::automation
