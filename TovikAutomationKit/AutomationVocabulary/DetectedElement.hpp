#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"
#include "TovikFoundation/SharedVocabulary/ElementType.hpp"

namespace tovik::automation {

// One element of a detection result, as the automation library records it. Boolean facts in
// `attributes` are the exact words "true" and "false"; any other value counts as unknown, so
// every accessor answers absent or false for it rather than guessing.
struct DetectedElement {
    std::string id;
    ElementType type = ElementType::other;
    std::optional<std::string> label;
    std::optional<std::string> value;
    // Global screen coordinates of the detection's window.
    platform::Rect bounds;
    bool isEnabled = false;
    std::optional<bool> isSelected;
    std::map<std::string, std::string> attributes;

    // Whether the element offers something to act on. A known disabled state always refuses; a
    // settable value, then an explicit "isActionable" entry, then the type decide.
    bool isActionable() const;
    // `isEnabled` unless the producer marked the enabled state as a default it did not read.
    std::optional<bool> knownIsEnabled() const;
    std::optional<bool> isValueSettable() const;
    std::optional<bool> isFocused() const;
    // The selection of a focused, non-secure text field, when both range entries are whole
    // decimal integers forming a valid range.
    std::optional<TextSelectionRange> selectedTextRange() const;
    // A copy whose two selection entries hold `range` in decimal, or are removed without one.
    DetectedElement replacingSelectedTextRange(const std::optional<TextSelectionRange>& range) const;
    // Text recognised on a screenshot: evidence only, never a target for input.
    bool isOCRSemanticEvidence() const;

    friend bool operator==(const DetectedElement&, const DetectedElement&) = default;

    static constexpr std::string_view typeName = "DetectedElement";
    void encode(platform::json::Encoder& encoder) const;
    static DetectedElement decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
