#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

namespace ulmark {

class Element;

// One attribute value made safe for JSON: nesting is cut at a fixed depth and element
// references become short placeholder texts, so whatever an element reports can be written.
// Equal when both hold no value or both hold equal values.
class AXValueWrapper {
public:
    // Absent only when the wrapped value itself was absent.
    std::optional<AttributeValue> anyValue;

    AXValueWrapper() = default;
    // Wraps an attribute value; none (at the top) gives no value. The items of a list or map
    // handed in directly each start at depth 0. Logs its steps at debug level. Never fails.
    explicit AXValueWrapper(const std::optional<PlainValue>& value);
    // The layer's own elements become "<Element_RS: " + their raw one-line description + ">";
    // a list of them an array of such texts. Main domain only, as the descriptions read the
    // elements.
    explicit AXValueWrapper(const Element& element);
    explicit AXValueWrapper(const std::vector<Element>& elements);

    // {"anyValue": <value>}, or {} without a value. Reading ignores other keys; a missing or
    // null "anyValue" reads as no value.
    void encode(platform::json::Encoder& encoder) const;
    static AXValueWrapper decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "AXValueWrapper";

    friend bool operator==(const AXValueWrapper&, const AXValueWrapper&) = default;

private:
    // Values are immutable and built from their parts, so none can contain itself: bounding the
    // depth is all the guarding a value needs. Platform containers are taken apart one level
    // at a time, so even a very deep one is never visited below the bound.
    static PlainValue recursivelySanitizeWithDepth(const PlainValue& value, std::int64_t depth);
    static std::string elementPlaceholder(const Element& element);
};

} // namespace ulmark
