#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// One process generation: a process id with the start identity that tells its reuses apart.
// The start identity travels as canonical positive decimal text.
struct TovikBridgeProcessGenerationIdentity {
#define TOVIK_BRIDGE_PROCESS_GENERATION_IDENTITY_KEYS(X)                                                     \
    X(processIdentifier, "processIdentifier") X(processStartIdentity, "processStartIdentity")
    PLATFORM_NESTED_ENUM(CodingKeys, TOVIK_BRIDGE_PROCESS_GENERATION_IDENTITY_KEYS)
#undef TOVIK_BRIDGE_PROCESS_GENERATION_IDENTITY_KEYS

    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;

    // Throws the `invalidRequest` envelope unless the process id and start identity are positive.
    void validate() const;
    bool isValid() const {
        return processIdentifier > 0 && processStartIdentity != 0;
    }

    friend bool operator==(const TovikBridgeProcessGenerationIdentity&,
                           const TovikBridgeProcessGenerationIdentity&) = default;

    static constexpr std::string_view typeName = "TovikBridgeProcessGenerationIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeProcessGenerationIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
