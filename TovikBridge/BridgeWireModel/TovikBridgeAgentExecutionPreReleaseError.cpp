/*
 * Turns each pre-release failure into one sentence for display. The stored case picks the lambda:
 * cases with a detail append it after a colon, the SIGCONT case appends the system's text for its
 * error number, and the plain cases give a fixed sentence.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

#include <cstring>

namespace tovik::bridge {

std::optional<std::string> TovikBridgeAgentExecutionPreReleaseError::errorDescription() const {
    // The lambdas share one return type, as a visit requires, so the fixed sentences are wrapped
    // in std::string instead of being returned as literals. A new case needs its own lambda here
    // or the visit does not compile.
    return visit(platform::Overloaded{
        [](const InvalidRequest& c) { return "Invalid Bridge Agent request: " + c.detail; },
        [](const UnsafeRunRoot& c) { return "Bridge Agent run root or output path is unsafe: " + c.detail; },
        [](const SpawnFailed& c) { return "Suspended Bridge Agent spawn failed: " + c.detail; },
        [](const ReceiptPublicationFailed& c) {
            return "Bridge Agent coordination receipt failed: " + c.detail;
        },
        [](const InvalidAcknowledgement& c) {
            return "Bridge Agent acknowledgement is invalid: " + c.detail;
        },
        [](const ReleaseFailed& c) {
            return "Bridge Agent SIGCONT failed: " + std::string(std::strerror(c.errorNumber));
        },
        [](const UnauthenticatedPeer&) {
            return std::string("Bridge Agent launch peer is not the exact authenticated CLI generation");
        },
        [](const ExecutableIdentityChanged&) {
            return std::string("Authenticated CLI executable identity changed before release");
        },
        [](const AcknowledgementTimedOut&) {
            return std::string("Bridge Agent acknowledgement timed out before release");
        },
        [](const CancelledBeforeRelease&) {
            return std::string("Bridge Agent execution was cancelled before release");
        },
    });
}

} // namespace tovik::bridge
