#pragma once

#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptTrustAnchor.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"

namespace tovik::bridge {

// One receipt with everything needed to verify it later without the host: both attestations, the
// bytes that were signed or hashed, and the canonical request and response. Bytes are written as
// Base64 text; a bundle is written to files and hashed in its canonical encoding.
//
// `validate()` proves only that the bundle is consistent and signed by the key it carries; it
// says nothing about whether that key is trusted. Trust comes from `validate(trustAnchor)`.
struct TovikBridgeOperationReceiptBundle {
    TovikBridgeListenerAttestation operationAttestation;
    TovikBridgeOperationSessionAttestation operationSessionAttestation;
    TovikBridgeOperationReceipt receipt;
    platform::Bytes canonicalListenerAttestationPayload;
    platform::Bytes canonicalSessionAttestationPayload;
    platform::Bytes canonicalReceiptPayload;
    // The inner request the attested operation carried (a projected action included).
    platform::Bytes canonicalRequest;
    platform::Bytes canonicalResponse;

    // Every rule in order, the first failure thrown: receipt errors (mostly mismatches with their
    // subject), signature errors and the target attribution's own error as they are; canonical
    // encoding errors pass through.
    void validateIntegrity() const;
    void validate() const { validateIntegrity(); }
    // The bundle's listener must be the one `trustAnchor` names before its integrity is judged.
    void validate(const TovikBridgeOperationReceiptTrustAnchor& trustAnchor) const;

    platform::Bytes canonicalEncodedData() const;

    friend bool operator==(const TovikBridgeOperationReceiptBundle&, const TovikBridgeOperationReceiptBundle&) = default;

    static constexpr std::string_view typeName = "TovikBridgeOperationReceiptBundle";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeOperationReceiptBundle decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
