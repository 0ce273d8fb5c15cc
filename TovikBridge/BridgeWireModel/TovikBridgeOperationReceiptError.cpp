/*
 * Renders each receipt error case as one English sentence by visiting the stored case. Cases with
 * a payload add their text to the sentence, while the others have a fixed one. There is no
 * catch-all branch, so a case added to the header needs its own lambda here.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

std::optional<std::string> TovikBridgeOperationReceiptError::errorDescription() const {
    using Self = TovikBridgeOperationReceiptError;
    // Each lambda has to return std::string. The fixed sentences are wrapped for that reason: a
    // bare literal would make its lambda return const char*, unlike its neighbours.
    return visit(platform::Overloaded{
        [](const ReceiptMismatch& value) { return "Bridge operation receipt does not match " + value.what; },
        [](const UnsignedHostFailure& value) {
            // With operation "click", code "timeout", message "no answer" and details "5 s" the
            // text ends "the attested click request with an unsigned timeout error instead of a
            // signed receipt: no answer (details: 5 s)".
            std::string text = "Bridge host answered the attested " + value.operation + " request with an unsigned " +
                               value.code + " error " + "instead of a signed receipt: " + value.message;
            // Absent and empty details read the same, so no empty brackets appear.
            if (value.details && !value.details->empty()) text += " (details: " + *value.details + ")";
            return text;
        },
        [](const UnsafeArchive& value) { return "Bridge operation receipt archive is unsafe: " + value.path; },
        [](const ArchiveWriteFailed& value) {
            return "Bridge operation receipt archive write failed: " + value.detail;
        },
        [](const Self::InvalidListenerAttestation&) {
            return std::string("Bridge listener attestation is incomplete or malformed");
        },
        [](const Self::InvalidListenerSignature&) {
            return std::string("Bridge listener attestation signature is invalid");
        },
        [](const Self::InvalidOperationSessionAttestation&) {
            return std::string("Bridge operation session attestation is incomplete or malformed");
        },
        [](const Self::InvalidOperationSessionSignature&) {
            // One case serves two signatures, the session attestation's and the rollover's, so the
            // text names both.
            return std::string("Bridge operation session attestation or rollover signature is invalid");
        },
        [](const Self::InvalidOperationSessionConfiguration&) {
            return std::string("Bridge operation session capacity and retention limits are invalid");
        },
        [](const Self::ListenerInstanceMismatch&) {
            return std::string("Bridge listener instance changed after handshake");
        },
        [](const Self::OperationSessionMismatch&) {
            return std::string("Bridge operation request does not match its peer-bound session");
        },
        [](const Self::OperationSessionRegistryExhausted&) {
            return std::string("Bridge operation session registry is at capacity");
        },
        [](const Self::PeerIdentityMismatch&) {
            return std::string("Connected Bridge peer does not match the attested process generation");
        },
        [](const Self::ClientIdentityMismatch&) {
            return std::string("Bridge request client identity does not match the connected peer");
        },
        [](const Self::ReplayedRequest&) {
            // The scope is one listener: the sentence speaks of ids used by this listener, not of
            // ids used anywhere.
            return std::string("Bridge operation request ID was already used by this listener");
        },
        [](const Self::InvalidOperationSignature&) {
            return std::string("Bridge operation receipt signature is invalid");
        },
    });
}

} // namespace tovik::bridge
