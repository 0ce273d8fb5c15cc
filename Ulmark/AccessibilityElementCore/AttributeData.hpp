#pragma once

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeSource.hpp"
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"

namespace ulmark {

// An attribute value tagged with where it came from.
struct AttributeData {
    AttributeValue value;
    AttributeSource source;

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("value", value);
        object.encode("source", source);
    }
    static AttributeData decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        return AttributeData{object.decode<AttributeValue>("value"),
                             object.decode<AttributeSource>("source")};
    }
    static constexpr std::string_view typeName = "AttributeData";

    friend bool operator==(const AttributeData&, const AttributeData&) = default;
};

} // namespace ulmark
