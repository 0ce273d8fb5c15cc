#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionRefusal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptTestFixtures.hpp"

namespace tovik::bridge {
namespace {

using platform::json::CoderOptions;
using Refusal = TovikBridgeOperationSessionRefusal;
namespace Coding = TovikBridgeOperationReceiptCoding;

Refusal::Payload refusalPayload(std::optional<TovikBridgeOperationSessionAttestation> successor) {
    const auto session = testing::signedSession();
    Refusal::Payload payload;
    payload.listenerInstanceID = session.listenerInstanceID;
    payload.listenerPublicKeySHA256 = session.listenerPublicKeySHA256;
    payload.sessionID = session.sessionID;
    payload.sessionSequence = TovikBridgeOperationSessionSequence(16384);
    payload.requestID = Coding::deterministicRequestID(session.sessionID, payload.sessionSequence);
    payload.clientInstanceID = session.clientInstanceID;
    payload.client = session.client;
    payload.operation = TovikBridgeOperation::scroll;
    payload.requestSHA256 = Coding::sha256(platform::bytesOf("inner"));
    payload.attestedRequestSHA256 = Coding::sha256(platform::bytesOf("attested"));
    payload.disposition = successor ? Refusal::Disposition::sessionRolloverRequired
                                    : Refusal::Disposition::sessionRolloverUnavailable;
    payload.successorSessionAttestation = std::move(successor);
    payload.refusedAtUnixMilliseconds = 1734490002000;
    return payload;
}

TEST(TovikBridgeOperationSessionRefusal, CodesBothRecordsWithTheSuccessorInsideTheSignedPayload) {
    auto successorPayload = testing::sessionPayload();
    successorPayload.predecessorSessionID = successorPayload.sessionID;
    successorPayload.sessionID = *platform::UUID::make("11111111-2222-4333-8444-555555555555");
    const auto successor = testing::signedSession(successorPayload);

    const Refusal::Payload withSuccessor = refusalPayload(successor);
    const std::string canonical = platform::stringOf(Coding::canonicalData(withSuccessor));
    EXPECT_NE(canonical.find(R"("successorSessionAttestation":{)"), std::string::npos);
    EXPECT_NE(canonical.find(platform::json::encode(successor.signature, CoderOptions::canonical())), std::string::npos);
    EXPECT_NE(canonical.find(R"("disposition":"session_rollover_required","listenerInstanceID")"), std::string::npos);
    EXPECT_NE(canonical.find(R"("sessionSequence":"16384")"), std::string::npos);
    EXPECT_NE(canonical.find(R"("operation":"scroll")"), std::string::npos);
    EXPECT_NE(canonical.find(R"("mutationDispatched":false)"), std::string::npos);
    EXPECT_NE(canonical.find(R"("retrySafe":true)"), std::string::npos);

    const Refusal::Payload without = refusalPayload(std::nullopt);
    EXPECT_EQ(platform::stringOf(Coding::canonicalData(without)).find("successorSessionAttestation"), std::string::npos);

    for (const Refusal::Payload& payload : {withSuccessor, without}) {
        const Refusal refusal{payload, testing::signPayload(payload)};
        const auto decoded =
            platform::json::decode<Refusal>(platform::json::encode(refusal, CoderOptions::bridge()), CoderOptions::bridge());
        EXPECT_EQ(decoded, refusal);
        EXPECT_EQ(Coding::canonicalData(decoded), Coding::canonicalData(refusal));
        Refusal resigned = refusal;
        resigned.signature[0] ^= 1;
        EXPECT_NE(resigned, refusal);
    }

    std::string unknown = platform::json::encode(Refusal{without, {}}, CoderOptions::bridge());
    unknown.replace(unknown.find("session_rollover_unavailable"), 28, "session_rollover_postponed__");
    EXPECT_THROW(platform::json::decode<Refusal>(unknown, CoderOptions::bridge()), platform::json::DecodingError);
}

} // namespace
} // namespace tovik::bridge
