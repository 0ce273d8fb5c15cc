#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationResponse.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Identity = TovikBridgeProcessGenerationIdentity;
using Request = TovikBridgeProcessGenerationObservationRequest;
using ObservationResponse = TovikBridgeProcessGenerationObservationResponse;
using GenerationDisposition = TovikBridgeProcessGenerationDisposition;

void expectCorrupted(const std::string& text, const std::string& description, std::size_t pathLength) {
    SCOPED_TRACE(text);
    try {
        json::decode<Identity>(text, bridge);
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), description);
        EXPECT_EQ(error.codingPath().size(), pathLength);
    }
}

TEST(TovikBridgeProcessGenerationObservation, IdentityKeysAreClosedAndStartIdentityIsCanonicalPositiveText) {
    EXPECT_EQ(json::decode<Identity>(R"({"processIdentifier":12,"processStartIdentity":"1700"})", bridge),
              (Identity{12, 1700}));
    EXPECT_EQ(json::decode<Identity>(
                  R"({"processIdentifier":0,"processStartIdentity":"18446744073709551615"})", bridge),
              (Identity{0, 18446744073709551615ULL}));
    expectCorrupted(R"({"processIdentifier":12,"processStartIdentity":"1700","extra":null})",
                    "Bridge payload keys are not closed", 0);
    expectCorrupted(R"({"processIdentifier":12})", "Bridge payload keys are not closed", 0);
    for (const char* text : {"0", "01700", "+1700", "-1700", "1700a", "", "18446744073709551616"}) {
        expectCorrupted(std::string(R"({"processIdentifier":12,"processStartIdentity":")") + text + "\"}",
                        "Process start identity must be a canonical positive decimal string", 1);
    }
    // A number where the text belongs is a type mismatch; a key-set error comes before any field.
    struct Failure {
        const char* text;
        json::DecodingError::Kind kind;
    };
    for (const Failure& test : {Failure{R"({"processIdentifier":12,"processStartIdentity":1700})",
                                        json::DecodingError::Kind::typeMismatch},
                                Failure{R"({"processIdentifier":"12","processStartIdentity":"1"})",
                                        json::DecodingError::Kind::typeMismatch},
                                Failure{R"({"processIdentifier":null,"processStartIdentity":"1"})",
                                        json::DecodingError::Kind::valueNotFound},
                                Failure{"[]", json::DecodingError::Kind::typeMismatch}}) {
        SCOPED_TRACE(test.text);
        try {
            json::decode<Identity>(test.text, bridge);
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), test.kind);
        }
    }
    for (const char* text : {R"({"processIdentifier":2147483648,"processStartIdentity":"1"})",
                             R"({"processIdentifier":1.5,"processStartIdentity":"1"})"}) {
        EXPECT_THROW(json::decode<Identity>(text, bridge), json::DecodingError) << text;
    }
    platform::testing::expectJsonEquals(
        json::encode(Identity{7, 18446744073709551615ULL}, bridge),
        R"({"processIdentifier":7,"processStartIdentity":"18446744073709551615"})");
    EXPECT_THROW(json::decode<Request>(R"({"schemaVersion":1})", bridge), json::DecodingError);
}

void expectInvalidRequest(const Request& request, const std::string& message) {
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

TEST(TovikBridgeProcessGenerationObservation, RequestValidationChecksSchemaBeforeIdentity) {
    EXPECT_NO_THROW((Request{1, {12, 1700}}).validate());
    expectInvalidRequest(Request{2, {12, 1700}}, "Unsupported process-generation observation schema");
    expectInvalidRequest(Request{2, {-1, 1700}}, "Unsupported process-generation observation schema");
    expectInvalidRequest(Request{1, {-1, 1700}},
                         "Process-generation observation requires a positive PID and start identity");
    expectInvalidRequest(Request{1, {0, 1700}},
                         "Process-generation observation requires a positive PID and start identity");
    expectInvalidRequest(Request{1, {5, 0}},
                         "Process-generation observation requires a positive PID and start identity");
}

TEST(TovikBridgeProcessGenerationObservation, ResponseWritesObservedAsNullAndRequiresItsKey) {
    const ObservationResponse absent{1, {12, 1700}, GenerationDisposition::exactGenerationAbsent, std::nullopt, 1000, 1000};
    const std::string text = json::encode(absent, bridge);
    platform::testing::expectJsonEquals(
        text, R"({"schemaVersion":1,"expected":{"processIdentifier":12,"processStartIdentity":"1700"},
                 "disposition":"exactGenerationAbsent","observed":null,
                 "observationStartedAtUnixMilliseconds":1000,"observationCompletedAtUnixMilliseconds":1000})");
    EXPECT_EQ(json::decode<ObservationResponse>(text, bridge), absent);
    EXPECT_EQ(json::encode(json::decode<ObservationResponse>(text, bridge), canonical), json::encode(absent, canonical));
    const ObservationResponse alive{1, {12, 1700}, GenerationDisposition::pidReused, Identity{12, 1800}, 1, 2};
    EXPECT_EQ(json::encode(json::decode<ObservationResponse>(json::encode(alive, bridge), bridge), canonical),
              json::encode(alive, canonical));
    std::string withoutObserved = text;
    withoutObserved.erase(withoutObserved.find(R"("observed":null,)"), 16);
    EXPECT_THROW(json::decode<ObservationResponse>(withoutObserved, bridge), json::DecodingError);
    std::string unknownDisposition = text;
    unknownDisposition.replace(unknownDisposition.find("exactGenerationAbsent"), 21, "gone");
    EXPECT_THROW(json::decode<ObservationResponse>(unknownDisposition, bridge), json::DecodingError);
}

