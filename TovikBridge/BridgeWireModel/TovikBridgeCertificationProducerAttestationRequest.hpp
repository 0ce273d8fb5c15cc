#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerExpectation.hpp"

namespace tovik::bridge {

// A client's ask that the host fetch one piece of certification evidence from a local producer
// over its socket, within closed transport bounds.
struct TovikBridgeCertificationProducerAttestationRequest {
    std::int64_t schemaVersion = 1;
    TovikBridgeCertificationProducerAttestationKind kind =
        TovikBridgeCertificationProducerAttestationKind::monitorSeal;
    std::string executionNonce;
    platform::UUID monitorInstanceID;
    std::string producerSocketPath;
    TovikBridgeCertificationProducerExpectation expectedProducer;
    std::int64_t timeoutMilliseconds = 0;
    std::int64_t maximumResponseBytes = 0;

    // The transport bounds first ("Certification producer request is outside its closed
    // transport bounds"), then the expectation; both as the `invalidRequest` envelope.
    void validate() const;

    friend bool operator==(const TovikBridgeCertificationProducerAttestationRequest&,
                           const TovikBridgeCertificationProducerAttestationRequest&) = default;

    static constexpr std::string_view typeName = "TovikBridgeCertificationProducerAttestationRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCertificationProducerAttestationRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
