#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationKind.hpp"

namespace tovik::bridge {

// What the host writes to a certification producer: the request's run, a fresh challenge and
// the listener the answer is to be bound to.
struct TovikBridgeCertificationProducerChallenge {
    std::int64_t schemaVersion = 1;
    TovikBridgeCertificationProducerAttestationKind kind =
        TovikBridgeCertificationProducerAttestationKind::monitorSeal;
    std::string executionNonce;
    platform::UUID monitorInstanceID;
    std::string challenge;
    platform::UUID listenerInstanceID;
    std::string listenerPublicKeySHA256;

    friend bool operator==(const TovikBridgeCertificationProducerChallenge&,
                           const TovikBridgeCertificationProducerChallenge&) = default;

    static constexpr std::string_view typeName = "TovikBridgeCertificationProducerChallenge";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCertificationProducerChallenge decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
