#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"

namespace tovik::bridge {

TovikBridgeRequest::TovikBridgeRequest(const TovikBridgeRequest& other) = default;

// Through a copy and the move assignment, so the variant's own copy assignment (as costly to
// compile as the copy itself) is never instantiated.
TovikBridgeRequest& TovikBridgeRequest::operator=(const TovikBridgeRequest& other) {
    if (this != &other) {
        TovikBridgeRequest copy(other);
        *this = std::move(copy);
    }
    return *this;
}

} // namespace tovik::bridge
