#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"

namespace tovik::bridge {

namespace detail {

// What the listener key signs: the attestation's fields 1 to 6.
struct ListenerAttestationUnsignedPayload {
    std::int64_t schemaVersion = 1;
    platform::UUID listenerInstanceID;
    // The raw 32-byte Ed25519 public key.
    platform::Bytes publicKey;
    TovikBridgeOperationProcessIdentity host;
    std::int64_t createdAtUnixMilliseconds = 0;
    std::string receiptArchiveDirectory;

    friend bool operator==(const ListenerAttestationUnsignedPayload&,
                           const ListenerAttestationUnsignedPayload&) = default;

    static constexpr std::string_view typeName = "UnsignedPayload";
    void encode(platform::json::Encoder& encoder) const;
    static ListenerAttestationUnsignedPayload decode(const platform::json::Decoder& decoder);
};

} // namespace detail

// The host's signed self-description for one listener lifetime: the signed fields followed by
// the signature. What a peer sends is only a claim until `validateSignature` passes.
struct TovikBridgeListenerAttestation : detail::ListenerAttestationUnsignedPayload {
    using UnsignedPayload = detail::ListenerAttestationUnsignedPayload;

    // 64-byte Ed25519 signature over the canonical unsigned payload.
    platform::Bytes signature;

    // The attestation a signer assembles from the payload it signed.
    static TovikBridgeListenerAttestation assembled(const UnsignedPayload& payload, platform::Bytes signature) {
        return TovikBridgeListenerAttestation{payload, std::move(signature)};
    }
    // Fields 1 to 6 with schema version 1, as the signature covers them.
    UnsignedPayload unsignedPayload() const;

    // Checks the fields, then the signature over canonical bytes rebuilt from the values:
    // invalidListenerAttestation, then invalidListenerSignature; encoding errors pass through.
    void validateSignature() const;

    friend bool operator==(const TovikBridgeListenerAttestation&, const TovikBridgeListenerAttestation&) = default;

    static constexpr std::string_view typeName = "TovikBridgeListenerAttestation";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeListenerAttestation decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
