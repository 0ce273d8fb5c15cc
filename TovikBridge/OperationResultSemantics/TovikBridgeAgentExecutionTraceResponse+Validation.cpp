/*
 * Checks a trace response against the request it answers, against itself, and against the two JSON
 * files whose exact bytes it carries. Bounds and echoed values come first, then identities, byte
 * evidence, the decoded files, the way the process ended, and finally the trace, which is derived
 * again from the retained standard output. The order matters: the evidence is counted and hashed
 * before the files are decoded, and the decoded records are compared with response fields already
 * tied to the request. Nothing is returned or changed, so success is the absence of an exception.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionAcknowledgement.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoordinationReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionEnvironment.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputExtractor.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPolicy.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionResponseValidationError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeAgentExecutionAcknowledgementKeys.hpp"

namespace tovik::bridge {

namespace {

using Disposition = TovikBridgeAgentExecutionProcessDisposition;
using ValidationError = TovikBridgeAgentExecutionResponseValidationError;

// The combined limit of both retained streams.
constexpr std::int64_t agentTraceMaximumRetainedBytes = 16'777'216;

// Gives nearly all the rules here one shared error, so the caller learns that the evidence is
// contradictory but not which rule refused. The condition is evaluated before the call, so a test
// that protects another must stand to its left in the same expression or in an earlier call.
void requireTerminal(bool holds) {
    if (!holds)
        throw ValidationError::inconsistentTerminalEvidence();
}

// Lower-case hexadecimal of exactly `length` characters.
bool agentTraceIsHex(const std::string& text, std::size_t length) {
    // Upper-case letters fail, which lets digests be compared elsewhere as plain strings without
    // folding case.
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}
bool agentTraceIsDigest(const std::string& text) {
    return agentTraceIsHex(text, 64);
}
bool agentTraceIsCodeHash(const std::string& text) {
    return agentTraceIsHex(text, 40);
}

// Decides by the first character alone and never touches the file system. Paths are compared as
// text throughout, so two spellings of one place count as different.
bool agentTraceIsAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

bool agentTraceAllowedEnvironmentKey(const std::string& key) {
    if (key == "PATH")
        return true;
    const auto& copied = TovikBridgeAgentExecutionEnvironment::copiedNames;
    const auto& run = TovikBridgeAgentExecutionEnvironment::runNames;
    return std::find(copied.begin(), copied.end(), key) != copied.end() ||
           std::find(run.begin(), run.end(), key) != run.end();
}

// The strict comparison of neighbours refuses duplicates as well as disorder: HOME, PATH passes,
// while PATH, HOME and PATH, PATH both fail. An empty list gets through the loop and the
// allow-list, and is refused at the end because PATH is missing.
bool agentTraceEnvironmentKeysHold(const std::vector<std::string>& keys) {
    for (std::size_t index = 1; index < keys.size(); ++index)
        if (!(keys[index - 1] < keys[index]))
            return false;
    if (!std::all_of(keys.begin(), keys.end(), agentTraceAllowedEnvironmentKey))
        return false;
    const auto contains = [&keys](std::string_view key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    // The copied names may be absent, but PATH and every run name must be present.
    const auto& run = TovikBridgeAgentExecutionEnvironment::runNames;
    return contains("PATH") && std::all_of(run.begin(), run.end(), contains);
}

// The agent's operation receipt directory: the run root as a directory, one component more.
std::string agentTraceOperationReceiptDirectory(std::string runRoot) {
    // Stopping at one character keeps the root itself. "/runs//" becomes "/runs" and then gains
    // one slash and the directory name, while "/" gets no second slash.
    while (runRoot.size() > 1 && runRoot.back() == '/')
        runRoot.pop_back();
    if (runRoot != "/")
        runRoot += '/';
    return runRoot + "agent-operation-receipts";
}

// Counts and hashes the retained bytes again instead of relying on the declared values. Both
// describe what was kept, so a truncated stream can still pass here; completeness is a separate
// question, asked only of the two files.
bool validateEvidence(const TovikBridgeAgentExecutionByteEvidence& evidence) {
    return evidence.byteCount() == static_cast<std::int64_t>(evidence.bytes().size()) &&
           evidence.sha256() == TovikBridgeOperationReceiptCoding::sha256(evidence.bytes()) &&
           agentTraceIsDigest(evidence.sha256());
}

bool agentTraceIsComplete(const TovikBridgeAgentExecutionByteEvidence& evidence) {
    return !evidence.truncated() && !evidence.readErrorCode();
}

// Ties each disposition to the presence of an exit code and a signal; the values themselves are
// not examined.
bool validateTerminalStatus(const TovikBridgeAgentExecutionTraceResponse& response) {
    const bool exit = response.exitCode.has_value();
    const bool signal = response.terminationSignal.has_value();
    switch (response.processDisposition) {
    case Disposition::exited:
        return exit && !signal;
    case Disposition::signaled:
        return signal && !exit;
    case Disposition::timedOut:
    case Disposition::cancelled:
        // On two booleans this means exactly one: a timed-out process may have exited or been
        // ended by a signal, but both together or neither is refused.
        return exit != signal;
    case Disposition::outputOverflow:
        // An overflow must also show itself in the evidence, as at least one stream marked
        // truncated.
        return exit != signal && (response.stdout.truncated() || response.stderr.truncated());
    case Disposition::waitFailed:
        return !exit && !signal;
    }
    // Reached only by a value that no case names, which is refused.
    return false;
}

// Takes plain values rather than a response, so that the response and the decoded receipt go
// through the same test.
bool agentTraceFixedPolicyHolds(bool backgroundOnly, bool allowForeground, bool shellAvailable,
                                std::int64_t processCreationLimit, std::int64_t environmentPolicyVersion) {
    return backgroundOnly && !allowForeground && !shellAvailable && processCreationLimit == 0 &&
           environmentPolicyVersion == TovikBridgeAgentExecutionEnvironment::currentPolicyVersion;
}

template <typename T> T agentTraceDecoded(const TovikBridgeAgentExecutionByteEvidence& evidence) {
    return platform::json::decode<T>(evidence.bytes(), platform::json::CoderOptions::bridge());
}

} // namespace

// Stops at the first broken rule. Besides the two validation errors, a decoding error can leave
// this method unchanged, so callers have to expect that type too.
void TovikBridgeAgentExecutionTraceResponse::validate(
    const TovikBridgeAgentExecutionTraceRequest& request) const {
    // Request and response bounds.
    requireTerminal(version == 1);
    const std::string& task = request.task;
    // The limit counts bytes, not characters. A command-line parser can read a leading dash as an
    // option, and a NUL ends a C argument string early. The emptiness test has to come first
    // because front() needs a character.
    requireTerminal(!task.empty() && task.front() != '-' &&
                    static_cast<std::int64_t>(task.size()) <=
                        TovikBridgeAgentExecutionPolicy::maximumTaskBytes &&
                    task.find('\0') == std::string::npos);
    // The upper limits are two minutes for the start and two hours for the run, both inclusive.
    requireTerminal(request.startTimeoutMilliseconds >= 1 && request.startTimeoutMilliseconds <= 120'000 &&
                    request.runTimeoutMilliseconds >= 1 && request.runTimeoutMilliseconds <= 7'200'000);
    requireTerminal(agentTraceIsAbsolute(request.runRootPath) &&
                    agentTraceIsAbsolute(request.coordinationReceiptPath) &&
                    agentTraceIsAbsolute(request.acknowledgementPath));
    requireTerminal(runRootPath == request.runRootPath &&
                    coordinationReceiptPath == request.coordinationReceiptPath &&
                    acknowledgementPath == request.acknowledgementPath);
    // This path is derived from the run root rather than echoed, and must match to the character:
    // one trailing slash on the reported directory is enough to refuse it.
    requireTerminal(operationReceiptDirectoryPath ==
                    agentTraceOperationReceiptDirectory(request.runRootPath));
    requireTerminal(taskSHA256 == TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf(task)));
    requireTerminal(maxSteps == request.maxSteps && maxSteps >= 1 && maxSteps <= 100);
    requireTerminal(startTimeoutMilliseconds == request.startTimeoutMilliseconds &&
                    runTimeoutMilliseconds == request.runTimeoutMilliseconds);
    // The arguments are rebuilt with the response's own socket path. That path is checked for form
    // further down and against the receipt once it is decoded.
    requireTerminal(arguments ==
                    TovikBridgeAgentExecutionCoding::arguments(task, request.maxSteps, bridgeSocketPath));
    const std::optional<std::string> expectedArgumentsSHA256 =
        TovikBridgeAgentExecutionCoding::argumentsSHA256(task, request.maxSteps, bridgeSocketPath);
    // The optional is tested before it is read; having no digest at all counts as a failure.
    requireTerminal(expectedArgumentsSHA256 && argumentsSHA256 == *expectedArgumentsSHA256);

    // Fixed policy.
    requireTerminal(agentTraceFixedPolicyHolds(backgroundOnly, allowForeground, shellAvailable,
                                               processCreationLimit, environmentPolicyVersion));
    requireTerminal(agentTraceEnvironmentKeysHold(environmentKeys));

    // Identities and digests: the agent runs the very executable of the authenticated peer.
    const TovikBridgeOperationProcessIdentity& agent = process.processIdentity;
    // A system can reuse a process identifier after its process ends, so a non-zero start identity
    // is required beside it.
    requireTerminal(agent.processIdentifier >= 1 && agent.processStartIdentity != 0 &&
                    requestingPeer.processIdentifier >= 1 &&
                    requestingPeer.processIdentifier != agent.processIdentifier &&
                    requestingPeer.processStartIdentity != 0);
    // Equality alone would accept two empty hashes, so the form of both is required as well.
    requireTerminal(agentTraceIsCodeHash(agent.codeSignatureHash) &&
                    agentTraceIsCodeHash(requestingPeer.codeSignatureHash) &&
                    agent.codeSignatureHash == requestingPeer.codeSignatureHash);
    requireTerminal(agentTraceIsAbsolute(bridgeSocketPath) && agentTraceIsAbsolute(process.executablePath));
    // The response lists only the names in the environment, so its digest can be checked here for
    // form alone; agreement with both files is tested after decoding.
    requireTerminal(agentTraceIsDigest(process.executableSHA256) && agentTraceIsDigest(taskSHA256) &&
                    agentTraceIsDigest(argumentsSHA256) && agentTraceIsDigest(environmentSHA256));

    // Byte evidence.
    requireTerminal(validateEvidence(stdout) && validateEvidence(stderr) &&
                    validateEvidence(coordinationReceipt) && validateEvidence(acknowledgement));
    requireTerminal(agentTraceIsComplete(coordinationReceipt) && agentTraceIsComplete(acknowledgement));
    // Both counts have just been matched to real sizes, so neither can be negative. A total of
    // exactly 16,777,216 passes and one byte more fails.
    requireTerminal(stdout.byteCount() + stderr.byteCount() <= agentTraceMaximumRetainedBytes);
    // Neighbouring stamps may be equal but may not run backwards. With the first at least 1, all
    // six are positive.
    requireTerminal(spawnedAt >= 1 && spawnedAt <= lockdownAcknowledgedAt &&
                    lockdownAcknowledgedAt <= coordinationReceiptPublishedAt &&
                    coordinationReceiptPublishedAt <= acknowledgedAt && acknowledgedAt <= releasedAt &&
                    releasedAt <= terminalObservationEndedAt);

    // The two files, decoded from their exact bytes; a decoding error is the decoder's own.
    try {
        // Looks at the raw bytes, because a decoded record no longer shows which keys the file
        // held.
        TovikBridgeAgentExecutionAcknowledgementReader::validateExactKeys(acknowledgement.bytes());
    } catch (const platform::Error&) {
        throw ValidationError::inconsistentTerminalEvidence();
    }
    const auto receipt = agentTraceDecoded<TovikBridgeAgentExecutionCoordinationReceipt>(coordinationReceipt);
    const auto acknowledged = agentTraceDecoded<TovikBridgeAgentExecutionAcknowledgement>(acknowledgement);
    // The response fields used here already agree with the request, so a receipt that matches them
    // agrees with the request too. Its policy values are tested afresh rather than compared.
    requireTerminal(
        receipt.version == 1 && receipt.requestingPeer == requestingPeer && receipt.process == process &&
        receipt.bridgeSocketPath == bridgeSocketPath && receipt.runRootPath == runRootPath &&
        receipt.coordinationReceiptPath == coordinationReceiptPath &&
        receipt.acknowledgementPath == acknowledgementPath &&
        receipt.operationReceiptDirectoryPath == operationReceiptDirectoryPath &&
        receipt.taskSHA256 == taskSHA256 && receipt.maxSteps == maxSteps &&
        receipt.startTimeoutMilliseconds == request.startTimeoutMilliseconds &&
        receipt.runTimeoutMilliseconds == request.runTimeoutMilliseconds && receipt.arguments == arguments &&
        receipt.argumentsSHA256 == argumentsSHA256 &&
        agentTraceFixedPolicyHolds(receipt.backgroundOnly, receipt.allowForeground, receipt.shellAvailable,
                                   receipt.processCreationLimit, receipt.environmentPolicyVersion) &&
        receipt.environmentKeys == environmentKeys && receipt.environmentSHA256 == environmentSHA256 &&
        receipt.spawnedAt == spawnedAt && receipt.lockdownAcknowledgedAt == lockdownAcknowledgedAt &&
        receipt.publishedAt == coordinationReceiptPublishedAt);
    // The acknowledgement names the receipt by the digest of its bytes, so the same contents
    // written with different spacing would not match.
    requireTerminal(acknowledged.version == 1 && acknowledged.challenge == receipt.challenge &&
                    acknowledged.coordinationReceiptSHA256 == coordinationReceipt.sha256() &&
                    acknowledged.requestingPeer == requestingPeer && acknowledged.process == process &&
                    acknowledged.taskSHA256 == taskSHA256 &&
                    acknowledged.argumentsSHA256 == argumentsSHA256 &&
                    acknowledged.environmentSHA256 == environmentSHA256);
    // Two different stamps share a name: the one inside the file must lie between publication of
    // the receipt and the response's own acknowledgedAt.
    requireTerminal(coordinationReceiptPublishedAt <= acknowledged.acknowledgedAt &&
                    acknowledged.acknowledgedAt <= acknowledgedAt);
    // The acknowledgement's challenge already equals this one, so testing the form once covers
    // both.
    requireTerminal(agentTraceIsDigest(receipt.challenge));

    // Termination.
    requireTerminal(validateTerminalStatus(*this));

    // The trace must be the one the retained standard output gives.
    const bool streamFailed =
        stdout.readErrorCode() || stdout.truncated() || stderr.readErrorCode() || stderr.truncated();
    // A failure on standard error counts as well, although only the bytes of standard output are
    // handed over. Overflow is passed separately so that the extractor can tell the two apart.
    const TovikBridgeAgentExecutionExtractedOutput extracted =
        TovikBridgeAgentExecutionOutputExtractor::extract(
            stdout.bytes(), processDisposition == Disposition::outputOverflow, streamFailed);
    // The disposition is compared too, so a response without a trace must still give the reason
    // that the output bears out.
    if (extracted.disposition != outputDisposition || extracted.executionTrace != executionTrace)
        throw ValidationError::invalidExecutionTraceEvidence();
}

} // namespace tovik::bridge
