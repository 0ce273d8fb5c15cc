#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace certification = testing::certification;
using certification::MonitorSeal;

// One step into the seal's tree: a key or an array index.
using SealTreeStep = std::variant<std::string, std::size_t>;
using SealTreePath = std::vector<SealTreeStep>;

json::Value& sealTreeAt(json::Value& root, const SealTreePath& path) {
    json::Value* value = &root;
    for (const SealTreeStep& step : path) {
        if (const auto* key = std::get_if<std::string>(&step)) {
            json::Value* member = nullptr;
            for (auto& candidate : *value->asObject()) {
                if (candidate.key == *key)
                    member = &candidate.value;
            }
            EXPECT_NE(member, nullptr) << *key;
            value = member;
        } else {
            value = &(*value->asArray())[std::get<std::size_t>(step)];
        }
    }
    return *value;
}

std::string sealTreePathText(const SealTreePath& path) {
    std::string text;
    for (const SealTreeStep& step : path) {
        if (!text.empty())
            text += ".";
        if (const auto* key = std::get_if<std::string>(&step)) {
            text += *key;
        } else {
            text += "Index " + std::to_string(std::get<std::size_t>(step));
        }
    }
    return text;
}

// The built seal's tree with one record in each array that the built seal leaves empty, so that
// every record type occurs.
json::Value fullSealTree() {
    MonitorSeal seal = certification::validSeal();
    seal.evidence.violationRecords.push_back({"frontmost", "300", "301"});
    seal.evidence.contaminationRecords.push_back({"blocked", 1, 7, {12, 13}, {10, 4294967295U}});
    seal.evidence.crashEvidence.newReports.push_back({"tovik-1.ips", 1, 2, std::string(64, 'd')});
    return json::toValue(seal, bridge);
}

struct SealDecodeFailure {
    json::DecodingError::Kind kind;
    std::string description;
    std::string path;
};

std::optional<SealDecodeFailure> sealDecodeFailure(const json::Value& tree) {
    try {
        json::fromValue<MonitorSeal>(tree, bridge);
        return std::nullopt;
    } catch (const json::DecodingError& error) {
        return SealDecodeFailure{error.kind(), error.debugDescription(),
                                 json::codingPathText(error.codingPath())};
    }
}

TEST(TovikBridgeCertificationMonitorSealPayload, RoundTripsWithEveryKeyWritten) {
    const json::Value tree = fullSealTree();
    const auto seal = json::fromValue<MonitorSeal>(tree, bridge);
    EXPECT_EQ(json::toValue(seal, bridge), tree);
    EXPECT_EQ(json::decode<MonitorSeal>(json::encode(seal, canonical), bridge), seal);
    // Absent optional values keep their keys, written as null.
    json::Value copy = tree;
    EXPECT_TRUE(sealTreeAt(copy, {"evidence", "foregroundTarget", "isMinimized"}).isNull());
    EXPECT_TRUE(sealTreeAt(copy, {"evidence", "producerSets", "baseline", "foreground", "target"}).isNull());
    EXPECT_TRUE(
        sealTreeAt(copy, {"evidence", "fences", std::size_t{0}, "heartbeat", "foregroundTargetWindowID"})
            .isNull());
    EXPECT_TRUE(sealTreeAt(copy, {"evidence", "foregroundPlan", "semanticElement", "title"}).isNull());
    EXPECT_EQ(*sealTreeAt(copy, {"evidence", "fences", std::size_t{1}, "heartbeat", "sequence"}).asString(),
              "11");
}

struct ClosedRecordCase {
    SealTreePath path;
    std::string description;
    std::string missingKey;
    std::string recasedKey;
};

