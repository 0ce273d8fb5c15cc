#pragma once

#include <variant>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"

namespace tovik::bridge {

// The listener that signed an operation session, with its live identity as recorded when the
// session was established.
struct TovikBridgeExpectedListener {
    TovikBridgeListenerAttestation attestation;
    TovikBridgeLivePeerIdentity liveIdentity;
};

// The host a connection must reach before anything of the request is written.
class TovikBridgeExpectedHost {
public:
    // An attested request: the process must be the listener that signed the session.
    struct Attested {
        TovikBridgeExpectedListener listener;
    };
    // A receiptless request: the process must be the host the receiptless handshake reached.
    struct Authenticated {
        TovikBridgeConnectedHostIdentity host;
    };

    static TovikBridgeExpectedHost attested(TovikBridgeExpectedListener listener) {
        return TovikBridgeExpectedHost(Attested{std::move(listener)});
    }
    static TovikBridgeExpectedHost authenticated(TovikBridgeConnectedHostIdentity host) {
        return TovikBridgeExpectedHost(Authenticated{std::move(host)});
    }

    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(TovikBridgeExpectedHost, Attested, Authenticated)
};

} // namespace tovik::bridge
