// The four digests that bind a monitor seal's evidence, each over the canonical JSON of a value
// behind its own domain string: the baseline and history projections, the evidence itself and
// the final sample. The certification monitor computes the same four when it seals a run.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealPayload.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace constants = TovikBridgeCertificationConstants;
using MonitorSeal = TovikBridgeCertificationMonitorSealPayload;

namespace {

// The projections are written only, never read: each builds its tree, which the canonical
// coder then writes like any other value.
template <typename Projection>
json::Value monitorSealProjectionTree(const Projection& projection, const json::CoderOptions& options) {
    json::Encoder encoder(options);
    projection.encode(encoder);
    return std::move(encoder).take();
}

// The run, its actors and its windows: the first keys of both projections.
void encodeMonitorSealRunIdentity(json::ObjectWriter& object, const MonitorSeal::Evidence& evidence) {
    object.encode("executionNonce", evidence.executionNonce);
    object.encode("monitorInstanceID", evidence.monitorInstanceID);
    object.encode("source", evidence.source);
    object.encode("monitorProcess", evidence.monitorProcess);
    object.encode("sentinel", evidence.sentinel);
    object.encode("foregroundController", evidence.foregroundController);
    object.encode("foregroundTarget", evidence.foregroundTarget);
}

// What of the crash evidence was fixed before the run: where and for what names it looked, and
// what it found then.
struct MonitorSealCrashBaselineProjection {
    const MonitorSeal::CrashEvidence* crashEvidence;

    void encode(json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("scanDomain", crashEvidence->scanDomain);
        object.encode("prefixes", crashEvidence->prefixes);
        object.encode("baseline", crashEvidence->baseline);
    }
};

struct MonitorSealBaselineProjection {
    const MonitorSeal::Evidence* evidence;

    void encode(json::Encoder& encoder) const {
        auto object = encoder.object();
        encodeMonitorSealRunIdentity(object, *evidence);
        object.encode("producerSet", evidence->producerSets.baseline);
        object.encode("baselineSample", evidence->baselineSample);
        object.encode("foregroundPlan", evidence->foregroundPlan);
        object.encode("crashBaseline",
                      monitorSealProjectionTree(MonitorSealCrashBaselineProjection{&evidence->crashEvidence},
                                                object.options()));
    }
};

// A heartbeat without its history commitment, so a heartbeat can carry the commitment of the
// very evidence that holds it: its own encoding with that one key taken out.
struct MonitorSealHistoryHeartbeatProjection {
    const MonitorSeal::Heartbeat* heartbeat;

    void encode(json::Encoder& encoder) const {
        json::Value value = json::toValue(*heartbeat, encoder.options());
        json::Value::Object* members = value.asObject();
        std::erase_if(*members, [](const json::Value::Member& member) {
            return member.key == "historyCommitmentSHA256";
        });
        encoder.encodeValue(std::move(value));
    }
};

struct MonitorSealHistoryFenceProjection {
    const MonitorSeal::Fence* fence;

    void encode(json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("name", fence->name);
        object.encode("heartbeat",
                      monitorSealProjectionTree(MonitorSealHistoryHeartbeatProjection{&fence->heartbeat},
                                                object.options()));
    }
};

struct MonitorSealHistoryProjection {
    const MonitorSeal::Evidence* evidence;

    void encode(json::Encoder& encoder) const {
        auto object = encoder.object();
        encodeMonitorSealRunIdentity(object, *evidence);
        object.encode("baselineCommitmentSHA256", evidence->baselineCommitmentSHA256);
        object.encode("producerSets", evidence->producerSets);
        object.nestedArray("fences", [this](json::ArrayWriter& fences) {
            for (const MonitorSeal::Fence& fence : evidence->fences)
                fences.encode(
                    monitorSealProjectionTree(MonitorSealHistoryFenceProjection{&fence}, fences.options()));
        });
        object.encode("baselineSample", evidence->baselineSample);
        object.encode("finalSample", evidence->finalSample);
        object.encode("foregroundPlan", evidence->foregroundPlan);
        object.encode("violationRecords", evidence->violationRecords);
        object.encode("contaminationRecords", evidence->contaminationRecords);
        object.encode("crashEvidence", evidence->crashEvidence);
        object.encode("restoration", evidence->restoration);
    }
};

} // namespace

std::string MonitorSeal::baselineCommitment(const Evidence& evidence) {
    return aggregateSHA256(
        constants::baselineCommitmentLabel,
        monitorSealProjectionTree(MonitorSealBaselineProjection{&evidence}, json::CoderOptions::canonical()));
}

std::string MonitorSeal::historyCommitment(const Evidence& evidence) {
    return aggregateSHA256(
        constants::historyCommitmentLabel,
        monitorSealProjectionTree(MonitorSealHistoryProjection{&evidence}, json::CoderOptions::canonical()));
}

std::string MonitorSeal::evidenceDigest(const Evidence& evidence) {
    return aggregateSHA256(constants::evidenceDigestLabel, evidence);
}

std::string MonitorSeal::sentinelSampleDigest(const MonitorSample& sample) {
    return aggregateSHA256(constants::sentinelSampleLabel, sample);
}

} // namespace tovik::bridge
