#pragma once

// Certification attestation answers for tests: a request for crash inventory evidence, the
// producer a host would find for it and a clean crash inventory pair, bound to a listener.
// Producers are signed by the seal fixtures' throwaway team. Nothing here is used outside tests.

#include <string>
#include <utility>
#include <vector>

#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"

namespace tovik::bridge::testing::certification {

using CrashInventoryPair = TovikBridgeCertificationCrashInventoryPairPayload;

// The seal fixtures' run, asking for crash inventory evidence instead.
inline TovikBridgeCertificationProducerAttestationRequest crashPairRequest() {
    auto request = sealContext().request;
    request.kind = TovikBridgeCertificationProducerAttestationKind::crashInventoryPair;
    return request;
}

// The request's expected producer as the host authenticates it: signed for the request's kind by
// `team`, with its own source commit and executable digest.
inline TovikBridgeCertificationProducerAuthorization
authorizedProducer(const TovikBridgeCertificationProducerAttestationRequest& request,
                   const std::string& team = throwawayTeam) {
    const auto& expected = request.expectedProducer;
    return {expected.processIdentifier,
            1,
            expected.processStartIdentity,
            expected.codeSignatureHash,
            std::string(TovikBridgeCertificationValidation::requiredSigningIdentifier(request.kind)),
            team,
            hexOf('2', 40),
            hexOf('3', 64)};
}

// One inventory of the current user's reports under the producer's prefixes, taken over 1.5 s.
inline CrashInventoryPair::Inventory crashInventory(CrashInventoryPair::Role role, std::int64_t startedAt,
                                                    std::vector<CrashInventoryPair::Entry> entries) {
    return {role,
            "8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4",
            "host-1.local",
            std::move(entries),
            3,
            1000,
            startedAt,
            startedAt + 1500};
}

// A matrix step of `producer` for the run `request` names: no reports before or after, passed.
inline CrashInventoryPair
cleanCrashInventoryPair(const TovikBridgeCertificationProducerAttestationRequest& request,
                        const TovikBridgeCertificationProducerAuthorization& producer) {
    using Role = CrashInventoryPair::Role;
    CrashInventoryPair payload;
    payload.schemaVersion = 4;
    payload.captureID = request.executionNonce;
    payload.source = {producer.sourceCommit,
                      producer.executableSHA256,
                      2,
                      1,
                      hexOf('e', 64),
                      CrashInventoryPair::ScanDomain::currentUserDiagnosticReports,
                      {"Tovik", "zef-desktop"}};
    payload.before = crashInventory(Role::matrixBefore, 1'700'000'000'000, {});
    payload.after = crashInventory(Role::matrixAfter, 1'700'000'002'000, {});
    payload.result = {true, {}, {}, {}};
    return payload;
}

// The answer to `request` from `producer` with `payload`, as the host behind `listener` returns it.
inline TovikBridgeCertificationProducerAttestationResponse
attestationResponse(const TovikBridgeCertificationProducerAttestationRequest& request,
                    const TovikBridgeListenerAttestation& listener,
                    const TovikBridgeCertificationProducerAuthorization& producer,
                    TovikBridgeCertificationProducerPayload payload) {
    return {1,
            request.kind,
            request.executionNonce,
            request.monitorInstanceID,
            hexOf('a', 64),
            listener.listenerInstanceID,
            TovikBridgeCertificationProducerAttestationResponse::listenerPublicKeyDigest(listener),
            producer,
            std::move(payload),
            1'734'490'000'789};
}

// A clean crash inventory pair answering `request` (of that kind) under `listener`.
inline TovikBridgeCertificationProducerAttestationResponse
crashPairResponse(const TovikBridgeCertificationProducerAttestationRequest& request,
                  const TovikBridgeListenerAttestation& listener) {
    const auto producer = authorizedProducer(request);
    return attestationResponse(request, listener, producer,
                               TovikBridgeCertificationProducerPayload::crashInventoryPair(
                                   cleanCrashInventoryPair(request, producer)));
}

} // namespace tovik::bridge::testing::certification
