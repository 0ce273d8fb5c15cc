#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXValueWrapper.hpp"

namespace ulmark {

// One node of the element tree the describe-element command answers with; children are nodes
// of the same kind, to any depth. Not a handler payload by itself.
struct AXElementDescription {
    std::optional<std::string> briefDescription{};
    // The element's "AXRole".
    std::optional<std::string> role{};
    std::optional<std::map<std::string, AXValueWrapper>> attributes{};
    std::optional<std::vector<AXElementDescription>> children{};

    void encode(platform::json::Encoder& encoder) const;
    static AXElementDescription decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "AXElementDescription";
};

} // namespace ulmark
