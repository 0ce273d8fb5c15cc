/*
 * Connects the bridge to a browser, checks the answer for contradictions, and turns a connection
 * receipt into the target a mutation is recorded against. A connect reserves a handoff grant if
 * one is wanted, dispatches through the services or the scoped session provider, checks status,
 * receipt and outcome, then attaches the handoff authorization and resolves the target. Execution
 * re-reads the live status, demands the receipt it was requested with, and shares the same target
 * resolution. A handoff hangs together by its request ID: the reservation is made, filled and
 * abandoned under it. Calls into the services and the session provider run on the main actor.
 */
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/LoggedError.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBrowserConnectionResultProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using RefusalReason = DesktopActionOutcome::RefusalReason;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;

// Serves twice: as the delivery a dispatched connect has to report, and as the delivery named in
// the failure when the result cannot be relied on for one. The function-local static is built on
// first use and lives until exit, so the returned reference stays valid.
const Delivery& browserConnectDelivery() {
    static const Delivery delivery{Delivery::Mechanism::browserProtocol, Delivery::Mode::foreground};
    return delivery;
}

// A missing channel passes, so an external receipt need not name one. The comparison is exact and
// case-sensitive: "canary" passes, "Stable" does not.
bool isBrowserChannelName(const std::optional<std::string>& channel) {
    return !channel || *channel == "stable" || *channel == "beta" || *channel == "dev" ||
           *channel == "canary";
}

// The connect is over once the services answered, so what it dispatched may already be live:
// every contradiction after that point leaves the outcome unknown.
DesktopActionFailure browserConnectIndeterminate(const DesktopActionOutcome& outcome, std::string message) {
    // Delivery and unit count are taken from the reported outcome, so a connect that claims two
    // units fails as indeterminate with two units. The route is fixed to local; the bridge route
    // is put on successful outcomes.
    return DesktopActionFailure::indeterminate(
        Route::local, outcome.delivery(), DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        outcome.dispatchState().unitCount(), std::move(message),
        "Check browser status before deciding whether to reconnect and update the runtime host.",
        std::nullopt);
}

DesktopActionFailure browserTargetRefusal(RefusalReason reason, std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(Route::local, reason, std::move(message), std::move(hint),
                                                    std::nullopt, std::nullopt);
}

// Returned rather than thrown, so both exits of browserTargetDisposition that use it keep a
// visible throw.
DesktopActionFailure noCompleteBrowserIdentity() {
    return browserTargetRefusal(RefusalReason::targetUnavailable,
                                "The browser connection has no complete process or DevTools identity.",
                                "Reconnect the intended browser and retry with its full connection receipt.");
}

// What the status read of an exact execution turns into when it fails: a cancellation, the
// failure it already carries, an unsupported provider, or an uninspectable connection.
DesktopActionFailure browserStatusReadFailure(const std::exception_ptr& error) {
    // Cancellation is tested first so that it keeps its own reason instead of being reported as an
    // unavailable target.
    if (platform::errorAs<platform::CancellationError>(error))
        return browserTargetRefusal(RefusalReason::requestCancelled,
                                    "Browser execution was cancelled before tool dispatch.",
                                    "Submit a new request only if the browser action is still wanted.");
    // Passed on unchanged: the reason, message and hint chosen by the thrower say more than the
    // general refusal at the end.
    if (const auto* failure = platform::errorAs<DesktopActionFailure>(error))
        return *failure;
    // A failure carried inside the envelope wins over the envelope's own code. Without one,
    // operationNotSupported gets its own refusal, and an envelope with another code falls through
    // to the general one.
    if (const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(error)) {
        if (auto carried = envelope->desktopActionFailure())
            return *carried;
        if (envelope->errorCode() == TovikBridgeErrorCode::operationNotSupported)
            return DesktopActionFailure::preDispatchRefusal(
                Route::local, RefusalReason::operationUnsupported, envelope->message(),
                "Use a browser provider that supports exact receipt-bound execution.", envelope->details(),
                std::nullopt);
    }
    // The general case, for instance a plain std::runtime_error. The error's text travels as
    // detail, while the message stays fixed.
    return DesktopActionFailure::preDispatchRefusal(
        Route::local, RefusalReason::targetUnavailable,
        "The exact browser connection could not be inspected before execution.",
        "Reconnect the intended browser and retry.", platform::localizedDescriptionOf(error), std::nullopt);
}

} // namespace