// Every record of the seal: an extra null key, a missing key (an optional one where the record
// has one), a recased key, and a wrong key beside a wrongly typed field all fail with the
// record's description at the record's own path; an array where it belongs is a type mismatch.
TEST(TovikBridgeCertificationMonitorSealPayload, EveryRecordHasAClosedKeySetReportedAtItsPath) {
    using I = std::size_t;
    const std::vector<ClosedRecordCase> records{
        {{}, "Certification monitor seal", "sealReceipt", "schemaVersion"},
        {{"evidence"}, "Certification monitor evidence", "restoration", "monitorInstanceID"},
        {{"evidence", "source"}, "Monitor source", "coordinatorSourceSHA256", "monitorSourceSHA256"},
        {{"evidence", "monitorProcess"},
         "Monitor process identity",
         "codeSignatureHash",
         "processIdentifier"},
        {{"evidence", "sentinel", "bounds"}, "Monitor target bounds", "height", "width"},
        {{"evidence", "sentinel"}, "Monitor window target", "isMinimized", "windowID"},
        {{"evidence", "producerSets", "grant", "producers", I{2}},
         "Allowed monitor producer",
         "role",
         "role"},
        {{"evidence", "producerSets", "baseline", "foreground"},
         "Monitor foreground authorization",
         "target",
         "active"},
        {{"evidence", "producerSets", "revoke"}, "Monitor producer set", "foreground", "monitorInstanceID"},
        {{"evidence", "producerSets"}, "Monitor producer-set history", "revoke", "grant"},
        {{"evidence", "fences", I{3}, "heartbeat"},
         "Monitor heartbeat",
         "foregroundTargetWindowID",
         "monitorInstanceID"},
        {{"evidence", "fences", I{4}}, "Monitor fence", "heartbeat", "name"},
        {{"evidence", "finalSample"}, "Monitor sample", "clipboardDigest", "frontmostWindowID"},
        {{"evidence", "foregroundPlan", "semanticElement"},
         "Monitor semantic element",
         "title",
         "identifier"},
        {{"evidence", "foregroundPlan", "observerBuild"},
         "Monitor foreground observer build",
         "teamIdentifier",
         "executableSHA256"},
        {{"evidence", "foregroundPlan"}, "Monitor foreground plan", "target", "expectedValueSHA256"},
        {{"evidence", "violationRecords", I{0}}, "Monitor violation", "actual", "kind"},
        {{"evidence", "contaminationRecords", I{0}}, "Monitor contamination", "eventTypes", "sequence"},
        {{"evidence", "crashEvidence", "newReports", I{0}},
         "Monitor crash entry",
         "sha256",
         "modifiedAtUnixMilliseconds"},
        {{"evidence", "crashEvidence"}, "Monitor crash evidence", "newReports", "final"},
        {{"evidence", "restoration"},
         "Monitor restoration summary",
         "sentinelRestored",
         "backgroundFinalBoundsSlotIDs"},
        {{"sealReceipt"}, "Monitor seal receipt", "evidenceSHA256", "monitorInstanceID"},
    };
    const json::Value tree = fullSealTree();
    for (const ClosedRecordCase& record : records) {
        SCOPED_TRACE(record.description);
        const std::vector<std::pair<const char*, std::function<void(json::Value::Object&)>>> mutations{
            {"extra null key",
             [](json::Value::Object& object) {
                 object.push_back({"extra", json::Value()});
             }},
            {"missing key",
             [&record](json::Value::Object& object) {
                 std::erase_if(object,
                               [&record](const auto& member) { return member.key == record.missingKey; });
             }},
            {"recased key",
             [&record](json::Value::Object& object) {
                 for (auto& member : object) {
                     if (member.key == record.recasedKey)
                         member.key.front() = static_cast<char>(member.key.front() ^ 0x20);
                 }
             }},
            {"wrong key and wrongly typed field",
             [](json::Value::Object& object) {
                 object.front().value = json::Value(std::vector<json::Value>{});
                 object.back().key = "wrong";
             }},
        };
        for (const auto& [name, mutate] : mutations) {
            SCOPED_TRACE(name);
            json::Value mutated = tree;
            mutate(*sealTreeAt(mutated, record.path).asObject());
            const auto failure = sealDecodeFailure(mutated);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind, json::DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(failure->description, record.description + " keys are not closed");
            EXPECT_EQ(failure->path, sealTreePathText(record.path));
        }
        json::Value array = tree;
        sealTreeAt(array, record.path) = json::Value(std::vector<json::Value>{});
        const auto failure = sealDecodeFailure(array);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, json::DecodingError::Kind::typeMismatch);
        EXPECT_EQ(failure->path, sealTreePathText(record.path));
    }
}

