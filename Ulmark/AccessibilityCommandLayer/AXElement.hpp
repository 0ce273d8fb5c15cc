#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"

namespace ulmark {

// A found element as a query answers it: its attributes by name and its path, one text per
// step.
struct AXElement {
    std::optional<std::map<std::string, AttributeValue>> attributes{};
    std::optional<std::vector<std::string>> path{};

    static constexpr bool isHandlerData = true;

    // "attributes" then "path", each only when present.
    void encode(platform::json::Encoder& encoder) const;
    static AXElement decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "AXElement";
};

} // namespace ulmark
