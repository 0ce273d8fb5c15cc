#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerExpectation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge {

// The producer identity the host established on the producer's socket.
struct TovikBridgeCertificationProducerAuthorization {
    std::int32_t processIdentifier = 0;
    std::int32_t processIdentifierVersion = 0;
    std::uint64_t processStartIdentity = 0;
    std::string codeSignatureHash;
    std::string signingIdentifier;
    std::string teamIdentifier;
    std::string sourceCommit;
    std::string executableSHA256;

    // Throws `receiptMismatch("certification producer authorization")` unless the producer is
    // the expected generation, signed with the kind's identifier by the maker's team. The team
    // is the configured one unless a caller passes another; with none configured this fails.
    void validate(const TovikBridgeCertificationProducerExpectation& expected,
                  TovikBridgeCertificationProducerAttestationKind kind,
                  const std::optional<std::string>& makerTeamID = TovikBridgeConstants::makerTeamID()) const;

    friend bool operator==(const TovikBridgeCertificationProducerAuthorization&,
                           const TovikBridgeCertificationProducerAuthorization&) = default;

    static constexpr std::string_view typeName = "TovikBridgeCertificationProducerAuthorization";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCertificationProducerAuthorization decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
