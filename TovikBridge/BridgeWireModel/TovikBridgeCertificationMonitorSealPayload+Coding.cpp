// The JSON form of the monitor seal and its records: a closed key set checked before any field
// is read, fields read in declaration order, unsigned 64-bit values as canonical decimal text
// with each record's own message, every key written (an absent value as null).
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCrashReports.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace certificationCoding = TovikBridgeCertificationCoding;
using MonitorSeal = TovikBridgeCertificationMonitorSealPayload;

namespace {

// The key set of every record, one key a line.
// clang-format off
#define TOVIK_MONITOR_SEAL_SOURCE_KEYS(X)                   \
    X(producerSourceCommit, "producerSourceCommit")         \
    X(producerExecutableSHA256, "producerExecutableSHA256") \
    X(monitorSourceSHA256, "monitorSourceSHA256")           \
    X(coordinatorSourceSHA256, "coordinatorSourceSHA256")
// Each list becomes an enum whose texts are the permitted JSON keys, and decode hands that enum to
// requireExactKeys. The encode and decode functions spell the keys again as literals, so a field
// that is added or renamed has to change in three places: the list, encode and decode. A key
// written by encode but absent from the list would make the record unreadable to its own decode.
// Process identities and crash entries have no list here because their key sets come from
// TovikBridgeCertificationCoding.
PLATFORM_ENUM(MonitorSealSourceKeys, TOVIK_MONITOR_SEAL_SOURCE_KEYS)
#undef TOVIK_MONITOR_SEAL_SOURCE_KEYS

#define TOVIK_MONITOR_SEAL_BOUNDS_KEYS(X) \
    X(x, "x")                             \
    X(y, "y")                             \
    X(width, "width")                     \
    X(height, "height")
PLATFORM_ENUM(MonitorSealBoundsKeys, TOVIK_MONITOR_SEAL_BOUNDS_KEYS)
#undef TOVIK_MONITOR_SEAL_BOUNDS_KEYS

#define TOVIK_MONITOR_SEAL_WINDOWTARGET_KEYS(X)     \
    X(scope, "scope")                               \
    X(processIdentifier, "processIdentifier")       \
    X(processStartIdentity, "processStartIdentity") \
    X(windowID, "windowID")                         \
    X(bounds, "bounds")                             \
    X(isMinimized, "isMinimized")
PLATFORM_ENUM(MonitorSealWindowTargetKeys, TOVIK_MONITOR_SEAL_WINDOWTARGET_KEYS)
#undef TOVIK_MONITOR_SEAL_WINDOWTARGET_KEYS

#define TOVIK_MONITOR_SEAL_ALLOWEDPRODUCER_KEYS(X)  \
    X(processIdentifier, "processIdentifier")       \
    X(processStartIdentity, "processStartIdentity") \
    X(role, "role")
PLATFORM_ENUM(MonitorSealAllowedProducerKeys, TOVIK_MONITOR_SEAL_ALLOWEDPRODUCER_KEYS)
#undef TOVIK_MONITOR_SEAL_ALLOWEDPRODUCER_KEYS

#define TOVIK_MONITOR_SEAL_FOREGROUNDAUTHORIZATION_KEYS(X) \
    X(active, "active")                                    \
    X(target, "target")
PLATFORM_ENUM(MonitorSealForegroundAuthorizationKeys, TOVIK_MONITOR_SEAL_FOREGROUNDAUTHORIZATION_KEYS)
#undef TOVIK_MONITOR_SEAL_FOREGROUNDAUTHORIZATION_KEYS

#define TOVIK_MONITOR_SEAL_PRODUCERSET_KEYS(X) \
    X(revision, "revision")                    \
    X(executionNonce, "executionNonce")        \
    X(monitorInstanceID, "monitorInstanceID")  \
    X(producers, "producers")                  \
    X(foreground, "foreground")
PLATFORM_ENUM(MonitorSealProducerSetKeys, TOVIK_MONITOR_SEAL_PRODUCERSET_KEYS)
#undef TOVIK_MONITOR_SEAL_PRODUCERSET_KEYS

#define TOVIK_MONITOR_SEAL_PRODUCERSETS_KEYS(X) \
    X(baseline, "baseline")                     \
    X(grant, "grant")                           \
    X(revoke, "revoke")
PLATFORM_ENUM(MonitorSealProducerSetsKeys, TOVIK_MONITOR_SEAL_PRODUCERSETS_KEYS)
#undef TOVIK_MONITOR_SEAL_PRODUCERSETS_KEYS

#define TOVIK_MONITOR_SEAL_HEARTBEAT_KEYS(X)                                                        \
    X(sequence, "sequence")                                                                         \
    X(monotonicMicroseconds, "monotonicMicroseconds")                                               \
    X(wallClockMilliseconds, "wallClockMilliseconds")                                               \
    X(lastCleanSequence, "lastCleanSequence")                                                       \
    X(contaminationRetries, "contaminationRetries")                                                 \
    X(contaminationBlocked, "contaminationBlocked")                                                 \
    X(inputAttributionAvailable, "inputAttributionAvailable")                                       \
    X(allowedProducerRevision, "allowedProducerRevision")                                           \
    X(phase, "phase")                                                                               \
    X(cursorMovementObserved, "cursorMovementObserved")                                             \
    X(pendingActivationCount, "pendingActivationCount")                                             \
    X(pendingFocusedWindowChange, "pendingFocusedWindowChange")                                     \
    X(authorizationEpoch, "authorizationEpoch")                                                     \
    X(transitionAcknowledged, "transitionAcknowledged")                                             \
    X(foregroundActive, "foregroundActive")                                                         \
    X(foregroundTargetProcessIdentifier, "foregroundTargetProcessIdentifier")                       \
    X(foregroundTargetWindowID, "foregroundTargetWindowID")                                         \
    X(attributedForegroundEventCount, "attributedForegroundEventCount")                             \
    X(attributedForegroundSourceProcessIdentifiers, "attributedForegroundSourceProcessIdentifiers") \
    X(foregroundActivityObserved, "foregroundActivityObserved")                                     \
    X(executionNonce, "executionNonce")                                                             \
    X(monitorInstanceID, "monitorInstanceID")                                                       \
    X(historyCommitmentSHA256, "historyCommitmentSHA256")
PLATFORM_ENUM(MonitorSealHeartbeatKeys, TOVIK_MONITOR_SEAL_HEARTBEAT_KEYS)
#undef TOVIK_MONITOR_SEAL_HEARTBEAT_KEYS

#define TOVIK_MONITOR_SEAL_FENCE_KEYS(X) \
    X(name, "name")                      \
    X(heartbeat, "heartbeat")
PLATFORM_ENUM(MonitorSealFenceKeys, TOVIK_MONITOR_SEAL_FENCE_KEYS)
#undef TOVIK_MONITOR_SEAL_FENCE_KEYS

#define TOVIK_MONITOR_SEAL_MONITORSAMPLE_KEYS(X)                \
    X(frontmostProcessIdentifier, "frontmostProcessIdentifier") \
    X(frontmostWindowID, "frontmostWindowID")                   \
    X(clipboardChangeCount, "clipboardChangeCount")             \
    X(clipboardDigest, "clipboardDigest")
PLATFORM_ENUM(MonitorSealMonitorSampleKeys, TOVIK_MONITOR_SEAL_MONITORSAMPLE_KEYS)
#undef TOVIK_MONITOR_SEAL_MONITORSAMPLE_KEYS

#define TOVIK_MONITOR_SEAL_SEMANTICELEMENT_KEYS(X) \
    X(role, "role")                                \
    X(identifier, "identifier")                    \
    X(title, "title")
PLATFORM_ENUM(MonitorSealSemanticElementKeys, TOVIK_MONITOR_SEAL_SEMANTICELEMENT_KEYS)
#undef TOVIK_MONITOR_SEAL_SEMANTICELEMENT_KEYS

#define TOVIK_MONITOR_SEAL_BUILDIDENTITY_KEYS(X) \
    X(sourceCommit, "sourceCommit")              \
    X(executableSHA256, "executableSHA256")      \
    X(signingIdentifier, "signingIdentifier")    \
    X(teamIdentifier, "teamIdentifier")
PLATFORM_ENUM(MonitorSealBuildIdentityKeys, TOVIK_MONITOR_SEAL_BUILDIDENTITY_KEYS)
#undef TOVIK_MONITOR_SEAL_BUILDIDENTITY_KEYS

#define TOVIK_MONITOR_SEAL_FOREGROUNDPLAN_KEYS(X) \
    X(requestMarker, "requestMarker")             \
    X(expectedValueSHA256, "expectedValueSHA256") \
    X(baselineValueSHA256, "baselineValueSHA256") \
    X(observer, "observer")                       \
    X(observerBuild, "observerBuild")             \
    X(semanticElement, "semanticElement")         \
    X(target, "target")
PLATFORM_ENUM(MonitorSealForegroundPlanKeys, TOVIK_MONITOR_SEAL_FOREGROUNDPLAN_KEYS)
#undef TOVIK_MONITOR_SEAL_FOREGROUNDPLAN_KEYS

#define TOVIK_MONITOR_SEAL_VIOLATIONRECORD_KEYS(X) \
    X(kind, "kind")                                \
    X(expected, "expected")                        \
    X(actual, "actual")
PLATFORM_ENUM(MonitorSealViolationRecordKeys, TOVIK_MONITOR_SEAL_VIOLATIONRECORD_KEYS)
#undef TOVIK_MONITOR_SEAL_VIOLATIONRECORD_KEYS

#define TOVIK_MONITOR_SEAL_CONTAMINATIONRECORD_KEYS(X)      \
    X(state, "state")                                       \
    X(retry, "retry")                                       \
    X(sequence, "sequence")                                 \
    X(sourceProcessIdentifiers, "sourceProcessIdentifiers") \
    X(eventTypes, "eventTypes")
PLATFORM_ENUM(MonitorSealContaminationRecordKeys, TOVIK_MONITOR_SEAL_CONTAMINATIONRECORD_KEYS)
#undef TOVIK_MONITOR_SEAL_CONTAMINATIONRECORD_KEYS

#define TOVIK_MONITOR_SEAL_CRASHEVIDENCE_KEYS(X) \
    X(schemaVersion, "schemaVersion")            \
    X(scanDomain, "scanDomain")                  \
    X(prefixes, "prefixes")                      \
    X(baseline, "baseline")                      \
    X(final_, "final")                           \
    X(newReports, "newReports")
PLATFORM_ENUM(MonitorSealCrashEvidenceKeys, TOVIK_MONITOR_SEAL_CRASHEVIDENCE_KEYS)
#undef TOVIK_MONITOR_SEAL_CRASHEVIDENCE_KEYS

#define TOVIK_MONITOR_SEAL_RESTORATIONSUMMARY_KEYS(X)                 \
    X(backgroundFinalBoundsSlotIDs, "backgroundFinalBoundsSlotIDs")   \
    X(foregroundPostconditionSHA256, "foregroundPostconditionSHA256") \
    X(sentinelSampleSHA256, "sentinelSampleSHA256")                   \
    X(foregroundRestored, "foregroundRestored")                       \
    X(sentinelRestored, "sentinelRestored")
PLATFORM_ENUM(MonitorSealRestorationSummaryKeys, TOVIK_MONITOR_SEAL_RESTORATIONSUMMARY_KEYS)
#undef TOVIK_MONITOR_SEAL_RESTORATIONSUMMARY_KEYS

#define TOVIK_MONITOR_SEAL_SEALRECEIPT_KEYS(X) \
    X(schemaVersion, "schemaVersion")          \
    X(executionNonce, "executionNonce")        \
    X(monitorInstanceID, "monitorInstanceID")  \
    X(phase, "phase")                          \
    X(evidenceSHA256, "evidenceSHA256")
PLATFORM_ENUM(MonitorSealSealReceiptKeys, TOVIK_MONITOR_SEAL_SEALRECEIPT_KEYS)
#undef TOVIK_MONITOR_SEAL_SEALRECEIPT_KEYS

#define TOVIK_MONITOR_SEAL_EVIDENCE_KEYS(X)                 \
    X(schemaVersion, "schemaVersion")                       \
    X(executionNonce, "executionNonce")                     \
    X(monitorInstanceID, "monitorInstanceID")               \
    X(source, "source")                                     \
    X(monitorProcess, "monitorProcess")                     \
    X(sentinel, "sentinel")                                 \
    X(foregroundController, "foregroundController")         \
    X(foregroundTarget, "foregroundTarget")                 \
    X(producerSets, "producerSets")                         \
    X(fences, "fences")                                     \
    X(baselineSample, "baselineSample")                     \
    X(finalSample, "finalSample")                           \
    X(foregroundPlan, "foregroundPlan")                     \
    X(violationRecords, "violationRecords")                 \
    X(contaminationRecords, "contaminationRecords")         \
    X(baselineCommitmentSHA256, "baselineCommitmentSHA256") \
    X(historyCommitmentSHA256, "historyCommitmentSHA256")   \
    X(crashEvidence, "crashEvidence")                       \
    X(restoration, "restoration")
PLATFORM_ENUM(MonitorSealEvidenceKeys, TOVIK_MONITOR_SEAL_EVIDENCE_KEYS)
#undef TOVIK_MONITOR_SEAL_EVIDENCE_KEYS

#define TOVIK_MONITOR_SEAL_PAYLOAD_KEYS(X) \
    X(schemaVersion, "schemaVersion")      \
    X(evidence, "evidence")                \
    X(sealReceipt, "sealReceipt")
PLATFORM_ENUM(MonitorSealPayloadKeys, TOVIK_MONITOR_SEAL_PAYLOAD_KEYS)
#undef TOVIK_MONITOR_SEAL_PAYLOAD_KEYS
// clang-format on

} // namespace

