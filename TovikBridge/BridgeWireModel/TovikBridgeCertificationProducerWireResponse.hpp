#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerPayload.hpp"

namespace tovik::bridge {

// The one record a certification producer writes back: the challenge's fields echoed, then
// its evidence. Only a claim until the host has checked the echo and the producer.
struct TovikBridgeCertificationProducerWireResponse {
    std::int64_t schemaVersion = 1;
    TovikBridgeCertificationProducerAttestationKind kind =
        TovikBridgeCertificationProducerAttestationKind::monitorSeal;
    std::string executionNonce{};
    platform::UUID monitorInstanceID{};
    std::string challenge{};
    platform::UUID listenerInstanceID{};
    std::string listenerPublicKeySHA256{};
    TovikBridgeCertificationProducerPayload payload;

    friend bool operator==(const TovikBridgeCertificationProducerWireResponse&,
                           const TovikBridgeCertificationProducerWireResponse&) = default;

    static constexpr std::string_view typeName = "TovikBridgeCertificationProducerWireResponse";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCertificationProducerWireResponse decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
