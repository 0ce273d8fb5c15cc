#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertState.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// What a later host needs to read a literal insert's receiver again, as the host that sent the
// paste key reads it, and to judge by the same rule whether that key was handled: the exact
// window with its owner generation and focused-element receipt, the element itself (its node and
// generation, which another host on the same desktop resolves to the same element and never to
// one put in its place), the field before the paste and the text. Kept with the user's clipboard
// beside the paste lock.
struct LiteralInsertReceiverField {
    static constexpr std::int64_t currentVersion = 1;

    UIAutomationTarget::ExactWindow target;
    std::uint64_t elementNode = 0;
    std::uint64_t elementGeneration = 0;
    LiteralInsertState baseline;
    std::string text;

    // Nothing for an element that is not a node of the target's process generation.
    [[nodiscard]] static std::optional<LiteralInsertReceiverField>
    make(const UIAutomationTarget::ExactWindow& target, const RetainedFocusElement& retained,
         const LiteralInsertState& baseline, const std::string& text);

    // The element as the accessibility layer names it again.
    RetainedFocusElement retained() const;

    // Its JSON text, and back; nothing for a text of another version, or one that does not name
    // a focused element inside a window of a live generation's receipt.
    std::string encoded() const;
    [[nodiscard]] static std::optional<LiteralInsertReceiverField> decoded(std::string_view encoded);

    void encode(platform::json::Encoder& encoder) const;
    static LiteralInsertReceiverField decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
