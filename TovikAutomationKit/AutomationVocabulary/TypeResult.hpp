#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The counts of one typing run.
struct TypeResult {
    std::int64_t totalCharacters = 0;
    std::int64_t keyPresses = 0;
    std::optional<std::int64_t> specialKeyPresses;

    friend bool operator==(const TypeResult&, const TypeResult&) = default;

    static constexpr std::string_view typeName = "TypeResult";
    void encode(platform::json::Encoder& encoder) const;
    static TypeResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
