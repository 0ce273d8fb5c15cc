/*
 * Maps the full account of one agent run to and from a JSON object. It covers who ran and who
 * asked, the limits and launch settings, the captured bytes, how the run ended and when each stage
 * happened. Nested records and enums bring their own coding, while three fields are optional and
 * may be missing. Nothing here compares fields with each other or with the request; that is the
 * job of the response's validation.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceResponse.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

// A field left out here but required by decode() makes every encoded response unreadable, while
// one left out of decode() is silently lost.
void TovikBridgeAgentExecutionTraceResponse::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encode("process", process);
    object.encode("requestingPeer", requestingPeer);
    object.encode("bridgeSocketPath", bridgeSocketPath);
    // This path, the two after it, maxSteps and both timeouts use the same keys as in the request,
    // which lets the two records be compared field by field.
    object.encode("runRootPath", runRootPath);
    object.encode("coordinationReceiptPath", coordinationReceiptPath);
    object.encode("acknowledgementPath", acknowledgementPath);
    object.encode("operationReceiptDirectoryPath", operationReceiptDirectoryPath);
    // The request's `task` key has no counterpart here; the response has a digest field in its
    // place.
    object.encode("taskSHA256", taskSHA256);
    object.encode("maxSteps", maxSteps);
    object.encode("startTimeoutMilliseconds", startTimeoutMilliseconds);
    object.encode("runTimeoutMilliseconds", runTimeoutMilliseconds);
    object.encode("arguments", arguments);
    object.encode("argumentsSHA256", argumentsSHA256);
    object.encode("backgroundOnly", backgroundOnly);
    object.encode("allowForeground", allowForeground);
    object.encode("shellAvailable", shellAvailable);
    object.encode("processCreationLimit", processCreationLimit);
    object.encode("environmentPolicyVersion", environmentPolicyVersion);
    object.encode("environmentKeys", environmentKeys);
    object.encode("environmentSHA256", environmentSHA256);
    // The four evidence fields are nested objects with base64 content, so output that is not valid
    // UTF-8, or is cut in the middle of a character, still travels exactly.
    object.encode("stdout", stdout);
    object.encode("stderr", stderr);
    object.encode("coordinationReceipt", coordinationReceipt);
    object.encode("acknowledgement", acknowledgement);
    // Both dispositions travel as raw values, such as "timed_out" and "validated_execution_trace".
    object.encode("processDisposition", processDisposition);
    object.encode("outputDisposition", outputDisposition);
    // An empty optional leaves its key out altogether instead of writing null, so a run without an
    // exit code has no "exitCode" key.
    object.encodeIfPresent("executionTrace", executionTrace);
    object.encodeIfPresent("exitCode", exitCode);
    object.encodeIfPresent("terminationSignal", terminationSignal);
    object.encode("spawnedAt", spawnedAt);
    object.encode("lockdownAcknowledgedAt", lockdownAcknowledgedAt);
    object.encode("coordinationReceiptPublishedAt", coordinationReceiptPublishedAt);
    object.encode("acknowledgedAt", acknowledgedAt);
    object.encode("releasedAt", releasedAt);
    object.encode("terminalObservationEndedAt", terminalObservationEndedAt);
}

TovikBridgeAgentExecutionTraceResponse
TovikBridgeAgentExecutionTraceResponse::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeAgentExecutionTraceResponse record;
    // Any integer is accepted; an unfamiliar version is not refused at this point.
    record.version = object.decode<std::int64_t>("version");
    record.process = object.decode<TovikBridgeAgentExecutionProcessIdentity>("process");
    record.requestingPeer = object.decode<TovikBridgeOperationProcessIdentity>("requestingPeer");
    record.bridgeSocketPath = object.decode<std::string>("bridgeSocketPath");
    record.runRootPath = object.decode<std::string>("runRootPath");
    record.coordinationReceiptPath = object.decode<std::string>("coordinationReceiptPath");
    record.acknowledgementPath = object.decode<std::string>("acknowledgementPath");
    record.operationReceiptDirectoryPath = object.decode<std::string>("operationReceiptDirectoryPath");
    record.taskSHA256 = object.decode<std::string>("taskSHA256");
    record.maxSteps = object.decode<std::int64_t>("maxSteps");
    record.startTimeoutMilliseconds = object.decode<std::int64_t>("startTimeoutMilliseconds");
    record.runTimeoutMilliseconds = object.decode<std::int64_t>("runTimeoutMilliseconds");
    // A JSON array keeps its order, so the arguments come back in the sequence they were written.
    record.arguments = object.decode<std::vector<std::string>>("arguments");
    record.argumentsSHA256 = object.decode<std::string>("argumentsSHA256");
    record.backgroundOnly = object.decode<bool>("backgroundOnly");
    record.allowForeground = object.decode<bool>("allowForeground");
    record.shellAvailable = object.decode<bool>("shellAvailable");
    record.processCreationLimit = object.decode<std::int64_t>("processCreationLimit");
    record.environmentPolicyVersion = object.decode<std::int64_t>("environmentPolicyVersion");
    record.environmentKeys = object.decode<std::vector<std::string>>("environmentKeys");
    record.environmentSHA256 = object.decode<std::string>("environmentSHA256");
    // Each evidence record keeps the byte count it read, even one that disagrees with its bytes:
    // three bytes with a stated count of 9 decode as 9.
    record.stdout = object.decode<TovikBridgeAgentExecutionByteEvidence>("stdout");
    record.stderr = object.decode<TovikBridgeAgentExecutionByteEvidence>("stderr");
    // These two hold the bytes of JSON documents, not decoded records. Reading a field such as
    // publishedAt takes a second decode of those bytes.
    record.coordinationReceipt = object.decode<TovikBridgeAgentExecutionByteEvidence>("coordinationReceipt");
    record.acknowledgement = object.decode<TovikBridgeAgentExecutionByteEvidence>("acknowledgement");
    // A raw value outside the enum's list throws, which refuses the whole response and not just
    // this field.
    record.processDisposition =
        object.decode<TovikBridgeAgentExecutionProcessDisposition>("processDisposition");
    record.outputDisposition = object.decode<TovikBridgeAgentExecutionOutputDisposition>("outputDisposition");
    // A missing key and null both give an empty optional, but an empty object {} is a present
    // trace.
    record.executionTrace = object.decodeIfPresent<TovikBridgeJSONValue>("executionTrace");
    record.exitCode = object.decodeIfPresent<std::int32_t>("exitCode");
    record.terminationSignal = object.decodeIfPresent<std::int32_t>("terminationSignal");
    // The six timestamps are required whatever the outcome, and their order in time is not checked
    // here.
    record.spawnedAt = object.decode<std::int64_t>("spawnedAt");
    record.lockdownAcknowledgedAt = object.decode<std::int64_t>("lockdownAcknowledgedAt");
    record.coordinationReceiptPublishedAt = object.decode<std::int64_t>("coordinationReceiptPublishedAt");
    record.acknowledgedAt = object.decode<std::int64_t>("acknowledgedAt");
    record.releasedAt = object.decode<std::int64_t>("releasedAt");
    record.terminalObservationEndedAt = object.decode<std::int64_t>("terminalObservationEndedAt");
    return record;
}

} // namespace tovik::bridge
