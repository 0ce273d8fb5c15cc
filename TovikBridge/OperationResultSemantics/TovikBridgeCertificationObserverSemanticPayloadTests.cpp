#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationObserverSemanticPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptBundleTestFixtures.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using ObserverPayload = TovikBridgeCertificationObserverSemanticPayload;

constexpr std::int32_t observerTargetProcess = 4343;
constexpr std::uint64_t observerTargetStart = 1734489000000000;
constexpr std::int64_t observerWindow = 77;
const platform::Rect observerBounds(0, 0, 800, 600);

const std::string observerClosedFields = "certification observer semantic closed witness fields";
const std::string observerProducer = "certification observer semantic authenticated producer";
const std::string observerListener = "certification observer semantic listener attestation";
const std::string observerSession = "certification observer semantic single consecutive producer session";
const std::string observerSemantics =
    "certification observer semantic value, digest, timing, or restoration semantics";

std::string observerMarker() {
    return std::string(TovikBridgeCertificationConstants::foregroundPostconditionMarkerPrefix) +
           testing::certification::sealContext().request.executionNonce;
}

// The producer is the client of the fixtures' signed session.
TovikBridgeCertificationPayloadValidationContext observerContext() {
    auto context = testing::certification::sealContext();
    const auto client = testing::sessionPayload().client;
    context.request.kind = TovikBridgeCertificationProducerAttestationKind::observerSemantic;
    context.request.expectedProducer = {client.processIdentifier, client.processStartIdentity,
                                        client.codeSignatureHash};
    context.producer.processIdentifier = client.processIdentifier;
    context.producer.processStartIdentity = client.processStartIdentity;
    context.producer.codeSignatureHash = client.codeSignatureHash;
    context.producer.signingIdentifier =
        std::string(TovikBridgeConstants::certificationControllerBundleIdentifier);
    context.listenerAttestation = testing::signedListener();
    return context;
}

automation::UIFocusInfo observerFocus(std::optional<std::string> value,
                                      platform::Rect frame = {10, 10, 200, 24}) {
    return {"AXTextField",         "Name",         std::move(value), frame, "Notes", "com.example.notes",
            observerTargetProcess, observerWindow, "name-field"};
}

automation::WindowMutationIdentity observerTarget() {
    return {observerWindow, observerTargetProcess, observerTargetStart, observerBounds, false};
}

// One host-signed read of the target's focused element by the producer.
struct ObserverRead {
    std::optional<std::string> value;
    std::uint64_t sequence = 0;
    std::int64_t startedAt = 0;
    platform::Rect frame{10, 10, 200, 24};
    TovikBridgeOperationSessionAttestation session = testing::signedSession();
};

TovikBridgeOperationReceiptBundle observerBundle(const ObserverRead& read) {
    testing::BundleParts parts;
    parts.request = R"({"getFocusedElement":{"_0":{"targetProcessIdentifier":4343,"expectedProcessIdentity":)"
                    R"({"processIdentifier":4343,"processStartIdentity":1734489000000000}}}})";
    parts.response =
        R"({"focusedElement":{"_0":)" + json::encode(observerFocus(read.value, read.frame), bridge) + "}}";
    parts.sequence = TovikBridgeOperationSessionSequence(read.sequence);
    parts.target = TovikBridgeOperationTargetReceipt::process({observerTargetProcess, observerTargetStart});
    parts.session = read.session;
    parts.outcome = std::nullopt;
    parts.startedAt = read.startedAt;
    parts.completedAt = read.startedAt + 40;
    return testing::bundleOf(parts);
}

// Reads of "draft", the marker and "draft" again, 100 ms apart, as sequence 5, 6 and 7.
std::vector<ObserverRead> observerReads(const std::string& before = "draft") {
    const std::string marker = observerMarker();
    std::vector<ObserverRead> reads(3);
    for (std::size_t index = 0; index < reads.size(); ++index) {
        reads[index].value = index == 1 ? marker : before;
        reads[index].sequence = 5 + index;
        reads[index].startedAt = 1734490001000 + 100 * static_cast<std::int64_t>(index);
    }
    return reads;
}

// The payload a producer builds from what the receipts show.
ObserverPayload observerPayloadOf(const std::vector<ObserverRead>& reads,
                                  std::vector<TovikBridgeOperationReceiptBundle> bundles = {}) {
    if (bundles.empty()) {
        for (const ObserverRead& read : reads)
            bundles.push_back(observerBundle(read));
    }
    const auto focused =
        *automation::FocusedElementIdentity::make(observerFocus(reads[0].value, reads[0].frame));
    return ObserverPayload(1, observerTarget(), focused, {reads[1].startedAt, reads[1].startedAt + 40},
                           observerMarker(), *reads[0].value, observerMarker(), *reads[1].value,
                           *reads[2].value, std::move(bundles));
}

