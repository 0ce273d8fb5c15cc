#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Box.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

namespace ulmark {

class AnyCodable;

// The JSON-safe form of an accessibility attribute value: what prefetched attribute caches hold
// and what command responses carry. Equality is by case and payload; reals compare numerically.
class AttributeValue {
public:
    struct String {
        std::string value;
        friend bool operator==(const String&, const String&) = default;
    };
    struct Bool {
        bool value;
        friend bool operator==(const Bool&, const Bool&) = default;
    };
    struct Int {
        std::int64_t value;
        friend bool operator==(const Int&, const Int&) = default;
    };
    struct Double {
        double value;
        friend bool operator==(const Double&, const Double&) = default;
    };
    struct Array {
        std::vector<AttributeValue> items;
        // Defined where AttributeValue is complete.
        friend bool operator==(const Array&, const Array&);
    };
    struct Dictionary {
        platform::Box<std::map<std::string, AttributeValue>> entries;
        friend bool operator==(const Dictionary&, const Dictionary&);
    };
    struct Null {
        friend bool operator==(const Null&, const Null&) = default;
    };

    static AttributeValue string(std::string value) { return AttributeValue(String{std::move(value)}); }
    static AttributeValue bool_(bool value) { return AttributeValue(Bool{value}); }
    static AttributeValue int_(std::int64_t value) { return AttributeValue(Int{value}); }
    static AttributeValue double_(double value) { return AttributeValue(Double{value}); }
    static AttributeValue array(std::vector<AttributeValue> items) {
        return AttributeValue(Array{std::move(items)});
    }
    static AttributeValue dictionary(std::map<std::string, AttributeValue> entries);
    static AttributeValue null() { return AttributeValue(Null{}); }

    // Converts a plain value: none is null; a platform number becomes a Boolean, an integer or a
    // real by its kind; texts, Booleans, lists and maps keep their shape; the platform's null
    // object is null; anything else (geometry, ranges, error codes, elements, other objects)
    // becomes the text of its description. Bound to the main thread like the element API.
    static AttributeValue from(const PlainValue& value);
    // Converts the value a type-erased JSON value wraps, by the same rules.
    static AttributeValue fromAnyCodable(const AnyCodable& value);

    // Typed views: the payload only when the value is of that very case, nothing converted.
    std::optional<std::string> stringValue() const;
    std::optional<bool> boolValue() const;
    std::optional<std::int64_t> intValue() const;
    std::optional<double> doubleValue() const;
    std::optional<std::vector<AttributeValue>> arrayValue() const;
    std::optional<std::map<std::string, AttributeValue>> dictionaryValue() const;
    bool isNull() const { return is<Null>(); }

    // The value as a plain value: integers and reals as platform numbers, lists and maps item by
    // item, null as none. Main thread.
    PlainValue anyValue() const;

    // "\"text\"" (inner quotes not escaped), "true", "1", "1.5", "[a, b]", "{\"k\": v}", "null".
    std::string description() const;

    // A single JSON value of the matching kind, never a tagged object.
    void encode(platform::json::Encoder& encoder) const;
    static AttributeValue decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "AttributeValue";

    PLATFORM_PAYLOAD_ACCESSORS(AttributeValue, String, Bool, Int, Double, Array, Dictionary, Null)
};

} // namespace ulmark
