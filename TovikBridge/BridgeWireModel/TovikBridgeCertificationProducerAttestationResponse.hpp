#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAuthorization.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"

namespace tovik::bridge {

// What the host returns for one certification producer exchange: the challenge it sent, the
// producer it authenticated, the evidence as the producer sent it and when it was accepted.
struct TovikBridgeCertificationProducerAttestationResponse {
    std::int64_t schemaVersion = 1;
    TovikBridgeCertificationProducerAttestationKind kind =
        TovikBridgeCertificationProducerAttestationKind::monitorSeal;
    std::string executionNonce{};
    platform::UUID monitorInstanceID{};
    std::string challenge{};
    platform::UUID listenerInstanceID{};
    std::string listenerPublicKeySHA256{};
    TovikBridgeCertificationProducerAuthorization producer{};
    TovikBridgeCertificationProducerPayload payload;
    std::int64_t observedAtUnixMilliseconds = 0;

    // Binds the response to `request` and its expected producer: the request's own check, the
    // producer's, then `receiptMismatch("certification producer response envelope")` for the
    // echoed fields, the payload's case and the time stamp. The maker's team is the configured
    // one unless a caller passes another.
    void validateEnvelope(
        const TovikBridgeCertificationProducerAttestationRequest& request,
        const std::optional<std::string>& makerTeamID = TovikBridgeConstants::makerTeamID()) const;
    // The envelope, the listener attestation's signature, the listener it names
    // (`receiptMismatch("certification producer response identity")`), then the evidence.
    void validate(const TovikBridgeCertificationProducerAttestationRequest& request,
                  const TovikBridgeListenerAttestation& listenerAttestation,
                  const std::optional<std::string>& makerTeamID = TovikBridgeConstants::makerTeamID()) const;

    // The lower-case hexadecimal SHA-256 of the listener's public key bytes, as a challenge
    // and a response name the listener.
    static std::string listenerPublicKeyDigest(const TovikBridgeListenerAttestation& listenerAttestation);

    friend bool operator==(const TovikBridgeCertificationProducerAttestationResponse&,
                           const TovikBridgeCertificationProducerAttestationResponse&) = default;

    static constexpr std::string_view typeName = "TovikBridgeCertificationProducerAttestationResponse";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCertificationProducerAttestationResponse decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
