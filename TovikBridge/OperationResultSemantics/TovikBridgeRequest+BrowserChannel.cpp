/*
 * Reads the channel named by a browser status, connect or execute request, looking inside an
 * accepted wrapper first; a request of another case yields nothing.
 */
#include <optional>
#include <string>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

namespace tovik::bridge {

std::optional<std::string> TovikBridgeRequest::browserRequestedChannel() const {
    const TovikBridgeRequest& request = unwrappedOperationRequest();
    if (const auto* status = request.payload<BrowserStatus>())
        return status->channel;
    if (const auto* connect = request.payload<BrowserConnect>())
        return connect->channel;
    if (const auto* execute = request.payload<BrowserExecute>())
        return execute->channel();
    return std::nullopt;
}

} // namespace tovik::bridge
