#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationDisposition.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationRequest.hpp"

namespace tovik::bridge {

// The host's verdict on one expected generation (response case `processGenerationObservation`).
// A decoded response proves nothing until `validate(request)` passes.
struct TovikBridgeProcessGenerationObservationResponse {
#define TOVIK_BRIDGE_PROCESS_GENERATION_RESPONSE_KEYS(X)                                                     \
    X(schemaVersion, "schemaVersion")                                                                        \
    X(expected, "expected") X(disposition, "disposition") X(observed, "observed")                            \
        X(observationStartedAtUnixMilliseconds, "observationStartedAtUnixMilliseconds")                      \
            X(observationCompletedAtUnixMilliseconds, "observationCompletedAtUnixMilliseconds")
    PLATFORM_NESTED_ENUM(CodingKeys, TOVIK_BRIDGE_PROCESS_GENERATION_RESPONSE_KEYS)
#undef TOVIK_BRIDGE_PROCESS_GENERATION_RESPONSE_KEYS

    std::int64_t schemaVersion = 0;
    TovikBridgeProcessGenerationIdentity expected;
    TovikBridgeProcessGenerationDisposition disposition =
        TovikBridgeProcessGenerationDisposition::sameGenerationAlive;
    std::optional<TovikBridgeProcessGenerationIdentity> observed;
    std::int64_t observationStartedAtUnixMilliseconds = 0;
    std::int64_t observationCompletedAtUnixMilliseconds = 0;

    // Throws `receiptMismatch` unless this answers `request` consistently.
    void validate(const TovikBridgeProcessGenerationObservationRequest& request) const;

    friend bool operator==(const TovikBridgeProcessGenerationObservationResponse&,
                           const TovikBridgeProcessGenerationObservationResponse&) = default;

    static constexpr std::string_view typeName = "TovikBridgeProcessGenerationObservationResponse";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeProcessGenerationObservationResponse decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
