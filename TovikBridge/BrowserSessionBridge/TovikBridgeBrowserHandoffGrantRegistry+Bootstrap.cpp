/*
 * Turns a browser handoff grant, or a bare claim without evidence, into a browser session, once
 * per grant. A claim is first resolved to a grant, then the state of that grant decides: a pending
 * one starts the provider, one in flight is joined by the same claim, a succeeded one repeats its
 * stored answer, and the others refuse. The provider runs in a detached task that races a timer,
 * and the first outcome is the one that every joiner gets. Sessions that may exist without an
 * owner are tracked until clean-up. The registry's maps are used on the main actor, where states
 * are checked again after each wait for an outcome.
 */
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptTrustAnchor.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"

namespace tovik::bridge {

namespace {

namespace Coding = TovikBridgeOperationReceiptCoding;
namespace Context = TovikBridgeBrowserSessionErrorContext;
using Registry = TovikBridgeBrowserHandoffGrantRegistry;
using Code = TovikBridgeErrorCode;

// Shares its error code with the refusal for ended sessions below; the context string is what
// tells a client the two apart.
TovikBridgeErrorEnvelope bootstrapInvalid(std::string message) {
    return Registry::sessionError(Code::invalidRequest, std::string(Context::invalid), std::move(message));
}

TovikBridgeErrorEnvelope bootstrapWrongOwner() {
    return Registry::sessionError(Code::unauthorizedClient, std::string(Context::wrongOwner),
                                  "Browser session belongs to another authenticated caller");
}

TovikBridgeErrorEnvelope bootstrapEnded(std::string message) {
    return Registry::sessionError(Code::invalidRequest, std::string(Context::ended), std::move(message));
}

// One text for every failed check of the evidence, so the refusal does not say which check it was.
TovikBridgeErrorEnvelope notAHandoffConnect() {
    return bootstrapInvalid("Receipt bundle is not an exact successful handoff-enabled browser connect");
}

} // namespace

TovikBridgeBrowserSessionBootstrapResponse
Registry::bootstrap(const TovikBridgeBrowserSessionBootstrapRequest& request,
                    const TovikBridgeOperationReceiptAuthority& authority,
                    const TovikBridgeBrowserSessionCaller& caller) {
    return platform::MainActor::run([&]() -> TovikBridgeBrowserSessionBootstrapResponse {
        // Asked before and after the maintenance, so a caller that was cancelled meanwhile leaves
        // no new grant and no claim behind.
        platform::checkCancellation();
        performMaintenance();
        platform::checkCancellation();

        // Throws for a claim that matches no grant. For a new claim without a bundle it has just
        // stored a pending grant, so the same pass goes on into the pending case below.
        const ResolvedGrant resolved = resolveGrant(request, authority, caller);
        const platform::UUID id = resolved.id;
        const Grant& grant = resolved.grant;
        Claim claim;
        std::optional<BootstrapTask> task;
        if (grant.state.is<State::Reserved>()) {
            throw bootstrapInvalid("Browser handoff grant has not reached a signed successful result");
        } else if (grant.state.is<State::Pending>()) {
            // The millisecond of the expiry itself still claims. A grant that expired while this
            // claim's pass waited gives its authorisation back as every expiry does; the refusal
            // does not wait for the provider.
            if (grant.expiresAtUnixMilliseconds < now_()) {
                if (const auto authorizationID = endGrant(grants_.find(id)))
                    (void)discardAuthorization(*authorizationID);
                throw bootstrapInvalid("Browser handoff grant expired before its first claim");
            }
            // Checked before anything is changed, so this refusal leaves the grant pending and a
            // later claim can still take it.
            if (!provider_ || !provider_->supportsBrowserSessionBootstrap())
                throw TovikBridgeErrorEnvelope(Code::operationNotSupported,
                                               "This Bridge host has no browser session bootstrap provider");
            // The session id is drawn here, before the provider runs. The prepared response and
            // the context carry the same id, so the provider has to build the session under the id
            // that the caller will be told.
            claim = Claim{request.claimID, caller, platform::UUID::random()};
            const TovikBridgeBrowserSessionBootstrapResponse response{claim.sessionID, request.claimID,
                                                                      grant.targetReceiptSHA256};
            const TovikBridgeBrowserSessionBootstrapContext context{claim.sessionID, request.claimID, caller,
                                                                    grant.connectionReceipt,
                                                                    grant.handoffAuthorizationID};
            task.emplace(makeBootstrapTask(context, response, provider_));
            // The claim and its task are stored before this pass waits, so a retry that arrives
            // during the bootstrap finds the grant in flight and joins it instead of starting a
            // second session.
            Grant claimed = grant;
            claimed.state = State::inFlight(claim, *task);
            grants_.insert_or_assign(id, std::move(claimed));
        } else if (const auto* inFlight = grant.state.as<State::InFlight>()) {
            // The same caller retrying the same claim shares its outcome.
            if (inFlight->claim.claimID != request.claimID || inFlight->claim.caller != caller)
                throw bootstrapInvalid("Browser handoff grant was claimed by another caller");
            claim = inFlight->claim;
            task.emplace(inFlight->task);
        } else if (const auto* succeeded = grant.state.as<State::Succeeded>()) {
            // A caller that lost the answer can repeat its claim and gets the stored response; a
            // different claim id, even from the same caller, is refused because the grant is used
            // up.
            if (succeeded->claim.claimID != request.claimID || succeeded->claim.caller != caller)
                throw bootstrapInvalid("Browser handoff grant was already consumed");
            return succeeded->response;
        } else if (const auto* pendingCleanup = grant.state.as<State::CleanupPending>()) {
            // From here on a foreign caller is told that the session is not its own, and only the
            // claiming caller learns which state the session is in.
            if (pendingCleanup->claim.caller != caller)
                throw bootstrapWrongOwner();
            throw bootstrapEnded("Browser session cleanup remains pending");
        } else if (const auto* ending = grant.state.as<State::Ending>()) {
            if (ending->claim.caller != caller)
                throw bootstrapWrongOwner();
            throw bootstrapEnded("Browser session is ending");
        }

        // The result task answers every joiner alike and outlives a caller that goes away.
        std::optional<TovikBridgeBrowserSessionBootstrapResponse> response;
        try {
            response = task->value();
        } catch (...) {
            const auto error = std::current_exception();
            // Looked up afresh, since the grant may have been ended or settled during the wait.
            // With two joiners of a failed bootstrap, the first ends the grant and the second
            // finds nothing in flight under this claim and just passes the error on.
            if (const auto current = grants_.find(id); current != grants_.end()) {
                // The failed bootstrap discards the authorisation it was handed itself.
                if (const auto* running = current->second.state.as<State::InFlight>();
                    running && running->claim == claim)
                    (void)endGrant(current);
            }
            std::rethrow_exception(error);
        }
        if (const auto current = grants_.find(id); current != grants_.end()) {
            // Only the first joiner to arrive finds the grant still in flight and records the
            // success; the others skip this and return the same response.
            if (const auto* running = current->second.state.as<State::InFlight>();
                running && running->claim == claim) {
                Grant& succeededGrant = current->second;
                succeededGrant.state = State::succeeded(claim, *response);
                // Lets the grant be found by its session id from now on. Below, the authorisation
                // id leaves the registry's index, while the grant itself keeps its copy.
                sessionGrantIDs_.insert_or_assign(response->sessionID, id);
                if (succeededGrant.handoffAuthorizationID)
                    handoffAuthorizationIDs_.erase(*succeededGrant.handoffAuthorizationID);
            }
        }
        return *response;
    });
}

// Finds the grant that a claim may use, or throws. The state of the grant is not looked at here;
// that is left to `bootstrap`.
Registry::ResolvedGrant Registry::resolveGrant(const TovikBridgeBrowserSessionBootstrapRequest& request,
                                               const TovikBridgeOperationReceiptAuthority& authority,
                                               const TovikBridgeBrowserSessionCaller& caller) {
    if (!request.receiptBundle)
        return resolveEmptyGrant(request.claimID, caller);
    const TovikBridgeOperationReceiptBundle& bundle = *request.receiptBundle;

    // Nothing the claimant sent is believed: first the listener that signed it, then every
    // signature and digest, then what it proves, and only then the grant it names.
    if (!(bundle.operationAttestation == authority.attestation()))
        throw sessionError(Code::versionMismatch, std::string(Context::hostGenerationChanged),
                           "Browser handoff grant belongs to another Bridge listener generation");
    // Whatever the validation throws is replaced by one plain refusal, so its details do not reach
    // the caller.
    try {
        bundle.validate(
            TovikBridgeOperationReceiptTrustAnchor::listenerAttestation(bundle.operationAttestation));
    } catch (...) {
        throw bootstrapInvalid("Browser handoff receipt bundle is invalid");
    }
    const ValidatedEvidence evidence = validatedEvidence(bundle);

    // Handoff grants are keyed by the request id of the connect, taken here from the validated
    // receipt and not from a field of the claim.
    const auto found = grants_.find(evidence.requestID);
    if (found == grants_.end())
        throw bootstrapInvalid("Browser handoff grant is missing, expired, or already consumed");
    const Grant& grant = found->second;
    const std::string bundleSHA256 = canonicalDigest(bundle);
    const std::string targetSHA256 = canonicalDigest(evidence.connectionReceipt);

    const auto& payload = bundle.receipt.payload;
    // All of this must hold together: the connect was completed no later than now, the bundle and
    // the target have the digests stored with the grant, the receipt names the issuer's client and
    // process, and the issuer may hand over to this caller. A grant without a stored digest
    // compares unequal to any digest, so evidence cannot claim a grant that was made without it.
    const bool matches =
        now_() >= evidence.completedAtUnixMilliseconds && grant.receiptBundleSHA256 == bundleSHA256 &&
        grant.connectionReceipt == evidence.connectionReceipt && grant.targetReceiptSHA256 == targetSHA256 &&
        payload.clientInstanceID() == grant.issuer.operationClientInstanceID &&
        payload.client() == grant.issuer.process && mayTransfer(grant.issuer, caller, callerTrust_);
    if (!matches)
        throw bootstrapInvalid("Browser handoff evidence does not match the pending authenticated grant");
    return ResolvedGrant{evidence.requestID, grant};
}

// Without a bundle the claim id itself is the key of the grant, so repeating the id leads back to
// the same grant.
Registry::ResolvedGrant Registry::resolveEmptyGrant(const platform::UUID& claimID,
                                                    const TovikBridgeBrowserSessionCaller& caller) {
    // Must come before the lookup and the insertion: an ended claim has to be refused here, or its
    // id would open a new session.
    if (const auto ended = endedClaims_.find(claimID); ended != endedClaims_.end()) {
        if (ended->second.caller == caller)
            throw bootstrapEnded("Browser session claim has already ended");
        throw bootstrapWrongOwner();
    }
    if (const auto found = grants_.find(claimID); found != grants_.end()) {
        const Grant& grant = found->second;
        // A handoff grant is never claimed without its evidence, whatever id the claim names.
        if (grant.issuer != caller || grant.receiptBundleSHA256 || grant.connectionReceipt ||
            grant.targetReceiptSHA256)
            throw bootstrapInvalid("Empty browser session claim belongs to another authenticated caller");
        return ResolvedGrant{claimID, grant};
    }
    // Room is needed only for a new id, so retries of known claims still work while the registry
    // is full.
    if (!admitsNewGrant())
        throw TovikBridgeErrorEnvelope(Code::serverBusy, "The bounded browser session registry is full");
    // The four empty fields mark a grant made without evidence, and the check above relies on that
    // to tell it from a handoff grant.
    Grant grant{caller,          clampedExpiry(now_(), lifetimeMilliseconds_),
                std::nullopt,    std::nullopt,
                std::nullopt,    std::nullopt,
                State::pending()};
    grants_.insert_or_assign(claimID, grant);
    return ResolvedGrant{claimID, std::move(grant)};
}

// Works out from the signed request and response whether the bundle proves a successful browser
// connect that asked for a handoff. It expects a bundle that has passed validation, since it
// checks no signature itself.
Registry::ValidatedEvidence Registry::validatedEvidence(const TovikBridgeOperationReceiptBundle& bundle) {
    const auto options = platform::json::CoderOptions::bridge();
    // Decoding errors say what is broken better than any refusal could, so they pass as they are.
    const auto request = platform::json::decode<TovikBridgeRequest>(bundle.canonicalRequest, options);
    const auto response = platform::json::decode<TovikBridgeResponse>(bundle.canonicalResponse, options);

    const auto* connect = request.unwrappedOperationRequest().as<TovikBridgeRequest::BrowserConnect>();
    if (!connect || !connect->value.requestsHandoff)
        throw notAHandoffConnect();
    const auto status = browserStatus(response);
    if (!status || !status->isConnected || !status->connectionReceipt)
        throw notAHandoffConnect();
    const TovikBridgeBrowserConnectionReceipt& receipt = *status->connectionReceipt;
    // The receipt in the response must also fit the connect that was asked for; a well-formed
    // receipt for another connect is refused.
    if (!receipt.isCanonicalExecutionTarget() || !receipt.matchesConnectRequest(connect->value))
        throw notAHandoffConnect();

    const auto& payload = bundle.receipt.payload;
    // Ties the signed payload to the decoded response: both must name the same target.
    if (payload.target() != operationTarget(receipt))
        throw notAHandoffConnect();
    using Delivery = DesktopActionOutcome::Delivery;
    using Requirement = DesktopActionOutcome::SuccessPolicy::DispatchedUnitCountRequirement;
    // Accepts a confirmed result without change, or exactly one unit dispatched over the browser
    // protocol in the foreground. An outcome with two dispatched units is refused, and so is a
    // payload without an outcome.
    const auto policy = DesktopActionOutcome::SuccessPolicy::confirmedNoChangeOrDispatched(
        Delivery{Delivery::Mechanism::browserProtocol, Delivery::Mode::foreground},
        Requirement::exact(DesktopActionOutcome::DispatchUnitCount::one()));
    if (!payload.outcome() || !policy.accepts(payload.outcome()->outcome()))
        throw notAHandoffConnect();
    return ValidatedEvidence{payload.requestID(), payload.completedAtUnixMilliseconds(), receipt};
}

// Starts two detached tasks, the provider call and a timer, which compete for one waiter, and
// returns a third that hands out the winner's outcome. `finish` answers true only to the one that
// settled it, and the loser uses that answer to see that it came too late.
Registry::BootstrapTask
Registry::makeBootstrapTask(const TovikBridgeBrowserSessionBootstrapContext& context,
                            const TovikBridgeBrowserSessionBootstrapResponse& response,
                            const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider) {
    using Outcome = BootstrapResult;
    const auto waiter = SingleResultWaiter<Outcome>::make();
    // Held weakly, so a provider that takes long does not keep the registry alive; bookkeeping and
    // clean-up are skipped once it is gone.
    const std::weak_ptr<Registry> weak = weak_from_this();
    const platform::UUID sessionID = context.sessionID;

    // A provider that answers once nobody owns what it made, or fails after it may have made
    // something, leaves a session that only a confirmed clean-up releases.
    const auto awaitCleanup = [weak, context, provider] {
        startMainActorTask<void>([weak, context, provider] {
            if (const auto registry = weak.lock())
                registry->cleanupFailedBootstrap(context, provider);
        }).value();
    };
    // Moves a session from "provider still running after the timeout" to "clean-up owed". After an
    // ordinary failure it was never in the first set, and the erase does nothing.
    const auto markPendingCleanup = [weak, sessionID] {
        if (const auto registry = weak.lock()) {
            registry->settlingBootstrapSessionIDs_.erase(sessionID);
            registry->pendingCleanupSessionIDs_.insert(sessionID);
        }
    };

    // The copying capture takes `context` and `response` by value although they are references
    // here, so the task can outlive the caller's objects.
    const auto worker = platform::Task<void>::detached([=] {
        platform::MainActor::run([&] {
            std::exception_ptr error;
            try {
                provider->bootstrapBrowserSession(context);
            } catch (...) {
                error = platform::normalizeError(std::current_exception());
            }
            if (!error) {
                // Success in time ends the work. If the timer was first, nobody will receive this
                // session, so it is marked and cleaned up although the provider succeeded.
                if (waiter->finish(Outcome(response)))
                    return;
                markPendingCleanup();
            } else {
                // Marked before the waiter is settled, so whoever wakes up on the error already
                // finds the session listed for clean-up.
                markPendingCleanup();
                static_cast<void>(waiter->finish(Outcome(error)));
            }
            awaitCleanup();
        });
    });

    const std::chrono::milliseconds lifetime(lifetimeMilliseconds_);
    // Copied into a local because naming the member inside the lambda would capture the bare
    // pointer to the registry.
    const Sleeper sleep = sleep_;
    const auto timer = platform::Task<void>::detached([=] {
        try {
            sleep(lifetime);
        } catch (const platform::CancellationError&) {
            // Cancelled because an outcome is already there, so the timer leaves the waiter and
            // the sets alone.
            return;
        }
        platform::MainActor::run([&] {
            const auto timedOut = std::make_exception_ptr(TovikBridgeErrorEnvelope(
                TovikBridgeErrorCode::timeout, "Browser session bootstrap timed out"));
            // The provider was first, for example by finishing just as the sleep ended, and its
            // outcome stands.
            if (!waiter->finish(Outcome(timedOut)))
                return;
            // After a timeout the provider may still be at work, so the session counts as settling
            // until the provider returns and the worker moves it on to clean-up.
            if (const auto registry = weak.lock())
                registry->settlingBootstrapSessionIDs_.insert(sessionID);
            // Only asks the worker to stop; the provider call has to return before the clean-up
            // above can run.
            worker.cancel();
        });
    });

    // Never cancelled by those who wait for it: every joiner gets the one outcome.
    return platform::Task<TovikBridgeBrowserSessionBootstrapResponse>::detached([waiter, timer, worker] {
        const Outcome outcome = waiter->value();
        // Stops a timer that is still sleeping; after a timeout it has already done its work and
        // this changes nothing.
        timer.cancel();
        if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
            worker.cancel();
            std::rethrow_exception(*error);
        }
        return std::get<TovikBridgeBrowserSessionBootstrapResponse>(outcome);
    });
}

// Runs after a failed or late bootstrap. It also gives up the authorisation whose id `bootstrap`
// ignores when it ends the failed grant.
void Registry::cleanupFailedBootstrap(
    const TovikBridgeBrowserSessionBootstrapContext& context,
    const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider) {
    platform::MainActor::run([&] {
        // The session's clean-up is tried first, and the authorisation is discarded after it.
        retryPendingCleanup(context.sessionID, provider);
        // An authorisation whose bootstrap failed is never offered again.
        if (context.handoffAuthorizationID)
            provider->discardBrowserConnectionHandoffAuthorization(*context.handoffAuthorizationID);
    });
}

} // namespace tovik::bridge
