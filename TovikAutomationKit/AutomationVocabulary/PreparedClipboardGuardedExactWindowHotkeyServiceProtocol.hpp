/*
 * Extends the guarded hotkey interface with an overload that also takes a preparation mode, beside
 * a query for whether an implementation supports it.
 */
#pragma once

#include "TovikAutomationKit/AutomationVocabulary/BackgroundWindowKeyboardPreparationMode.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"

namespace tovik::automation {

// The guarded exact-window hotkey after keyboard focus of the background window was prepared in
// the given way.
class PreparedClipboardGuardedExactWindowHotkeyServiceProtocol
    : public virtual ClipboardGuardedExactWindowHotkeyServiceProtocol {
public:
    using ClipboardGuardedExactWindowHotkeyServiceProtocol::hotkeyWithOutcome;

    virtual bool supportsPreparedClipboardGuardedExactWindowHotkeys() const = 0;
    // Declaring this overload would hide the inherited ones of the same name, which is why the
    // using-declaration above brings them back for callers that hold this type.
    virtual UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                         const UIAutomationTarget::ExactWindow& target,
                                                         const GeneralPasteboardWriteClaim& clipboardClaim,
                                                         BackgroundWindowKeyboardPreparationMode preparation) = 0;
};

} // namespace tovik::automation