TEST(TovikBridgeCertificationMonitorSealPayload, AParentsKeysAreJudgedBeforeItsChildren) {
    json::Value both = fullSealTree();
    sealTreeAt(both, {"evidence"}).asObject()->push_back({"extra", json::Value()});
    sealTreeAt(both, {"evidence", "source"}).asObject()->push_back({"extra", json::Value()});
    EXPECT_EQ(sealDecodeFailure(both)->description, "Certification monitor evidence keys are not closed");
    // The source is read before the monitor process.
    json::Value ordered = fullSealTree();
    sealTreeAt(ordered, {"evidence", "source"}).asObject()->push_back({"extra", json::Value()});
    sealTreeAt(ordered, {"evidence", "monitorProcess", "processStartIdentity"}) = json::Value("007");
    const auto failure = sealDecodeFailure(ordered);
    EXPECT_EQ(failure->description, "Monitor source keys are not closed");
    EXPECT_EQ(failure->path, "evidence.source");
    // A non-canonical generation is read before a negative window id.
    json::Value window = fullSealTree();
    sealTreeAt(window, {"evidence", "sentinel", "processStartIdentity"}) = json::Value("+7");
    sealTreeAt(window, {"evidence", "sentinel", "windowID"}) = json::Value(std::int64_t{-1});
    EXPECT_EQ(sealDecodeFailure(window)->description, "Monitor window process generation is not canonical");
}

struct DecimalCarrier {
    SealTreePath path;
    std::string key;
    std::string message;
};

TEST(TovikBridgeCertificationMonitorSealPayload, DecimalFieldsAcceptOnlyCanonicalTextWithTheirOwnMessages) {
    using I = std::size_t;
    std::vector<DecimalCarrier> carriers{
        {{"evidence", "monitorProcess"},
         "processStartIdentity",
         "Monitor process generation is not canonical"},
        {{"evidence", "foregroundPlan", "observer"},
         "processStartIdentity",
         "Monitor process generation is not canonical"},
        {{"evidence", "sentinel"},
         "processStartIdentity",
         "Monitor window process generation is not canonical"},
        {{"evidence", "producerSets", "baseline", "producers", I{0}},
         "processStartIdentity",
         "Allowed producer generation is not canonical"},
        {{"evidence", "producerSets", "grant"}, "revision", "Monitor producer revision is not canonical"},
        {{"evidence", "contaminationRecords", I{0}},
         "sequence",
         "Monitor contamination sequence is not canonical"},
    };
    for (const char* key : {"sequence", "monotonicMicroseconds", "lastCleanSequence",
                            "allowedProducerRevision", "authorizationEpoch"}) {
        carriers.push_back(
            {{"evidence", "fences", I{5}, "heartbeat"}, key, "Monitor heartbeat integer is not canonical"});
    }
    const json::Value tree = fullSealTree();
    for (const DecimalCarrier& carrier : carriers) {
        SCOPED_TRACE(carrier.message + " " + carrier.key);
        SealTreePath field = carrier.path;
        field.emplace_back(carrier.key);
        const auto decodedWith = [&](json::Value value) {
            json::Value mutated = tree;
            sealTreeAt(mutated, field) = std::move(value);
            return mutated;
        };
        for (const char* text : {"0", "18446744073709551615"}) {
            const json::Value mutated = decodedWith(json::Value(text));
            EXPECT_EQ(json::toValue(json::fromValue<MonitorSeal>(mutated, bridge), bridge), mutated) << text;
        }
        for (const char* text : {"007", "+7", " 7", "-1", "", "18446744073709551616"}) {
            const auto failure = sealDecodeFailure(decodedWith(json::Value(text)));
            ASSERT_TRUE(failure) << text;
            EXPECT_EQ(failure->kind, json::DecodingError::Kind::dataCorrupted) << text;
            EXPECT_EQ(failure->description, carrier.message) << text;
            EXPECT_EQ(failure->path, sealTreePathText(field)) << text;
        }
        const auto number = sealDecodeFailure(decodedWith(json::Value(std::int64_t{7})));
        ASSERT_TRUE(number);
        EXPECT_EQ(number->kind, json::DecodingError::Kind::typeMismatch);
    }
}

// Process identities and allowed producers key sets: equal records are one entry, and every
// field the record compares on tells two apart.
TEST(TovikBridgeCertificationMonitorSealPayload, ProcessIdentitiesAndAllowedProducersAreSetKeys) {
    const MonitorSeal::ProcessIdentity process{4100, 1734489000000000, std::string(40, 'a')};
    std::unordered_set<MonitorSeal::ProcessIdentity> processes{process, process};
    EXPECT_EQ(processes.size(), 1u);
    EXPECT_EQ(std::hash<MonitorSeal::ProcessIdentity>{}(process),
              std::hash<MonitorSeal::ProcessIdentity>{}(MonitorSeal::ProcessIdentity(process)));
    for (const auto& other : {MonitorSeal::ProcessIdentity{4101, 1734489000000000, std::string(40, 'a')},
                              MonitorSeal::ProcessIdentity{4100, 1734489000000001, std::string(40, 'a')},
                              MonitorSeal::ProcessIdentity{4100, 1734489000000000, std::string(40, 'b')}})
        processes.insert(other);
    EXPECT_EQ(processes.size(), 4u);

    using Role = MonitorSeal::ProducerRole;
    const MonitorSeal::AllowedProducer bridgeProducer{812, 1734489000000000, Role::bridge};
    std::unordered_set<MonitorSeal::AllowedProducer> producers{bridgeProducer, bridgeProducer};
    EXPECT_EQ(producers.size(), 1u);
    producers.insert({812, 1734489000000000, Role::foregroundController});
    producers.insert({813, 1734489000000000, Role::bridge});
    producers.insert({812, 1734489000000001, Role::bridge});
    EXPECT_EQ(producers.size(), 4u);
    EXPECT_EQ(std::unordered_set<Role>({Role::bridge, Role::bridge, Role::foregroundController}).size(), 2u);
    EXPECT_EQ(std::unordered_set<MonitorSeal::TargetScope>(
                  {MonitorSeal::TargetScope::window, MonitorSeal::TargetScope::window})
                  .size(),
              1u);
}