TEST(TovikBridgeProcessGenerationObservation, ResponseValidationFollowsItsOrder) {
    const Request request{1, {12, 1700}};
    struct Case {
        const char* name;
        Request request;
        ObservationResponse response;
        const char* failure; // nullptr when it holds
    };
    const Identity same{12, 1700};
    const Case cases[] = {
        {"alive", request, {1, same, GenerationDisposition::sameGenerationAlive, same, 5, 5}, nullptr},
        {"absent", request, {1, same, GenerationDisposition::exactGenerationAbsent, std::nullopt, 5, 9}, nullptr},
        {"reused", request, {1, same, GenerationDisposition::pidReused, Identity{12, 1800}, 5, 9}, nullptr},
        {"invalid request",
         Request{2, same},
         {1, same, GenerationDisposition::sameGenerationAlive, same, 5, 5},
         "process-generation observation identity"},
        {"invalid observed",
         request,
         {1, same, GenerationDisposition::pidReused, Identity{0, 1800}, 5, 9},
         "process-generation observation identity"},
        {"schema",
         request,
         {2, same, GenerationDisposition::sameGenerationAlive, same, 5, 5},
         "process-generation observation request and timing"},
        {"expected",
         request,
         {1, {12, 1701}, GenerationDisposition::pidReused, same, 5, 5},
         "process-generation observation request and timing"},
        {"start zero",
         request,
         {1, same, GenerationDisposition::exactGenerationAbsent, std::nullopt, 0, 5},
         "process-generation observation request and timing"},
        {"completed early",
         request,
         {1, same, GenerationDisposition::exactGenerationAbsent, std::nullopt, 5, 4},
         "process-generation observation request and timing"},
        {"alive other pid",
         request,
         {1, same, GenerationDisposition::sameGenerationAlive, Identity{13, 1700}, 5, 5},
         "same-generation observation identity"},
        {"alive missing",
         request,
         {1, same, GenerationDisposition::sameGenerationAlive, std::nullopt, 5, 5},
         "same-generation observation identity"},
        {"absent observed",
         request,
         {1, same, GenerationDisposition::exactGenerationAbsent, same, 5, 5},
         "absent process-generation observation identity"},
        {"reused same start",
         request,
         {1, same, GenerationDisposition::pidReused, same, 5, 5},
         "reused process-generation observation identity"},
        {"reused other pid",
         request,
         {1, same, GenerationDisposition::pidReused, Identity{13, 1800}, 5, 5},
         "reused process-generation observation identity"},
        {"reused missing",
         request,
         {1, same, GenerationDisposition::pidReused, std::nullopt, 5, 5},
         "reused process-generation observation identity"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.failure == nullptr) {
            EXPECT_NO_THROW(test.response.validate(test.request));
            continue;
        }
        try {
            test.response.validate(test.request);
            ADD_FAILURE() << "validated";
        } catch (const TovikBridgeOperationReceiptError& error) {
            EXPECT_EQ(error.errorDescription(),
                      std::string("Bridge operation receipt does not match ") + test.failure);
        }
    }
}

TEST(TovikBridgeProcessGenerationObservation, ClosedPayloadGuardTakesAnExplicitKeySet) {
    const json::Value value = json::parse(R"({"a":null,"b":1})");
    const json::Decoder decoder(value, bridge);
    EXPECT_NO_THROW(TovikBridgeClosedPayload::requireExactKeys({"a", "b"}, decoder, "Certification record"));
    try {
        TovikBridgeClosedPayload::requireExactKeys({"a"}, decoder, "Certification record");
        ADD_FAILURE() << "accepted";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.debugDescription(), "Certification record keys are not closed");
    }
}

} // namespace
} // namespace tovik::bridge
