/*
 * Checks the JSON keys of the four wrapper records, two for requests and two for responses, by
 * giving each record's sample document and its lists of keys to one shared helper.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"

namespace tovik::bridge {
namespace {

using testing::expectKeyRules;

TEST(TovikBridgeWrapperRecords, CodeTheirMembersWithTheCarriedEnvelopeAsAOneKeyDocument) {
    // The carried text holds a slash and a non-ASCII letter, so the sample covers more than plain
    // ASCII inside a nested request.
    expectKeyRules<TovikBridgeAttestedOperationRequest>(
        testing::attestedRequestJson(R"({"clipboardTextWrite":{"_0":"a/ü"}})"),
        {"requestID", "sessionID", "sessionSequence", "expectedListenerInstanceID", "clientInstanceID", "client",
         "request"},
        {});
    expectKeyRules<TovikBridgeProjectedActionRequest>(R"({"request":{"daemonStop":{}}})", {"request"}, {});
    // `window` with an empty object is an optional payload that is absent, and `outcome` stands in
    // the second key list, apart from `response`.
    expectKeyRules<TovikBridgeProjectedActionResponse>(
        R"({"response":{"window":{}},"outcome":)" + testing::projectionJson() + "}", {"response"}, {"outcome"});
    expectKeyRules<TovikBridgeAttestedOperationResponse>(
        R"({"response":{"int":{"_0":-1}},"receipt":)" + testing::receiptJson() + "}", {"response", "receipt"}, {});
}

} // namespace
} // namespace tovik::bridge
