#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCrashInventoryPairPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationObserverSemanticPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationPayloadValidationContext.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge {

// The one piece of evidence a certification producer returns: exactly one of the three closed
// payloads, written as an object whose single key names the case.
class TovikBridgeCertificationProducerPayload {
public:
    struct CrashInventoryPair {
        TovikBridgeCertificationCrashInventoryPairPayload value;
        friend bool operator==(const CrashInventoryPair&, const CrashInventoryPair&) = default;
    };
    struct MonitorSeal {
        TovikBridgeCertificationMonitorSealPayload value;
        friend bool operator==(const MonitorSeal&, const MonitorSeal&) = default;
    };
    struct ObserverSemantic {
        TovikBridgeCertificationObserverSemanticPayload value;
        friend bool operator==(const ObserverSemantic&, const ObserverSemantic&) = default;
    };

    static TovikBridgeCertificationProducerPayload
    crashInventoryPair(TovikBridgeCertificationCrashInventoryPairPayload value) {
        return TovikBridgeCertificationProducerPayload(CrashInventoryPair{std::move(value)});
    }
    static TovikBridgeCertificationProducerPayload
    monitorSeal(TovikBridgeCertificationMonitorSealPayload value) {
        return TovikBridgeCertificationProducerPayload(MonitorSeal{std::move(value)});
    }
    static TovikBridgeCertificationProducerPayload
    observerSemantic(TovikBridgeCertificationObserverSemanticPayload value) {
        return TovikBridgeCertificationProducerPayload(ObserverSemantic{std::move(value)});
    }

    // The kind of request this case answers.
    TovikBridgeCertificationProducerAttestationKind kind() const;

    // The present case's own validation against `context`; its errors pass through unchanged.
    // The maker's team is the configured one unless a caller passes another.
    void validate(const TovikBridgeCertificationPayloadValidationContext& context,
                  const std::optional<std::string>& makerTeamID = TovikBridgeConstants::makerTeamID()) const;

    static constexpr std::string_view typeName = "TovikBridgeCertificationProducerPayload";
    void encode(platform::json::Encoder& encoder) const;
    // Exactly one case key first ("Certification producer payload must contain exactly one
    // typed case"), then no other key at all, then the case's record.
    static TovikBridgeCertificationProducerPayload decode(const platform::json::Decoder& decoder);

    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeCertificationProducerPayload, CrashInventoryPair, MonitorSeal,
                               ObserverSemantic)
};

} // namespace tovik::bridge
