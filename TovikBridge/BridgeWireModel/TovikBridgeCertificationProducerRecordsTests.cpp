/*
 * Exercises the records on the request side of a certification exchange: JSON form, closed key
 * sets, canonical numbers, format predicates, request bounds, producer authorization and the
 * shared constants. The fixtures hand out a valid value by copy; a test then alters its copy and
 * checks how the record refuses it. Checking the message as well as the throw shows which rule
 * fired and, where two faults are planted, which rule is applied first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAuthorization.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerChallenge.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace certification = testing::certification;
using ProducerRequest = TovikBridgeCertificationProducerAttestationRequest;
using ProducerKind = TovikBridgeCertificationProducerAttestationKind;
using Expectation = TovikBridgeCertificationProducerExpectation;
using Authorization = TovikBridgeCertificationProducerAuthorization;
using Challenge = TovikBridgeCertificationProducerChallenge;

const std::string producerRecordsNonce = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

ProducerRequest producerRecordsRequest() {
    return certification::sealContext().request;
}

// The values follow the struct's declaration order. The challenge is all 'e' and the key digest
// all 'f', so swapping the two equally long strings would show in the JSON comparison. make yields
// an optional, and the dereference relies on these literals being well-formed UUIDs.
Challenge producerRecordsChallenge() {
    return {1,
            ProducerKind::observerSemantic,
            producerRecordsNonce,
            *platform::UUID::make("8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4"),
            std::string(64, 'e'),
            *platform::UUID::make("0B0C0D0E-1F2A-4B3C-8D4E-5F6071829304"),
            std::string(64, 'f')};
}

// The failure a decode produced, as kind, description and path text.
struct ProducerDecodeFailure {
    json::DecodingError::Kind kind;
    std::string description;
    // Path from the decoded root to the failing place; empty when the root itself is at fault,
    // "kind" for a field of it.
    std::string path;
};

// Empty when the decode succeeds, so callers assert a value to prove there was a failure. Only
// DecodingError is caught; another exception type escapes and fails the test.
template <typename T> std::optional<ProducerDecodeFailure> producerDecodeFailure(const json::Value& tree) {
    try {
        json::fromValue<T>(tree, bridge);
        return std::nullopt;
    } catch (const json::DecodingError& error) {
        return ProducerDecodeFailure{error.kind(), error.debugDescription(),
                                     json::codingPathText(error.codingPath())};
    }
}

// The closed-key rule over each request-side record: an extra null key, a missing key, a recased
// key and a wrong key beside a wrongly typed field all fail with the record's own description
// at the object's path; an array is a type mismatch.
template <typename T>
void expectProducerRecordKeysClosed(const T& record, const std::string& description,
                                    const std::string& recasedKey) {
    SCOPED_TRACE(description);
    const json::Value tree = json::toValue(record, bridge);
    // The unchanged tree must decode first, or the refusals below could have a cause other than
    // the mutation.
    EXPECT_EQ(json::fromValue<T>(tree, bridge), record);
    const std::string closed = description + " keys are not closed";
    std::vector<std::function<void(json::Value::Object&)>> mutations{
        [](json::Value::Object& object) {
            object.push_back({"extra", json::Value()});
        },
        [](json::Value::Object& object) { object.pop_back(); },
        [&recasedKey](json::Value::Object& object) {
            // Flipping bit 0x20 changes the case of an ASCII letter: the c of codeSignatureHash,
            // 0x63, becomes C, 0x43. The key count stays the same, so only an exact comparison of
            // names can notice.
            for (auto& member : object) {
                if (member.key == recasedKey)
                    member.key[0] = static_cast<char>(member.key[0] ^ 0x20);
            }
        },
        [](json::Value::Object& object) {
            // Two faults at once: the first field gets an array it cannot hold and an unknown key
            // is added. The expected closed-keys message shows that the key set is checked before
            // any field is decoded.
            object.front().value = json::Value(std::vector<json::Value>{});
            object.push_back({"wrong", json::Value(true)});
        },
    };
    for (const auto& mutate : mutations) {
        json::Value mutated = tree;
        mutate(*mutated.asObject());
        const auto failure = producerDecodeFailure<T>(mutated);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, json::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(failure->description, closed);
        EXPECT_EQ(failure->path, "");
    }
    // An array has no keys to compare, so it must fail as a wrong type rather than as an open key
    // set.
    const auto array = producerDecodeFailure<T>(json::parse("[]"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->kind, json::DecodingError::Kind::typeMismatch);
}

// The recased key must be one the record really has; otherwise that mutation changes nothing, the
// decode succeeds and ASSERT_TRUE stops the helper.
TEST(TovikBridgeCertificationProducerRecords, EveryRecordRoundTripsAndHasAClosedKeySet) {
    expectProducerRecordKeysClosed(producerRecordsRequest().expectedProducer,
                                   "Certification producer expectation", "codeSignatureHash");
    expectProducerRecordKeysClosed(producerRecordsRequest(), "Certification producer attestation request",
                                   "monitorInstanceID");
    expectProducerRecordKeysClosed(producerRecordsChallenge(), "Certification producer challenge",
                                   "listenerInstanceID");
    expectProducerRecordKeysClosed(certification::sealContext().producer,
                                   "Certification producer authorization", "teamIdentifier");
    // A nested expectation with an extra key reports itself at its own path.
    json::Value request = json::toValue(producerRecordsRequest(), bridge);
    for (auto& member : *request.asObject()) {
        if (member.key == "expectedProducer")
            member.value.asObject()->push_back({"extra", json::Value()});
        // The timeout is made wrong as well, so the expectation has to be decoded before it for
        // the nested error to be the one reported.
        if (member.key == "timeoutMilliseconds")
            member.value = json::Value("slow");
    }
    const auto nested = producerDecodeFailure<ProducerRequest>(request);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->description, "Certification producer expectation keys are not closed");
    EXPECT_EQ(nested->path, "expectedProducer");
}

TEST(TovikBridgeCertificationProducerRecords, WritesUpperCaseIdentifiersAndReadsEitherCase) {
    const json::Value tree = json::toValue(producerRecordsChallenge(), bridge);
    platform::testing::expectJsonEquals(
        json::write(tree, bridge),
        R"({"schemaVersion":1,"kind":"observer_semantic","executionNonce":")" + producerRecordsNonce +
            R"(","monitorInstanceID":"8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4","challenge":")" +
            std::string(64, 'e') +
            R"(","listenerInstanceID":"0B0C0D0E-1F2A-4B3C-8D4E-5F6071829304","listenerPublicKeySHA256":")" +
            std::string(64, 'f') + R"("})");
    std::string lower = json::write(tree, bridge);
    // 36 is the length of a UUID's text: 32 hex digits and 4 hyphens. Only the monitor id is
    // lowered, and the decoded record must still equal the original.
    lower.replace(lower.find("8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4"), 36,
                  "8d2a6c1e-3f4b-4a5c-9d6e-7f8091a2b3c4");
    EXPECT_EQ(json::decode<Challenge>(lower, bridge), producerRecordsChallenge());
    // Kinds are matched exactly. monitorSeal is the payload's case key, but the kind on the wire
    // is spelled monitor_seal.
    for (const char* kind : {"monitor-seal", "Monitor_seal", "monitorSeal"}) {
        std::string text = json::encode(producerRecordsRequest(), bridge);
        text.replace(text.find("monitor_seal"), 12, kind);
        const auto failure = producerDecodeFailure<ProducerRequest>(json::parse(text));
        ASSERT_TRUE(failure) << kind;
        EXPECT_EQ(failure->kind, json::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(failure->path, "kind");
    }
}

// The start identities as canonical decimal text, each record with its own message.
TEST(TovikBridgeCertificationProducerRecords, StartIdentitiesAreCanonicalDecimalTextWithTheirOwnMessages) {
    // One record type that carries a start identity: a valid tree, a way to get its decode
    // failure, a way to read the number back and the message it must use. The two functions hide
    // the record type so that both go through one loop.
    struct Carrier {
        json::Value tree;
        std::function<std::optional<ProducerDecodeFailure>(const json::Value&)> decode;
        std::function<std::uint64_t(const json::Value&)> read;
        std::string message;
    };
    const std::vector<Carrier> carriers{
        {json::toValue(producerRecordsRequest().expectedProducer, bridge), producerDecodeFailure<Expectation>,
         [](const json::Value& tree) {
             return json::fromValue<Expectation>(tree, bridge).processStartIdentity;
         },
         "Certification producer start identity is not canonical"},
        {json::toValue(certification::sealContext().producer, bridge), producerDecodeFailure<Authorization>,
         [](const json::Value& tree) {
             return json::fromValue<Authorization>(tree, bridge).processStartIdentity;
         },
         "Certification producer authorization generation is not canonical"},
    };
    for (const Carrier& carrier : carriers) {
        SCOPED_TRACE(carrier.message);
        // Gives a copy of the carrier's tree with just the start identity replaced, so one tree
        // serves all the texts.
        const auto withStart = [&carrier](json::Value value) {
            json::Value tree = carrier.tree;
            for (auto& member : *tree.asObject()) {
                if (member.key == "processStartIdentity")
                    member.value = value;
            }
            return tree;
        };
        // Decoding accepts 0 even though an expectation with 0 fails validate; the two stages are
        // kept apart.
        EXPECT_EQ(carrier.read(withStart(json::Value("0"))), 0U);
        EXPECT_EQ(carrier.read(withStart(json::Value("18446744073709551615"))), 18446744073709551615ULL);
        // Besides 2^64, which is one more than the field can hold, these cover leading zeros,
        // signs, spaces on either side and empty text, so that each number keeps a single
        // spelling.
        for (const char* text : {"007", "+7", " 7", "7 ", "-1", "", "18446744073709551616"}) {
            const auto failure = carrier.decode(withStart(json::Value(text)));
            ASSERT_TRUE(failure) << text;
            EXPECT_EQ(failure->kind, json::DecodingError::Kind::dataCorrupted) << text;
            EXPECT_EQ(failure->description, carrier.message) << text;
            EXPECT_EQ(failure->path, "processStartIdentity") << text;
        }
        // A JSON number is refused by type, even for a small value such as 7 that a double holds
        // exactly.
        const auto number = carrier.decode(withStart(json::Value(std::int64_t{7})));
        ASSERT_TRUE(number);
        EXPECT_EQ(number->kind, json::DecodingError::Kind::typeMismatch);
    }
}

TEST(TovikBridgeCertificationProducerRecords, FormatPredicatesCountBytesAndComponents) {
    namespace validation = TovikBridgeCertificationValidation;
    EXPECT_TRUE(validation::isLowerHex(std::string(64, 'a'), 64));
    EXPECT_FALSE(validation::isLowerHex(std::string(63, 'a'), 64));
    EXPECT_FALSE(validation::isLowerHex(std::string(63, 'a') + "A", 64));
    EXPECT_FALSE(validation::isLowerHex(std::string(63, 'a') + "g", 64));
    struct IdentifierCase {
        const char* text;
        bool version4;
    };
    // The version is the first digit of the third group and must be 4. The variant is the first
    // digit of the fourth group, whose top two bits must be 10: 9 and b pass, while C (1100) and 7
    // (0111) do not.
    for (const IdentifierCase& test : {IdentifierCase{"8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4", true},
                                       IdentifierCase{"8d2a6c1e-3f4b-4a5c-bd6e-7f8091a2b3c4", true},
                                       IdentifierCase{"8D2A6C1E-3F4B-1A5C-9D6E-7F8091A2B3C4", false},
                                       IdentifierCase{"8D2A6C1E-3F4B-4A5C-CD6E-7F8091A2B3C4", false},
                                       IdentifierCase{"8D2A6C1E-3F4B-4A5C-7D6E-7F8091A2B3C4", false}}) {
        EXPECT_EQ(validation::isVersion4(*platform::UUID::make(test.text)), test.version4) << test.text;
    }
    struct PathCase {
        std::string path;
        bool absolute;
    };
    // Only a component that is exactly two dots is refused, so ..a and b... pass, and a doubled
    // slash is allowed. The text with the embedded NUL is built with its length, 8, as a plain
    // literal would end at /tmp/a.
    for (const PathCase& test :
         {PathCase{"/tmp/a.sock", true}, PathCase{"/tmp//a.sock", true}, PathCase{"/tmp/../a.sock", false},
          PathCase{"/..", false}, PathCase{"tmp/a", false}, PathCase{"", false},
          PathCase{std::string("/tmp/a\0b", 8), false}, PathCase{"/tmp/..a/b...", true}}) {
        EXPECT_EQ(validation::isAbsolutePath(test.path), test.absolute) << test.path;
    }
    // The limit counts bytes: é takes two in UTF-8, so it fits a limit of 2 and not of 1.
    EXPECT_TRUE(validation::isSafeIdentifier("é", 2));
    EXPECT_FALSE(validation::isSafeIdentifier("é", 1));
    EXPECT_FALSE(validation::isSafeIdentifier("", 1));
    // Two bytes under a limit of 4, so the NUL is what gets it refused and not the length.
    EXPECT_FALSE(validation::isSafeIdentifier(std::string("a\0", 2), 4));
    EXPECT_EQ(validation::requiredSigningIdentifier(ProducerKind::monitorSeal),
              "app.tovik.background-computer-use-probe");
    EXPECT_EQ(validation::requiredSigningIdentifier(ProducerKind::crashInventoryPair),
              "app.tovik.tovik-certification-controller");
    EXPECT_EQ(validation::requiredSigningIdentifier(ProducerKind::observerSemantic),
              "app.tovik.tovik-certification-controller");
}

void expectProducerRequestRefused(const ProducerRequest& request, const std::string& message) {
    try {
        request.validate();
        ADD_FAILURE() << "validated";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), message);
        EXPECT_FALSE(envelope.details());
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
}

TEST(TovikBridgeCertificationProducerRecords, RequestBoundsThenExpectationAreChecked) {
    const std::string bounds = "Certification producer request is outside its closed transport bounds";
    const std::string identity = "Certification producer identity is invalid";
    struct BoundsCase {
        const char* name;
        std::function<void(ProducerRequest&)> change;
        std::optional<std::string> refusal;
    };
    // One slash and 102 letters make 103 bytes, the longest path accepted; adding one more s gives
    // the refused 104.
    const std::string path103 = "/" + std::string(102, 's');
    // Each range is probed on both sides of both ends: 100 to 30000 milliseconds and 1024 to
    // 1048576 bytes, ends included. Apart from the last case, an entry changes at most one field,
    // so its message can be put down to that field.
    const std::vector<BoundsCase> cases{
        {"as built", [](ProducerRequest&) {}, std::nullopt},
        {"schema 2", [](ProducerRequest& request) { request.schemaVersion = 2; }, bounds},
        {"99 ms", [](ProducerRequest& request) { request.timeoutMilliseconds = 99; }, bounds},
        {"100 ms", [](ProducerRequest& request) { request.timeoutMilliseconds = 100; }, std::nullopt},
        {"30000 ms", [](ProducerRequest& request) { request.timeoutMilliseconds = 30000; }, std::nullopt},
        {"30001 ms", [](ProducerRequest& request) { request.timeoutMilliseconds = 30001; }, bounds},
        {"1023 bytes", [](ProducerRequest& request) { request.maximumResponseBytes = 1023; }, bounds},
        {"1024 bytes", [](ProducerRequest& request) { request.maximumResponseBytes = 1024; }, std::nullopt},
        {"1048576 bytes", [](ProducerRequest& request) { request.maximumResponseBytes = 1048576; },
         std::nullopt},
        {"1048577 bytes", [](ProducerRequest& request) { request.maximumResponseBytes = 1048577; }, bounds},
        {"103-byte path", [&](ProducerRequest& request) { request.producerSocketPath = path103; },
         std::nullopt},
        {"104-byte path", [&](ProducerRequest& request) { request.producerSocketPath = path103 + "s"; },
         bounds},
        {"dot-dot component", [](ProducerRequest& request) { request.producerSocketPath = "/tmp/../m.sock"; },
         bounds},
        {"relative path", [](ProducerRequest& request) { request.producerSocketPath = "tmp/m.sock"; },
         bounds},
        {"doubled slash", [](ProducerRequest& request) { request.producerSocketPath = "/tmp//m.sock"; },
         std::nullopt},
        {"upper-case nonce", [](ProducerRequest& request) { request.executionNonce[5] = 'F'; }, bounds},
        {"63-digit nonce", [](ProducerRequest& request) { request.executionNonce.pop_back(); }, bounds},
        {"version-1 monitor",
         [](ProducerRequest& request) {
             request.monitorInstanceID = *platform::UUID::make("8D2A6C1E-3F4B-1A5C-9D6E-7F8091A2B3C4");
         },
         bounds},
        {"variant c monitor",
         [](ProducerRequest& request) {
             // The version digit is right here and only the variant digit, C, is wrong.
             request.monitorInstanceID = *platform::UUID::make("8D2A6C1E-3F4B-4A5C-CD6E-7F8091A2B3C4");
         },
         bounds},
        {"producer id 0", [](ProducerRequest& request) { request.expectedProducer.processIdentifier = 0; },
         identity},
        {"start identity 0",
         [](ProducerRequest& request) { request.expectedProducer.processStartIdentity = 0; }, identity},
        {"upper-case hash",
         [](ProducerRequest& request) { request.expectedProducer.codeSignatureHash[0] = 'A'; }, identity},
        {"bounds before identity",
         [](ProducerRequest& request) {
             // Both stages would fail, and the bounds message shows that the transport checks come
             // first.
             request.expectedProducer.processIdentifier = 0;
             request.timeoutMilliseconds = 0;
         },
         bounds},
    };
    for (const BoundsCase& test : cases) {
        SCOPED_TRACE(test.name);
        ProducerRequest request = producerRecordsRequest();
        test.change(request);
        if (test.refusal) {
            expectProducerRequestRefused(request, *test.refusal);
        } else {
            EXPECT_NO_THROW(request.validate());
        }
    }
}

TEST(TovikBridgeCertificationProducerRecords, AuthorizationMustBeTheExpectedProducerOfTheMakersTeam) {
    const auto context = certification::sealContext();
    const Expectation& expected = context.request.expectedProducer;
    // The team is passed in each call, so the results do not hang on the configured one.
    const std::optional<std::string> team = certification::throwawayTeam;
    // The untouched producer has to pass, or the refusals below would prove nothing.
    EXPECT_NO_THROW(context.producer.validate(expected, ProducerKind::monitorSeal, team));
    // kind and team are inputs of validate and not fields of the producer, so a case can go wrong
    // through them with change left empty.
    struct AuthorizationCase {
        const char* name;
        std::function<void(Authorization&)> change;
        ProducerKind kind;
        std::optional<std::string> team;
    };
    // All refusals share one message, so a case proves its point only if it alters just the thing
    // it names. The hash, for instance, keeps valid hex digits and fails on equality, and the
    // identifier case leaves the producer alone but asks for observerSemantic, whose required
    // identifier differs from the seal's.
    const std::vector<AuthorizationCase> cases{
        {"another process id", [](Authorization& producer) { producer.processIdentifier += 1; },
         ProducerKind::monitorSeal, team},
        {"process id version 0", [](Authorization& producer) { producer.processIdentifierVersion = 0; },
         ProducerKind::monitorSeal, team},
        {"another start identity", [](Authorization& producer) { producer.processStartIdentity += 1; },
         ProducerKind::monitorSeal, team},
        {"another hash", [](Authorization& producer) { producer.codeSignatureHash[0] = '0'; },
         ProducerKind::monitorSeal, team},
        {"the controller's identifier for a seal", [](Authorization&) {}, ProducerKind::observerSemantic,
         team},
        {"another team", [](Authorization& producer) { producer.teamIdentifier = "OTHERTEAM1"; },
         ProducerKind::monitorSeal, team},
        {"no team configured", [](Authorization&) {}, ProducerKind::monitorSeal, std::nullopt},
        {"short source commit", [](Authorization& producer) { producer.sourceCommit.pop_back(); },
         ProducerKind::monitorSeal, team},
        {"upper-case executable digest", [](Authorization& producer) { producer.executableSHA256[0] = 'A'; },
         ProducerKind::monitorSeal, team},
    };
    for (const AuthorizationCase& test : cases) {
        SCOPED_TRACE(test.name);
        Authorization producer = context.producer;
        test.change(producer);
        try {
            producer.validate(expected, test.kind, test.team);
            ADD_FAILURE() << "validated";
        } catch (const TovikBridgeOperationReceiptError& error) {
            ASSERT_TRUE(error.is<TovikBridgeOperationReceiptError::ReceiptMismatch>());
            EXPECT_EQ(error.localizedDescription(),
                      "Bridge operation receipt does not match certification producer authorization");
        }
    }
    // The controller's kinds want the controller's identifier.
    Authorization controller = context.producer;
    // Replacing the identifier alone is enough to move the same producer from the seal kind to a
    // controller kind.
    controller.signingIdentifier = "app.tovik.tovik-certification-controller";
    EXPECT_NO_THROW(controller.validate(expected, ProducerKind::crashInventoryPair, team));
}

// The request now travels as itself inside the envelope, and a malformed one fails the envelope.
TEST(TovikBridgeCertificationProducerRecords, TheEnvelopeCarriesTheRequestItself) {
    const std::string payload = json::encode(producerRecordsRequest(), bridge);
    const auto request = json::decode<TovikBridgeRequest>(
        R"({"certificationProducerAttestation":{"_0":)" + payload + "}}", bridge);
    ASSERT_TRUE(request.is<TovikBridgeRequest::CertificationProducerAttestation>());
    EXPECT_EQ(request.as<TovikBridgeRequest::CertificationProducerAttestation>()->value,
              producerRecordsRequest());
    // The inner object has none of the request's keys, and its DecodingError has to come out of
    // the envelope's decode instead of being swallowed.
    EXPECT_THROW(json::decode<TovikBridgeRequest>(
                     R"({"certificationProducerAttestation":{"_0":{"nonce":"n"}}})", bridge),
                 json::DecodingError);
}

TEST(TovikBridgeCertificationProducerRecords, SharedConstantsHaveTheirForms) {
    namespace constants = TovikBridgeCertificationConstants;
    // Sizes are pinned along with shape, so an accidental edit that changes a constant's length
    // shows up without the test spelling out the text.
    EXPECT_EQ(constants::digestDomainPrefix.size(), 36U);
    EXPECT_TRUE(constants::digestDomainPrefix.ends_with('.'));
    EXPECT_EQ(constants::digestDomainVersion.size(), 3U);
    EXPECT_EQ(constants::foregroundPostconditionMarkerPrefix.size(), 34U);
    EXPECT_TRUE(constants::foregroundPostconditionMarkerPrefix.ends_with(':'));
    // Each label is paired with its exact length. Two of them are both 16 long, so length alone
    // does not tell them apart; the distinct set below does.
    const std::vector<std::pair<std::string_view, std::size_t>> labels{
        {constants::evidenceDigestLabel, 16},
        {constants::baselineCommitmentLabel, 16},
        {constants::historyCommitmentLabel, 15},
        {constants::sentinelSampleLabel, 14}};
    std::set<std::string_view> distinct;
    for (const auto& [label, length] : labels) {
        EXPECT_EQ(label.size(), length) << label;
        // Exactly one hyphen, with at least one letter on each side: find must succeed, a second
        // search from the next position must fail, and the hyphen may be neither first nor last.
        const auto hyphen = label.find('-');
        ASSERT_NE(hyphen, std::string_view::npos) << label;
        EXPECT_EQ(label.find('-', hyphen + 1), std::string_view::npos) << label;
        EXPECT_TRUE(hyphen > 0 && hyphen + 1 < label.size()) << label;
        for (const char character : label)
            EXPECT_TRUE(character == '-' || (character >= 'a' && character <= 'z')) << label;
        // The set keeps views, not copies, of the labels; a repeated label would leave it smaller
        // than the 4 entries of the list.
        distinct.insert(label);
    }
    EXPECT_EQ(distinct.size(), labels.size());
    for (const std::string_view text : {constants::digestDomainPrefix, constants::digestDomainVersion,
                                        constants::foregroundPostconditionMarkerPrefix}) {
        // 0x21 to 0x7e are the printable ASCII characters without the space, so no blank or
        // control character can slip in.
        for (const char character : text)
            EXPECT_TRUE(character > 0x20 && character < 0x7f) << text;
    }
}

} // namespace
} // namespace tovik::bridge
