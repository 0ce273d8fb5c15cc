#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"

namespace tovik::bridge {

namespace detail {

// What the listener key signs: the session attestation's fields 1 to 10.
struct OperationSessionAttestationUnsignedPayload {
    std::int64_t schemaVersion = 1;
    platform::UUID sessionID;
    platform::UUID listenerInstanceID;
    std::string listenerPublicKeySHA256;
    platform::UUID clientInstanceID;
    TovikBridgeOperationProcessIdentity client;
    std::int64_t maximumRequestCount = 0;
    std::int64_t remainingClaimCount = 0;
    std::optional<platform::UUID> predecessorSessionID;
    std::int64_t createdAtUnixMilliseconds = 0;

    friend bool operator==(const OperationSessionAttestationUnsignedPayload&,
                           const OperationSessionAttestationUnsignedPayload&) = default;

    static constexpr std::string_view typeName = "UnsignedPayload";
    void encode(platform::json::Encoder& encoder) const;
    static OperationSessionAttestationUnsignedPayload decode(const platform::json::Decoder& decoder);
};

} // namespace detail

// One operation session of one client, signed with the listener key: bound to the listener,
// the client, a request budget and, after a rollover, the session it replaces.
struct TovikBridgeOperationSessionAttestation : detail::OperationSessionAttestationUnsignedPayload {
    using UnsignedPayload = detail::OperationSessionAttestationUnsignedPayload;

    platform::Bytes signature;

    static TovikBridgeOperationSessionAttestation assembled(const UnsignedPayload& payload,
                                                            platform::Bytes signature) {
        return TovikBridgeOperationSessionAttestation{payload, std::move(signature)};
    }
    // Fields 1 to 10 with schema version 1.
    UnsignedPayload unsignedPayload() const;

    // Verifies the listener first (its error passes through), then this record's fields
    // (invalidOperationSessionAttestation) and its signature by the listener key
    // (invalidOperationSessionSignature).
    void validateSignature(const TovikBridgeListenerAttestation& listenerAttestation) const;

    friend bool operator==(const TovikBridgeOperationSessionAttestation&,
                           const TovikBridgeOperationSessionAttestation&) = default;

    static constexpr std::string_view typeName = "TovikBridgeOperationSessionAttestation";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeOperationSessionAttestation decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
