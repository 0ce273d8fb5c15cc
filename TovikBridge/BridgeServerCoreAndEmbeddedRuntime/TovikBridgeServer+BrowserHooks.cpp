/*
 * Decides which browser requests may go on, and starts the upkeep of handoff grants. Requests come
 * with root authority, which names no session, or with session authority, and the checks refuse a
 * mixture or an incomplete set before anything is dispatched. A malformed scoped request ends in a
 * bridge error envelope, while an execution without a usable receipt ends in a desktop action
 * failure. The upkeep methods hand their work to the grant registry, which holds the state they
 * share.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

namespace {

// The all-zero identifier, which never names a session, a claim or an epoch.
const platform::UUID& zeroBrowserSessionID() {
    static const platform::UUID zero{};
    return zero;
}

// A missing id and the all-zero id are treated alike, so a default-constructed UUID cannot pass
// for a session or an epoch.
bool isLiveBrowserSessionID(const std::optional<platform::UUID>& sessionID) {
    return sessionID && *sessionID != zeroBrowserSessionID();
}

[[noreturn]] void refuseBrowserSessionRequest() {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                   "Scoped browser request is incomplete or mixes root and session authority",
                                   std::nullopt, std::nullopt, std::nullopt, "browser_session:invalid");
}

// With no session, epoch or preflight this is a root execute and passes without a look at its
// receipt or policy. Any one of the three makes it scoped, and then the full set is required: an
// epoch alone fails because the session is missing. The preflight itself stays optional.
bool isCompleteBrowserExecuteAuthority(const TovikBridgeBrowserExecuteRequest& execute) {
    if (!execute.sessionID() && !execute.expectedProviderSessionEpoch() && !execute.elementPreflight())
        return true;
    const auto& receipt = execute.expectedConnectionReceipt();
    return isLiveBrowserSessionID(execute.sessionID()) && receipt && receipt->isCanonicalExecutionTarget() &&
           isLiveBrowserSessionID(execute.expectedProviderSessionEpoch()) && execute.connectionPolicy() &&
           (!execute.elementPreflight() || execute.elementPreflight()->isCanonical());
}

} // namespace

void TovikBridgeServer::maintainBrowserHandoffGrants() {
    // The pass's own tasks settle what it started; nobody needs to wait for them here.
    static_cast<void>(browserHandoffGrantRegistry().beginMaintenance(false));
}

// True tells the caller that something is still held or settling after this pass began. The order
// matters: asked before the pass, the registry would still count grants that the pass reclaims.
bool TovikBridgeServer::maintainBrowserHandoffGrantsForShutdown() {
    auto& registry = browserHandoffGrantRegistry();
    static_cast<void>(registry.beginMaintenance(true));
    return registry.holdsGrantsOrUnsettledSessions();
}

TovikBridgeBrowserConnectionReceipt
TovikBridgeServer::validatedBrowserExecutionReceipt(const TovikBridgeBrowserExecuteRequest& request) {
    const auto& receipt = request.expectedConnectionReceipt();
    // The receipt is tested first because the later terms dereference it. A request without a
    // channel takes a receipt on any channel, but one asking for "dev" refuses a receipt that has
    // no channel.
    const bool complete = receipt && receipt->isCanonicalExecutionTarget() &&
                          (!request.channel() || receipt->channel() == request.channel()) &&
                          request.connectionPolicy().has_value();
    if (!complete)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
            "Browser execution requires one complete existing-connection-only receipt.",
            "Refresh browser status and bind the request to its exact connection before retrying.",
            std::nullopt, std::nullopt);
    return *receipt;
}

void TovikBridgeServer::validateBrowserSessionRequest(const TovikBridgeRequest& request) {
    // A projected action is judged by the request it wraps. Acceptance starts as false, so a kind
    // without a branch below, such as a root disconnect, is refused.
    const TovikBridgeRequest& examined = request.unwrappedOperationRequest();
    bool accepted = false;
    if (const auto* status = examined.as<TovikBridgeRequest::BrowserStatus>()) {
        accepted = isLiveBrowserSessionID(status->value.sessionID) && !status->value.browserURL &&
                   !status->value.requestsHandoff;
    } else if (const auto* connect = examined.as<TovikBridgeRequest::BrowserConnect>()) {
        const auto& channel = connect->value;
        // Exactly one of session and handoff must be present. A live session that also asks for a
        // handoff fails both halves, as does a request with neither.
        accepted = (!channel.sessionID && channel.requestsHandoff) ||
                   (isLiveBrowserSessionID(channel.sessionID) && !channel.requestsHandoff);
    } else if (const auto* execute = examined.as<TovikBridgeRequest::BrowserExecute>()) {
        accepted = isCompleteBrowserExecuteAuthority(execute->value);
    } else if (const auto* bootstrap = examined.as<TovikBridgeRequest::BrowserSessionBootstrap>()) {
        // Only the claim id is judged here; the bundle plays no part in this answer.
        accepted = bootstrap->value.claimID != zeroBrowserSessionID();
    } else if (const auto* control = examined.as<TovikBridgeRequest::BrowserSessionControl>()) {
        accepted = control->value.sessionID != zeroBrowserSessionID();
    }
    if (!accepted)
        refuseBrowserSessionRequest();
}

} // namespace tovik::bridge
