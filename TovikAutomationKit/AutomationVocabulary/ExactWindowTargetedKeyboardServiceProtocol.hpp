/*
 * Adds typing and hotkey overloads addressed to one window, either by window identity with bounds
 * or by a target that also carries a focus receipt. The two capability queries are pure, so an
 * implementation has to state its support, while the delivery overloads refuse by default and are
 * overridden just where they can be honoured.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CompositeTypeDeliveryServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceRefusals.hpp"

namespace tovik::automation {

// Typing and hotkeys into one exact window without activating it.
class ExactWindowTargetedKeyboardServiceProtocol : public virtual CompositeTypeDeliveryServiceProtocol {
public:
    using UIAutomationServiceProtocol::hotkey;
    using UIAutomationServiceProtocol::typeActions;

    virtual bool supportsExactWindowTargetedKeyboard() const = 0;
    virtual std::optional<std::string> exactWindowTargetedKeyboardUnavailableReason() const = 0;
    // Declaring this name here would hide the inherited typeActions overloads, which is why the
    // class brings them back with a using declaration; hotkey needs the same.
    virtual TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                   const std::optional<std::string>&, const WindowMutationIdentity&, platform::Rect) {
        UIAutomationServiceRefusals::serviceUnavailable("Exact-window typing requires process-generation identity support");
    }
    virtual void hotkey(const std::string&, std::int64_t, const WindowMutationIdentity&, platform::Rect) {
        UIAutomationServiceRefusals::serviceUnavailable(
            "Exact-window hotkeys require process-generation identity support");
    }
    // The target carries the focused-element receipt.
    virtual TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                   const std::optional<std::string>&, const ExactWindowKeyboardTarget&) {
        UIAutomationServiceRefusals::serviceUnavailable("Exact-window typing requires clicked-destination identity support");
    }
    // The default refuses instead of falling back to the identity and bounds overload, so a
    // receipt is not silently ignored.
    virtual void hotkey(const std::string&, std::int64_t, const ExactWindowKeyboardTarget&) {
        UIAutomationServiceRefusals::serviceUnavailable(
            "Exact-window hotkeys require clicked-destination identity support");
    }
};

} // namespace tovik::automation