// Tells a caller, from the request alone, which reservation to abandon if the operation fails. The
// answer is the request's own ID, so it matches a grant if the connect ran under that same ID.
std::optional<platform::UUID>
TovikBridgeServer::browserHandoffReservationID(const TovikBridgeRequest& request,
                                               const platform::UUID& requestID) {
    // Unwrapping comes first so that a connect carried inside a projected action is recognised as
    // well as a bare one. For another kind of request the cast gives null, even if its payload
    // asks for a handoff.
    const auto* connect = request.unwrappedOperationRequest().as<TovikBridgeRequest::BrowserConnect>();
    if (connect && connect->value.requestsHandoff)
        return requestID;
    return std::nullopt;
}

// Ends a reservation and, if an authorization was attached to it, has the provider discard that
// too. No ID means nothing was reserved, and the call does nothing.
void TovikBridgeServer::abandonBrowserHandoffReservation(const std::optional<platform::UUID>& reservationID) {
    if (!reservationID)
        return;
    // The registry is told before the provider is looked at, so the reservation ends even on a
    // host without a provider. No ID comes back when there was no authorization to discard.
    const auto authorizationID = browserHandoffGrantRegistry().abandonReservation(*reservationID);
    if (!authorizationID || !browserSessionBootstrapProvider_)
        return;
    // A failure path must not wait for the host application, so the discard runs on its own.
    auto provider = browserSessionBootstrapProvider_;
    // The task captures its own provider pointer and the ID by value and leaves the server out, so
    // it may run after this method has returned.
    platform::Task<void>::detached([provider, id = *authorizationID] {
        platform::MainActor::run([&] { provider->discardBrowserConnectionHandoffAuthorization(id); });
    });
}

