/*
 * Checks the JSON form of the agent execution records: which keys are required, how absent
 * optionals and raw bytes travel, and that decoding keeps values without judging them. Most tests
 * take a valid text, either encoded or from the trace builder, change one piece of it and decode
 * the result. The helpers at the top decode with the shared bridge options and turn a decoding
 * error into a plain true.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/AgentExecutionTraceTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionAcknowledgement.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionByteEvidence.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoordinationReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceResponse.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Evidence = TovikBridgeAgentExecutionByteEvidence;

// Encoding and decoding use the same options, so a round trip tests the bridge's own form.
const json::CoderOptions agentRecordsBridge = json::CoderOptions::bridge();

template <typename T> T agentRecordDecoded(const std::string& text) {
    return json::decode<T>(text, agentRecordsBridge);
}

// Catches decoding errors alone; an exception of another type escapes and fails the test instead
// of counting as a refusal.
template <typename T> bool agentRecordRefused(const std::string& text) {
    try {
        agentRecordDecoded<T>(text);
        return false;
    } catch (const json::DecodingError&) {
        return true;
    }
}

// `text` with the first occurrence of `from` replaced.
std::string agentRecordEdited(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    // Guards against an edit that changes nothing: if `from` is missing the test is marked failed,
    // and the text comes back unedited.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(TovikBridgeAgentExecutionByteEvidence, IsComputedFromItsBytes) {
    const Evidence empty(platform::Bytes{}, false, std::nullopt);
    EXPECT_EQ(empty.byteCount(), 0);
    // The well-known SHA-256 digest of empty input, so the hash is checked against a fixed value
    // and not against itself.
    EXPECT_EQ(empty.sha256(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const platform::Bytes raw = {0x00, 0xff, 0xfe, 0x41};
    EXPECT_EQ(Evidence(raw, false, std::nullopt), Evidence(raw, false, std::nullopt));
    // The same four bytes differ once the truncated flag or the read error does, so equality
    // covers more than the content.
    EXPECT_NE(Evidence(raw, false, std::nullopt), Evidence(raw, true, std::nullopt));
    EXPECT_NE(Evidence(raw, false, std::nullopt), Evidence(raw, false, 5));
    EXPECT_EQ(Evidence(raw, false, std::nullopt).byteCount(), 4);
}

TEST(TovikBridgeAgentExecutionByteEvidence, TravelsAsBase64AndLeavesAnAbsentReadErrorOut) {
    const platform::Bytes raw = {0x00, 0xfe, 0x41};
    const Evidence evidence(raw, true, std::nullopt);
    // Bytes 00 fe 41 split into the six-bit groups 0, 15, 57 and 1, which base64 writes as "AP5B"
    // with no padding.
    const std::string text = json::encode(evidence, agentRecordsBridge);
    platform::testing::expectJsonEquals(text, R"({"bytes":"AP5B","sha256":")" + evidence.sha256() +
                                                  R"(","byteCount":3,"truncated":true})");
    EXPECT_EQ(agentRecordDecoded<Evidence>(text), evidence);
    // The object is flat, so its first "}" is the closing one and the new key lands at the end. An
    // explicit null reads the same as a missing key.
    EXPECT_EQ(agentRecordDecoded<Evidence>(agentRecordEdited(text, "}", R"(,"readErrorCode":null})")),
              evidence);
    EXPECT_EQ(
        agentRecordDecoded<Evidence>(agentRecordEdited(text, "}", R"(,"readErrorCode":5})")).readErrorCode(),
        5);
    // Three characters are not a whole base64 group of four, and the missing padding is not
    // forgiven.
    EXPECT_TRUE(agentRecordRefused<Evidence>(agentRecordEdited(text, "AP5B", "AP5")));
    // Decoding keeps what it read: the response's validation judges a count that disagrees.
    EXPECT_EQ(agentRecordDecoded<Evidence>(agentRecordEdited(text, R"("byteCount":3)", R"("byteCount":9)"))
                  .byteCount(),
              9);
}

TEST(TovikBridgeAgentExecutionRecords, TheReceiptNeedsEveryKeyAndIgnoresOthers) {
    const auto response = testing::AgentTraceBuilder().build();
    // The response keeps the receipt as raw bytes, which are themselves a JSON text, so it is
    // decoded here in a second step.
    const std::string receipt = platform::stringOf(response.coordinationReceipt.bytes());
    const auto decoded = agentRecordDecoded<TovikBridgeAgentExecutionCoordinationReceipt>(receipt);
    EXPECT_EQ(decoded.publishedAt, 1734490000120);
    EXPECT_EQ(decoded.requestingPeer, testing::agentTraceSessionClient());
    // Puts an unknown key right after the opening brace; the decoded record must not change.
    EXPECT_EQ(agentRecordDecoded<TovikBridgeAgentExecutionCoordinationReceipt>(
                  agentRecordEdited(receipt, "{", R"({"futureField":[1],)")),
              decoded);
    // The leading comma is removed with the key, so the text stays valid JSON and the refusal
    // comes from the missing key, not from a syntax error.
    EXPECT_TRUE(agentRecordRefused<TovikBridgeAgentExecutionCoordinationReceipt>(
        agentRecordEdited(receipt, R"(,"publishedAt":1734490000120)", "")));
    // A start identity is decimal text, never a number.
    EXPECT_TRUE(agentRecordRefused<TovikBridgeAgentExecutionCoordinationReceipt>(
        agentRecordEdited(receipt, R"("processStartIdentity":"1734489999000001")",
                          R"("processStartIdentity":1734489999000001)")));
    const std::string acknowledgement = platform::stringOf(response.acknowledgement.bytes());
    EXPECT_EQ(agentRecordDecoded<TovikBridgeAgentExecutionAcknowledgement>(acknowledgement).acknowledgedAt,
              1734490000130);
}

TEST(TovikBridgeAgentExecutionRecords, TheRequestNeedsAllSevenKeysAndChecksNoRange) {
    const std::string text =
        R"({"task":"t","maxSteps":0,"runRootPath":"/r","coordinationReceiptPath":"/r/c","acknowledgementPath":"/r/a",)"
        R"("startTimeoutMilliseconds":1,"runTimeoutMilliseconds":2})";
    const auto request = agentRecordDecoded<TovikBridgeAgentExecutionTraceRequest>(text);
    // Zero lies outside the 1 to 100 that the request documents, yet it decodes unchanged.
    EXPECT_EQ(request.maxSteps, 0);
    platform::testing::expectJsonEquals(json::encode(request, agentRecordsBridge), text);
    // A required key is refused for null as well as for absence, which the next check covers.
    EXPECT_TRUE(agentRecordRefused<TovikBridgeAgentExecutionTraceRequest>(
        agentRecordEdited(text, R"("task":"t")", R"("task":null)")));
    EXPECT_TRUE(agentRecordRefused<TovikBridgeAgentExecutionTraceRequest>(
        agentRecordEdited(text, R"(,"runTimeoutMilliseconds":2)", "")));
}

TEST(TovikBridgeAgentExecutionRecords, TheResponseRoundTripsAndOmitsItsAbsentOptionals) {
    auto response = testing::AgentTraceBuilder().build();
    // 0xc3 starts a two-byte UTF-8 sequence that 0x28 cannot continue, and a NUL follows. Output
    // that is not text must still survive the round trip.
    response.stdout = Evidence(platform::Bytes{0xc3, 0x28, 0x00}, false, std::nullopt);
    const std::string text = json::encode(response, agentRecordsBridge);
    EXPECT_EQ(agentRecordDecoded<TovikBridgeAgentExecutionTraceResponse>(text), response);

    response.exitCode = std::nullopt;
    response.executionTrace = std::nullopt;
    const std::string without = json::encode(response, agentRecordsBridge);
    // The keys are searched for with their quotes, so a match means the key itself was written,
    // even with a null value. The termination signal is not set in this test and must be missing
    // too.
    EXPECT_EQ(without.find("\"exitCode\""), std::string::npos);
    EXPECT_EQ(without.find("\"executionTrace\""), std::string::npos);
    EXPECT_EQ(without.find("\"terminationSignal\""), std::string::npos);
    // Nulls decode to the same record as missing keys, and encoding that record again leaves them
    // out instead of repeating them.
    const auto nulled = agentRecordDecoded<TovikBridgeAgentExecutionTraceResponse>(
        agentRecordEdited(without, "{", R"({"exitCode":null,"executionTrace":null,)"));
    EXPECT_EQ(nulled, response);
    EXPECT_EQ(json::encode(nulled, agentRecordsBridge), without);

    // An empty trace object is a present trace.
    const auto empty = agentRecordDecoded<TovikBridgeAgentExecutionTraceResponse>(
        agentRecordEdited(without, "{", R"({"executionTrace":{},)"));
    // Asserts instead of expecting, because the next line dereferences the optional.
    ASSERT_TRUE(empty.executionTrace);
    EXPECT_EQ(*empty.executionTrace, TovikBridgeJSONValue::object({}));
}

TEST(TovikBridgeAgentExecutionRecords, DispositionsTravelOnlyByRawValue) {
    auto response = testing::AgentTraceBuilder().build();
    response.processDisposition = TovikBridgeAgentExecutionProcessDisposition::timedOut;
    const std::string text = json::encode(response, agentRecordsBridge);
    EXPECT_NE(text.find(R"("processDisposition":"timed_out")"), std::string::npos);
    EXPECT_NE(text.find(R"("outputDisposition":"validated_execution_trace")"), std::string::npos);
    EXPECT_EQ(agentRecordDecoded<TovikBridgeAgentExecutionTraceResponse>(text).processDisposition,
              TovikBridgeAgentExecutionProcessDisposition::timedOut);
    try {
        // Swaps the raw value for the C++ case name, which must be refused as corrupt data with
        // the offending text in the description.
        agentRecordDecoded<TovikBridgeAgentExecutionTraceResponse>(
            agentRecordEdited(text, R"("timed_out")", R"("timedOut")"));
        // Reached only if the decode did not throw.
        ADD_FAILURE() << "decoded a case name";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
        EXPECT_NE(error.debugDescription().find("timedOut"), std::string::npos) << error.debugDescription();
    }
}

} // namespace
} // namespace tovik::bridge
