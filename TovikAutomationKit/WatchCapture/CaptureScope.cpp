/*
 * Codes a capture scope as a JSON object in which only `kind` is required. Which other fields are
 * present is not checked against the kind, in either direction, so a window scope without a window
 * id reads without error.
 */
#include "TovikAutomationKit/WatchCapture/CaptureScope.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureScope::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("kind", kind);
    object.encodeIfPresent("screenIndex", screenIndex);
    object.encodeIfPresent("displayUUID", displayUUID);
    object.encodeIfPresent("windowId", windowId);
    object.encodeIfPresent("windowMutationIdentity", windowMutationIdentity);
    object.encodeIfPresent("applicationIdentifier", applicationIdentifier);
    object.encodeIfPresent("windowIndex", windowIndex);
    object.encodeIfPresent("region", region);
}

CaptureScope CaptureScope::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    CaptureScope scope;
    scope.kind = object.decode<Kind>("kind");
    scope.screenIndex = object.decodeIfPresent<std::int64_t>("screenIndex");
    scope.displayUUID = object.decodeIfPresent<std::string>("displayUUID");
    // Read as 32 bits unsigned: 4294967295 is accepted, while -1 and 4294967296 are refused
    // instead of wrapping to another window's id.
    scope.windowId = object.decodeIfPresent<std::uint32_t>("windowId");
    scope.windowMutationIdentity = object.decodeIfPresent<WindowMutationIdentity>("windowMutationIdentity");
    scope.applicationIdentifier = object.decodeIfPresent<std::string>("applicationIdentifier");
    scope.windowIndex = object.decodeIfPresent<std::int64_t>("windowIndex");
    scope.region = object.decodeIfPresent<platform::Rect>("region");
    return scope;
}

} // namespace tovik::automation
