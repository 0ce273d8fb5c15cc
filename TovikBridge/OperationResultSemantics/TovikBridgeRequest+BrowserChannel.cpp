#include <optional>
#include <string>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

namespace tovik::bridge {

namespace {

// The channel a browser channel or execute request names. The browser payloads are still kept
// unread here, so none names a channel this host could hold a connection to.
template <typename BrowserPayload> std::optional<std::string> namedBrowserChannel(const BrowserPayload&) {
    return std::nullopt;
}

} // namespace

std::optional<std::string> TovikBridgeRequest::browserRequestedChannel() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    if (const auto* status = request.payload<BrowserStatus>())
        return namedBrowserChannel(*status);
    if (const auto* connect = request.payload<BrowserConnect>())
        return namedBrowserChannel(*connect);
    if (const auto* execute = request.payload<BrowserExecute>())
        return namedBrowserChannel(*execute);
    return std::nullopt;
}

} // namespace tovik::bridge
