/*
 * Carries a client's opening message to and from JSON. The protocol version and client identity
 * are required; the host kind, the two session identifiers and the capabilities may be absent and
 * then stay empty optionals.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshake.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeHandshake::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("protocolVersion", protocolVersion);
    object.encode("client", client);
    object.encodeIfPresent("requestedHostKind", requestedHostKind);
    object.encodeIfPresent("operationClientInstanceID", operationClientInstanceID);
    object.encodeIfPresent("replacingOperationSessionID", replacingOperationSessionID);
    // There is no check for an empty list here, unlike hostCapabilities in the response, so a list
    // that is set counts as present even with nothing in it.
    object.encodeIfPresent("clientCapabilities", clientCapabilities);
}

TovikBridgeHandshake TovikBridgeHandshake::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto protocolVersion = object.decode<TovikBridgeProtocolVersion>("protocolVersion");
    auto client = object.decode<TovikBridgeClientIdentity>("client");
    const auto requestedHostKind = object.decodeIfPresent<TovikBridgeHostKind>("requestedHostKind");
    const auto operationClientInstanceID =
        object.decodeIfPresent<platform::UUID>("operationClientInstanceID");
    const auto replacingOperationSessionID =
        object.decodeIfPresent<platform::UUID>("replacingOperationSessionID");
    // The values are placed by position. The two identifiers have the same type, so swapping them
    // would still compile and would mix up the client instance with the session being replaced.
    return TovikBridgeHandshake{protocolVersion,
                                std::move(client),
                                requestedHostKind,
                                operationClientInstanceID,
                                replacingOperationSessionID,
                                object.decodeIfPresent<std::vector<std::string>>("clientCapabilities")};
}

} // namespace tovik::bridge