// The four values go out as plain strings. Nothing is normalised on the way, so the letter case
// and length that a commit or digest has in memory are what the reader gets back.
void MonitorSeal::Source::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("producerSourceCommit", producerSourceCommit);
    object.encode("producerExecutableSHA256", producerExecutableSHA256);
    object.encode("monitorSourceSHA256", monitorSourceSHA256);
    object.encode("coordinatorSourceSHA256", coordinatorSourceSHA256);
}

// Shows the pattern that most decoders below follow. requireExactKeys compares the record's keys
// with the enum and is given a description that names the record; after it, each field is fetched
// by key with the type of its member. The strings are not inspected here, so a decoded Source does
// not yet say whether its commit and digests are well formed.
MonitorSeal::Source MonitorSeal::Source::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealSourceKeys>(decoder, "Monitor source");
    const auto object = decoder.object();
    MonitorSeal::Source result;
    result.producerSourceCommit = object.decode<std::string>("producerSourceCommit");
    result.producerExecutableSHA256 = object.decode<std::string>("producerExecutableSHA256");
    result.monitorSourceSHA256 = object.decode<std::string>("monitorSourceSHA256");
    result.coordinatorSourceSHA256 = object.decode<std::string>("coordinatorSourceSHA256");
    return result;
}

// processStartIdentity goes out as text because many JSON readers hold numbers as doubles, which
// are exact for every integer only up to about 9'007'199'254'740'991: 9'007'199'254'740'993 would
// come back as 9'007'199'254'740'992. The process identifier is a 32-bit value and fits in a plain
// number.
void MonitorSeal::ProcessIdentity::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    certificationCoding::encodeDecimal(object, "processStartIdentity", processStartIdentity);
    object.encode("codeSignatureHash", codeSignatureHash);
}

