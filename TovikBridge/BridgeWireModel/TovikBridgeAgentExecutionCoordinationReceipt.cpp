/*
 * Converts the coordination receipt to and from one JSON object with 25 keys. Both directions
 * spell out the same names, so a field added to one must be added to the other. The
 * acknowledgement uses the same names for the challenge, both identities and the task, argument
 * and environment digests, which lets the two records be compared field by field. It also carries
 * a digest of the exact receipt bytes, so the published bytes must be kept as they are and not
 * encoded again in another form.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoordinationReceipt.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

// Each field is written without a condition, so false and 0 appear in the JSON and cannot be
// mistaken for a missing key.
void TovikBridgeAgentExecutionCoordinationReceipt::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encode("challenge", challenge);
    object.encode("requestingPeer", requestingPeer);
    object.encode("process", process);
    object.encode("bridgeSocketPath", bridgeSocketPath);
    object.encode("runRootPath", runRootPath);
    object.encode("coordinationReceiptPath", coordinationReceiptPath);
    object.encode("acknowledgementPath", acknowledgementPath);
    object.encode("operationReceiptDirectoryPath", operationReceiptDirectoryPath);
    object.encode("taskSHA256", taskSHA256);
    object.encode("maxSteps", maxSteps);
    object.encode("startTimeoutMilliseconds", startTimeoutMilliseconds);
    object.encode("runTimeoutMilliseconds", runTimeoutMilliseconds);
    // The list and its digest are written from separate fields and neither is derived from the
    // other here. Whoever fills the record must set both from the same arguments.
    object.encode("arguments", arguments);
    object.encode("argumentsSHA256", argumentsSHA256);
    object.encode("backgroundOnly", backgroundOnly);
    object.encode("allowForeground", allowForeground);
    object.encode("shellAvailable", shellAvailable);
    object.encode("processCreationLimit", processCreationLimit);
    object.encode("environmentPolicyVersion", environmentPolicyVersion);
    // A list of keys and a digest go out; the receipt has no field for the environment's values.
    object.encode("environmentKeys", environmentKeys);
    object.encode("environmentSHA256", environmentSHA256);
    object.encode("spawnedAt", spawnedAt);
    object.encode("lockdownAcknowledgedAt", lockdownAcknowledgedAt);
    object.encode("publishedAt", publishedAt);
}

TovikBridgeAgentExecutionCoordinationReceipt
TovikBridgeAgentExecutionCoordinationReceipt::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // The record stays local until the last field is read, so an error on the way leaves the
    // caller without a partly filled receipt.
    TovikBridgeAgentExecutionCoordinationReceipt record;
    record.version = object.decode<std::int64_t>("version");
    record.challenge = object.decode<std::string>("challenge");
    record.requestingPeer = object.decode<TovikBridgeOperationProcessIdentity>("requestingPeer");
    record.process = object.decode<TovikBridgeAgentExecutionProcessIdentity>("process");
    record.bridgeSocketPath = object.decode<std::string>("bridgeSocketPath");
    record.runRootPath = object.decode<std::string>("runRootPath");
    record.coordinationReceiptPath = object.decode<std::string>("coordinationReceiptPath");
    record.acknowledgementPath = object.decode<std::string>("acknowledgementPath");
    record.operationReceiptDirectoryPath = object.decode<std::string>("operationReceiptDirectoryPath");
    record.taskSHA256 = object.decode<std::string>("taskSHA256");
    record.maxSteps = object.decode<std::int64_t>("maxSteps");
    record.startTimeoutMilliseconds = object.decode<std::int64_t>("startTimeoutMilliseconds");
    record.runTimeoutMilliseconds = object.decode<std::int64_t>("runTimeoutMilliseconds");
    // The list keeps its order, which matters because the arguments are positional and a reordered
    // list has another digest.
    record.arguments = object.decode<std::vector<std::string>>("arguments");
    record.argumentsSHA256 = object.decode<std::string>("argumentsSHA256");
    record.backgroundOnly = object.decode<bool>("backgroundOnly");
    record.allowForeground = object.decode<bool>("allowForeground");
    record.shellAvailable = object.decode<bool>("shellAvailable");
    record.processCreationLimit = object.decode<std::int64_t>("processCreationLimit");
    record.environmentPolicyVersion = object.decode<std::int64_t>("environmentPolicyVersion");
    record.environmentKeys = object.decode<std::vector<std::string>>("environmentKeys");
    record.environmentSHA256 = object.decode<std::string>("environmentSHA256");
    // The three times are read independently. Nothing here checks that they follow one another, so
    // code relying on their order has to compare them itself.
    record.spawnedAt = object.decode<std::int64_t>("spawnedAt");
    record.lockdownAcknowledgedAt = object.decode<std::int64_t>("lockdownAcknowledgedAt");
    record.publishedAt = object.decode<std::int64_t>("publishedAt");
    return record;
}

} // namespace tovik::bridge