// The order of steps matters: intent checks and the reservation come before the connect, so a
// refused handoff dispatches nothing; the receipt and outcome checks come before the
// authorization, so none is given for a connection that contradicts the request.
TovikBridgeHandledResponse
TovikBridgeServer::handleBrowserConnect(const TovikBridgeBrowserChannelRequest& request) {
    return platform::MainActor::run([&] {
        std::optional<TovikBridgeBrowserHandoffOperationContext> handoff;
        if (request.requestsHandoff) {
            if (request.sessionID)
                throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                               "A scoped browser connect cannot mint another handoff grant");
            handoff = TovikBridgeRequestContext::browserHandoffOperation().get();
            if (!handoff)
                throw TovikBridgeErrorEnvelope(
                    TovikBridgeErrorCode::operationNotSupported,
                    "Browser handoff intent requires an attested operation context");
            // The issuer is derived from the operation's peer and client instance, not from
            // request fields, so the caller cannot name someone else as the grant's owner.
            const TovikBridgeBrowserSessionCaller issuer =
                handoff->peer.browserSessionCaller(handoff->clientInstanceID);
            // Left in place on every later failure: the attested road abandons it.
            browserHandoffGrantRegistry().reserve(handoff->requestID, issuer);
        }

        // Both roads, root and scoped, end in one constant result. Running them in a lambda also
        // ends the scoped lease before the result is checked.
        const DesktopActionResult<TovikBridgeBrowserStatus> result = [&] {
            if (!request.sessionID)
                return browserConnectionResult(request);
            const TovikBridgeBrowserSessionCaller caller = authenticatedBrowserSessionCaller();
            auto& registry = browserHandoffGrantRegistry();
            const auto lease = registry.authorizeSession(*request.sessionID, caller);
            // Placed right after the lease is obtained, so the lease is completed on return and on
            // a throw alike, including the missing-provider error just below.
            const platform::ScopeExit completeLease(
                [&]() noexcept { registry.completeSessionOperation(lease); });
            if (!browserSessionBootstrapProvider_)
                throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                               "This Bridge host has no scoped browser session provider");
            return browserSessionBootstrapProvider_->browserSessionConnect(
                *request.sessionID, request.channel, request.browserURL);
        }();
        // Asked of scoped connects only; a root connect goes straight to the receipt checks.
        if (request.sessionID && !result.payload.isCanonicalScopedSessionStatus())
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                           "Scoped browser connect returned contradictory status evidence");

        const TovikBridgeBrowserStatus& status = result.payload;
        // Also guards the two dereferences below. The failure uses the expected delivery and one
        // unit instead of reading the outcome, because the outcome itself may be what is absent.
        if (!status.isConnected || !status.connectionReceipt || !result.outcome)
            throw DesktopActionFailure::indeterminate(
                Route::local, browserConnectDelivery(),
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                DesktopActionOutcome::DispatchUnitCount::one(),
                "Browser connect returned without a live receipt and canonical outcome.",
                "Check browser status before deciding whether to reconnect.", std::nullopt);
        const TovikBridgeBrowserConnectionReceipt& receipt = *status.connectionReceipt;
        const DesktopActionOutcome& outcome = *result.outcome;
        // Tested before the outcome's semantics: a receipt for channel "beta" with two units,
        // answering a request for "stable", is reported as the wrong channel, still with its two
        // units.
        if (!receipt.matchesConnectRequest(request))
            throw browserConnectIndeterminate(
                outcome,
                "Browser connect returned a connection receipt for a different endpoint or channel.");
        using Requirement = DesktopActionOutcome::SuccessPolicy::DispatchedUnitCountRequirement;
        // Two outcomes pass: a confirmed no-change, or a dispatch by foreground browser protocol
        // with exactly one unit. Two units, background delivery or a confirmed change are treated
        // as contradictions.
        if (!DesktopActionOutcome::SuccessPolicy::confirmedNoChangeOrDispatched(
                 browserConnectDelivery(), Requirement::exact(DesktopActionOutcome::DispatchUnitCount::one()))
                 .accepts(outcome))
            throw browserConnectIndeterminate(
                outcome, "Browser connect returned contradictory canonical action semantics.");

        if (request.requestsHandoff) {
            handoff = TovikBridgeRequestContext::browserHandoffOperation().get();
            if (!handoff || !browserSessionBootstrapProvider_)
                throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                               "This Bridge host cannot authorize a browser handoff");
            const auto provider = browserSessionBootstrapProvider_;
            // From here the authorization exists at the provider but belongs to no grant until the
            // attach succeeds, which is why the attach is wrapped in a handler.
            const platform::UUID authorizationID = provider->authorizeBrowserConnectionHandoff(receipt);
            auto& registry = browserHandoffGrantRegistry();
            try {
                registry.attachAuthorization(handoff->requestID, authorizationID);
            } catch (...) {
                // An authorisation no grant holds must not outlive this refusal; one that another
                // grant holds (a provider that gave the same one twice) is that grant's to discard,
                // once, when it ends. The refusal stays the attach's even when the discard fails
                // too, so that failure is only logged.
                try {
                    if (!registry.holdsAuthorization(authorizationID))
                        provider->discardBrowserConnectionHandoffAuthorization(authorizationID);
                } catch (...) {
                    logger_.error(
                        "Browser handoff authorization discard failed after a refused attach: {}",
                        platform::log::Private(platform::loggedDescriptionOf(std::current_exception())));
                }
                // The inner handler has finished by now, so the bare throw rethrows the attach's
                // exception and not the discard's.
                throw;
            }
        }

        // May still refuse, for instance when the process has changed. By then a handoff
        // authorization is already attached, so abandoning the reservation is what gets it
        // discarded.
        Disposition disposition = browserTargetDisposition(receipt);
        return TovikBridgeHandledResponse{
            TovikBridgeResponse::browserStatus(status),
            TovikBridgeHandledResponse::Mutation{outcome.routed(Route::bridge), std::move(disposition)},
            std::nullopt, std::nullopt};
    });
}

// Reporting outcomes is an optional ability of the services, found by a cross-cast. When it is
// missing the refusal comes before any connect call, so it can truthfully say nothing was
// dispatched.
DesktopActionResult<TovikBridgeBrowserStatus>
TovikBridgeServer::browserConnectionResult(const TovikBridgeBrowserChannelRequest& request) {
    return platform::MainActor::run([&] {
        auto* canonical = dynamic_cast<TovikBridgeBrowserConnectionResultProviding*>(services_.get());
        if (!canonical)
            throw DesktopActionFailure::preDispatchRefusal(
                Route::local, RefusalReason::operationUnsupported,
                "The Bridge browser provider cannot report canonical connection outcomes.",
                "Update the runtime host before retrying browser connect.", std::nullopt, std::nullopt);
        return canonical->browserConnectWithOutcome(request.channel, request.browserURL);
    });
}

// The road for callers that take a bare status. Outcome-reporting services go through
// browserConnectionResult and lose their outcome here; others get the plain connect that the
// canonical road refuses. The nested main-actor call relies on run being usable from inside
// itself.
TovikBridgeBrowserStatus
TovikBridgeServer::legacyBrowserConnectionStatus(const TovikBridgeBrowserChannelRequest& request) {
    return platform::MainActor::run([&] {
        if (dynamic_cast<TovikBridgeBrowserConnectionResultProviding*>(services_.get()))
            return browserConnectionResult(request).payload;
        return services_->browserConnect(request.channel, request.browserURL);
    });
}