// The key enum is ProcessIdentityKeys from the shared coding header, so a key changed there
// changes this record too. The same decoder serves monitorProcess, foregroundController and the
// plan's observer, and it gives the same description for all three.
MonitorSeal::ProcessIdentity MonitorSeal::ProcessIdentity::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<certificationCoding::ProcessIdentityKeys>(
        decoder, "Monitor process identity");
    const auto object = decoder.object();
    MonitorSeal::ProcessIdentity result;
    result.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    result.processStartIdentity = certificationCoding::decodeDecimal(
        object, "processStartIdentity", "Monitor process generation is not canonical");
    result.codeSignatureHash = object.decode<std::string>("codeSignatureHash");
    return result;
}

// The four numbers are doubles, so fractional and negative positions can be expressed. JSON has no
// number for NaN or infinity, which makes finite values a precondition for a round trip.
void MonitorSeal::Bounds::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("x", x);
    object.encode("y", y);
    object.encode("width", width);
    object.encode("height", height);
}

// Settles only that the four numbers are there. A zero or negative width or height decodes like
// any other number, so code that relies on a real area has to test for it.
MonitorSeal::Bounds MonitorSeal::Bounds::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealBoundsKeys>(decoder, "Monitor target bounds");
    const auto object = decoder.object();
    MonitorSeal::Bounds result;
    result.x = object.decode<double>("x");
    result.y = object.decode<double>("y");
    result.width = object.decode<double>("width");
    result.height = object.decode<double>("height");
    return result;
}

