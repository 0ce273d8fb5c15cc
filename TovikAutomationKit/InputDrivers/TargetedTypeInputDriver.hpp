#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "TovikAutomationKit/AutomationVocabulary/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/InputDrivers/FocusedTextKeyDispatch.hpp"
#include "TovikAutomationKit/InputDrivers/TypeActionDispatchSummary.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputStrategy.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/SpecialKey.hpp"

namespace tovik::automation {

// The type service's hands for one named process that stays in the background: accessibility
// edits of its focused text control, and keyboard events addressed to its process id. None of
// the operations activates the process or moves the pointer. Main domain.
struct TargetedTypeInputDriver {
    using ExactWindow = std::optional<UIAutomationTarget::ExactWindow>;
    using Receiver = std::optional<platform::ax::ElementRef>;
    using TextEdit = std::function<FocusedTextKeyDispatch(
        const std::string& text, std::int32_t processIdentifier, const ExactWindow& exactWindow,
        KeyboardFocusValidationPhase phase, const Receiver& validatedReceiver)>;
    using TextKey = std::function<FocusedTextKeyDispatch(
        SpecialKey key, std::int32_t processIdentifier, const ExactWindow& exactWindow,
        KeyboardFocusValidationPhase phase, const Receiver& validatedReceiver)>;
    using CharacterTyper = std::function<void(const std::string& character, std::int32_t processIdentifier)>;
    using KeyTapper = std::function<void(std::uint16_t keyCode, platform::cg::EventFlags flags,
                                         std::int32_t processIdentifier)>;

    TextEdit insertText = defaultInsertText;
    TextKey performTextKey = defaultPerformTextKey;
    TextEdit replaceText = defaultReplaceText;
    CharacterTyper typeCharacter = defaultTypeCharacter;
    KeyTapper tapKey = defaultTapKey;

    // One stroke through `tapKey`, refused with nothing posted when the task is cancelled or the
    // event-posting permission is missing.
    void tapKeyboardKey(std::uint16_t keyCode, platform::cg::EventFlags flags,
                        std::int32_t processIdentifier) const;

    // One special key of a typing sequence: an accessibility edit where the strategy prefers
    // one and the control takes it, else one key stroke reported with `keyboardDelivery`.
    TypeActionDispatchSummary specialKey(SpecialKey key, std::int32_t processIdentifier,
                                         const ExactWindow& exactWindow, KeyboardFocusValidationPhase phase,
                                         const Receiver& validatedReceiver, UIInputStrategy strategy,
                                         DesktopActionOutcome::Delivery keyboardDelivery) const;

    // What an accessibility edit sent: one value unit, or nothing when nothing had to change;
    // none when the control does not take the edit.
    static std::optional<TypeActionDispatchSummary> accessibilityEditSummary(FocusedTextKeyDispatch dispatch);
    // Refuses the key-event fallback under `actionOnly`.
    static void requireSynthesisAllowed(UIInputStrategy strategy);
    // Runs the keys that follow an accessibility edit the control did not take (`edit`, whose
    // summary is none): after one it answered unsupported, the write went out, so what turns the
    // keys away before the first of them is told unknown, naming the write.
    static void fallBackToKeys(FocusedTextKeyDispatch edit, const std::function<void()>& keys);
    // Runs one event delivery after the cancellation check, mapping a missing event-posting
    // permission to a refusal the agent can act on.
    static void performEvent(const std::function<void()>& delivery);

    // The live operations.
    static FocusedTextKeyDispatch defaultInsertText(const std::string& text, std::int32_t processIdentifier,
                                                    const ExactWindow& exactWindow,
                                                    KeyboardFocusValidationPhase phase,
                                                    const Receiver& validatedReceiver);
    static FocusedTextKeyDispatch defaultPerformTextKey(SpecialKey key, std::int32_t processIdentifier,
                                                        const ExactWindow& exactWindow,
                                                        KeyboardFocusValidationPhase phase,
                                                        const Receiver& validatedReceiver);
    static FocusedTextKeyDispatch defaultReplaceText(const std::string& text, std::int32_t processIdentifier,
                                                     const ExactWindow& exactWindow,
                                                     KeyboardFocusValidationPhase phase,
                                                     const Receiver& validatedReceiver);
    // One key-down and key-up pair carrying the whole grapheme cluster.
    static void defaultTypeCharacter(const std::string& character, std::int32_t processIdentifier);
    static void defaultTapKey(std::uint16_t keyCode, platform::cg::EventFlags flags,
                              std::int32_t processIdentifier);
};

} // namespace tovik::automation
