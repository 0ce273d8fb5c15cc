#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationObserverSemanticPayload.hpp"

#include <utility>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using ObserverSemantic = TovikBridgeCertificationObserverSemanticPayload;

namespace {

// clang-format off
#define TOVIK_OBSERVER_SEMANTIC_KEYS(X)               \
    X(schemaVersion, "schemaVersion")                 \
    X(target, "target")                               \
    X(focusedElement, "focusedElement")               \
    X(observationInterval, "observationInterval")     \
    X(requestMarker, "requestMarker")                 \
    X(beforeValue, "beforeValue")                     \
    X(expectedValue, "expectedValue")                 \
    X(observedValue, "observedValue")                 \
    X(restoredValue, "restoredValue")                 \
    X(beforeValueSHA256, "beforeValueSHA256")         \
    X(expectedValueSHA256, "expectedValueSHA256")     \
    X(observedValueSHA256, "observedValueSHA256")     \
    X(restoredValueSHA256, "restoredValueSHA256")     \
    X(passed, "passed")                               \
    X(restored, "restored")                           \
    X(readbackBundles, "readbackBundles")
PLATFORM_ENUM(ObserverSemanticPayloadKeys, TOVIK_OBSERVER_SEMANTIC_KEYS)
#undef TOVIK_OBSERVER_SEMANTIC_KEYS

#define TOVIK_OBSERVER_SEMANTIC_INTERVAL_KEYS(X)                      \
    X(startedAtUnixMilliseconds, "startedAtUnixMilliseconds")         \
    X(completedAtUnixMilliseconds, "completedAtUnixMilliseconds")
PLATFORM_ENUM(ObserverSemanticIntervalKeys, TOVIK_OBSERVER_SEMANTIC_INTERVAL_KEYS)
#undef TOVIK_OBSERVER_SEMANTIC_INTERVAL_KEYS
// clang-format on

} // namespace

ObserverSemantic::TovikBridgeCertificationObserverSemanticPayload(
    std::int64_t schemaVersion, automation::WindowMutationIdentity target,
    automation::FocusedElementIdentity focusedElement, ObservationInterval observationInterval,
    std::string requestMarker, std::string beforeValue, std::string expectedValue, std::string observedValue,
    std::string restoredValue, std::vector<TovikBridgeOperationReceiptBundle> readbackBundles)
    : schemaVersion_(schemaVersion), target_(std::move(target)), focusedElement_(std::move(focusedElement)),
      observationInterval_(observationInterval), requestMarker_(std::move(requestMarker)),
      beforeValue_(std::move(beforeValue)), expectedValue_(std::move(expectedValue)),
      observedValue_(std::move(observedValue)), restoredValue_(std::move(restoredValue)),
      readbackBundles_(std::move(readbackBundles)) {
    using platform::text::canonicallyEquals;
    beforeValueSHA256_ = valueDigest(beforeValue_);
    expectedValueSHA256_ = valueDigest(expectedValue_);
    observedValueSHA256_ = valueDigest(observedValue_);
    restoredValueSHA256_ = valueDigest(restoredValue_);
    // Writing the value the element already held proves nothing about the operation.
    passed_ =
        !canonicallyEquals(beforeValue_, expectedValue_) && canonicallyEquals(observedValue_, expectedValue_);
    restored_ = canonicallyEquals(restoredValue_, beforeValue_);
}

std::string ObserverSemantic::valueDigest(std::string_view value) {
    return TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf(value));
}

void ObserverSemantic::ObservationInterval::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("startedAtUnixMilliseconds", startedAtUnixMilliseconds);
    object.encode("completedAtUnixMilliseconds", completedAtUnixMilliseconds);
}

ObserverSemantic::ObservationInterval
ObserverSemantic::ObservationInterval::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<ObserverSemanticIntervalKeys>(
        decoder, "Certification semantic observation interval");
    const auto object = decoder.object();
    ObservationInterval result;
    result.startedAtUnixMilliseconds = object.decode<std::int64_t>("startedAtUnixMilliseconds");
    result.completedAtUnixMilliseconds = object.decode<std::int64_t>("completedAtUnixMilliseconds");
    return result;
}

void ObserverSemantic::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion_);
    object.encode("target", target_);
    object.encode("focusedElement", focusedElement_);
    object.encode("observationInterval", observationInterval_);
    object.encode("requestMarker", requestMarker_);
    object.encode("beforeValue", beforeValue_);
    object.encode("expectedValue", expectedValue_);
    object.encode("observedValue", observedValue_);
    object.encode("restoredValue", restoredValue_);
    object.encode("beforeValueSHA256", beforeValueSHA256_);
    object.encode("expectedValueSHA256", expectedValueSHA256_);
    object.encode("observedValueSHA256", observedValueSHA256_);
    object.encode("restoredValueSHA256", restoredValueSHA256_);
    object.encode("passed", passed_);
    object.encode("restored", restored_);
    object.encode("readbackBundles", readbackBundles_);
}

ObserverSemantic ObserverSemantic::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<ObserverSemanticPayloadKeys>(
        decoder, "Certification observer semantic payload");
    const auto object = decoder.object();
    ObserverSemantic payload;
    payload.schemaVersion_ = object.decode<std::int64_t>("schemaVersion");
    payload.target_ = object.decode<automation::WindowMutationIdentity>("target");
    payload.focusedElement_ = object.decode<automation::FocusedElementIdentity>("focusedElement");
    payload.observationInterval_ = object.decode<ObservationInterval>("observationInterval");
    payload.requestMarker_ = object.decode<std::string>("requestMarker");
    payload.beforeValue_ = object.decode<std::string>("beforeValue");
    payload.expectedValue_ = object.decode<std::string>("expectedValue");
    payload.observedValue_ = object.decode<std::string>("observedValue");
    payload.restoredValue_ = object.decode<std::string>("restoredValue");
    payload.beforeValueSHA256_ = object.decode<std::string>("beforeValueSHA256");
    payload.expectedValueSHA256_ = object.decode<std::string>("expectedValueSHA256");
    payload.observedValueSHA256_ = object.decode<std::string>("observedValueSHA256");
    payload.restoredValueSHA256_ = object.decode<std::string>("restoredValueSHA256");
    payload.passed_ = object.decode<bool>("passed");
    payload.restored_ = object.decode<bool>("restored");
    payload.readbackBundles_ =
        object.decode<std::vector<TovikBridgeOperationReceiptBundle>>("readbackBundles");
    return payload;
}

} // namespace tovik::bridge
