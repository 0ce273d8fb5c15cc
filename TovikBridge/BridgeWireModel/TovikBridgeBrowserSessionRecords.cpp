/*
 * Writes and reads the JSON form of three session records, each a single object. Required fields
 * use encode and decode, optional ones the IfPresent calls, so an absent value leaves its key out.
 * Each key is spelled once in the writer and once in the reader, and the two must stay the same
 * for a record to survive the round trip.
 */
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionBootstrapRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionBootstrapResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionControlRequest.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeBrowserSessionBootstrapRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("receiptBundle", receiptBundle);
    object.encode("claimID", claimID);
}

TovikBridgeBrowserSessionBootstrapRequest
TovikBridgeBrowserSessionBootstrapRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Read before the claim id, so a malformed bundle is reported first when both are bad.
    auto bundle = object.decodeIfPresent<TovikBridgeOperationReceiptBundle>("receiptBundle");
    return TovikBridgeBrowserSessionBootstrapRequest{std::move(bundle),
                                                     object.decode<platform::UUID>("claimID")};
}

void TovikBridgeBrowserSessionBootstrapResponse::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("sessionID", sessionID);
    object.encode("claimID", claimID);
    object.encodeIfPresent("targetReceiptSHA256", targetReceiptSHA256);
}

// The digest is taken as plain text; neither its length nor its characters are checked here.
TovikBridgeBrowserSessionBootstrapResponse
TovikBridgeBrowserSessionBootstrapResponse::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    const auto sessionID = object.decode<platform::UUID>("sessionID");
    const auto claimID = object.decode<platform::UUID>("claimID");
    return TovikBridgeBrowserSessionBootstrapResponse{
        sessionID, claimID, object.decodeIfPresent<std::string>("targetReceiptSHA256")};
}

void TovikBridgeBrowserSessionControlRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("sessionID", sessionID);
    object.encode("action", action);
}

TovikBridgeBrowserSessionControlRequest
TovikBridgeBrowserSessionControlRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    const auto sessionID = object.decode<platform::UUID>("sessionID");
    // Text outside the enum's raw values, such as "stop" or "END", makes the whole decode fail.
    return TovikBridgeBrowserSessionControlRequest{
        sessionID, object.decode<TovikBridgeBrowserSessionControlAction>("action")};
}

} // namespace tovik::bridge
