#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

// A valid monitor seal for a throwaway run, and the re-derivation of its digests after a test
// changed something, so that a case fails on its own rule only.
namespace tovik::bridge::testing::certification {

using MonitorSeal = TovikBridgeCertificationMonitorSealPayload;

inline const std::string throwawayTeam = "TESTTEAM01";

// 40 or 64 lower-case hex digits made of one repeated digit.
inline std::string hexOf(char digit, std::size_t count) {
    return std::string(count, digit);
}

inline TovikBridgeCertificationPayloadValidationContext sealContext() {
    TovikBridgeCertificationPayloadValidationContext context;
    context.request.schemaVersion = 1;
    context.request.kind = TovikBridgeCertificationProducerAttestationKind::monitorSeal;
    context.request.executionNonce = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    context.request.monitorInstanceID = *platform::UUID::make("8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4");
    context.request.producerSocketPath = "/tmp/tovik-certification/monitor.sock";
    context.request.expectedProducer = {100, 1000, hexOf('1', 40)};
    context.request.timeoutMilliseconds = 5000;
    context.request.maximumResponseBytes = 65536;
    context.producer = {100,
                        1,
                        1000,
                        hexOf('1', 40),
                        std::string(TovikBridgeCertificationConstants::monitorSealSigningIdentifier),
                        throwawayTeam,
                        hexOf('2', 40),
                        hexOf('3', 64)};
    return context;
}

// Recomputes, in dependency order, every value a seal derives from its evidence: the sentinel
// sample digest, the baseline commitment (unless `carriedBaseline` is given, which is carried
// as it is), the commitments the heartbeats carry, the history commitment and the receipt.
inline void reseal(MonitorSeal& seal, const std::optional<std::string>& carriedBaseline = std::nullopt) {
    MonitorSeal::Evidence& evidence = seal.evidence;
    evidence.restoration.sentinelSampleSHA256 = MonitorSeal::sentinelSampleDigest(evidence.finalSample);
    evidence.baselineCommitmentSHA256 =
        carriedBaseline ? *carriedBaseline : MonitorSeal::baselineCommitment(evidence);
    for (MonitorSeal::Fence& fence : evidence.fences)
        fence.heartbeat.historyCommitmentSHA256 = evidence.baselineCommitmentSHA256;
    evidence.historyCommitmentSHA256 = MonitorSeal::historyCommitment(evidence);
    if (evidence.fences.size() == 6)
        evidence.fences[5].heartbeat.historyCommitmentSHA256 = evidence.historyCommitmentSHA256;
    seal.sealReceipt.evidenceSHA256 = MonitorSeal::evidenceDigest(evidence);
}

inline MonitorSeal::Heartbeat heartbeatAt(std::size_t index,
                                          const TovikBridgeCertificationPayloadValidationContext& context) {
    using Phase = MonitorSeal::MonitorPhase;
    constexpr std::uint64_t revisions[] = {1, 2, 2, 2, 3, 3};
    constexpr Phase phases[] = {Phase::setup,   Phase::setup,   Phase::running,
                                Phase::running, Phase::running, Phase::complete};
    const bool active = index >= 1 && index <= 3;
    MonitorSeal::Heartbeat heartbeat;
    heartbeat.sequence = 10 + index;
    heartbeat.monotonicMicroseconds = 5'000'000 + 1'000'000 * index;
    heartbeat.wallClockMilliseconds = static_cast<std::int64_t>(1'700'000'000'000 + 1000 * index);
    heartbeat.lastCleanSequence = heartbeat.sequence;
    heartbeat.inputAttributionAvailable = true;
    heartbeat.allowedProducerRevision = revisions[index];
    heartbeat.phase = phases[index];
    heartbeat.authorizationEpoch = 1 + index;
    heartbeat.foregroundActive = active;
    if (active) {
        heartbeat.foregroundTargetProcessIdentifier = 400;
        heartbeat.foregroundTargetWindowID = 41;
    }
    if (index == 3) {
        heartbeat.attributedForegroundEventCount = 3;
        heartbeat.attributedForegroundSourceProcessIdentifiers = {200};
        heartbeat.foregroundActivityObserved = true;
    }
    heartbeat.executionNonce = context.request.executionNonce;
    heartbeat.monitorInstanceID = context.request.monitorInstanceID;
    return heartbeat;
}

// A seal that validates against `sealContext()` with `throwawayTeam` as the maker's team.
inline MonitorSeal
validSeal(const TovikBridgeCertificationPayloadValidationContext& context = sealContext()) {
    using Role = MonitorSeal::ProducerRole;
    MonitorSeal seal;
    MonitorSeal::Evidence& evidence = seal.evidence;
    evidence.schemaVersion = 1;
    evidence.executionNonce = context.request.executionNonce;
    evidence.monitorInstanceID = context.request.monitorInstanceID;
    evidence.source = {context.producer.sourceCommit, context.producer.executableSHA256, hexOf('4', 64),
                       hexOf('5', 64)};
    evidence.monitorProcess = {context.producer.processIdentifier, context.producer.processStartIdentity,
                               context.producer.codeSignatureHash};
    evidence.sentinel = {MonitorSeal::TargetScope::window, 300, 3000, 31, {0, 0, 800, 600}, false};
    evidence.foregroundController = {200, 2000, hexOf('6', 40)};
    evidence.foregroundTarget = {MonitorSeal::TargetScope::window, 400,         4000, 41,
                                 {10.5, -20, 1024, 768},           std::nullopt};
    const std::vector<MonitorSeal::AllowedProducer> baseline{{100, 1000, Role::bridge},
                                                             {150, 1500, Role::bridge}};
    evidence.producerSets.baseline = {
        1, evidence.executionNonce, evidence.monitorInstanceID, baseline, {false, std::nullopt}};
    evidence.producerSets.grant = {
        2,
        evidence.executionNonce,
        evidence.monitorInstanceID,
        {{100, 1000, Role::bridge}, {150, 1500, Role::bridge}, {200, 2000, Role::foregroundController}},
        {true, evidence.foregroundTarget}};
    evidence.producerSets.revoke = {
        3, evidence.executionNonce, evidence.monitorInstanceID, baseline, {false, std::nullopt}};
    for (std::size_t index = 0; index < 6; ++index) {
        evidence.fences.push_back({static_cast<MonitorSeal::FenceName>(index), heartbeatAt(index, context)});
    }
    evidence.baselineSample = {300, 31, 7, hexOf('7', 64)};
    evidence.finalSample = evidence.baselineSample;
    const std::string marker =
        std::string(TovikBridgeCertificationConstants::foregroundPostconditionMarkerPrefix) +
        evidence.executionNonce;
    evidence.foregroundPlan = {
        marker,
        TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf(marker)),
        hexOf('8', 64),
        {500, 5000, hexOf('9', 40)},
        {hexOf('a', 40), hexOf('b', 64), "app.tovik.tovik-certification-controller", throwawayTeam},
        {"AXTextField", "certification-field", std::nullopt},
        evidence.foregroundTarget};
    evidence.crashEvidence = {1,
                              MonitorSeal::CrashScanDomain::currentUserDiagnosticReports,
                              {"ZefDesktop", "tovik"},
                              {{"ZefDesktop-2026-12-20.ips", 2048, 1'700'000'000'000, hexOf('c', 64)}},
                              {{"ZefDesktop-2026-12-20.ips", 2048, 1'700'000'000'000, hexOf('c', 64)}},
                              {}};
    evidence.restoration = {
        {"background-editor-final-bounds"}, evidence.foregroundPlan.expectedValueSHA256, "", true, true};
    seal.sealReceipt = {1, evidence.executionNonce, evidence.monitorInstanceID,
                        MonitorSeal::SealPhase::sealed, ""};
    reseal(seal);
    return seal;
}

} // namespace tovik::bridge::testing::certification
