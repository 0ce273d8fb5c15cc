#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One observed element of a stored snapshot, keyed in the snapshot's map by `id`.
struct UIElement {
    std::string id;
    std::string elementId;
    std::string role;
    std::optional<std::string> title;
    std::optional<std::string> label;
    std::optional<std::string> value;
    std::optional<std::string> description;
    std::optional<std::string> help;
    std::optional<std::string> roleDescription;
    std::optional<std::string> identifier;
    std::optional<double> confidence;
    platform::Rect frame;
    bool isActionable = false;
    std::optional<bool> isEnabled;
    std::optional<bool> isSelected;
    std::optional<bool> isValueSettable;
    std::optional<std::string> parentId;
    std::vector<std::string> children;
    std::optional<std::string> keyboardShortcut;

    // Text found by text recognition rather than an accessibility element.
    bool isOCRSemanticEvidence() const;

    friend bool operator==(const UIElement&, const UIElement&) = default;

    static constexpr std::string_view typeName = "UIElement";
    void encode(platform::json::Encoder& encoder) const;
    static UIElement decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
