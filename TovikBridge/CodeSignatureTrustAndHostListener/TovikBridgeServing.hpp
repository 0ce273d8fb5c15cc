#pragma once

#include <cstdint>
#include <exception>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

namespace tovik::bridge {

// What the host listener needs of the request dispatcher it serves. The handling members run on
// the main domain; the two decoding members run on a connection's own worker, any number at once,
// so they read nothing that changes. None of them but `decodeRequest` and the preparation throws.
class TovikBridgeServing {
public:
    // A closed range of protocol versions.
    struct SupportedVersions {
        TovikBridgeProtocolVersion lowerBound;
        TovikBridgeProtocolVersion upperBound;
    };

    virtual ~TovikBridgeServing() = default;

    // Checks the raw request bytes and decodes one request from them.
    virtual TovikBridgeRequest decodeRequest(const platform::Bytes& data) = 0;
    // The encoded error response for a body that did not decode; never throws.
    virtual platform::Bytes encodeDecodingFailure(std::exception_ptr error) = 0;
    // The encoded response that refuses a decoded request for capacity; called with the
    // listener's receipt authority bound.
    virtual platform::Bytes encodeAdmissionRefusal(const TovikBridgeRequest& request, const TovikBridgePeer& peer) = 0;
    // Authorises, plans and routes a decoded request for a peer; failures are encoded responses.
    virtual platform::Bytes handleDecoded(const TovikBridgeRequest& request, const TovikBridgePeer& peer) = 0;

    virtual SupportedVersions supportedVersions() const = 0;
    // The receipt authority's claim capacity.
    virtual std::int64_t operationReceiptSessionCapacity() const = 0;
    virtual bool supportsBrowserHandoffMaintenance() const = 0;
    // The upkeep of the browser hand-off grants, on the main domain; called only while
    // supportsBrowserHandoffMaintenance() is true, so only a server that answers true overrides
    // them. The periodic pass runs while the host serves; the shutdown pass runs after a stop and
    // on the host's destruction, and answers whether clean-up work remains.
    virtual void maintainBrowserHandoffGrants() {}
    virtual bool maintainBrowserHandoffGrantsForShutdown() { return false; }
    // Called at the start of every start, before the socket path is touched; a failure (or the
    // calling task's cancellation) aborts the start.
    virtual void prepareScreenCaptureKitOwnershipForServing() = 0;
};

} // namespace tovik::bridge
