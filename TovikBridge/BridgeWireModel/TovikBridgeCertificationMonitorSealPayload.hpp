/*
 * Declares the nested records of a monitor seal, how they compare and hash, and the static
 * functions that compute and check its digests. Decoding builds the records from the outside in
 * and leaves their values unjudged, so a decoded seal means nothing until validate has returned
 * without throwing. The commitments depend on one another in order: the baseline commitment goes
 * into the early fences, the history commitment into the final one, and the evidence digest into
 * the receipt beside the evidence. All fields are public and nothing is recomputed on assignment,
 * so code that edits a seal must renew the digests itself.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Hash.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationPayloadValidationContext.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

// The certification monitor's sealed account of one certification run: who and what it
// watched, the producers allowed at baseline, grant and revoke, six heartbeat fences, the
// samples, the foreground plan, crash evidence and restoration, bound by commitments and a
// seal receipt. Every record is a closed JSON object; every key is always written, an absent
// value as null. Decoding fixes only the shape; `validate(context:)` judges the values.
class TovikBridgeCertificationMonitorSealPayload {
public:
    // The producer's commit has to be the one the validation context expects, which is why
    // validateSource takes that context. The digests must be full-length hex texts; a short one is
    // refused.
    struct Source {
        std::string producerSourceCommit;
        std::string producerExecutableSHA256;
        std::string monitorSourceSHA256;
        std::string coordinatorSourceSHA256;

        friend bool operator==(const Source&, const Source&) = default;
        static constexpr std::string_view typeName = "Source";
        void encode(platform::json::Encoder& encoder) const;
        static Source decode(const platform::json::Decoder& decoder);
    };

    // Identifies one generation of a process. The system can reuse a process id after exit, so the
    // start identity is needed to tell the later process from the earlier one.
    struct ProcessIdentity {
        // The default of 0 is refused by validation, so a record that was never filled in cannot
        // pass as a real process.
        std::int32_t processIdentifier = 0;
        // Accepted up to 9007199254740991 only, although the type holds more; 9007199254740992 is
        // refused.
        std::uint64_t processStartIdentity = 0;
        std::string codeSignatureHash;

        // Equality must not ignore a field that hash mixes in. Otherwise two equal values could
        // have different hashes, and a lookup in a hashed container would miss one of them.
        friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
        // Over process id, start identity and code signature hash, in that order.
        std::size_t hash() const noexcept {
            std::size_t seed = std::hash<std::int32_t>{}(processIdentifier);
            // Each further field is folded into the seed of the ones before it, so the order of
            // these calls is part of the result.
            platform::hashMix(seed, std::hash<std::uint64_t>{}(processStartIdentity));
            platform::hashMix(seed, std::hash<std::string>{}(codeSignatureHash));
            return seed;
        }
        static constexpr std::string_view typeName = "ProcessIdentity";
        void encode(platform::json::Encoder& encoder) const;
        static ProcessIdentity decode(const platform::json::Decoder& decoder);
    };

// The list pairs each case name with its text in JSON. The macro is undefined right after use, so
// it does not leak into the files that include this header.
#define TOVIK_MONITOR_TARGET_SCOPE_CASES(X) X(window, "window")
    PLATFORM_NESTED_ENUM(TargetScope, TOVIK_MONITOR_TARGET_SCOPE_CASES)
#undef TOVIK_MONITOR_TARGET_SCOPE_CASES

    struct Bounds {
        // Plain doubles, so decoded or assigned values can lie outside what validation accepts: an
        // x of -10,000,000 passes, 10,000,000.5 does not, and a width must be a number above 0.
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;

        // A field that is not a number is unequal even to itself. A Bounds holding one therefore
        // differs from its own copy, and so does every record that contains it.
        friend bool operator==(const Bounds&, const Bounds&) = default;
        static constexpr std::string_view typeName = "Bounds";
        void encode(platform::json::Encoder& encoder) const;
        static Bounds decode(const platform::json::Decoder& decoder);
    };

    struct WindowTarget {
        TargetScope scope = TargetScope::window;
        std::int32_t processIdentifier = 0;
        std::uint64_t processStartIdentity = 0;
        // A window id of 0 is refused, so the default does not stand for any window.
        std::uint32_t windowID = 0;
        Bounds bounds;
        // Has three states, and an absent value is not equal to false. Two targets that agree in
        // everything else still differ if one leaves this out.
        std::optional<bool> isMinimized;

        friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
        static constexpr std::string_view typeName = "WindowTarget";
        void encode(platform::json::Encoder& encoder) const;
        static WindowTarget decode(const platform::json::Decoder& decoder);
    };

// The second case has a hyphen in its JSON text, which a C++ name cannot contain, so name and text
// differ.
#define TOVIK_MONITOR_PRODUCER_ROLE_CASES(X)                                                                 \
    X(bridge, "bridge") X(foregroundController, "foreground-controller")
    PLATFORM_NESTED_ENUM(ProducerRole, TOVIK_MONITOR_PRODUCER_ROLE_CASES)
#undef TOVIK_MONITOR_PRODUCER_ROLE_CASES

    struct AllowedProducer {
        // Id and start identity together must be unique within a set. Two entries with the same
        // pair but different roles count as a duplicate, although the equality below tells them
        // apart, so a hashed set of whole entries would not find it.
        std::int32_t processIdentifier = 0;
        std::uint64_t processStartIdentity = 0;
        ProducerRole role = ProducerRole::bridge;

        friend bool operator==(const AllowedProducer&, const AllowedProducer&) = default;
        // Over process id, start identity and role, in that order.
        std::size_t hash() const noexcept {
            std::size_t seed = std::hash<std::int32_t>{}(processIdentifier);
            platform::hashMix(seed, std::hash<std::uint64_t>{}(processStartIdentity));
            // Hashes the role by its JSON text instead of its number, so reordering the cases does
            // not change the hash. The view is used up within this one expression and is not kept.
            platform::hashMix(seed,
                              std::hash<std::string_view>{}(std::string_view(platform::rawValue(role))));
            return seed;
        }
        static constexpr std::string_view typeName = "AllowedProducer";
        void encode(platform::json::Encoder& encoder) const;
        static AllowedProducer decode(const platform::json::Decoder& decoder);
    };

    // A target belongs to active access only: an inactive baseline set that carries one is
    // refused.
    struct ForegroundAuthorization {
        bool active = false;
        std::optional<WindowTarget> target;

        friend bool operator==(const ForegroundAuthorization&, const ForegroundAuthorization&) = default;
        static constexpr std::string_view typeName = "ForegroundAuthorization";
        void encode(platform::json::Encoder& encoder) const;
        static ForegroundAuthorization decode(const platform::json::Decoder& decoder);
    };

    struct ProducerSet {
        // Each set is checked against the revision the caller of validateProducerSet passes in;
        // the baseline has revision 1.
        std::uint64_t revision = 0;
        std::string executionNonce;
        platform::UUID monitorInstanceID;
        // Holds 1 to 64 entries, strictly rising by process id and then by start identity. For
        // example, 150/1500 may be followed by 150/1600 but not the reverse.
        std::vector<AllowedProducer> producers;
        ForegroundAuthorization foreground;

        friend bool operator==(const ProducerSet&, const ProducerSet&) = default;
        static constexpr std::string_view typeName = "ProducerSet";
        void encode(platform::json::Encoder& encoder) const;
        static ProducerSet decode(const platform::json::Decoder& decoder);
    };

    // The three sets tell one story and have to be changed together: grant is the baseline plus
    // the foreground controller, and revoke returns to the baseline producers. A baseline that
    // already uses the controller's process id is refused.
    struct ProducerSets {
        ProducerSet baseline;
        ProducerSet grant;
        ProducerSet revoke;

        friend bool operator==(const ProducerSets&, const ProducerSets&) = default;
        static constexpr std::string_view typeName = "ProducerSets";
        void encode(platform::json::Encoder& encoder) const;
        static ProducerSets decode(const platform::json::Decoder& decoder);
    };

#define TOVIK_MONITOR_PHASE_CASES(X) X(setup, "setup") X(running, "running") X(complete, "complete")
    PLATFORM_NESTED_ENUM(MonitorPhase, TOVIK_MONITOR_PHASE_CASES)
#undef TOVIK_MONITOR_PHASE_CASES

#define TOVIK_MONITOR_FENCE_NAME_CASES(X)                                                                    \
    X(baselineStable, "baseline-stable")                                                                     \
    X(grantStable, "grant-stable")                                                                           \
    X(operationsStart, "operations-start")                                                                   \
    X(operationsComplete, "operations-complete")                                                             \
    X(revokeStable, "revoke-stable") X(finalStable, "final-stable")
    PLATFORM_NESTED_ENUM(FenceName, TOVIK_MONITOR_FENCE_NAME_CASES)
#undef TOVIK_MONITOR_FENCE_NAME_CASES

    struct Heartbeat {
        // Must rise from fence to fence; a repeated number is refused even if the clocks have
        // moved on.
        std::uint64_t sequence = 0;
        // In microseconds, while the wall clock below is in milliseconds. To compare two steps the
        // wall step is multiplied by 1,000: 8,000 ms against 10,000,000 µs is a drift of 2,000,000
        // µs.
        std::uint64_t monotonicMicroseconds = 0;
        // May stay the same between two fences, except from the start to the completion of the
        // operations, where it has to advance. A reading of 0 is refused.
        std::int64_t wallClockMilliseconds = 0;
        std::uint64_t lastCleanSequence = 0;
        std::int64_t contaminationRetries = 0;
        bool contaminationBlocked = false;
        bool inputAttributionAvailable = false;
        std::uint64_t allowedProducerRevision = 0;
        MonitorPhase phase = MonitorPhase::setup;
        bool cursorMovementObserved = false;
        // Signed, so a negative count can be decoded and reaches validation as it is. A pending
        // activation makes the heartbeat unstable and is refused.
        std::int64_t pendingActivationCount = 0;
        bool pendingFocusedWindowChange = false;
        std::uint64_t authorizationEpoch = 0;
        bool transitionAcknowledged = false;
        bool foregroundActive = false;
        // This and the window id below name the target while the foreground is active. Leaving the
        // window id out of an active heartbeat is refused.
        std::optional<std::int32_t> foregroundTargetProcessIdentifier;
        std::optional<std::uint32_t> foregroundTargetWindowID;
        // At the completion of the operations this must be above 0, since foreground activity
        // without an attributed event cannot be tied to the controller.
        std::int64_t attributedForegroundEventCount = 0;
        // Lists each source process once, however many events it caused; {200, 200} is refused.
        std::vector<std::int32_t> attributedForegroundSourceProcessIdentifiers;
        // Expected to be true for the operations only. If it is set on the revoke fence, the run
        // is refused as active outside its interval.
        bool foregroundActivityObserved = false;
        std::string executionNonce;
        platform::UUID monitorInstanceID;
        // Despite the name, the first five fences carry the baseline commitment here. Only the
        // final fence carries the history commitment.
        std::string historyCommitmentSHA256;

        friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
        static constexpr std::string_view typeName = "Heartbeat";
        void encode(platform::json::Encoder& encoder) const;
        static Heartbeat decode(const platform::json::Decoder& decoder);
    };

    // A seal has exactly six of these, in the order in which the names above are listed. The count
    // is judged before the order.
    struct Fence {
        FenceName name = FenceName::baselineStable;
        Heartbeat heartbeat;

        friend bool operator==(const Fence&, const Fence&) = default;
        static constexpr std::string_view typeName = "Fence";
        void encode(platform::json::Encoder& encoder) const;
        static Fence decode(const platform::json::Decoder& decoder);
    };

    struct MonitorSample {
        // The frontmost window has to be the sentinel's, which validateSample checks for one
        // sample at a time. That the clipboard did not change shows only when the baseline and
        // final samples are compared with each other.
        std::int32_t frontmostProcessIdentifier = 0;
        std::uint32_t frontmostWindowID = 0;
        std::int64_t clipboardChangeCount = 0;
        std::string clipboardDigest;

        friend bool operator==(const MonitorSample&, const MonitorSample&) = default;
        static constexpr std::string_view typeName = "MonitorSample";
        void encode(platform::json::Encoder& encoder) const;
        static MonitorSample decode(const platform::json::Decoder& decoder);
    };

    // Needs a role and at least one of identifier and title. The role may have up to 256 bytes,
    // counted as bytes and not as characters, and may not contain a zero byte.
    struct SemanticElement {
        std::string role;
        std::optional<std::string> identifier;
        std::optional<std::string> title;

        friend bool operator==(const SemanticElement&, const SemanticElement&) = default;
        static constexpr std::string_view typeName = "SemanticElement";
        void encode(platform::json::Encoder& encoder) const;
        static SemanticElement decode(const platform::json::Decoder& decoder);
    };

    // The commit must be lower-case hex, and the team must equal the maker team handed to
    // validation.
    struct BuildIdentity {
        std::string sourceCommit;
        std::string executableSHA256;
        std::string signingIdentifier;
        std::string teamIdentifier;

        friend bool operator==(const BuildIdentity&, const BuildIdentity&) = default;
        static constexpr std::string_view typeName = "BuildIdentity";
        void encode(platform::json::Encoder& encoder) const;
        static BuildIdentity decode(const platform::json::Decoder& decoder);
    };

    struct ForegroundPlan {
        // A fixed prefix followed by 64 characters that belong to this run. The expected digest
        // below is the SHA-256 of exactly these bytes, so changing the marker means renewing that
        // digest and the restoration's copy of it.
        std::string requestMarker;
        std::string expectedValueSHA256;
        // Must differ from the expected digest, so that reaching the expected value proves a
        // change.
        std::string baselineValueSHA256;
        // Has to be another process than the foreground controller, so that the result is not
        // confirmed by the process that caused it.
        ProcessIdentity observer;
        BuildIdentity observerBuild;
        SemanticElement semanticElement;
        WindowTarget target;

        friend bool operator==(const ForegroundPlan&, const ForegroundPlan&) = default;
        static constexpr std::string_view typeName = "ForegroundPlan";
        void encode(platform::json::Encoder& encoder) const;
        static ForegroundPlan decode(const platform::json::Decoder& decoder);
    };

    // A valid seal holds none of these: one record is enough for refusal, whatever its texts say.
    // Contamination records are treated in the same way.
    struct ViolationRecord {
        std::string kind;
        std::string expected;
        std::string actual;

        friend bool operator==(const ViolationRecord&, const ViolationRecord&) = default;
        static constexpr std::string_view typeName = "ViolationRecord";
        void encode(platform::json::Encoder& encoder) const;
        static ViolationRecord decode(const platform::json::Decoder& decoder);
    };

    struct ContaminationRecord {
        std::string state;
        std::int64_t retry = 0;
        std::uint64_t sequence = 0;
        std::vector<std::int32_t> sourceProcessIdentifiers;
        std::vector<std::uint32_t> eventTypes;

        friend bool operator==(const ContaminationRecord&, const ContaminationRecord&) = default;
        static constexpr std::string_view typeName = "ContaminationRecord";
        void encode(platform::json::Encoder& encoder) const;
        static ContaminationRecord decode(const platform::json::Decoder& decoder);
    };

#define TOVIK_MONITOR_CRASH_SCAN_DOMAIN_CASES(X)                                                             \
    X(currentUserDiagnosticReports, "currentUserDiagnosticReports")
    PLATFORM_NESTED_ENUM(CrashScanDomain, TOVIK_MONITOR_CRASH_SCAN_DOMAIN_CASES)
#undef TOVIK_MONITOR_CRASH_SCAN_DOMAIN_CASES

    struct CrashEntry {
        // Must begin with one of the listed prefixes and contain no space. Within a list the names
        // rise strictly, which also rules out duplicates.
        std::string name;
        // Signed, so a negative size can arrive and is refused. One report may have up to
        // 67,108,864 bytes and a whole list up to 268,435,456; the sum must be bounded while
        // adding, because decoded sizes can be large enough to overflow it.
        std::int64_t size = 0;
        std::int64_t modifiedAtUnixMilliseconds = 0;
        std::string sha256;

        friend bool operator==(const CrashEntry&, const CrashEntry&) = default;
        static constexpr std::string_view typeName = "CrashEntry";
        void encode(platform::json::Encoder& encoder) const;
        static CrashEntry decode(const platform::json::Decoder& decoder);
    };

    struct CrashEvidence {
        std::int64_t schemaVersion = 1;
        CrashScanDomain scanDomain = CrashScanDomain::currentUserDiagnosticReports;
        // Up to 32 different prefixes without a slash. Each one widens the set of report names
        // that are accepted.
        std::vector<std::string> prefixes;
        std::vector<CrashEntry> baseline;
        // Must equal the baseline list, and the list of new reports must be empty; two empty lists
        // are fine. The word final is special only in certain places in C++, so it can be used as
        // a member name.
        std::vector<CrashEntry> final;
        std::vector<CrashEntry> newReports;

        friend bool operator==(const CrashEvidence&, const CrashEvidence&) = default;
        static constexpr std::string_view typeName = "CrashEvidence";
        void encode(platform::json::Encoder& encoder) const;
        static CrashEvidence decode(const platform::json::Decoder& decoder);
    };

    struct RestorationSummary {
        // Up to 64 slots, each at most 64 bytes, in lower case and ending in "-final-bounds". The
        // suffix takes 13 bytes, which leaves 51 for the name in front of it.
        std::vector<std::string> backgroundFinalBoundsSlotIDs;
        // Repeats the plan's expected value digest and has to change with it.
        std::string foregroundPostconditionSHA256;
        std::string sentinelSampleSHA256;
        bool foregroundRestored = false;
        bool sentinelRestored = false;

        friend bool operator==(const RestorationSummary&, const RestorationSummary&) = default;
        static constexpr std::string_view typeName = "RestorationSummary";
        void encode(platform::json::Encoder& encoder) const;
        static RestorationSummary decode(const platform::json::Decoder& decoder);
    };

#define TOVIK_MONITOR_SEAL_PHASE_CASES(X) X(sealed, "sealed")
    PLATFORM_NESTED_ENUM(SealPhase, TOVIK_MONITOR_SEAL_PHASE_CASES)
#undef TOVIK_MONITOR_SEAL_PHASE_CASES

    struct SealReceipt {
        std::int64_t schemaVersion = 1;
        std::string executionNonce;
        platform::UUID monitorInstanceID;
        SealPhase phase = SealPhase::sealed;
        // Lies outside the evidence it covers, so the digest never has to include itself. It has
        // to be renewed after the last change to the evidence.
        std::string evidenceSHA256;

        friend bool operator==(const SealReceipt&, const SealReceipt&) = default;
        static constexpr std::string_view typeName = "SealReceipt";
        void encode(platform::json::Encoder& encoder) const;
        static SealReceipt decode(const platform::json::Decoder& decoder);
    };

    struct Evidence {
        std::int64_t schemaVersion = 1;
        std::string executionNonce;
        platform::UUID monitorInstanceID;
        Source source;
        ProcessIdentity monitorProcess;
        WindowTarget sentinel;
        ProcessIdentity foregroundController;
        WindowTarget foregroundTarget;
        ProducerSets producerSets;
        // Read by position as well as by name: index 2 starts the operations, index 3 completes
        // them, and index 5 is the final fence.
        std::vector<Fence> fences;
        MonitorSample baselineSample;
        MonitorSample finalSample;
        ForegroundPlan foregroundPlan;
        std::vector<ViolationRecord> violationRecords;
        std::vector<ContaminationRecord> contaminationRecords;
        // This value is stored here and in the first five fences. Copies that agree satisfy the
        // fence rules, so a wrong value is found only by computing the commitment again.
        std::string baselineCommitmentSHA256;
        std::string historyCommitmentSHA256;
        CrashEvidence crashEvidence;
        RestorationSummary restoration;

        friend bool operator==(const Evidence&, const Evidence&) = default;
        static constexpr std::string_view typeName = "Evidence";
        void encode(platform::json::Encoder& encoder) const;
        static Evidence decode(const platform::json::Decoder& decoder);
    };

    // The in-memory expectation a fence's heartbeat is judged by.
    struct HeartbeatExpectation {
        // Differs from fence to fence, so it is passed beside the evidence. It has no encode or
        // decode and is never part of the sealed JSON. The defaults describe no finished
        // expectation, since the commitment starts out empty.
        std::uint64_t allowedProducerRevision = 0;
        MonitorPhase phase = MonitorPhase::setup;
        bool foregroundActive = false;
        bool foregroundActivityExpected = false;
        std::string historyCommitmentSHA256;
    };

    // The payload, the evidence, the crash evidence and the receipt each have a version of their
    // own. Raising this one does not raise the others.
    std::int64_t schemaVersion = 1;
    Evidence evidence;
    SealReceipt sealReceipt;

    friend bool operator==(const TovikBridgeCertificationMonitorSealPayload&,
                           const TovikBridgeCertificationMonitorSealPayload&) = default;

    static constexpr std::string_view typeName = "TovikBridgeCertificationMonitorSealPayload";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCertificationMonitorSealPayload decode(const platform::json::Decoder& decoder);

    // Commitments: SHA-256 over a domain string (prefix, purpose label, version, one zero byte)
    // followed by the canonical JSON of a value, as 64 lower-case hex digits. The canonical
    // coder's encoding error passes through.
    template <typename T> static std::string aggregateSHA256(std::string_view domain, const T& value);
    static std::string baselineCommitment(const Evidence& evidence);
    static std::string historyCommitment(const Evidence& evidence);
    static std::string evidenceDigest(const Evidence& evidence);
    static std::string sentinelSampleDigest(const MonitorSample& sample);

    // Validation: every failure is `TovikBridgeOperationReceiptError::receiptMismatch` with
    // its subject; the first failing rule wins. The maker's team is the configured one unless
    // a caller passes another; with none configured the foreground plan always fails.
    void validate(const TovikBridgeCertificationPayloadValidationContext& context,
                  const std::optional<std::string>& makerTeamID = TovikBridgeConstants::makerTeamID()) const;
    static void validateSource(const Source& source,
                               const TovikBridgeCertificationPayloadValidationContext& context);
    // Judges one process by itself: id, start identity and the form of the hash. Comparing
    // processes with each other needs the evidence and happens elsewhere, so passing here does not
    // make an actor distinct.
    static void validateProcess(const ProcessIdentity& process);
    static void validateTarget(const WindowTarget& target);
    static void validateSample(const MonitorSample& sample, const WindowTarget& sentinel);
    static void validateForegroundPlan(
        const ForegroundPlan& plan, const Evidence& evidence,
        const std::optional<std::string>& makerTeamID = TovikBridgeConstants::makerTeamID());
    // Answers with a bool instead of throwing, so the caller picks the subject to report. The view
    // carries its own length, which lets a zero byte inside the text be noticed.
    static bool isSafeText(std::string_view text, std::int64_t maximumBytes);
    static bool isSafeOptionalText(const std::optional<std::string>& text, std::int64_t maximumBytes);

    static void validateProducerSets(const ProducerSets& sets, const Evidence& evidence);
    // Takes the revision and active state expected of this one set, because they differ between
    // the three. It can be called without a full run, given evidence to compare with.
    static void validateProducerSet(const ProducerSet& set, const Evidence& evidence, std::uint64_t revision,
                                    bool active);
    static void validateFences(const std::vector<Fence>& fences, const Evidence& evidence);
    static void validateHeartbeat(const Heartbeat& heartbeat, const Evidence& evidence,
                                  const HeartbeatExpectation& expectation);
    // The order of the arguments matters: the earlier heartbeat comes first. The drift may be
    // 2,000,000 µs in either direction. Arbitrary readings may be passed, even the two ends of the
    // 64-bit range, and must end in a receipt error instead of an overflow.
    static void validateClockStep(const Heartbeat& previous, const Heartbeat& current);

    static void validateCrashEvidence(const CrashEvidence& crashEvidence);
    // Called with one list at a time, so it cannot see a difference between baseline and final;
    // validateCrashEvidence has both.
    static void validateCrashEntries(const std::vector<CrashEntry>& entries,
                                     const std::vector<std::string>& prefixes);
    // Takes the evidence as well, because the restoration's digests repeat values that are
    // recorded there.
    static void validateRestoration(const RestorationSummary& restoration, const Evidence& evidence);
};

// Defined in the header because it is a template: each file that uses it with a new value type
// needs the body.
template <typename T>
std::string TovikBridgeCertificationMonitorSealPayload::aggregateSHA256(std::string_view domain,
                                                                        const T& value) {
    namespace constants = TovikBridgeCertificationConstants;
    platform::Bytes bytes;
    // The hashed bytes are prefix, domain, version, one zero byte and then the JSON. The same
    // value under two domains thus gives two digests, and one cannot stand in for the other. The
    // zero byte marks where the label ends. Its length of 1 is explicit, since a view built from
    // the literal alone would be empty.
    for (const std::string_view part :
         {constants::digestDomainPrefix, domain, constants::digestDomainVersion, std::string_view("\0", 1)}) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    // The canonical form is needed because equal values must yield equal bytes, or a recomputed
    // digest would not match the stored one. If encoding throws, no digest is returned.
    const platform::Bytes canonical = TovikBridgeOperationReceiptCoding::canonicalData(value);
    bytes.insert(bytes.end(), canonical.begin(), canonical.end());
    return TovikBridgeOperationReceiptCoding::sha256(bytes);
}

} // namespace tovik::bridge

// Lets ProcessIdentity be a key in the standard hashed containers. The specialisation must be
// visible before the first such use, so it stands right after the class, outside the project's
// namespace.
template <> struct std::hash<tovik::bridge::TovikBridgeCertificationMonitorSealPayload::ProcessIdentity> {
    std::size_t operator()(const tovik::bridge::TovikBridgeCertificationMonitorSealPayload::ProcessIdentity&
                               value) const noexcept {
        // Forwards to the member, so the choice of fields is made in one place, next to the
        // equality it has to agree with.
        return value.hash();
    }
};

// Entries used as keys are told apart by role too, as in their equality. Code that looks for
// repeated process generations has to compare id and start identity alone.
template <> struct std::hash<tovik::bridge::TovikBridgeCertificationMonitorSealPayload::AllowedProducer> {
    std::size_t operator()(const tovik::bridge::TovikBridgeCertificationMonitorSealPayload::AllowedProducer&
                               value) const noexcept {
        return value.hash();
    }
};