// bounds is written by its own encode as a nested object. isMinimized is optional, but its key is
// written even when it is unset, because decode demands the full key set and would refuse a record
// without it.
void MonitorSeal::WindowTarget::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("scope", scope);
    object.encode("processIdentifier", processIdentifier);
    certificationCoding::encodeDecimal(object, "processStartIdentity", processStartIdentity);
    object.encode("windowID", windowID);
    object.encode("bounds", bounds);
    object.encode("isMinimized", isMinimized);
}

// One decoder serves the sentinel, the foreground target, the plan's target and the optional
// target of an authorization. Its message for a malformed start identity differs from the one in
// ProcessIdentity, so an error can be traced to a window record or to a process record.
MonitorSeal::WindowTarget MonitorSeal::WindowTarget::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealWindowTargetKeys>(decoder, "Monitor window target");
    const auto object = decoder.object();
    MonitorSeal::WindowTarget result;
    result.scope = object.decode<MonitorSeal::TargetScope>("scope");
    result.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    result.processStartIdentity = certificationCoding::decodeDecimal(
        object, "processStartIdentity", "Monitor window process generation is not canonical");
    result.windowID = object.decode<std::uint32_t>("windowID");
    result.bounds = object.decode<MonitorSeal::Bounds>("bounds");
    // Three outcomes stay distinct: true, false and no value. A missing key does not count as no
    // value, since the key check above has already refused it.
    result.isMinimized = object.decode<std::optional<bool>>("isMinimized");
    return result;
}

// Carries the same pair as ProcessIdentity, identifier plus start identity in the same two JSON
// forms, with a role in place of the code signature hash.
void MonitorSeal::AllowedProducer::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    certificationCoding::encodeDecimal(object, "processStartIdentity", processStartIdentity);
    object.encode("role", role);
}

// Runs once for each element of a producer set's list. It sees a single entry, so two entries that
// name the same process can be noticed only by code that holds the whole list.
MonitorSeal::AllowedProducer MonitorSeal::AllowedProducer::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealAllowedProducerKeys>(decoder,
                                                                               "Allowed monitor producer");
    const auto object = decoder.object();
    MonitorSeal::AllowedProducer result;
    result.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    result.processStartIdentity = certificationCoding::decodeDecimal(
        object, "processStartIdentity", "Allowed producer generation is not canonical");
    result.role = object.decode<MonitorSeal::ProducerRole>("role");
    return result;
}

// The key of the optional target is written in both cases, with the nested window record or with
// null. active comes from its own member and is not derived from the presence of a target.
void MonitorSeal::ForegroundAuthorization::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("active", active);
    object.encode("target", target);
}

// The two fields are read independently, so an active authorization with a null target decodes,
// and so does an inactive one with a target. How they must agree is not settled at this level.
MonitorSeal::ForegroundAuthorization
MonitorSeal::ForegroundAuthorization::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealForegroundAuthorizationKeys>(
        decoder, "Monitor foreground authorization");
    const auto object = decoder.object();
    MonitorSeal::ForegroundAuthorization result;
    result.active = object.decode<bool>("active");
    result.target = object.decode<std::optional<WindowTarget>>("target");
    return result;
}

// The producers are written in the order of the vector, and JSON arrays keep order. Sorting them
// here would make a decoded set differ from the one that was encoded.
void MonitorSeal::ProducerSet::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    certificationCoding::encodeDecimal(object, "revision", revision);
    object.encode("executionNonce", executionNonce);
    object.encode("monitorInstanceID", monitorInstanceID);
    object.encode("producers", producers);
    object.encode("foreground", foreground);
}

// executionNonce stays a plain string, while monitorInstanceID is turned into a platform::UUID and
// so has to be readable as one. An empty producers list is an ordinary value here.
MonitorSeal::ProducerSet MonitorSeal::ProducerSet::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealProducerSetKeys>(decoder, "Monitor producer set");
    const auto object = decoder.object();
    MonitorSeal::ProducerSet result;
    result.revision =
        certificationCoding::decodeDecimal(object, "revision", "Monitor producer revision is not canonical");
    result.executionNonce = object.decode<std::string>("executionNonce");
    result.monitorInstanceID = object.decode<platform::UUID>("monitorInstanceID");
    result.producers = object.decode<std::vector<AllowedProducer>>("producers");
    result.foreground = object.decode<MonitorSeal::ForegroundAuthorization>("foreground");
    return result;
}

// The three sets are stored under fixed names and not as an array, so each is identified by its
// key and none can be left out. Each one repeats its revision, nonce and instance identifier in
// full.
void MonitorSeal::ProducerSets::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("baseline", baseline);
    object.encode("grant", grant);
    object.encode("revoke", revoke);
}

// Each key runs the full ProducerSet decoder, with a key check of its own. The sets are not
// compared with one another here, so how their revisions, nonces and instance identifiers relate
// is still open after decoding.
MonitorSeal::ProducerSets MonitorSeal::ProducerSets::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealProducerSetsKeys>(decoder,
                                                                            "Monitor producer-set history");
    const auto object = decoder.object();
    MonitorSeal::ProducerSets result;
    result.baseline = object.decode<MonitorSeal::ProducerSet>("baseline");
    result.grant = object.decode<MonitorSeal::ProducerSet>("grant");
    result.revoke = object.decode<MonitorSeal::ProducerSet>("revoke");
    return result;
}

