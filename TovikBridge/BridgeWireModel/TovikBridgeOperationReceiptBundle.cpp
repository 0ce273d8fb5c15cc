/*
 * Turns a receipt bundle into JSON and back, and gives the canonical bytes of the whole bundle.
 * canonicalEncodedData runs encode below through the canonical encoder, so a renamed or added key
 * changes those bytes and any hash taken over them.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

platform::Bytes TovikBridgeOperationReceiptBundle::canonicalEncodedData() const {
    return TovikBridgeOperationReceiptCoding::canonicalData(*this);
}

void TovikBridgeOperationReceiptBundle::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    // The order of these calls does not shape the canonical form, which sorts the keys.
    object.encode("operationAttestation", operationAttestation);
    object.encode("operationSessionAttestation", operationSessionAttestation);
    object.encode("receipt", receipt);
    object.encode("canonicalListenerAttestationPayload", canonicalListenerAttestationPayload);
    object.encode("canonicalSessionAttestationPayload", canonicalSessionAttestationPayload);
    object.encode("canonicalReceiptPayload", canonicalReceiptPayload);
    object.encode("canonicalRequest", canonicalRequest);
    object.encode("canonicalResponse", canonicalResponse);
}

TovikBridgeOperationReceiptBundle
TovikBridgeOperationReceiptBundle::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // The values are matched to the struct's members by position. The last five share one type, so
    // two swapped lines would still compile and put bytes in the wrong member. Nothing here
    // compares the stored bytes with the decoded records; that is left to validate().
    return TovikBridgeOperationReceiptBundle{
        object.decode<TovikBridgeListenerAttestation>("operationAttestation"),
        object.decode<TovikBridgeOperationSessionAttestation>("operationSessionAttestation"),
        object.decode<TovikBridgeOperationReceipt>("receipt"),
        object.decode<platform::Bytes>("canonicalListenerAttestationPayload"),
        object.decode<platform::Bytes>("canonicalSessionAttestationPayload"),
        object.decode<platform::Bytes>("canonicalReceiptPayload"),
        object.decode<platform::Bytes>("canonicalRequest"),
        object.decode<platform::Bytes>("canonicalResponse")};
}

} // namespace tovik::bridge
