#pragma once

#include <cstdint>
#include <string_view>

#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationIdentity.hpp"

namespace tovik::bridge {

// Asks whether one exact process generation is still alive (request case
// `observeProcessGeneration`). Decoded strictly; checked only by `validate()`.
struct TovikBridgeProcessGenerationObservationRequest {
#define TOVIK_BRIDGE_PROCESS_GENERATION_REQUEST_KEYS(X)                                                      \
    X(schemaVersion, "schemaVersion") X(expected, "expected")
    PLATFORM_NESTED_ENUM(CodingKeys, TOVIK_BRIDGE_PROCESS_GENERATION_REQUEST_KEYS)
#undef TOVIK_BRIDGE_PROCESS_GENERATION_REQUEST_KEYS

    std::int64_t schemaVersion = 0;
    TovikBridgeProcessGenerationIdentity expected;

    // Throws the `invalidRequest` envelope for another schema or an invalid identity.
    void validate() const;

    friend bool operator==(const TovikBridgeProcessGenerationObservationRequest&,
                           const TovikBridgeProcessGenerationObservationRequest&) = default;

    static constexpr std::string_view typeName = "TovikBridgeProcessGenerationObservationRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeProcessGenerationObservationRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