// Five of the 23 values go through encodeDecimal: sequence, monotonicMicroseconds,
// lastCleanSequence, allowedProducerRevision and authorizationEpoch. The signed counters and the
// wall clock are plain JSON numbers. When a field is added, its type decides which of the two
// calls it needs, and decode has to use the matching one.
void MonitorSeal::Heartbeat::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    certificationCoding::encodeDecimal(object, "sequence", sequence);
    certificationCoding::encodeDecimal(object, "monotonicMicroseconds", monotonicMicroseconds);
    object.encode("wallClockMilliseconds", wallClockMilliseconds);
    certificationCoding::encodeDecimal(object, "lastCleanSequence", lastCleanSequence);
    object.encode("contaminationRetries", contaminationRetries);
    object.encode("contaminationBlocked", contaminationBlocked);
    object.encode("inputAttributionAvailable", inputAttributionAvailable);
    certificationCoding::encodeDecimal(object, "allowedProducerRevision", allowedProducerRevision);
    object.encode("phase", phase);
    object.encode("cursorMovementObserved", cursorMovementObserved);
    object.encode("pendingActivationCount", pendingActivationCount);
    object.encode("pendingFocusedWindowChange", pendingFocusedWindowChange);
    certificationCoding::encodeDecimal(object, "authorizationEpoch", authorizationEpoch);
    object.encode("transitionAcknowledged", transitionAcknowledged);
    object.encode("foregroundActive", foregroundActive);
    object.encode("foregroundTargetProcessIdentifier", foregroundTargetProcessIdentifier);
    object.encode("foregroundTargetWindowID", foregroundTargetWindowID);
    object.encode("attributedForegroundEventCount", attributedForegroundEventCount);
    object.encode("attributedForegroundSourceProcessIdentifiers",
                  attributedForegroundSourceProcessIdentifiers);
    object.encode("foregroundActivityObserved", foregroundActivityObserved);
    object.encode("executionNonce", executionNonce);
    object.encode("monitorInstanceID", monitorInstanceID);
    object.encode("historyCommitmentSHA256", historyCommitmentSHA256);
}

// The five decimal fields share one message, so its text tells that a heartbeat integer was
// malformed but not which one. They are read in key order among the plain fields, and the first
// failure ends the decoding before later fields are looked at.
MonitorSeal::Heartbeat MonitorSeal::Heartbeat::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealHeartbeatKeys>(decoder, "Monitor heartbeat");
    const auto object = decoder.object();
    MonitorSeal::Heartbeat result;
    result.sequence =
        certificationCoding::decodeDecimal(object, "sequence", "Monitor heartbeat integer is not canonical");
    result.monotonicMicroseconds = certificationCoding::decodeDecimal(
        object, "monotonicMicroseconds", "Monitor heartbeat integer is not canonical");
    result.wallClockMilliseconds = object.decode<std::int64_t>("wallClockMilliseconds");
    result.lastCleanSequence = certificationCoding::decodeDecimal(
        object, "lastCleanSequence", "Monitor heartbeat integer is not canonical");
    result.contaminationRetries = object.decode<std::int64_t>("contaminationRetries");
    result.contaminationBlocked = object.decode<bool>("contaminationBlocked");
    result.inputAttributionAvailable = object.decode<bool>("inputAttributionAvailable");
    result.allowedProducerRevision = certificationCoding::decodeDecimal(
        object, "allowedProducerRevision", "Monitor heartbeat integer is not canonical");
    result.phase = object.decode<MonitorSeal::MonitorPhase>("phase");
    result.cursorMovementObserved = object.decode<bool>("cursorMovementObserved");
    result.pendingActivationCount = object.decode<std::int64_t>("pendingActivationCount");
    result.pendingFocusedWindowChange = object.decode<bool>("pendingFocusedWindowChange");
    result.authorizationEpoch = certificationCoding::decodeDecimal(
        object, "authorizationEpoch", "Monitor heartbeat integer is not canonical");
    result.transitionAcknowledged = object.decode<bool>("transitionAcknowledged");
    result.foregroundActive = object.decode<bool>("foregroundActive");
    // Identifier and window are decoded separately, so null for one and a number for the other is
    // a possible result. A reader has to test both before using them as a pair; foregroundActive
    // does not stand in for that test.
    result.foregroundTargetProcessIdentifier =
        object.decode<std::optional<std::int32_t>>("foregroundTargetProcessIdentifier");
    result.foregroundTargetWindowID = object.decode<std::optional<std::uint32_t>>("foregroundTargetWindowID");
    // The count is signed and comes from its own key. It is not computed from the list that
    // follows, which may be empty or of another length.
    result.attributedForegroundEventCount = object.decode<std::int64_t>("attributedForegroundEventCount");
    result.attributedForegroundSourceProcessIdentifiers =
        object.decode<std::vector<std::int32_t>>("attributedForegroundSourceProcessIdentifiers");
    result.foregroundActivityObserved = object.decode<bool>("foregroundActivityObserved");
    result.executionNonce = object.decode<std::string>("executionNonce");
    result.monitorInstanceID = object.decode<platform::UUID>("monitorInstanceID");
    result.historyCommitmentSHA256 = object.decode<std::string>("historyCommitmentSHA256");
    return result;
}