std::optional<std::string>
observerRefusal(const ObserverPayload& payload,
                const TovikBridgeCertificationPayloadValidationContext& context = observerContext(),
                const std::optional<std::string>& team = testing::certification::throwawayTeam) {
    try {
        payload.validate(context, team);
        return std::nullopt;
    } catch (const TovikBridgeOperationReceiptError& error) {
        if (const auto* mismatch = error.as<TovikBridgeOperationReceiptError::ReceiptMismatch>())
            return mismatch->what;
        return "another receipt error: " + error.localizedDescription();
    }
}

std::string observerReadbackRefusal(int index, const std::string& suffix) {
    return "certification observer semantic readback bundle " + std::to_string(index) + suffix;
}

// The payload's tree with one value replaced.
ObserverPayload observerPayloadWith(const ObserverPayload& payload, const std::string& key,
                                    json::Value value) {
    json::Value tree = json::toValue(payload, bridge);
    for (auto& member : *tree.asObject()) {
        if (member.key == key)
            member.value = std::move(value);
    }
    return json::fromValue<ObserverPayload>(tree, bridge);
}

TEST(TovikBridgeCertificationObserverSemanticPayload, ThreeHostSignedReadsOfTheMarkerAndTheRestorationPass) {
    const ObserverPayload payload = observerPayloadOf(observerReads());
    EXPECT_TRUE(payload.passed());
    EXPECT_TRUE(payload.restored());
    EXPECT_EQ(observerRefusal(payload), std::nullopt);
    // The focused element's frame may fill the captured bounds exactly.
    auto reads = observerReads();
    for (ObserverRead& read : reads)
        read.frame = observerBounds;
    EXPECT_EQ(observerRefusal(observerPayloadOf(reads)), std::nullopt);
}

