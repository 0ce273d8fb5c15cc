#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik {

// The exact process generation (and window) an action was pinned to. Built without checks so
// that callers can state what they saw; the JSON reader is where values from elsewhere are
// refused.
struct DesktopActionTargetReceipt {
    std::int32_t processIdentifier = 0;
    // The same value `ApplicationProcessIdentity` carries for the process generation.
    std::uint64_t processStartIdentity = 0;
    std::optional<std::int64_t> windowID;

    friend bool operator==(const DesktopActionTargetReceipt&, const DesktopActionTargetReceipt&) = default;

    static constexpr std::string_view typeName = "DesktopActionTargetReceipt";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopActionTargetReceipt decode(const platform::json::Decoder& decoder);
};

} // namespace tovik