// The heartbeat is nested under its own key and not merged with the name, so Heartbeat keeps a
// single form and a single key set.
void MonitorSeal::Fence::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("name", name);
    object.encode("heartbeat", heartbeat);
}

// A fence is known by its FenceName, not by its place in the evidence's list. This decoder handles
// one fence at a time, so repeated names or the order of the fences are matters for code that sees
// the list. A malformed heartbeat is refused by Heartbeat::decode under the heartbeat's own
// description.
MonitorSeal::Fence MonitorSeal::Fence::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealFenceKeys>(decoder, "Monitor fence");
    const auto object = decoder.object();
    MonitorSeal::Fence result;
    result.name = object.decode<MonitorSeal::FenceName>("name");
    result.heartbeat = object.decode<MonitorSeal::Heartbeat>("heartbeat");
    return result;
}

// Of the clipboard, only a change count and a digest string are written. The baseline and final
// samples of the evidence both pass through here, so they can be compared field by field.
void MonitorSeal::MonitorSample::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("frontmostProcessIdentifier", frontmostProcessIdentifier);
    object.encode("frontmostWindowID", frontmostWindowID);
    object.encode("clipboardChangeCount", clipboardChangeCount);
    object.encode("clipboardDigest", clipboardDigest);
}

// The frontmost process and window are not optional here, unlike the foreground target in a
// heartbeat, so a sample cannot express a missing window other than through the numbers
// themselves.
MonitorSeal::MonitorSample MonitorSeal::MonitorSample::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealMonitorSampleKeys>(decoder, "Monitor sample");
    const auto object = decoder.object();
    MonitorSeal::MonitorSample result;
    result.frontmostProcessIdentifier = object.decode<std::int32_t>("frontmostProcessIdentifier");
    result.frontmostWindowID = object.decode<std::uint32_t>("frontmostWindowID");
    result.clipboardChangeCount = object.decode<std::int64_t>("clipboardChangeCount");
    result.clipboardDigest = object.decode<std::string>("clipboardDigest");
    return result;
}

// role is required, while identifier and title may be unset. An unset one becomes null and an
// empty one stays a string, so the two cases can be told apart in the JSON.
void MonitorSeal::SemanticElement::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("role", role);
    object.encode("identifier", identifier);
    object.encode("title", title);
}

// An element with neither identifier nor title decodes as long as both keys are there with null.
// The role is kept as free text, in contrast to the role of an allowed producer, which is an enum.
MonitorSeal::SemanticElement MonitorSeal::SemanticElement::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealSemanticElementKeys>(decoder,
                                                                               "Monitor semantic element");
    const auto object = decoder.object();
    MonitorSeal::SemanticElement result;
    result.role = object.decode<std::string>("role");
    result.identifier = object.decode<std::optional<std::string>>("identifier");
    result.title = object.decode<std::optional<std::string>>("title");
    return result;
}

// Describes a build only; the running process is described separately by a ProcessIdentity. The
// four members are written as they are, with no null form for a build that lacks one of them.
void MonitorSeal::BuildIdentity::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("sourceCommit", sourceCommit);
    object.encode("executableSHA256", executableSHA256);
    object.encode("signingIdentifier", signingIdentifier);
    object.encode("teamIdentifier", teamIdentifier);
}

// The description speaks of the foreground observer because ForegroundPlan holds its observerBuild
// in this type. Using the type for another purpose would give refusals that point at the wrong
// record.
MonitorSeal::BuildIdentity MonitorSeal::BuildIdentity::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealBuildIdentityKeys>(
        decoder, "Monitor foreground observer build");
    const auto object = decoder.object();
    MonitorSeal::BuildIdentity result;
    result.sourceCommit = object.decode<std::string>("sourceCommit");
    result.executableSHA256 = object.decode<std::string>("executableSHA256");
    result.signingIdentifier = object.decode<std::string>("signingIdentifier");
    result.teamIdentifier = object.decode<std::string>("teamIdentifier");
    return result;
}

// The expected and baseline values are represented by digests, not by the values themselves. The
// last four members are each written by their own encode, so a change in one of those records
// changes the plan's JSON as well.
void MonitorSeal::ForegroundPlan::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("requestMarker", requestMarker);
    object.encode("expectedValueSHA256", expectedValueSHA256);
    object.encode("baselineValueSHA256", baselineValueSHA256);
    object.encode("observer", observer);
    object.encode("observerBuild", observerBuild);
    object.encode("semanticElement", semanticElement);
    object.encode("target", target);
}

// Works depth first: the plan's seven keys are checked, then the three strings are read, then the
// four nested records in turn, each with a key check of its own. The plan's target is a separate
// window record and is not compared with the evidence's foregroundTarget here.
MonitorSeal::ForegroundPlan MonitorSeal::ForegroundPlan::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealForegroundPlanKeys>(decoder,
                                                                              "Monitor foreground plan");
    const auto object = decoder.object();
    MonitorSeal::ForegroundPlan result;
    result.requestMarker = object.decode<std::string>("requestMarker");
    result.expectedValueSHA256 = object.decode<std::string>("expectedValueSHA256");
    result.baselineValueSHA256 = object.decode<std::string>("baselineValueSHA256");
    result.observer = object.decode<MonitorSeal::ProcessIdentity>("observer");
    result.observerBuild = object.decode<MonitorSeal::BuildIdentity>("observerBuild");
    result.semanticElement = object.decode<MonitorSeal::SemanticElement>("semanticElement");
    result.target = object.decode<MonitorSeal::WindowTarget>("target");
    return result;
}

