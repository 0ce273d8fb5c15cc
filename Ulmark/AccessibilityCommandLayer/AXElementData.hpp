#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXValueWrapper.hpp"

namespace ulmark {

// The description of one element that the query, focused-element and element-at-point commands
// answer with and the collect-all result lists. Every field is optional and left out of the
// JSON when absent.
struct AXElementData {
    std::optional<std::string> briefDescription{};
    // The element's "AXRole".
    std::optional<std::string> role{};
    // The attributes read for the command, by name.
    std::optional<std::map<std::string, AXValueWrapper>> attributes{};
    // Every attribute name the element reports.
    std::optional<std::vector<std::string>> allPossibleAttributes{};
    // Text of the element and its descendants.
    std::optional<std::string> textualContent{};
    std::optional<std::vector<std::string>> childrenBriefDescriptions{};
    std::optional<std::string> fullAXDescription{};
    // From the application element down to this one, one entry per level.
    std::optional<std::vector<std::string>> path{};

    static constexpr bool isHandlerData = true;

    void encode(platform::json::Encoder& encoder) const;
    static AXElementData decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "AXElementData";

    friend bool operator==(const AXElementData&, const AXElementData&) = default;
};

} // namespace ulmark
