/*
 * Checks which parts of a monitor seal's evidence its four digests depend on, and that their exact
 * values stay put. A helper takes the four digests of one evidence value, and the tests compare
 * such snapshots before and after a change or a trip through JSON text. Literal texts and hashes
 * pin the number format and the domain label, so a change in either shows up even when the code
 * still agrees with itself. The tests share no state, since each one builds its own seal from the
 * fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/EncodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace certification = testing::certification;
using certification::MonitorSeal;

// One snapshot of the digests, so that two states of the evidence can be compared field by field.
struct SealDigests {
    std::string baseline;
    std::string history;
    std::string evidence;
    std::string sentinel;
};

// The first three digests take the whole evidence, while the sentinel digest takes the final
// sample alone. A change elsewhere in the evidence must therefore leave the fourth value as it
// was.
SealDigests sealDigestsOf(const MonitorSeal::Evidence& evidence) {
    return {MonitorSeal::baselineCommitment(evidence), MonitorSeal::historyCommitment(evidence),
            MonitorSeal::evidenceDigest(evidence), MonitorSeal::sentinelSampleDigest(evidence.finalSample)};
}

// The texts the outside monitor must reproduce: the canonical coder's numbers and one digest.
TEST(TovikBridgeCertificationMonitorSealCommitments, PinnedVectorsOfTheCanonicalFormAndTheDomain) {
    // The values are x, y, width and height in that order, yet the expected text lists height
    // first: keys come out sorted, not in declaration order. The numbers cover a whole double
    // written without a fraction (800), a small one kept in plain decimals (-0.0001), and
    // exponents written with a sign and two digits (1e+21, 1e-07).
    const MonitorSeal::Bounds bounds{800.0, -0.0001, 1e21, 1e-7};
    EXPECT_EQ(platform::stringOf(TovikBridgeOperationReceiptCoding::canonicalData(bounds)),
              R"({"height":1e-07,"width":1e+21,"x":800,"y":-0.0001})");
    // The label goes into the hash together with the value, so the same bounds under another label
    // are expected to give another digest.
    EXPECT_EQ(MonitorSeal::aggregateSHA256(TovikBridgeCertificationConstants::evidenceDigestLabel, bounds),
              "d0810ef8a9ea017994eb283cb13dcda9b86a55633aa72971683c16696bca2332");
    const MonitorSeal::MonitorSample sample{300, 31, 7, std::string(64, '7')};
    EXPECT_EQ(MonitorSeal::sentinelSampleDigest(sample),
              "3703557396dba2dc883812eb50864661e9d099c6a94dc5596a377301329a5c57");
    // The built seal's commitments as an independent writer of the same projections computes
    // them (the seed seal of the certification fuzz corpus).
    const MonitorSeal seal = certification::validSeal();
    EXPECT_EQ(seal.evidence.baselineCommitmentSHA256,
              "5e6202447e784ccfa17bd4e8efd85d3f67507a0b617b4efe81c0ffcee23b572e");
    EXPECT_EQ(seal.sealReceipt.evidenceSHA256,
              "022abf412f5163336ed513b98759fb705b7c89a7d3abafcffa375997583d3523");
}

TEST(TovikBridgeCertificationMonitorSealCommitments, EachDigestCoversExactlyItsProjection) {
    struct CoverageCase {
        const char* name;
        std::function<void(MonitorSeal::Evidence&)> change;
        // True means the digest must change and false means it must stay the same, so a projection
        // that covers too much fails just as one that covers too little.
        bool baseline, history, evidence, sentinel;
    };
    // The commitments build on one another, and the table fixes the direction. The carried
    // baseline commitment feeds the history commitment but not the baseline one. The carried
    // history commitment, and its copy in the last heartbeat, feed only the evidence digest,
    // because a history commitment that covered itself could not be computed. The evidence digest
    // moves in every row.
    const std::vector<CoverageCase> cases{
        {"final sample's clipboard digest",
         [](auto& evidence) { evidence.finalSample.clipboardDigest[0] = '0'; }, false, true, true, true},
        {"grant producer set", [](auto& evidence) { evidence.producerSets.grant.revision = 9; }, false, true,
         true, false},
        {"baseline producer set", [](auto& evidence) { evidence.producerSets.baseline.revision = 9; }, true,
         true, true, false},
        {"last heartbeat's history commitment",
         [](auto& evidence) { evidence.fences.back().heartbeat.historyCommitmentSHA256 = "x"; }, false, false,
         true, false},
        {"a heartbeat's sequence", [](auto& evidence) { evidence.fences[2].heartbeat.sequence += 1; }, false,
         true, true, false},
        {"crash evidence's final list", [](auto& evidence) { evidence.crashEvidence.final.clear(); }, false,
         true, true, false},
        {"crash evidence's schema", [](auto& evidence) { evidence.crashEvidence.schemaVersion = 2; }, false,
         true, true, false},
        {"crash evidence's baseline list", [](auto& evidence) { evidence.crashEvidence.baseline.clear(); },
         true, true, true, false},
        {"evidence schema", [](auto& evidence) { evidence.schemaVersion = 2; }, false, false, true, false},
        {"carried baseline commitment", [](auto& evidence) { evidence.baselineCommitmentSHA256 = "x"; },
         false, true, true, false},
        {"carried history commitment", [](auto& evidence) { evidence.historyCommitmentSHA256 = "x"; }, false,
         false, true, false},
        {"order of baseline producers",
         [](auto& evidence) {
             // The producers stay the same and only their order changes, so this row shows that
             // array order is part of what is hashed. It needs at least two producers that differ,
             // as reversing a single one changes nothing.
             std::reverse(evidence.producerSets.baseline.producers.begin(),
                          evidence.producerSets.baseline.producers.end());
         },
         true, true, true, false},
    };
    const MonitorSeal::Evidence built = certification::validSeal().evidence;
    const SealDigests before = sealDigestsOf(built);
    for (const CoverageCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from a fresh copy, otherwise the changes of earlier rows would add up
        // and blur which one moved a digest.
        MonitorSeal::Evidence changed = built;
        test.change(changed);
        const SealDigests after = sealDigestsOf(changed);
        EXPECT_EQ(after.baseline != before.baseline, test.baseline);
        EXPECT_EQ(after.history != before.history, test.history);
        EXPECT_EQ(after.evidence != before.evidence, test.evidence);
        EXPECT_EQ(after.sentinel != before.sentinel, test.sentinel);
    }
}

// Turns round the member order of every object at every depth but keeps the elements of arrays in
// place, because array order counts in the digests and key order must not.
void reverseSealMembers(json::Value& value) {
    if (auto* object = value.asObject()) {
        std::reverse(object->begin(), object->end());
        for (auto& member : *object)
            reverseSealMembers(member.value);
    } else if (auto* array = value.asArray()) {
        for (auto& element : *array)
            reverseSealMembers(element);
    }
}

TEST(TovikBridgeCertificationMonitorSealCommitments, KeyOrderAndIdentifierCaseNeverMatter) {
    const MonitorSeal seal = certification::validSeal();
    const SealDigests built = sealDigestsOf(seal.evidence);
    json::Value reversed = json::toValue(seal, bridge);
    reverseSealMembers(reversed);
    std::string text = json::write(reversed, bridge);
    // Every occurrence of the monitor instance, lower-cased.
    for (std::size_t at = text.find("8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4"); at != std::string::npos;
         at = text.find("8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4", at)) {
        // Both spellings are 36 characters long, so the position stays valid. The lower-case text
        // no longer matches the search, so looking again from the same position moves on to the
        // next occurrence and the loop ends.
        text.replace(at, 36, "8d2a6c1e-3f4b-4a5c-9d6e-7f8091a2b3c4");
    }
    ASSERT_EQ(text.find("8D2A6C1E"), std::string::npos);
    // The digests come from the decoded seal, not from the text, so the reversed keys and the
    // lower-case identifier must both be brought back to one form on the way from text to hash.
    const SealDigests read = sealDigestsOf(json::decode<MonitorSeal>(text, bridge).evidence);
    EXPECT_EQ(read.baseline, built.baseline);
    EXPECT_EQ(read.history, built.history);
    EXPECT_EQ(read.evidence, built.evidence);
    EXPECT_EQ(read.sentinel, built.sentinel);
}

// A value the canonical coder cannot write gives its error, not a digest.
TEST(TovikBridgeCertificationMonitorSealCommitments, AnEncodingFailurePassesThrough) {
    MonitorSeal::Evidence evidence = certification::validSeal().evidence;
    // JSON has no spelling for infinity. The sentinel's bounds are covered by both the baseline
    // commitment and the evidence digest, so both calls must throw.
    evidence.sentinel.bounds.width = std::numeric_limits<double>::infinity();
    EXPECT_THROW(MonitorSeal::baselineCommitment(evidence), json::EncodingError);
    EXPECT_THROW(MonitorSeal::evidenceDigest(evidence), json::EncodingError);
}

} // namespace
} // namespace tovik::bridge
