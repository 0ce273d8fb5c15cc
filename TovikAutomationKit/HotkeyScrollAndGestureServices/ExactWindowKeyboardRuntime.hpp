#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// The checks a caller runs before delivering keys to one exact window without activating its
// application (can the facade do it, truthfully?) and after (does the delivery's route receipt
// say what such a delivery must say?). Stateless; main domain, like the facade it inspects.
// `operation` is the caller's name for the operation and starts every message.
class ExactWindowKeyboardRuntime {
public:
    ExactWindowKeyboardRuntime() = delete;

    // Throw TovikError::serviceUnavailable when the facade cannot deliver (or report) exact-window
    // keys, typed text or composite type deliveries.
    static UIAutomationActionOutcomeProviding& requireOutcomeProvider(UIAutomationServiceProtocol& automation,
                                                                      const std::string& operation);
    static void requireCompositeTypeDelivery(UIAutomationServiceProtocol& automation,
                                             const std::string& operation);
    static UIAutomationActionOutcomeProviding&
    requireTypeOutcomeProvider(UIAutomationServiceProtocol& automation, const std::string& operation);
    // Throw a pre-dispatch refusal, so the caller writes no temporary clipboard payload.
    static ClipboardGuardedExactWindowHotkeyServiceProtocol&
    requireClipboardGuardedPasteProvider(UIAutomationServiceProtocol& automation,
                                         const std::string& operation);
    static PreparedClipboardGuardedExactWindowHotkeyServiceProtocol&
    requirePreparedClipboardGuardedPasteProvider(UIAutomationServiceProtocol& automation,
                                                 const std::string& operation);

    // The result unchanged when its outcome is a truthful exact-window route receipt; otherwise a
    // DesktopActionFailure that is indeterminate (the delivery already happened).
    template <typename T>
    static const UIAutomationActionResult<T>& validateRouteReceipt(const UIAutomationActionResult<T>& result,
                                                                   const std::string& operation,
                                                                   bool allowsCompositeTypeDelivery) {
        requireRouteReceipt(result.outcome, operation,
                            allowsCompositeTypeDelivery ? ReceiptPolicy::compositeAllowed
                                                        : ReceiptPolicy::plain);
        return result;
    }
    // Command+A alone is checked as a select-all, which an accessibility value write may carry.
    template <typename T>
    static const UIAutomationActionResult<T>&
    validateHotkeyRouteReceipt(const UIAutomationActionResult<T>& result, const std::string& keys,
                               const std::string& operation) {
        requireRouteReceipt(result.outcome, operation, hotkeyReceiptPolicy(keys));
        return result;
    }
    template <typename T>
    static const UIAutomationActionResult<T>&
    validatePreparedPasteReceipt(const UIAutomationActionResult<T>& result, const std::string& operation) {
        requireRouteReceipt(result.outcome, operation, ReceiptPolicy::preparedPaste);
        return result;
    }

private:
    enum class ReceiptPolicy { plain, compositeAllowed, selectAll, preparedPaste };

    static ReceiptPolicy hotkeyReceiptPolicy(const std::string& keys);
    static void requireRouteReceipt(const std::optional<DesktopActionOutcome>& outcome,
                                    const std::string& operation, ReceiptPolicy policy);
};

} // namespace tovik::automation
