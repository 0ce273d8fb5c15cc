#pragma once

#include <map>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXValueWrapper.hpp"

namespace ulmark {

// The get-attributes command's answer: one entry per requested name and the element's one-line
// description. Both keys are always written, "attributes" first, and both are required on
// reading.
struct AttributesPayload {
    std::map<std::string, AXValueWrapper> attributes;
    std::string elementDescription;

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("attributes", attributes);
        object.encode("elementDescription", elementDescription);
    }
    static AttributesPayload decode(const platform::json::Decoder& decoder) {
        const auto object = decoder.object();
        return AttributesPayload{object.decode<std::map<std::string, AXValueWrapper>>("attributes"),
                                 object.decode<std::string>("elementDescription")};
    }
    static constexpr std::string_view typeName = "AttributesPayload";
};

} // namespace ulmark