// All three members are strings, so values of other types have to be turned into text before a
// record is made, and the JSON no longer tells a number from its text.
void MonitorSeal::ViolationRecord::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("kind", kind);
    object.encode("expected", expected);
    object.encode("actual", actual);
}

// kind is not an enum, so a new kind of violation needs no change here, and an unknown one decodes
// as it stands.
MonitorSeal::ViolationRecord MonitorSeal::ViolationRecord::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealViolationRecordKeys>(decoder, "Monitor violation");
    const auto object = decoder.object();
    MonitorSeal::ViolationRecord result;
    result.kind = object.decode<std::string>("kind");
    result.expected = object.decode<std::string>("expected");
    result.actual = object.decode<std::string>("actual");
    return result;
}

// retry is a signed value and stays a number, while sequence is decimal text, the same form that a
// heartbeat gives its own sequence.
void MonitorSeal::ContaminationRecord::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("state", state);
    object.encode("retry", retry);
    certificationCoding::encodeDecimal(object, "sequence", sequence);
    object.encode("sourceProcessIdentifiers", sourceProcessIdentifiers);
    object.encode("eventTypes", eventTypes);
}

// The two lists are read independently, identifiers as signed and event types as unsigned 32-bit
// values. Either may be empty, and their lengths need not match. The sequence has a message of its
// own, which tells it from a malformed integer in a heartbeat.
MonitorSeal::ContaminationRecord MonitorSeal::ContaminationRecord::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealContaminationRecordKeys>(decoder,
                                                                                   "Monitor contamination");
    const auto object = decoder.object();
    MonitorSeal::ContaminationRecord result;
    result.state = object.decode<std::string>("state");
    result.retry = object.decode<std::int64_t>("retry");
    result.sequence = certificationCoding::decodeDecimal(object, "sequence",
                                                         "Monitor contamination sequence is not canonical");
    result.sourceProcessIdentifiers = object.decode<std::vector<std::int32_t>>("sourceProcessIdentifiers");
    result.eventTypes = object.decode<std::vector<std::uint32_t>>("eventTypes");
    return result;
}

// Hands over to the shared template, which writes name, size, modifiedAtUnixMilliseconds and
// sha256. The template reads these members by name, so renaming one in CrashEntry stops the build
// instead of silently changing the JSON.
void MonitorSeal::CrashEntry::encode(json::Encoder& encoder) const {
    TovikBridgeCertificationCrashReports::encodeEntry(*this, encoder);
}

// Only the description belongs to this record; keys and types come from the shared template, so a
// change there reaches other users of it. Decoding does not apply the inventory limits: a size of
// -1 decodes as a number, and it is isWellFormedInventory that returns false for it.
MonitorSeal::CrashEntry MonitorSeal::CrashEntry::decode(const json::Decoder& decoder) {
    return TovikBridgeCertificationCrashReports::decodeEntry<CrashEntry>(decoder, "Monitor crash entry");
}

// The three lists are arrays of crash entries in vector order. That order matters because
// isWellFormedInventory wants names in strictly ascending order, and nothing is sorted on the way
// out.
void MonitorSeal::CrashEvidence::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("scanDomain", scanDomain);
    object.encode("prefixes", prefixes);
    object.encode("baseline", baseline);
    // final is allowed as a member name because C++ gives it a special meaning only in certain
    // positions. The key list spells its enum case final_ with the text "final", so the JSON key
    // has no underscore.
    object.encode("final", final);
    object.encode("newReports", newReports);
}

// newReports is taken as written and not derived from baseline and final, so decoding does not
// establish that it matches their difference. The schema version is the crash evidence's own,
// apart from those of the evidence, the receipt and the payload.
MonitorSeal::CrashEvidence MonitorSeal::CrashEvidence::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealCrashEvidenceKeys>(decoder,
                                                                             "Monitor crash evidence");
    const auto object = decoder.object();
    MonitorSeal::CrashEvidence result;
    result.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    result.scanDomain = object.decode<MonitorSeal::CrashScanDomain>("scanDomain");
    result.prefixes = object.decode<std::vector<std::string>>("prefixes");
    result.baseline = object.decode<std::vector<CrashEntry>>("baseline");
    result.final = object.decode<std::vector<CrashEntry>>("final");
    result.newReports = object.decode<std::vector<CrashEntry>>("newReports");
    return result;
}

// The two flags are written beside the digests and not worked out from them. The slot identifiers
// keep the order of the vector, so the same slots in another order give different JSON.
void MonitorSeal::RestorationSummary::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("backgroundFinalBoundsSlotIDs", backgroundFinalBoundsSlotIDs);
    object.encode("foregroundPostconditionSHA256", foregroundPostconditionSHA256);
    object.encode("sentinelSampleSHA256", sentinelSampleSHA256);
    object.encode("foregroundRestored", foregroundRestored);
    object.encode("sentinelRestored", sentinelRestored);
}

// An empty slot list decodes, and so does a flag that is false. The function returns what the
// record says and leaves the verdict to its reader.
MonitorSeal::RestorationSummary MonitorSeal::RestorationSummary::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealRestorationSummaryKeys>(
        decoder, "Monitor restoration summary");
    const auto object = decoder.object();
    MonitorSeal::RestorationSummary result;
    result.backgroundFinalBoundsSlotIDs =
        object.decode<std::vector<std::string>>("backgroundFinalBoundsSlotIDs");
    result.foregroundPostconditionSHA256 = object.decode<std::string>("foregroundPostconditionSHA256");
    result.sentinelSampleSHA256 = object.decode<std::string>("sentinelSampleSHA256");
    result.foregroundRestored = object.decode<bool>("foregroundRestored");
    result.sentinelRestored = object.decode<bool>("sentinelRestored");
    return result;
}

