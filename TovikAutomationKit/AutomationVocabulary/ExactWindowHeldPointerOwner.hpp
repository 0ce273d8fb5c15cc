#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

// The holder of held pointers. An owner is recognised only when both values match; receipts
// repeat the identifier, never the secret.
struct ExactWindowHeldPointerOwner {
    platform::UUID identifier;
    platform::UUID secret;

    friend auto operator<=>(const ExactWindowHeldPointerOwner&, const ExactWindowHeldPointerOwner&) = default;
    friend bool operator==(const ExactWindowHeldPointerOwner&, const ExactWindowHeldPointerOwner&) = default;

    static constexpr std::string_view typeName = "ExactWindowHeldPointerOwner";
    void encode(platform::json::Encoder& encoder) const;
    static ExactWindowHeldPointerOwner decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

template <> struct std::hash<tovik::automation::ExactWindowHeldPointerOwner> {
    std::size_t operator()(const tovik::automation::ExactWindowHeldPointerOwner& owner) const noexcept;
};
