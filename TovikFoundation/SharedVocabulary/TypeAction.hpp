#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikFoundation/SharedVocabulary/SpecialKey.hpp"

namespace tovik {

// One step of a typing request: type a text, press a special key, or clear the field.
// JSON: {"kind":"text","text":…}, {"kind":"key","key":<SpecialKey>}, {"kind":"clear"}.
class TypeAction {
public:
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Key {
        SpecialKey key;
        bool operator==(const Key&) const = default;
    };
    struct Clear {
        bool operator==(const Clear&) const = default;
    };

    static TypeAction text(std::string value) { return TypeAction(Text{std::move(value)}); }
    static TypeAction key(SpecialKey value) { return TypeAction(Key{value}); }
    static TypeAction clear() { return TypeAction(Clear{}); }

    PLATFORM_PAYLOAD_ACCESSORS(TypeAction, Text, Key, Clear)

public:
    bool isClear() const { return is<Clear>(); }
    // An empty text has nothing to write into the value, so it cannot go that way.
    bool mayUseAccessibilityValueDelivery() const;

    static constexpr std::string_view typeName = "TypeAction";
    void encode(platform::json::Encoder& encoder) const;
    static TypeAction decode(const platform::json::Decoder& decoder);
};

} // namespace tovik
