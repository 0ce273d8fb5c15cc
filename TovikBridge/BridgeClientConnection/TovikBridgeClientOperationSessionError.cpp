/*
 * Gives each reason its text through a visit with one lambda per alternative, so a new alternative
 * needs a lambda here before the file compiles.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"

namespace tovik::bridge {

std::optional<std::string> TovikBridgeClientOperationSessionError::errorDescription() const {
    // The text leaves out the session and epoch that this reason carries; code that needs them
    // must read the payload.
    return visit(platform::Overloaded{
        [](const RenewalRequired&) {
            return std::string("Bridge operation session must roll over before another request");
        },
        [](const HandshakeRequired&) {
            return std::string("Bridge requests require a successful protocol handshake");
        },
        [](const Unavailable&) {
            return std::string("Bridge operation session is unavailable; complete a new handshake");
        },
        [](const NegotiationInProgress&) {
            return std::string("Bridge handshake is still negotiating an operation session");
        },
        [](const Superseded&) {
            return std::string("Bridge operation session negotiation was superseded by a newer handshake");
        },
    });
}

} // namespace tovik::bridge