TEST(TovikBridgeCertificationObserverSemanticPayload, RefusesWithTheSubjectOfTheFirstBrokenStep) {
    using Build = std::function<ObserverPayload(TovikBridgeCertificationPayloadValidationContext&,
                                                std::optional<std::string>&)>;
    struct Row {
        const char* label;
        Build build;
        std::string refusal;
    };
    const auto reads = observerReads();
    const auto bundlesOf = [](const std::vector<ObserverRead>& list) {
        std::vector<TovikBridgeOperationReceiptBundle> bundles;
        for (const ObserverRead& read : list)
            bundles.push_back(observerBundle(read));
        return bundles;
    };
    const std::vector<Row> rows = {
        {"asked for a crash inventory pair",
         [&](auto& context, auto&) {
             context.request.kind = TovikBridgeCertificationProducerAttestationKind::crashInventoryPair;
             return observerPayloadOf(reads);
         },
         observerClosedFields},
        {"two bundles, the second tampered",
         [&](auto&, auto&) {
             auto bundles = bundlesOf(reads);
             bundles.pop_back();
             bundles[1].receipt.signature[0] ^= 1;
             return observerPayloadOf(reads, bundles);
         },
         observerClosedFields},
        {"a before value of 262145 bytes",
         [&](auto&, auto&) {
             auto list = reads;
             list[0].value = list[2].value = std::string(262'145, 'v');
             return observerPayloadOf(list);
         },
         observerClosedFields},
        {"a value holding NUL",
         [&](auto&, auto&) {
             auto list = reads;
             list[0].value = list[2].value = std::string("dr\0aft", 6);
             return observerPayloadOf(list);
         },
         observerClosedFields},
        {"an element reaching one point outside the window",
         [&](auto&, auto&) {
             auto list = reads;
             for (ObserverRead& read : list)
                 read.frame = {600, 10, 201, 24};
             return observerPayloadOf(list);
         },
         observerClosedFields},
        {"a minimized state that is absent",
         [&](auto&, auto&) {
             json::Value target = json::toValue(observerTarget(), bridge);
             std::erase_if(*target.asObject(),
                           [](const auto& member) { return member.key == "isMinimized"; });
             return observerPayloadWith(observerPayloadOf(reads), "target", target);
         },
         observerClosedFields},
        {"a producer with the probe's identifier",
         [&](auto& context, auto&) {
             context.producer.signingIdentifier =
                 std::string(TovikBridgeCertificationConstants::monitorSealSigningIdentifier);
             return observerPayloadOf(reads);
         },
         observerProducer},
        {"a producer of another generation",
         [&](auto& context, auto&) {
             context.producer.processStartIdentity += 1;
             return observerPayloadOf(reads);
         },
         observerProducer},
        {"no maker team configured",
         [&](auto&, auto& team) {
             team.reset();
             return observerPayloadOf(reads);
         },
         observerProducer},
        {"a listener whose signature is broken",
         [&](auto& context, auto&) {
             context.listenerAttestation.signature[0] ^= 1;
             return observerPayloadOf(reads);
         },
         observerListener},
        {"a tampered receipt signature in bundle 1",
         [&](auto&, auto&) {
             auto bundles = bundlesOf(reads);
             bundles[1].receipt.signature[0] ^= 1;
             return observerPayloadOf(reads, bundles);
         },
         observerReadbackRefusal(1, " listener or signature")},
        {"bundle 2 signed for another client's session",
         [&](auto&, auto&) {
             auto list = reads;
             auto session = testing::sessionPayload();
             session.client.processIdentifier += 1;
             list[2].session = testing::signedSession(session);
             return observerPayloadOf(list);
         },
         observerReadbackRefusal(2, " authority or target")},
        {"an element without a value in bundle 0",
         [&](auto&, auto&) {
             auto list = reads;
             list[0].value.reset();
             auto bundles = bundlesOf(list);
             return observerPayloadOf(reads, bundles);
         },
         observerReadbackRefusal(0, " exact focused element")},
        {"bundles in the order observed, before, restored",
         [&](auto&, auto&) {
             auto bundles = bundlesOf(reads);
             std::swap(bundles[0], bundles[1]);
             return observerPayloadOf(reads, bundles);
         },
         observerSession},
        {"sequence numbers 5, 6, 8",
         [&](auto&, auto&) {
             auto list = reads;
             list[2].sequence = 8;
             return observerPayloadOf(list);
         },
         observerSession},
        {"a before value equal to the marker",
         [&](auto&, auto&) { return observerPayloadOf(observerReads(observerMarker())); }, observerSemantics},
        {"the observed read starting before the first completed",
         [&](auto&, auto&) {
             auto list = reads;
             list[1].startedAt = list[0].startedAt + 39;
             return observerPayloadOf(list);
         },
         observerSemantics},
        {"an observation interval one ms wider",
         [&](auto&, auto&) {
             const auto payload = observerPayloadOf(reads);
             const auto interval = payload.observationInterval();
             return observerPayloadWith(
                 payload, "observationInterval",
                 json::toValue(ObserverPayload::ObservationInterval{interval.startedAtUnixMilliseconds,
                                                                    interval.completedAtUnixMilliseconds + 1},
                               bridge));
         },
         observerSemantics},
        {"an upper-case digest",
         [&](auto&, auto&) {
             const auto payload = observerPayloadOf(reads);
             std::string digest = payload.beforeValueSHA256();
             for (char& character : digest)
                 character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
             return observerPayloadWith(payload, "beforeValueSHA256", json::Value(digest));
         },
         observerSemantics},
        {"passed false",
         [&](auto&, auto&) {
             return observerPayloadWith(observerPayloadOf(reads), "passed", json::Value(false));
         },
         observerSemantics},
    };
    for (const Row& row : rows) {
        auto context = observerContext();
        std::optional<std::string> team = testing::certification::throwawayTeam;
        const ObserverPayload payload = row.build(context, team);
        EXPECT_EQ(observerRefusal(payload, context, team), row.refusal) << row.label;
    }
}

TEST(TovikBridgeCertificationObserverSemanticPayload, DerivesDigestsAndVerdictsAndDecodesOnlyClosedObjects) {
    const auto focused = *automation::FocusedElementIdentity::make(observerFocus("a"));
    const auto make = [&](std::string before, std::string expected, std::string observed,
                          std::string restored) {
        return ObserverPayload(1, observerTarget(), focused, {1, 2}, "m", std::move(before),
                               std::move(expected), std::move(observed), std::move(restored), {});
    };
    const ObserverPayload changed = make("a", "b", "b", "a");
    EXPECT_TRUE(changed.passed());
    EXPECT_TRUE(changed.restored());
    EXPECT_FALSE(make("b", "b", "b", "b").passed());
    EXPECT_FALSE(make("a", "b", "c", "a").passed());
    EXPECT_FALSE(make("a", "b", "b", "c").restored());
    const ObserverPayload empty = make("", "b", "b", "");
    EXPECT_EQ(empty.beforeValueSHA256(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(changed.expectedValueSHA256(),
              "3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d");

    const ObserverPayload full = observerPayloadOf(observerReads());
    const json::Value tree = json::toValue(full, bridge);
    EXPECT_EQ(json::fromValue<ObserverPayload>(tree, bridge), full);

    const auto decodeFailure = [](const json::Value& value) -> std::optional<json::DecodingError> {
        try {
            json::fromValue<ObserverPayload>(value, bridge);
            return std::nullopt;
        } catch (const json::DecodingError& error) {
            return error;
        }
    };
    json::Value missing = tree;
    std::erase_if(*missing.asObject(), [](const auto& member) { return member.key == "restored"; });
    auto failure = decodeFailure(missing);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->debugDescription(), "Certification observer semantic payload keys are not closed");

    json::Value interval = tree;
    for (auto& member : *interval.asObject()) {
        if (member.key == "observationInterval")
            member.value.asObject()->push_back({"durationMilliseconds", json::Value(std::int64_t{40})});
    }
    failure = decodeFailure(interval);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->debugDescription(), "Certification semantic observation interval keys are not closed");

    json::Value passedText = tree;
    for (auto& member : *passedText.asObject()) {
        if (member.key == "passed")
            member.value = json::Value(std::string("true"));
    }
    failure = decodeFailure(passedText);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), json::DecodingError::Kind::typeMismatch);
}

} // namespace
} // namespace tovik::bridge
