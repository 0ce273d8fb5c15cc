/*
 * Carries one of three evidence payloads and routes each operation to the one present. The case,
 * the attestation kind and the JSON key stand in one-to-one relation: kind() maps the case to its
 * kind, and producerPayloadCaseKey maps the kind to the key used for both writing and reading. A
 * new case therefore has to be added to both mappings, to each visit and to the switch in decode.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerPayload.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"

namespace tovik::bridge {

namespace json = platform::json;

using ProducerPayloadKind = TovikBridgeCertificationProducerAttestationKind;

namespace {

// The JSON key of the case that answers `kind`.
std::string_view producerPayloadCaseKey(ProducerPayloadKind kind) {
    switch (kind) {
    case ProducerPayloadKind::crashInventoryPair:
        return "crashInventoryPair";
    case ProducerPayloadKind::monitorSeal:
        return "monitorSeal";
    case ProducerPayloadKind::observerSemantic:
        return "observerSemantic";
    }
    // Reached only if kind holds a value outside the named enumerators, which the language allows
    // for an enum; a return is needed on that path too.
    return "observerSemantic";
}

} // namespace

TovikBridgeCertificationProducerAttestationKind TovikBridgeCertificationProducerPayload::kind() const {
    return visit(platform::Overloaded{
        [](const CrashInventoryPair&) { return ProducerPayloadKind::crashInventoryPair; },
        [](const MonitorSeal&) { return ProducerPayloadKind::monitorSeal; },
        [](const ObserverSemantic&) { return ProducerPayloadKind::observerSemantic; },
    });
}

void TovikBridgeCertificationProducerPayload::validate(
    const TovikBridgeCertificationPayloadValidationContext& context,
    const std::optional<std::string>& makerTeamID) const {
    // The crash inventory payload takes no team, so makerTeamID has no effect for that case.
    visit(platform::Overloaded{
        [&](const CrashInventoryPair& pair) { pair.value.validate(context); },
        [&](const MonitorSeal& seal) { seal.value.validate(context, makerTeamID); },
        [&](const ObserverSemantic& observer) { observer.value.validate(context, makerTeamID); },
    });
}

void TovikBridgeCertificationProducerPayload::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    const std::string_view key = producerPayloadCaseKey(kind());
    visit(platform::Overloaded{
        [&](const CrashInventoryPair& pair) { object.encode(key, pair.value); },
        [&](const MonitorSeal& seal) { object.encode(key, seal.value); },
        [&](const ObserverSemantic& observer) { object.encode(key, observer.value); },
    });
}

TovikBridgeCertificationProducerPayload
TovikBridgeCertificationProducerPayload::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    std::optional<ProducerPayloadKind> present;
    std::int64_t caseCount = 0;
    for (const ProducerPayloadKind kind : platform::allCases<ProducerPayloadKind>()) {
        if (!object.contains(producerPayloadCaseKey(kind)))
            continue;
        present = kind;
        ++caseCount;
    }
    // An object holding both monitorSeal and observerSemantic counts 2 and an empty one 0; both
    // stop here. The dereference of present below relies on corrupted throwing, since present is
    // empty when the count is 0.
    if (caseCount != 1)
        decoder.corrupted("Certification producer payload must contain exactly one typed case");
    const std::string key(producerPayloadCaseKey(*present));
    // One known case may still sit beside unknown keys, as in monitorSeal with extra, so the key
    // set is closed before the record is decoded.
    TovikBridgeClosedPayload::requireExactKeys({key}, decoder, "Certification producer payload");
    switch (*present) {
    case ProducerPayloadKind::crashInventoryPair:
        return crashInventoryPair(object.decode<TovikBridgeCertificationCrashInventoryPairPayload>(key));
    case ProducerPayloadKind::monitorSeal:
        return monitorSeal(object.decode<TovikBridgeCertificationMonitorSealPayload>(key));
    case ProducerPayloadKind::observerSemantic:
        return observerSemantic(object.decode<TovikBridgeCertificationObserverSemanticPayload>(key));
    }
    return observerSemantic(object.decode<TovikBridgeCertificationObserverSemanticPayload>(key));
}

} // namespace tovik::bridge
