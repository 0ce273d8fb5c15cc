#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// One process generation with its code identity, as signed records name host and client.
// Built without checks; decoding and the attestation checks judge the values.
struct TovikBridgeOperationProcessIdentity {
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    // Lower-case hexadecimal code-directory hash; compared as exact text.
    std::string codeSignatureHash;

    friend bool operator==(const TovikBridgeOperationProcessIdentity&,
                           const TovikBridgeOperationProcessIdentity&) = default;

    static constexpr std::string_view typeName = "TovikBridgeOperationProcessIdentity";
    // The start identity travels as decimal text.
    void encode(platform::json::Encoder& encoder) const;
    // Refuses a process id below 1, a start identity that is not canonical decimal text and an
    // empty hash (a start identity of 0 passes here).
    static TovikBridgeOperationProcessIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
