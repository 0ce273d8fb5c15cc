#pragma once

// What the agent execution readers hold of outside bytes: a peer's standard output, its
// acknowledgement file and a host's trace response. Shared by the agent-traces fuzzer and the
// corpus replay.

#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionAcknowledgementReader.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionAcknowledgement.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoordinationReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputExtractor.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionResponseValidationError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "fuzz/FuzzChecks.hpp"

namespace tovik::fuzzing {

namespace agent_trace_detail {

namespace json = platform::json;
using Response = bridge::TovikBridgeAgentExecutionTraceResponse;

inline std::string agentTraceShown(std::string_view bytes) {
    return std::string(bytes.substr(0, 512));
}

// The verdict of `validate`, as text; only its two errors and the decoder's are documented.
inline std::string agentTraceVerdict(const Response& response,
                                     const bridge::TovikBridgeAgentExecutionTraceRequest& request) {
    try {
        response.validate(request);
        return "valid";
    } catch (const bridge::TovikBridgeAgentExecutionResponseValidationError& error) {
        return error.localizedDescription();
    } catch (const json::DecodingError& error) {
        return "undecodable: " + error.debugDescription();
    }
}

// The request a response claims to answer, as far as its own fields tell it.
inline bridge::TovikBridgeAgentExecutionTraceRequest agentTraceClaimedRequest(const Response& response) {
    const std::string task = response.arguments.size() > 2 ? response.arguments[2] : "";
    return bridge::TovikBridgeAgentExecutionTraceRequest{task,
                                                         response.maxSteps,
                                                         response.runRootPath,
                                                         response.coordinationReceiptPath,
                                                         response.acknowledgementPath,
                                                         response.startTimeoutMilliseconds,
                                                         response.runTimeoutMilliseconds};
}

} // namespace agent_trace_detail

// Any bytes: the extractor always judges them and judges them alike twice, with a trace exactly
// when it validated one; the acknowledgement key check refuses only with the bridge's carriage
// and preflight envelopes, the parser's error or its own; the records decode or are refused by
// the decoder; a decoded response is stable on the wire and its validation ends in one of its
// documented verdicts, the same one every time.
inline Finding checkAgentTraces(std::string_view bytes) {
    using namespace agent_trace_detail;
    const platform::Bytes data = platform::bytesOf(bytes);

    const auto extracted = bridge::TovikBridgeAgentExecutionOutputExtractor::extract(data, false, false);
    if (extracted.executionTrace.has_value() !=
        (extracted.disposition ==
         bridge::TovikBridgeAgentExecutionOutputDisposition::validatedExecutionTrace))
        return "a trace present without validation, or absent with it: " + agentTraceShown(bytes);
    if (!(bridge::TovikBridgeAgentExecutionOutputExtractor::extract(data, false, false) == extracted))
        return "the extraction differs on a second run: " + agentTraceShown(bytes);
    if (extracted.executionTrace) {
        const std::string written = json::encode(*extracted.executionTrace, json::CoderOptions::bridge());
        const auto back = json::decode<bridge::TovikBridgeJSONValue>(written, json::CoderOptions::bridge());
        if (!(back == *extracted.executionTrace))
            return "an extracted trace does not survive the wire: " + agentTraceShown(bytes);
    }

    try {
        bridge::TovikBridgeAgentExecutionAcknowledgementReader::validateExactKeys(data);
    } catch (const bridge::TovikBridgeErrorEnvelope&) {
    } catch (const json::DecodingError&) {
    } catch (const bridge::TovikBridgeAgentExecutionPreReleaseError& error) {
        if (!error.is<bridge::TovikBridgeAgentExecutionPreReleaseError::InvalidAcknowledgement>())
            return "the key check refused with " + error.localizedDescription();
    }

    try {
        json::decode<bridge::TovikBridgeAgentExecutionCoordinationReceipt>(bytes,
                                                                           json::CoderOptions::bridge());
    } catch (const json::DecodingError&) {
    }
    try {
        json::decode<bridge::TovikBridgeAgentExecutionAcknowledgement>(bytes, json::CoderOptions::bridge());
    } catch (const json::DecodingError&) {
    }

    Response response;
    try {
        response = json::decode<Response>(bytes, json::CoderOptions::bridge());
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
    const std::string written = json::encode(response, json::CoderOptions::bridge());
    if (!(json::decode<Response>(written, json::CoderOptions::bridge()) == response))
        return "a trace response does not survive the wire: " + agentTraceShown(bytes);
    const auto request = agentTraceClaimedRequest(response);
    const std::string verdict = agentTraceVerdict(response, request);
    if (agentTraceVerdict(response, request) != verdict)
        return "validation is not a function of its records: " + agentTraceShown(bytes);
    return std::nullopt;
}

} // namespace tovik::fuzzing
