/*
 * Converts a browser status or connect request to and from JSON, leaving out whatever is not set.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserChannelRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeBrowserChannelRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("channel", channel);
    object.encodeIfPresent("browserURL", browserURL);
    if (requestsHandoff)
        object.encode("requestsHandoff", true);
    object.encodeIfPresent("sessionID", sessionID);
}

TovikBridgeBrowserChannelRequest TovikBridgeBrowserChannelRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeBrowserChannelRequest request;
    request.channel = object.decodeIfPresent<std::string>("channel");
    // Not parsed here: a malformed address decodes normally and fails later, in the receipt's
    // `matchesConnectRequest`.
    request.browserURL = object.decodeIfPresent<std::string>("browserURL");
    // An explicit false and a missing member give equal requests, so encoding again drops a false
    // that was received.
    request.requestsHandoff = object.decodeIfPresent<bool>("requestsHandoff").value_or(false);
    request.sessionID = object.decodeIfPresent<platform::UUID>("sessionID");
    return request;
}

} // namespace tovik::bridge