// evidenceSHA256 sits in the receipt and not in Evidence, since a record cannot practically hold a
// digest of its own full contents. The receipt also has its own nonce and instance identifier,
// under the same keys as the evidence.
void MonitorSeal::SealReceipt::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("executionNonce", executionNonce);
    object.encode("monitorInstanceID", monitorInstanceID);
    object.encode("phase", phase);
    object.encode("evidenceSHA256", evidenceSHA256);
}

// Reads the receipt alone: the digest is not recomputed, and nonce and instance identifier are not
// held against the evidence, which this function does not see. phase is a SealPhase, declared
// apart from the MonitorPhase of a heartbeat.
MonitorSeal::SealReceipt MonitorSeal::SealReceipt::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealSealReceiptKeys>(decoder, "Monitor seal receipt");
    const auto object = decoder.object();
    MonitorSeal::SealReceipt result;
    result.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    result.executionNonce = object.decode<std::string>("executionNonce");
    result.monitorInstanceID = object.decode<platform::UUID>("monitorInstanceID");
    result.phase = object.decode<MonitorSeal::SealPhase>("phase");
    result.evidenceSHA256 = object.decode<std::string>("evidenceSHA256");
    return result;
}

// Each nested record writes its own object. Some types occur twice, such as ProcessIdentity for
// the monitor and the foreground controller and MonitorSample for baseline and final, so only the
// key tells them apart. Exchanging the keys of two such lines would still give JSON that decodes
// without an error, but into the wrong members.
void MonitorSeal::Evidence::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("executionNonce", executionNonce);
    object.encode("monitorInstanceID", monitorInstanceID);
    object.encode("source", source);
    object.encode("monitorProcess", monitorProcess);
    object.encode("sentinel", sentinel);
    object.encode("foregroundController", foregroundController);
    object.encode("foregroundTarget", foregroundTarget);
    object.encode("producerSets", producerSets);
    object.encode("fences", fences);
    object.encode("baselineSample", baselineSample);
    object.encode("finalSample", finalSample);
    object.encode("foregroundPlan", foregroundPlan);
    object.encode("violationRecords", violationRecords);
    object.encode("contaminationRecords", contaminationRecords);
    object.encode("baselineCommitmentSHA256", baselineCommitmentSHA256);
    object.encode("historyCommitmentSHA256", historyCommitmentSHA256);
    object.encode("crashEvidence", crashEvidence);
    object.encode("restoration", restoration);
}

// The first record that fails ends the whole decoding, and no partly filled Evidence is returned.
// The execution nonce and the monitor instance occur here, in each producer set and in each
// heartbeat; every copy is decoded by itself, so decoding does not say whether they agree.
MonitorSeal::Evidence MonitorSeal::Evidence::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealEvidenceKeys>(decoder,
                                                                        "Certification monitor evidence");
    const auto object = decoder.object();
    MonitorSeal::Evidence result;
    result.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    result.executionNonce = object.decode<std::string>("executionNonce");
    result.monitorInstanceID = object.decode<platform::UUID>("monitorInstanceID");
    result.source = object.decode<MonitorSeal::Source>("source");
    result.monitorProcess = object.decode<MonitorSeal::ProcessIdentity>("monitorProcess");
    result.sentinel = object.decode<MonitorSeal::WindowTarget>("sentinel");
    result.foregroundController = object.decode<MonitorSeal::ProcessIdentity>("foregroundController");
    result.foregroundTarget = object.decode<MonitorSeal::WindowTarget>("foregroundTarget");
    result.producerSets = object.decode<MonitorSeal::ProducerSets>("producerSets");
    result.fences = object.decode<std::vector<Fence>>("fences");
    result.baselineSample = object.decode<MonitorSeal::MonitorSample>("baselineSample");
    result.finalSample = object.decode<MonitorSeal::MonitorSample>("finalSample");
    result.foregroundPlan = object.decode<MonitorSeal::ForegroundPlan>("foregroundPlan");
    result.violationRecords = object.decode<std::vector<ViolationRecord>>("violationRecords");
    result.contaminationRecords = object.decode<std::vector<ContaminationRecord>>("contaminationRecords");
    result.baselineCommitmentSHA256 = object.decode<std::string>("baselineCommitmentSHA256");
    result.historyCommitmentSHA256 = object.decode<std::string>("historyCommitmentSHA256");
    result.crashEvidence = object.decode<MonitorSeal::CrashEvidence>("crashEvidence");
    result.restoration = object.decode<MonitorSeal::RestorationSummary>("restoration");
    return result;
}

// The receipt is written beside the evidence, not inside it. No digest is computed here, so a
// caller that changes the evidence has to bring the receipt's evidenceSHA256 up to date before
// encoding.
void MonitorSeal::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("evidence", evidence);
    object.encode("sealReceipt", sealReceipt);
}

// Entry point for the whole tree. The three top-level keys are checked before the evidence is
// entered, so a stray key at the top is refused without any nested work. Four schema versions are
// read in all: here, in the evidence, in its crash evidence and in the receipt. Each is read as a
// signed 64-bit number, and telling a supported version from another is not part of decoding.
MonitorSeal MonitorSeal::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<MonitorSealPayloadKeys>(decoder, "Certification monitor seal");
    const auto object = decoder.object();
    MonitorSeal result;
    result.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    result.evidence = object.decode<Evidence>("evidence");
    result.sealReceipt = object.decode<SealReceipt>("sealReceipt");
    return result;
}

} // namespace tovik::bridge
