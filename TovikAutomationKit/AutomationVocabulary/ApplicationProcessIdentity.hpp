#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One process generation: a process id together with the start identity of the process that
// had it, so that an id handed to a later process never matches an identity taken earlier.
// Built without checks; consumers that need a positive id check it themselves.
struct ApplicationProcessIdentity {
    std::int32_t processIdentifier = 0;
    // When the process started, in microseconds.
    std::uint64_t processStartIdentity = 0;

    friend bool operator==(const ApplicationProcessIdentity&, const ApplicationProcessIdentity&) = default;

    static constexpr std::string_view typeName = "ApplicationProcessIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static ApplicationProcessIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
