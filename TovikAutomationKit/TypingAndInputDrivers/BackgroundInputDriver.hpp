#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Event.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/FocusedTextKeyDispatch.hpp"
#include "TovikAutomationKit/UIAutomationContract/UIAutomationTarget.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXError.hpp"

namespace tovik::automation {

// Input delivered to a background application without activating it.
class BackgroundInputDriver {
public:
    BackgroundInputDriver() = delete;

    // Judges the platform's answer to a text write: true when it was accepted, false when the
    // receiver does not support it (nothing changed). A stale receiver or a denied permission is
    // a refusal before dispatch; any other code may have landed and is thrown as
    // InputDeliveryIndeterminateError for `operation`.
    static bool textMutationAccepted(ulmark::AXError error, InputDeliveryIndeterminateError::Operation operation);

    // ---- Focused-text edits through accessibility (+FocusedText.hpp, +FocusedText*.cpp) ----
    struct FocusedTextEditState;
    class FocusedTextValueResult;
    template <typename Receiver> class FocusedTextEditAccess;
    struct TextReplacement;

    // The edit access of the focused text control of one process, pinned to the exact window
    // when one is given; the process generation is the one running now (or the window's owner).
    static FocusedTextEditAccess<platform::ax::ElementRef>
    focusedTextEditAccess(std::int32_t targetProcessIdentifier,
                          const std::optional<UIAutomationTarget::ExactWindow>& exactWindow);
    static std::optional<platform::ax::ElementRef> focusedTextElement(std::int32_t targetProcessIdentifier);
    static std::optional<std::string> textValue(const platform::ax::ElementRef& from);
    static std::optional<std::string> stringAttribute(const std::string& name,
                                                      const platform::ax::ElementRef& from);
    static bool isSecureTextElement(const platform::ax::ElementRef& element);
    static std::optional<platform::Range> selectedTextRange(const platform::ax::ElementRef& from);
    static FocusedTextValueResult setText(const std::string& text, const platform::ax::ElementRef& on,
                                          const std::function<void()>& beforeMutation);
    static FocusedTextKeyDispatch setSelectedTextRangeAndObserve(platform::Range range,
                                                                 const platform::ax::ElementRef& on,
                                                                 const std::function<bool()>& beforeMutation);
    static void validateExactWindowTextReceiver(const std::optional<ExactWindowFocusSnapshot>& snapshot,
                                                const UIAutomationTarget::ExactWindow& exactWindow,
                                                KeyboardFocusValidationPhase phase);

    // String edits in UTF-16 offsets on character boundaries; pure.
    static TextReplacement textByReplacingSelection(const std::string& in,
                                                    std::optional<platform::Range> selection,
                                                    const std::string& replacement);
    // The byte offset in `in` of a UTF-16 offset that is a character boundary; nothing otherwise.
    static std::optional<std::int64_t> stringIndex(const std::string& in, std::int64_t utf16Offset);
    static std::optional<platform::Range> deletionRangeBeforeSelection(platform::Range selection,
                                                                       const std::string& in);
    static std::optional<platform::Range> deletionRangeAfterSelection(platform::Range selection,
                                                                      const std::string& in);
    // Command-A of a background text control as a selection of its whole text; false when the
    // chord is left to another delivery.
    static bool performFocusedTextHotkey(const std::string& primaryKey,
                                         platform::cg::EventFlags modifierFlags,
                                         std::int32_t targetProcessIdentifier,
                                         const std::optional<UIAutomationTarget::ExactWindow>& exactWindow);

    // ---- Keyboard events to one process (+Keyboard.hpp, +Keyboard.cpp) ----
    struct ModifierKey;
    struct KeyboardStroke;
    struct KeyboardEventPlan;
    struct SkyLightPerPidEventPost;

    static std::vector<ModifierKey> modifierKeys(platform::cg::EventFlags flags);
    static KeyboardEventPlan keyboardEventPlan(std::uint16_t keyCode, platform::cg::EventFlags flags,
                                               std::int32_t targetProcessIdentifier);
    static void postKeyboardStroke(const KeyboardStroke& stroke, std::int32_t targetProcessIdentifier);
};

} // namespace tovik::automation
