/*
 * Checks which crash inventory pairs are accepted, which subject a refusal names, and that the
 * JSON form admits no extra keys. The table tests start from a pair that is valid as built, change
 * a small part of it and compare the outcome of validate with the expected subject, where no value
 * means accepted. Payload and context come from the same builders, so they agree until a row
 * changes one of them. The last test edits the encoded tree instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCrashInventoryPairPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using CrashPair = TovikBridgeCertificationCrashInventoryPairPayload;
using CrashPairEntry = CrashPair::Entry;
using CrashPairRole = CrashPair::Role;

// These texts must equal the subject carried by the mismatch exactly, since the tests compare
// whole strings.
constexpr const char* crashPairSource = "certification crash inventory source metadata";
constexpr const char* crashPairInventory = "certification crash inventory inventory fields";
constexpr const char* crashPairOrder = "certification crash inventory ordered inventory pair";
constexpr const char* crashPairDelta = "certification crash inventory derived delta";
// 64 * 1024 * 1024, the same as reportMaximumBytes, so one report of this size sits exactly on the
// limit for a single report.
constexpr std::int64_t crashPairMiB64 = 67'108'864;

// Takes the monitor seal's context and switches its kind and signing identifier to those of a
// crash inventory pair.
TovikBridgeCertificationPayloadValidationContext crashPairContext() {
    auto context = testing::certification::sealContext();
    context.request.kind = TovikBridgeCertificationProducerAttestationKind::crashInventoryPair;
    context.producer.signingIdentifier =
        std::string(TovikBridgeConstants::certificationControllerBundleIdentifier);
    return context;
}

// A second report with the same name but digest 'd' stands for a file whose content changed. Both
// 'c' and 'd' are lower-case hex digits, so neither makes the digest malformed.
CrashPairEntry crashPairReport(std::string name, char digest = 'c', std::int64_t size = 100) {
    return {std::move(name), size, 1'700'000'000'000, std::string(64, digest)};
}

// Both sides get the same host, so a row needs to alter only one of them to make the pair
// disagree. The capture lasts 1500 ms.
CrashPair::Inventory crashPairInventoryOf(CrashPairRole role, std::int64_t started,
                                          std::vector<CrashPairEntry> entries) {
    return {role,
            "8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4",
            "host-1.local",
            std::move(entries),
            3,
            1000,
            started,
            started + 1500};
}

// A clean matrix step with no reports: valid as built.
CrashPair cleanCrashPair() {
    const auto context = crashPairContext();
    CrashPair payload;
    payload.schemaVersion = 4;
    payload.captureID = context.request.executionNonce;
    payload.source = {context.producer.sourceCommit,
                      context.producer.executableSHA256,
                      2,
                      1,
                      std::string(64, 'e'),
                      CrashPair::ScanDomain::currentUserDiagnosticReports,
                      {"Tovik", "zef-desktop"}};
    // Before runs from 1'700'000'000'000 to 1'700'000'001'500 and after starts at
    // 1'700'000'002'000, a gap of 500 ms. Both lists are empty, so the matching result is passed
    // with nothing added, changed or removed.
    payload.before = crashPairInventoryOf(CrashPairRole::matrixBefore, 1'700'000'000'000, {});
    payload.after = crashPairInventoryOf(CrashPairRole::matrixAfter, 1'700'000'002'000, {});
    payload.result = {true, {}, {}, {}};
    return payload;
}

// Turns the outcome of validate into a value that a table can hold: nothing when accepted, the
// subject when refused. Exceptions of other types are not caught and fail the test.
std::optional<std::string>
crashPairRefusal(const CrashPair& payload,
                 const TovikBridgeCertificationPayloadValidationContext& context = crashPairContext()) {
    try {
        payload.validate(context);
        return std::nullopt;
    } catch (const TovikBridgeOperationReceiptError& error) {
        if (const auto* mismatch = error.as<TovikBridgeOperationReceiptError::ReceiptMismatch>())
            return mismatch->what;
        // Equals none of the expected subjects, so a receipt error of the wrong kind fails the row
        // instead of counting as the refusal.
        return "another receipt error";
    }
}

TEST(TovikBridgeCertificationCrashInventoryPairPayload, OnlyTheDeltaTheInventoriesImplyIsAccepted) {
    // Before will hold a and b. Against the after list {changedB, c}, a is gone, b has the same
    // name with another digest and c is new, which gives added {c}, changed {changedB} and removed
    // {a}.
    const CrashPairEntry a = crashPairReport("Tovik-a.ips");
    const CrashPairEntry b = crashPairReport("Tovik-b.ips");
    const CrashPairEntry changedB = crashPairReport("Tovik-b.ips", 'd');
    const CrashPairEntry c = crashPairReport("Tovik-c.ips");
    const CrashPairEntry d = crashPairReport("Tovik-d.ips");
    struct Row {
        const char* label;
        std::vector<CrashPairEntry> after;
        CrashPair::Result result;
        std::optional<std::string> refusal;
    };
    const std::vector<CrashPairEntry> example = {changedB, c};
    // A result lists passed, added, changed and removed in that order. Changed holds the entry as
    // it is after, and in these rows passed is true only when the three lists are empty.
    const std::vector<Row> rows = {
        {"the derived delta", example, {false, {c}, {changedB}, {a}}, std::nullopt},
        {"changed entry copied from before", example, {false, {c}, {b}, {a}}, crashPairDelta},
        {"passed claimed", example, {true, {c}, {changedB}, {a}}, crashPairDelta},
        {"added and changed swapped", example, {false, {changedB}, {c}, {a}}, crashPairDelta},
        {"removal left out", example, {false, {c}, {changedB}, {}}, crashPairDelta},
        {"two added in after's order", {changedB, c, d}, {false, {c, d}, {changedB}, {a}}, std::nullopt},
        {"two added in another order", {changedB, c, d}, {false, {d, c}, {changedB}, {a}}, crashPairDelta},
        {"nothing changed", {a, b}, {true, {}, {}, {}}, std::nullopt},
        {"nothing changed but not passed", {a, b}, {false, {}, {}, {}}, crashPairDelta},
    };
    for (const Row& row : rows) {
        CrashPair payload = cleanCrashPair();
        payload.before.entries = {a, b};
        payload.after.entries = row.after;
        payload.result = row.result;
        EXPECT_EQ(crashPairRefusal(payload), row.refusal) << row.label;
    }
}

// Each row applies one change to a fresh valid pair. Where a change breaks two rules, the expected
// subject shows which group is checked first.
TEST(TovikBridgeCertificationCrashInventoryPairPayload, EachGroupRefusesWithItsOwnSubjectInOrder) {
    using Change = std::function<void(CrashPair&, TovikBridgeCertificationPayloadValidationContext&)>;
    struct Row {
        const char* label;
        Change change;
        std::optional<std::string> refusal;
    };
    // Gives both sides the same entries, so the delta stays empty and the result from
    // cleanCrashPair stays right. The copy into before has to come first, because the move may
    // leave the parameter empty.
    const auto noReports = [](CrashPair& payload, std::vector<CrashPairEntry> entries) {
        payload.before.entries = entries;
        payload.after.entries = std::move(entries);
    };
    const std::vector<Row> rows = {
        {"as built", [](auto&, auto&) {}, std::nullopt},
        {"schema 5, with a broken inventory too",
         [](auto& payload, auto&) {
             // Two rules are broken at once, and the source subject must win over the inventory
             // one.
             payload.schemaVersion = 5;
             payload.before.scanCount = 1;
         },
         crashPairSource},
        {"capture id in another case",
         [](auto& payload, auto& context) {
             // The two values differ in letter case and nothing else, so the comparison has to be
             // case-sensitive.
             context.request.executionNonce = std::string(64, 'a');
             payload.captureID = std::string(64, 'A');
         },
         crashPairSource},
        {"upper-case commit named by the producer too",
         [](auto& payload, auto& context) {
             // Context and payload agree here, so the refusal must come from the form of the
             // commit and not from a mismatch.
             context.producer.sourceCommit = std::string(40, 'A');
             payload.source.sourceCommit = std::string(40, 'A');
         },
         crashPairSource},
        {"catalog version 3", [](auto& payload, auto&) { payload.source.catalogVersion = 3; },
         crashPairSource},
        {"no prefix", [](auto& payload, auto&) { payload.source.crashReportPrefixes.clear(); },
         crashPairSource},
        {"duplicate prefix",
         [](auto& payload, auto&) {
             payload.source.crashReportPrefixes = {"Tovik", "Tovik"};
         },
         crashPairSource},
        {"prefix with a slash",
         [](auto& payload, auto&) { payload.source.crashReportPrefixes = {"Tovik/x"}; }, crashPairSource},
        {"33 prefixes",
         [](auto& payload, auto&) {
             payload.source.crashReportPrefixes.clear();
             for (int index = 0; index < 33; ++index)
                 payload.source.crashReportPrefixes.push_back("p" + std::to_string(index));
         },
         crashPairSource},
        {"32 prefixes of 255 bytes",
         [](auto& payload, auto&) {
             // index + 10 runs from 10 to 41, always two digits, so each prefix has 2 + 253 = 255
             // bytes and differs from the others. Count and length both sit on their upper limit.
             payload.source.crashReportPrefixes.clear();
             for (int index = 0; index < 32; ++index)
                 payload.source.crashReportPrefixes.push_back(std::to_string(index + 10) +
                                                              std::string(253, 'x'));
         },
         std::nullopt},
        {"lower-case host id",
         [](auto& payload, auto&) {
             payload.before.hostUUID = "8d2a6c1e-3f4b-4a5c-9d6e-7f8091a2b3c4";
             payload.after.hostUUID = payload.before.hostUUID;
         },
         crashPairInventory},
        {"host name starting with a hyphen", [](auto& payload, auto&) { payload.after.hostname = "-host"; },
         crashPairInventory},
        {"one scan", [](auto& payload, auto&) { payload.after.scanCount = 1; }, crashPairInventory},
        {"capture one ms shorter than its quiet period",
         [](auto& payload, auto&) { payload.before.quietPeriodMilliseconds = 1501; }, crashPairInventory},
        {"capture exactly its quiet period",
         [](auto& payload, auto&) { payload.before.quietPeriodMilliseconds = 1500; }, std::nullopt},
        {"capture of 5001 ms",
         [](auto& payload, auto&) {
             // A capture of 5001 ms still covers a quiet period of 5000 ms. It also ends after the
             // after capture starts, so the row shows that inventories are checked before the
             // order of the pair.
             payload.before.quietPeriodMilliseconds = 5000;
             payload.before.captureCompletedAtUnixMilliseconds =
                 payload.before.captureStartedAtUnixMilliseconds + 5001;
         },
         crashPairInventory},
        {"entries out of name order",
         [&](auto& payload, auto&) {
             noReports(payload, {crashPairReport("Tovik-b.ips"), crashPairReport("Tovik-a.ips")});
         },
         crashPairInventory},
        {"one name twice",
         [&](auto& payload, auto&) {
             noReports(payload, {crashPairReport("Tovik-a.ips"), crashPairReport("Tovik-a.ips")});
         },
         crashPairInventory},
        {"report outside every prefix",
         [&](auto& payload, auto&) { noReports(payload, {crashPairReport("Other.ips")}); },
         crashPairInventory},
        {"report named as its prefix",
         [&](auto& payload, auto&) { noReports(payload, {crashPairReport("Tovik")}); }, std::nullopt},
        {"report of 64 MiB and one byte",
         [&](auto& payload, auto&) {
             noReports(payload, {crashPairReport("Tovik-a", 'c', crashPairMiB64 + 1)});
         },
         crashPairInventory},
        {"four reports of 64 MiB",
         [&](auto& payload, auto&) {
             // Tovik-a to Tovik-d add up to 4 * 67,108,864 = 268,435,456 bytes, exactly the limit
             // for one inventory.
             std::vector<CrashPairEntry> entries;
             for (char name = 'a'; name < 'e'; ++name)
                 entries.push_back(crashPairReport(std::string("Tovik-") + name, 'c', crashPairMiB64));
             noReports(payload, entries);
         },
         std::nullopt},
        {"five reports of 64 MiB",
         [&](auto& payload, auto&) {
             // Each report is within its own limit; only the sum, 335,544,320 bytes, is too large.
             std::vector<CrashPairEntry> entries;
             for (char name = 'a'; name < 'f'; ++name)
                 entries.push_back(crashPairReport(std::string("Tovik-") + name, 'c', crashPairMiB64));
             noReports(payload, entries);
         },
         crashPairInventory},
        {"sizes whose sum would wrap",
         [&](auto& payload, auto&) {
             // Added with wrap-around, two of these give -2, which would pass under a limit on the
             // total. A saturating sum stays at the maximum instead.
             constexpr auto largest = std::numeric_limits<std::int64_t>::max();
             noReports(payload,
                       {crashPairReport("Tovik-a", 'c', largest), crashPairReport("Tovik-b", 'c', largest)});
         },
         crashPairInventory},
        {"matrix before, alert after",
         [](auto& payload, auto&) { payload.after.role = CrashPairRole::alertAfter; }, crashPairOrder},
        {"after roles in both",
         [](auto& payload, auto&) { payload.before.role = CrashPairRole::matrixAfter; }, crashPairOrder},
        {"held-pointer pair",
         [](auto& payload, auto&) {
             payload.before.role = CrashPairRole::heldPointerBefore;
             payload.after.role = CrashPairRole::heldPointerAfter;
         },
         std::nullopt},
        {"another host name after", [](auto& payload, auto&) { payload.after.hostname = "host-2.local"; },
         crashPairOrder},
        {"after starts in the millisecond before ends",
         [](auto& payload, auto&) {
             // Equal times are allowed: after may start in the very millisecond in which before
             // completed. The end moves along to keep the capture at 1500 ms.
             payload.after.captureStartedAtUnixMilliseconds =
                 payload.before.captureCompletedAtUnixMilliseconds;
             payload.after.captureCompletedAtUnixMilliseconds =
                 payload.after.captureStartedAtUnixMilliseconds + 1500;
         },
         std::nullopt},
        {"after starts one ms before before completed",
         [](auto& payload, auto&) {
             // One millisecond earlier than the accepted row above, which makes the two captures
             // overlap.
             payload.after.captureStartedAtUnixMilliseconds =
                 payload.before.captureCompletedAtUnixMilliseconds - 1;
             payload.after.captureCompletedAtUnixMilliseconds =
                 payload.after.captureStartedAtUnixMilliseconds + 1500;
         },
         crashPairOrder},
    };
    for (const Row& row : rows) {
        // Payload and context are rebuilt for each row, so no change leaks into the next.
        CrashPair payload = cleanCrashPair();
        auto context = crashPairContext();
        row.change(payload, context);
        EXPECT_EQ(crashPairRefusal(payload, context), row.refusal) << row.label;
    }
}

TEST(TovikBridgeCertificationCrashInventoryPairPayload, DecodesOnlyClosedRecordsAndRoundTrips) {
    // One report with an unchanged name and a new digest gives a valid pair with entries in it,
    // which the round trip and the entry row below need.
    CrashPair payload = cleanCrashPair();
    payload.before.entries = {crashPairReport("Tovik-a.ips")};
    payload.after.entries = {crashPairReport("Tovik-a.ips", 'd')};
    payload.result = {false, {}, {payload.after.entries[0]}, {}};
    ASSERT_EQ(crashPairRefusal(payload), std::nullopt);
    const json::Value tree = json::toValue(payload, bridge);
    EXPECT_EQ(json::fromValue<CrashPair>(tree, bridge), payload);

    struct Row {
        const char* label;
        std::function<json::Value*(json::Value&)> record;
        std::string description;
    };
    // Returns a reference into the object so that the caller can edit it in place. A missing key
    // is reported as a failure, and the object itself is returned to keep the reference valid.
    const auto member = [](json::Value& object, const std::string& key) -> json::Value& {
        for (auto& candidate : *object.asObject()) {
            if (candidate.key == key)
                return candidate.value;
        }
        ADD_FAILURE() << key;
        return object;
    };
    const std::vector<Row> rows = {
        {"payload", [](json::Value& root) { return &root; }, "Crash inventory pair"},
        {"source", [&](json::Value& root) { return &member(root, "source"); }, "Crash inventory source"},
        {"inventory", [&](json::Value& root) { return &member(root, "after"); }, "Crash inventory"},
        {"entry",
         [&](json::Value& root) { return &(*member(member(root, "before"), "entries").asArray())[0]; },
         "Crash inventory entry"},
        {"result", [&](json::Value& root) { return &member(root, "result"); }, "Crash inventory result"},
    };
    for (const Row& row : rows) {
        // A copy per row, so that only one record at a time carries the extra key.
        json::Value extended = tree;
        row.record(extended)->asObject()->push_back({"extra", json::Value(true)});
        try {
            json::fromValue<CrashPair>(extended, bridge);
            ADD_FAILURE() << row.label << ": decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted) << row.label;
            // The description names the record that refused, as in "Crash inventory entry keys are
            // not closed", so a refusal by the wrong record fails here.
            EXPECT_EQ(error.debugDescription(), row.description + " keys are not closed") << row.label;
        }
    }

    // The key sets are still exact in these two cases, so the refusal has to come from the unknown
    // enum text.
    json::Value role = tree;
    member(member(role, "before"), "role") = json::Value(std::string("matrix-during"));
    EXPECT_THROW(json::fromValue<CrashPair>(role, bridge), json::DecodingError);
    json::Value domain = tree;
    member(member(domain, "source"), "scanDomain") = json::Value(std::string("systemDiagnosticReports"));
    EXPECT_THROW(json::fromValue<CrashPair>(domain, bridge), json::DecodingError);
}

} // namespace
} // namespace tovik::bridge
