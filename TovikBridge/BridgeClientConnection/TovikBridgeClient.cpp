/*
 * Fixes the client's configuration at construction and gives other code a consistent way to read
 * what was negotiated later. Trusted teams and the receipt directory are resolved once, from the
 * caller's values, the socket path and the environment, and stay the same for the client's
 * lifetime. The negotiated fields are read through the client's actor, each getter returning its
 * own copy. The process identity is the exception: it is looked up in the system on each call and
 * not stored.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"

namespace tovik::bridge {

namespace {

// An absent or empty set falls back to the standard set of the socket path. A path outside the
// standard ones keeps an empty set: such a client trusts no host rather than any host.
std::set<std::string> resolvedTrustedTeams(const std::string& socketPath,
                                           std::optional<std::set<std::string>> given) {
    if (given && !given->empty()) return std::move(*given);
    return TovikBridgeConstants::defaultTrustedHostTeamIDs(socketPath).value_or(std::set<std::string>{});
}

// A relative directory names a place under the working directory of the moment it is read:
// resolved then, it stays that place whatever directory the process is in when a receipt comes.
// Without a readable working directory it names no place at all and is refused at once.
std::optional<std::string> absoluteExportDirectory(std::string directory) {
    // The directory must not be empty, since front() on an empty string is undefined; both callers
    // test for that first.
    if (directory.front() == '/') return directory;
    std::vector<char> buffer(PATH_MAX + 1);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        platform::log::Logger("app.tovik.bridge", "client")
            .error("Bridge operation receipts are not exported: the directory {} is relative and the working "
                     "directory cannot be read ({})",
                     directory, std::strerror(errno));
        // Construction goes on without a directory; the failure is logged, not thrown.
        return std::nullopt;
    }
    return platform::fs::join(buffer.data(), directory);
}

// Precedence, with the variable set to "/var/receipts" and a working directory of "/work": a given
// "out" resolves under "/work", a given empty string stays empty, and only an absent argument lets
// "/var/receipts" through.
std::optional<std::string> resolvedExportDirectory(std::optional<std::string> given) {
    // Read exactly once, whether or not the caller's directory wins.
    auto fromEnvironment = platform::env::get("TOVIK_OPERATION_RECEIPT_DIRECTORY");
    // Returns at once, so a given relative directory that cannot be resolved yields none and does
    // not fall back to the environment.
    if (given && !given->empty()) return absoluteExportDirectory(std::move(*given));
    // An empty string counts as a choice of the caller and keeps the environment's directory from
    // being used.
    if (given) return given;
    if (fromEnvironment && !fromEnvironment->empty()) return absoluteExportDirectory(std::move(*fromEnvironment));
    return std::nullopt;
}

// The deadline is taken only to fit the EnqueueTransport signature; the job is queued without it.
void enqueueOnBlockingIO(const platform::Deadline&, TovikBridgeBlockingIO::Job work) {
    TovikBridgeBlockingIO::enqueue(std::move(work));
}

} // namespace

// Delegates to the private constructor with live host authentication and the blocking I/O queue,
// so both ways of building a client share the same resolution of teams and directory.
TovikBridgeClient::TovikBridgeClient(std::string socketPath, std::int64_t maxResponseBytes, double requestTimeoutSec,
                                     platform::json::CoderOptions encoder, platform::json::CoderOptions decoder,
                                     std::optional<std::string> operationReceiptExportDirectory,
                                     platform::UUID operationClientInstanceID,
                                     std::optional<std::set<std::string>> trustedHostTeamIDs)
    : TovikBridgeClient(std::move(socketPath), maxResponseBytes, requestTimeoutSec, encoder, decoder,
                        std::move(operationReceiptExportDirectory), operationClientInstanceID,
                        std::move(trustedHostTeamIDs), TovikBridgeClientHostAuthentication::live(),
                        &enqueueOnBlockingIO) {}

// The trusted teams are resolved from the member socketPath_, because the parameter has already
// been moved from by then. This relies on socketPath_ being declared before trustedHostTeamIDs_ in
// the class: members are initialized in declaration order, whatever order this list has.
TovikBridgeClient::TovikBridgeClient(std::string socketPath, std::int64_t maxResponseBytes, double requestTimeoutSec,
                                     platform::json::CoderOptions encoder, platform::json::CoderOptions decoder,
                                     std::optional<std::string> operationReceiptExportDirectory,
                                     platform::UUID operationClientInstanceID,
                                     std::optional<std::set<std::string>> trustedHostTeamIDs,
                                     TovikBridgeClientHostAuthentication hostAuthentication,
                                     EnqueueTransport enqueueTransport)
    : socketPath_(std::move(socketPath)), maxResponseBytes_(maxResponseBytes), requestTimeoutSec_(requestTimeoutSec),
      encoder_(encoder), decoder_(decoder),
      operationReceiptExportDirectory_(resolvedExportDirectory(std::move(operationReceiptExportDirectory))),
      trustedHostTeamIDs_(resolvedTrustedTeams(socketPath_, std::move(trustedHostTeamIDs))),
      hostAuthentication_(std::move(hostAuthentication)), enqueueTransport_(std::move(enqueueTransport)),
      operationClientInstanceID_(operationClientInstanceID) {}

// Runs inside the actor, as do the getters below, so the field is not read while the client's
// domain is changing it. Each call is a separate visit: a handshake may be installed between two
// of them, so two getters can describe different negotiations.
bool TovikBridgeClient::hasSuccessfulHandshake() const {
    return actor_.run([this] { return hasSuccessfulHandshake_; });
}

// Returns a copy, which a later handshake does not alter; it is absent until a listener
// attestation has been installed.
std::optional<TovikBridgeListenerAttestation> TovikBridgeClient::operationAttestation() const {
    return actor_.run([this] { return operationAttestation_; });
}

TovikBridgeClientInputCapabilities TovikBridgeClient::inputCapabilities() const {
    return actor_.run([this] { return inputCapabilities_; });
}

// This flag and the ones below start out false, so before any handshake they read as not enabled.
bool TovikBridgeClient::actionProjectionEnabled() const {
    return actor_.run([this] { return actionProjectionEnabled_; });
}

bool TovikBridgeClient::exactDialogInputExecutionEnabled() const {
    return actor_.run([this] { return exactDialogInputExecutionEnabled_; });
}

bool TovikBridgeClient::exactDialogForceDismissExecutionEnabled() const {
    return actor_.run([this] { return exactDialogForceDismissExecutionEnabled_; });
}

bool TovikBridgeClient::dialogInputFocusPolicyEnabled() const {
    return actor_.run([this] { return dialogInputFocusPolicyEnabled_; });
}

bool TovikBridgeClient::applicationMutationInventoryTransportEnabled() const {
    return actor_.run([this] { return applicationMutationInventoryTransportEnabled_; });
}

bool TovikBridgeClient::windowMutationInventoryTransportEnabled() const {
    return actor_.run([this] { return windowMutationInventoryTransportEnabled_; });
}

// The process identifier is read once and used for both lookups, so the start identity and the
// code hash are asked for the same process. Nothing partial is returned: if either is missing, the
// call throws.
TovikBridgeOperationProcessIdentity TovikBridgeClient::operationClientProcessIdentity() const {
    return actor_.run([] {
        const auto processIdentifier = static_cast<std::int32_t>(::getpid());
        const auto startIdentity = automation::SystemIdentityResolver::processStartIdentity(processIdentifier);
        // A process identifier can be reused after a process ends, so it does not name one process
        // generation without the start identity.
        if (!startIdentity)
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                           "Could not establish the Bridge client's process-generation receipt");
        auto hash = TovikBridgeCodeSignatureIdentity::codeSignatureHash(processIdentifier);
        if (!hash)
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                           "Could not establish the Bridge client's code-signature receipt");
        return TovikBridgeOperationProcessIdentity{processIdentifier, *startIdentity, std::move(*hash)};
    });
}

} // namespace tovik::bridge
