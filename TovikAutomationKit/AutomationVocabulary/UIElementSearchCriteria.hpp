#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// How to find one element among detected elements: by label, by identifier or by element type
// name. How the match is made is the element lookup's business.
class UIElementSearchCriteria {
public:
    struct Label {
        std::string value;
        friend bool operator==(const Label&, const Label&) = default;
    };
    struct Identifier {
        std::string value;
        friend bool operator==(const Identifier&, const Identifier&) = default;
    };
    struct Type {
        std::string value;
        friend bool operator==(const Type&, const Type&) = default;
    };

    static UIElementSearchCriteria label(std::string value) {
        return UIElementSearchCriteria(Label{std::move(value)});
    }
    static UIElementSearchCriteria identifier(std::string value) {
        return UIElementSearchCriteria(Identifier{std::move(value)});
    }
    static UIElementSearchCriteria type(std::string value) {
        return UIElementSearchCriteria(Type{std::move(value)});
    }

    static constexpr std::string_view typeName = "UIElementSearchCriteria";
    void encode(platform::json::Encoder& encoder) const;
    // Reads "value" before judging "kind", so a missing value is reported even for an unknown
    // kind.
    static UIElementSearchCriteria decode(const platform::json::Decoder& decoder);

    PLATFORM_PAYLOAD_ACCESSORS(UIElementSearchCriteria, Label, Identifier, Type)
};

} // namespace tovik::automation
