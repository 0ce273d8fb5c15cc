#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// What a click, a wait or a focus aims at: a snapshot element, a screen point, or text the click
// service resolves to one element. Coded as an object tagged by "kind".
class ClickTarget {
public:
    struct ElementId {
        std::string value;
        friend bool operator==(const ElementId&, const ElementId&) = default;
    };
    struct Coordinates {
        platform::Point point;
        friend bool operator==(const Coordinates&, const Coordinates&) = default;
    };
    struct Query {
        std::string value;
        friend bool operator==(const Query&, const Query&) = default;
    };

    static ClickTarget elementId(std::string value) { return ClickTarget(ElementId{std::move(value)}); }
    static ClickTarget coordinates(platform::Point point) { return ClickTarget(Coordinates{point}); }
    static ClickTarget query(std::string value) { return ClickTarget(Query{std::move(value)}); }

    static constexpr std::string_view typeName = "ClickTarget";
    void encode(platform::json::Encoder& encoder) const;
    static ClickTarget decode(const platform::json::Decoder& decoder);

    PLATFORM_PAYLOAD_ACCESSORS(ClickTarget, ElementId, Coordinates, Query)
};

} // namespace tovik::automation
