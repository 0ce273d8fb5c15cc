/*
 * Builds one request and a matching response out of a single set of fields, so the parts agree
 * because they share the same local values. The order matters: the digests and the environment
 * come first, then the receipt is encoded, its bytes are hashed into the acknowledgement, and both
 * encoded files go into the response as evidence. The trace is extracted from the response's own
 * output, not written by hand. A test overrides fields or supplies an edit function, then calls
 * the builder; the JSON helpers encode the unchanged defaults.
 */
#pragma once

// A consistent agent run for tests: the request, and a response built from it the way the host
// builds one (receipt and acknowledgement encoded canonically, every digest computed, standard
// output carrying a valid trace), so that each test changes exactly one thing. Nothing here is
// used outside tests.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionAcknowledgement.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoordinationReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionEnvironment.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputExtractor.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge::testing {

// The client the receipt fixtures' session names, so a built trace passes the receipt's
// requesting-peer binding.
inline TovikBridgeOperationProcessIdentity agentTraceSessionClient() {
    return TovikBridgeOperationProcessIdentity{4242, 1734489999000001,
                                               "00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff"};
}

inline TovikBridgeAgentExecutionTraceRequest
agentTraceRequest(std::string task = "Open the report/ü and sum it") {
    // The default task holds a slash and a character outside ASCII, two spots where JSON encoders
    // differ. The two file paths are complete strings, not derived from the run root: changing
    // runRootPath alone leaves them under the old one.
    return TovikBridgeAgentExecutionTraceRequest{std::move(task),
                                                 7,
                                                 "/private/tmp/run-1",
                                                 "/private/tmp/run-1/agent-execution-coordination.json",
                                                 "/private/tmp/run-1/agent-execution-ack.json",
                                                 30'000,
                                                 600'000};
}

inline const std::string& agentTraceValidStdout() {
    // The trace lists one entry while totalCallCount is 2 and truncated is true, so it stands for
    // a shortened trace. The two literals join into one line of JSON.
    static const std::string text =
        R"({"success":true,"result":{"executionTrace":{"entries":[{"tool":"see","ms":1.5}],)"
        R"("totalCallCount":2,"truncated":true},"summary":"done"}})";
    return text;
}

// Fields set before `build` flow into each place that uses them: a new socketPath changes the
// arguments, their digest, the receipt and the response together. To make the parts disagree, use
// the edit functions or change the finished response.
struct AgentTraceBuilder {
    TovikBridgeAgentExecutionTraceRequest request = agentTraceRequest();
    TovikBridgeOperationProcessIdentity peer = agentTraceSessionClient();
    std::string socketPath = "/private/tmp/tovik/bridge.sock";
    std::string stdoutText = agentTraceValidStdout();
    std::string stderrText = "agent: 2 steps\n";
    // Only the names and the digest that the environment's `make` returns go into the receipt and
    // the response, not this map itself.
    std::map<std::string, std::string> hostEnvironment = {{"HOME", "/Users/agent"},
                                                          {"OPENAI_API_KEY", "sk-test"}};
    TovikBridgeAgentExecutionProcessDisposition disposition =
        TovikBridgeAgentExecutionProcessDisposition::exited;
    // Not tied to `disposition`: a test that changes how the process ended sets this and
    // terminationSignal itself.
    std::optional<std::int32_t> exitCode = 0;
    std::optional<std::int32_t> terminationSignal;
    // Edits of the two files before they are encoded.
    std::function<void(TovikBridgeAgentExecutionCoordinationReceipt&)> editReceipt;
    // Runs after the receipt has been hashed, so it can put the acknowledgement at odds with an
    // otherwise consistent receipt.
    std::function<void(TovikBridgeAgentExecutionAcknowledgement&)> editAcknowledgement;

    TovikBridgeAgentExecutionTraceResponse build() const {
        namespace Coding = TovikBridgeOperationReceiptCoding;
        // The agent takes its codeSignatureHash from `peer`, so overriding the peer's hash keeps
        // both processes on one signature.
        const TovikBridgeAgentExecutionProcessIdentity process{
            TovikBridgeOperationProcessIdentity{5151, 1734490000000777, peer.codeSignatureHash},
            "/Applications/Tovik.app/Contents/MacOS/tovik",
            Coding::sha256(platform::bytesOf("tovik executable"))};
        // Unlike the two file paths in the request, this follows runRootPath.
        const std::string receiptDirectory = request.runRootPath + "/agent-operation-receipts";
        const auto environment = TovikBridgeAgentExecutionEnvironment::make(
            receiptDirectory, 3, 4, std::string(64, 'c'), hostEnvironment);
        const auto arguments =
            TovikBridgeAgentExecutionCoding::arguments(request.task, request.maxSteps, socketPath);
        // Takes the same three inputs as the list above, so the digest belongs to exactly those
        // arguments.
        const std::string argumentsSHA256 =
            *TovikBridgeAgentExecutionCoding::argumentsSHA256(request.task, request.maxSteps, socketPath);
        const std::string taskSHA256 = Coding::sha256(platform::bytesOf(request.task));

        TovikBridgeAgentExecutionCoordinationReceipt receipt;
        receipt.version = 1;
        receipt.challenge = std::string(64, 'a');
        receipt.requestingPeer = peer;
        receipt.process = process;
        receipt.bridgeSocketPath = socketPath;
        receipt.runRootPath = request.runRootPath;
        receipt.coordinationReceiptPath = request.coordinationReceiptPath;
        receipt.acknowledgementPath = request.acknowledgementPath;
        receipt.operationReceiptDirectoryPath = receiptDirectory;
        receipt.taskSHA256 = taskSHA256;
        receipt.maxSteps = request.maxSteps;
        receipt.startTimeoutMilliseconds = request.startTimeoutMilliseconds;
        receipt.runTimeoutMilliseconds = request.runTimeoutMilliseconds;
        receipt.arguments = arguments;
        receipt.argumentsSHA256 = argumentsSHA256;
        receipt.backgroundOnly = true;
        receipt.allowForeground = false;
        receipt.shellAvailable = false;
        receipt.processCreationLimit = 0;
        receipt.environmentPolicyVersion = 3;
        receipt.environmentKeys = environment.names;
        receipt.environmentSHA256 = environment.environmentSHA256;
        // The times rise in steps of 10: the last three digits are 100 for spawned, 110 for
        // lockdown, 120 for published, 130 for the acknowledgement's own time, then 140 and 150 in
        // the response. Keep that order when changing one.
        receipt.spawnedAt = 1734490000100;
        receipt.lockdownAcknowledgedAt = 1734490000110;
        receipt.publishedAt = 1734490000120;
        // The digest is taken after this edit, so the acknowledgement still fits the edited
        // receipt, and it copies the challenge too. The response takes only the three times from
        // the receipt; an edit of another field, such as maxSteps, leaves the two in disagreement.
        if (editReceipt)
            editReceipt(receipt);
        // These very bytes are both hashed and embedded below; encoding the receipt anew after a
        // change would break the match.
        const platform::Bytes receiptBytes = TovikBridgeAgentExecutionCoding::canonicalData(receipt);

        TovikBridgeAgentExecutionAcknowledgement acknowledgement{
            1,          receipt.challenge, Coding::sha256(receiptBytes),  peer,         process,
            taskSHA256, argumentsSHA256,   environment.environmentSHA256, 1734490000130};
        if (editAcknowledgement)
            editAcknowledgement(acknowledgement);

        TovikBridgeAgentExecutionTraceResponse response;
        response.version = 1;
        response.process = process;
        response.requestingPeer = peer;
        response.bridgeSocketPath = socketPath;
        response.runRootPath = request.runRootPath;
        response.coordinationReceiptPath = request.coordinationReceiptPath;
        response.acknowledgementPath = request.acknowledgementPath;
        response.operationReceiptDirectoryPath = receiptDirectory;
        response.taskSHA256 = taskSHA256;
        response.maxSteps = request.maxSteps;
        response.startTimeoutMilliseconds = request.startTimeoutMilliseconds;
        response.runTimeoutMilliseconds = request.runTimeoutMilliseconds;
        response.arguments = arguments;
        response.argumentsSHA256 = argumentsSHA256;
        response.backgroundOnly = true;
        response.allowForeground = false;
        response.shellAvailable = false;
        response.processCreationLimit = 0;
        response.environmentPolicyVersion = 3;
        response.environmentKeys = environment.names;
        response.environmentSHA256 = environment.environmentSHA256;
        response.stdout =
            TovikBridgeAgentExecutionByteEvidence(platform::bytesOf(stdoutText), false, std::nullopt);
        response.stderr =
            TovikBridgeAgentExecutionByteEvidence(platform::bytesOf(stderrText), false, std::nullopt);
        response.coordinationReceipt =
            TovikBridgeAgentExecutionByteEvidence(receiptBytes, false, std::nullopt);
        response.acknowledgement = TovikBridgeAgentExecutionByteEvidence(
            TovikBridgeAgentExecutionCoding::canonicalData(acknowledgement), false, std::nullopt);
        response.processDisposition = disposition;
        // Reads back the output stored above, so a different stdoutText feeds the evidence, the
        // output disposition and the trace alike. The overflow flag comes from `disposition`, not
        // from the length of the text.
        const auto extracted = TovikBridgeAgentExecutionOutputExtractor::extract(
            response.stdout.bytes(),
            disposition == TovikBridgeAgentExecutionProcessDisposition::outputOverflow, false);
        response.outputDisposition = extracted.disposition;
        response.executionTrace = extracted.executionTrace;
        response.exitCode = exitCode;
        response.terminationSignal = terminationSignal;
        response.spawnedAt = receipt.spawnedAt;
        response.lockdownAcknowledgedAt = receipt.lockdownAcknowledgedAt;
        response.coordinationReceiptPublishedAt = receipt.publishedAt;
        response.acknowledgedAt = 1734490000140;
        response.releasedAt = 1734490000150;
        response.terminalObservationEndedAt = 1734490009000;
        return response;
    }
};

// The bridge JSON of the sample pair the envelope tests carry.
inline std::string agentTraceRequestJson() {
    return platform::json::encode(agentTraceRequest(), platform::json::CoderOptions::bridge());
}
inline std::string agentTraceResponseJson() {
    return platform::json::encode(AgentTraceBuilder().build(), platform::json::CoderOptions::bridge());
}

} // namespace tovik::bridge::testing