TovikBridgeHandledResponse::Mutation::TargetDisposition
TovikBridgeServer::browserTargetDisposition(const TovikBridgeBrowserConnectionReceipt& receipt) const {
    if (receipt.isCanonicalProcessBoundTarget()) {
        // Asked before the identity checks and only of process-bound receipts; a local process
        // receipt without a DevTools endpoint needs no such capability.
        const auto capabilities = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
        if (!capabilities || !capabilities->nativeBrowserConnectionBinding)
            throw browserTargetRefusal(
                RefusalReason::runtimeIncompatible,
                "Process-bound browser receipts require native browser connection binding.",
                "Update both Tovik client and Bridge host before retrying.");
    }
    // A process identifier commits the receipt to this branch: if a check fails it is refused,
    // never downgraded to an external browser.
    if (const auto& pid = receipt.processIdentifier()) {
        const auto& start = receipt.processStartIdentity();
        // The decimal text must be exactly what std::to_string prints for the number. With start
        // 1734489999000001, the text "01734489999000001" is refused, as is a missing one.
        if (*pid < 1 || !start || *start == 0 ||
            receipt.processStartIdentityDecimal() != std::to_string(*start))
            throw noCompleteBrowserIdentity();
        if (!receipt.isCanonicalLocalProcessTarget() && !receipt.isCanonicalProcessBoundTarget())
            throw browserTargetRefusal(
                RefusalReason::targetUnavailable,
                "The browser connection has an incomplete process-bound DevTools identity.",
                "Reconnect the intended browser and retry with its full connection receipt.");
        // Start time tells a process from a later one that reuses its identifier. Both sides are
        // optionals and start is known to hold a value here, so a process whose start cannot be
        // read compares unequal and is refused like a restarted one.
        if (processStartIdentityProvider_(*pid) != start)
            throw browserTargetRefusal(
                RefusalReason::targetUnavailable, "The browser process generation changed before execution.",
                "Refresh browser status and retry against its new connection receipt.");
        return Disposition::handlerResolved(
            automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{*pid, *start}));
    }
    // An external browser must carry no trace of a process: a leftover start time or bundle
    // identifier without a process identifier is refused rather than ignored.
    if (!receipt.processStartIdentity() && !receipt.processStartIdentityDecimal() &&
        !receipt.bundleIdentifier() && isBrowserChannelName(receipt.channel()) &&
        receipt.hasCanonicalDevToolsIdentity())
        return Disposition::externalBrowser(receipt);
    throw noCompleteBrowserIdentity();
}

// Validates the request's receipt before the status read, then requires the live connection to be
// that very one.
TovikBridgeServer::BrowserExecutionTarget
TovikBridgeServer::browserExecutionTarget(const TovikBridgeBrowserExecuteRequest& request) {
    return platform::MainActor::run([&] {
        const TovikBridgeBrowserConnectionReceipt expected = validatedBrowserExecutionReceipt(request);
        TovikBridgeBrowserStatus status;
        try {
            status = services_->browserStatus(request.channel());
        } catch (...) {
            throw browserStatusReadFailure(platform::normalizeError(std::current_exception()));
        }
        if (!status.isConnected || !status.connectionReceipt)
            throw browserTargetRefusal(RefusalReason::targetUnavailable,
                                       "Browser execution requires a live exact connection receipt.",
                                       "Connect the intended browser and retry.");
        const TovikBridgeBrowserConnectionReceipt& live = *status.connectionReceipt;
        // Compared when the request names a channel. The full comparison below would refuse many
        // such cases too, but this one can say that the channel was the reason.
        if (request.channel() && live.channel() != request.channel())
            throw browserTargetRefusal(RefusalReason::targetUnavailable,
                                       "The connected browser channel changed before execution.",
                                       "Refresh browser status and retry against its exact channel.");
        if (live != expected)
            throw browserTargetRefusal(
                RefusalReason::targetUnavailable, "The exact browser connection changed before execution.",
                "Refresh browser status and retry against its complete connection receipt.");
        // Equality of receipts does not show the process is still running, so target resolution
        // checks its start time again.
        return BrowserExecutionTarget{live, browserTargetDisposition(live)};
    });
}

} // namespace tovik::bridge
