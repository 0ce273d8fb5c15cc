/*
 * Maps the run request to and from a flat JSON object with seven required keys. Both directions
 * name the keys by hand, so a new field needs a line in each.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeAgentExecutionTraceRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("task", task);
    object.encode("maxSteps", maxSteps);
    object.encode("runRootPath", runRootPath);
    object.encode("coordinationReceiptPath", coordinationReceiptPath);
    object.encode("acknowledgementPath", acknowledgementPath);
    object.encode("startTimeoutMilliseconds", startTimeoutMilliseconds);
    object.encode("runTimeoutMilliseconds", runTimeoutMilliseconds);
}

TovikBridgeAgentExecutionTraceRequest
TovikBridgeAgentExecutionTraceRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // Filled field by field. A missing, null or mistyped value throws before the return, so no
    // half-read request reaches the caller.
    TovikBridgeAgentExecutionTraceRequest record;
    record.task = object.decode<std::string>("task");
    // Limits are read as they stand: a maxSteps of 0 or a negative timeout passes here and is left
    // to later checks.
    record.maxSteps = object.decode<std::int64_t>("maxSteps");
    record.runRootPath = object.decode<std::string>("runRootPath");
    record.coordinationReceiptPath = object.decode<std::string>("coordinationReceiptPath");
    record.acknowledgementPath = object.decode<std::string>("acknowledgementPath");
    record.startTimeoutMilliseconds = object.decode<std::int64_t>("startTimeoutMilliseconds");
    record.runTimeoutMilliseconds = object.decode<std::int64_t>("runTimeoutMilliseconds");
    return record;
}

} // namespace tovik::bridge