TEST(TovikBridgeCertificationMonitorSealPayload, RawValuesAreExactAndWidthsAreChecked) {
    using I = std::size_t;
    struct ValueCase {
        SealTreePath path;
        json::Value value;
        bool decodes;
    };
    const std::vector<ValueCase> cases{
        {{"evidence", "sentinel", "scope"}, json::Value("Window"), false},
        {{"evidence", "producerSets", "grant", "producers", I{2}, "role"},
         json::Value("foregroundController"),
         false},
        {{"evidence", "fences", I{2}, "name"}, json::Value("operationsStart"), false},
        {{"evidence", "fences", I{2}, "heartbeat", "phase"}, json::Value("Running"), false},
        {{"evidence", "crashEvidence", "scanDomain"}, json::Value("diagnosticReports"), false},
        {{"sealReceipt", "phase"}, json::Value("Sealed"), false},
        {{"sealReceipt", "phase"}, json::Value("complete"), false},
        {{"sealReceipt", "monitorInstanceID"}, json::Value("not-a-uuid"), false},
        {{"evidence", "sentinel", "windowID"}, json::Value(std::int64_t{-1}), false},
        {{"evidence", "contaminationRecords", I{0}, "eventTypes", I{1}},
         json::Value(std::int64_t{4294967296}),
         false},
        {{"evidence", "contaminationRecords", I{0}, "eventTypes", I{1}},
         json::Value(std::int64_t{-1}),
         false},
        {{"evidence", "monitorProcess", "processIdentifier"}, json::Value(std::int64_t{2147483648}), false},
        {{"evidence", "fences", I{1}, "heartbeat", "contaminationBlocked"},
         json::Value(std::int64_t{0}),
         false},
        {{"evidence", "executionNonce"}, json::Value(), false},
        {{"evidence", "foregroundTarget", "isMinimized"}, json::Value(true), true},
        {{"evidence", "sentinel", "bounds", "width"}, json::Value(-3.5), true},
        {{"schemaVersion"}, json::Value(std::int64_t{2}), true},
        {{"evidence", "fences"}, json::Value(std::vector<json::Value>{}), true},
        {{"evidence", "foregroundPlan", "expectedValueSHA256"}, json::Value(""), true},
    };
    for (const ValueCase& test : cases) {
        SCOPED_TRACE(sealTreePathText(test.path));
        json::Value tree = fullSealTree();
        sealTreeAt(tree, test.path) = test.value;
        const auto failure = sealDecodeFailure(tree);
        EXPECT_EQ(!failure, test.decodes);
        if (failure) {
            EXPECT_EQ(failure->path.rfind(sealTreePathText(test.path), 0), 0U) << failure->path;
        }
    }
    // Identifiers read in either case and are written upper-case.
    json::Value lower = fullSealTree();
    sealTreeAt(lower, {"sealReceipt", "monitorInstanceID"}) =
        json::Value("8d2a6c1e-3f4b-4a5c-9d6e-7f8091a2b3c4");
    const auto seal = json::fromValue<MonitorSeal>(lower, bridge);
    EXPECT_EQ(seal.sealReceipt, certification::validSeal().sealReceipt);
    EXPECT_EQ(json::toValue(seal, bridge), fullSealTree());
    // Absent and false are different window states.
    MonitorSeal::WindowTarget absent = seal.evidence.sentinel;
    absent.isMinimized = std::nullopt;
    EXPECT_NE(absent, seal.evidence.sentinel);
}

} // namespace
} // namespace tovik::bridge
