#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementValueVerification.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionResult.hpp"

namespace tovik::automation {

// What one element mutation did: the element it aimed at and, where they apply, the action or
// attribute used, the screen point it was anchored at, the value before and after, the proof of
// a written value and the selection made.
struct ElementActionResult {
    std::string target;
    std::optional<std::string> actionName = std::nullopt;
    std::optional<platform::Point> anchorPoint = std::nullopt;
    std::optional<std::string> oldValue = std::nullopt;
    std::optional<std::string> newValue = std::nullopt;
    std::optional<ElementValueVerification> valueVerification = std::nullopt;
    std::optional<TextSelectionResult> textSelection = std::nullopt;

    // True only for a pure text-selection result on `target` ("AXSelectedTextRange", no anchor,
    // no old or new value, no value proof) whose selection answers `request`.
    bool matchesTextSelection(const std::string& target, const TextSelectionRequest& request) const;

    friend bool operator==(const ElementActionResult&, const ElementActionResult&) = default;

    static constexpr std::string_view typeName = "ElementActionResult";
    void encode(platform::json::Encoder& encoder) const;
    static ElementActionResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
