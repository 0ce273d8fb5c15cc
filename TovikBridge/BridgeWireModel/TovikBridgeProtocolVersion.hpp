#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Platform/Core/Hash.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// The bridge protocol's version number; every feature gate compares a negotiated version with
// one of these. Ordered numerically by major, then minor (1.9 < 1.10).
struct TovikBridgeProtocolVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;

    friend constexpr bool operator==(const TovikBridgeProtocolVersion&,
                                     const TovikBridgeProtocolVersion&) = default;
    friend constexpr std::strong_ordering operator<=>(const TovikBridgeProtocolVersion&,
                                                      const TovikBridgeProtocolVersion&) = default;

    // "1.43", as messages show a version.
    std::string description() const;

    static constexpr std::string_view typeName = "TovikBridgeProtocolVersion";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeProtocolVersion decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge

template <> struct std::hash<tovik::bridge::TovikBridgeProtocolVersion> {
    std::size_t operator()(const tovik::bridge::TovikBridgeProtocolVersion& version) const noexcept {
        std::size_t seed = std::hash<std::int64_t>{}(version.major);
        platform::hashMix(seed, std::hash<std::int64_t>{}(version.minor));
        return seed;
    }
};
