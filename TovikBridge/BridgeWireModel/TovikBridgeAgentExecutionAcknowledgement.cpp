/*
 * Converts the acknowledgement to and from one flat JSON object with nine keys. The key names are
 * written out once in each direction, so a renamed or added field must be changed in both or a
 * record no longer survives a round trip. The two identities are nested values handled by their
 * own coding.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionAcknowledgement.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeAgentExecutionAcknowledgement::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encode("challenge", challenge);
    object.encode("coordinationReceiptSHA256", coordinationReceiptSHA256);
    object.encode("requestingPeer", requestingPeer);
    object.encode("process", process);
    object.encode("taskSHA256", taskSHA256);
    object.encode("argumentsSHA256", argumentsSHA256);
    object.encode("environmentSHA256", environmentSHA256);
    object.encode("acknowledgedAt", acknowledgedAt);
}

TovikBridgeAgentExecutionAcknowledgement
TovikBridgeAgentExecutionAcknowledgement::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // Fields are filled one at a time into a local record, so a decoding error discards it and the
    // caller never gets half an acknowledgement. Values are taken as they stand: a version of 2 is
    // returned as 2, and comparing it is left to the caller.
    TovikBridgeAgentExecutionAcknowledgement record;
    record.version = object.decode<std::int64_t>("version");
    record.challenge = object.decode<std::string>("challenge");
    record.coordinationReceiptSHA256 = object.decode<std::string>("coordinationReceiptSHA256");
    record.requestingPeer = object.decode<TovikBridgeOperationProcessIdentity>("requestingPeer");
    record.process = object.decode<TovikBridgeAgentExecutionProcessIdentity>("process");
    record.taskSHA256 = object.decode<std::string>("taskSHA256");
    record.argumentsSHA256 = object.decode<std::string>("argumentsSHA256");
    record.environmentSHA256 = object.decode<std::string>("environmentSHA256");
    record.acknowledgedAt = object.decode<std::int64_t>("acknowledgedAt");
    return record;
}

} // namespace tovik::bridge
