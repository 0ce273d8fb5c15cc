#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationResponse.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using Disposition = TovikBridgeProcessGenerationDisposition;

namespace {

[[noreturn]] void mismatch(const char* what) {
    throw TovikBridgeOperationReceiptError::receiptMismatch(what);
}

} // namespace

void TovikBridgeProcessGenerationObservationResponse::validate(
    const TovikBridgeProcessGenerationObservationRequest& request) const {
    try {
        request.validate();
    } catch (const TovikBridgeErrorEnvelope&) {
        mismatch("process-generation observation identity");
    }
    if (observed && !observed->isValid())
        mismatch("process-generation observation identity");
    if (schemaVersion != 1 || expected != request.expected || observationStartedAtUnixMilliseconds < 1 ||
        observationCompletedAtUnixMilliseconds < observationStartedAtUnixMilliseconds) {
        mismatch("process-generation observation request and timing");
    }
    const TovikBridgeProcessGenerationIdentity& asked = request.expected;
    switch (disposition) {
    case Disposition::sameGenerationAlive:
        if (!observed || *observed != asked)
            mismatch("same-generation observation identity");
        return;
    case Disposition::exactGenerationAbsent:
        if (observed)
            mismatch("absent process-generation observation identity");
        return;
    case Disposition::pidReused:
        if (!observed || observed->processIdentifier != asked.processIdentifier ||
            observed->processStartIdentity == 0 ||
            observed->processStartIdentity == asked.processStartIdentity) {
            mismatch("reused process-generation observation identity");
        }
        return;
    }
}

void TovikBridgeProcessGenerationObservationResponse::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("expected", expected);
    object.encode("disposition", disposition);
    // Strict records write an absent value as null.
    if (observed) {
        object.encode("observed", *observed);
    } else {
        object.encodeNull("observed");
    }
    object.encode("observationStartedAtUnixMilliseconds", observationStartedAtUnixMilliseconds);
    object.encode("observationCompletedAtUnixMilliseconds", observationCompletedAtUnixMilliseconds);
}

TovikBridgeProcessGenerationObservationResponse
TovikBridgeProcessGenerationObservationResponse::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CodingKeys>(decoder, "Bridge payload");
    const auto object = decoder.object();
    TovikBridgeProcessGenerationObservationResponse response;
    response.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    response.expected = object.decode<TovikBridgeProcessGenerationIdentity>("expected");
    response.disposition = object.decode<Disposition>("disposition");
    response.observed = object.decodeIfPresent<TovikBridgeProcessGenerationIdentity>("observed");
    response.observationStartedAtUnixMilliseconds =
        object.decode<std::int64_t>("observationStartedAtUnixMilliseconds");
    response.observationCompletedAtUnixMilliseconds =
        object.decode<std::int64_t>("observationCompletedAtUnixMilliseconds");
    return response;
}

} // namespace tovik::bridge
