/*
 * Serves the held-pointer requests of Bridge clients: a client creates an owner, begins a hold on
 * an exact window with it, and ends the hold by release, revoke or disconnect. The entry point
 * checks the service and the caller's process generation, then a handler prunes stale owners,
 * checks ownership, calls the service and updates heldPointerBridgeOwners_. In that shared map a
 * binding is idle, pending, active or closed, and only an open idle one may begin. Service calls
 * can suspend while other requests change the map, so handlers look a binding up again afterwards.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/LoggedError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

namespace tovik::bridge {

namespace {

using Outcome = DesktopActionOutcome;
using Owner = automation::ExactWindowHeldPointerOwner;

// The window is taken as the request or receipt describes it, without asking the desktop again.
// Begin and disconnect share this helper, so a pending hold and an active one are named in the
// same way.
automation::DesktopTargetIdentity heldPointerWindowTarget(const automation::WindowMutationIdentity& identity,
                                                          const platform::Rect& bounds) {
    return automation::DesktopTargetIdentity(
        automation::UIAutomationTarget::ExactWindow(identity, bounds, std::nullopt));
}

DesktopActionTargetReceipt heldPointerWindowReceipt(const automation::WindowMutationIdentity& identity) {
    return DesktopActionTargetReceipt{identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity,
                                      identity.windowID};
}

// One answer for an unknown owner, another client's owner and, in a begin, a closed owner.
DesktopActionFailure heldPointerOwnerNotThisClients() {
    return TovikBridgeServer::heldPointerRefusal(
        Outcome::RefusalReason::invalidRequest,
        "Held pointer owner does not belong to this Bridge client generation.",
        "Use the opaque owner returned to the same authenticated Bridge client.");
}

} // namespace

// For use before the pointer has been touched: the preDispatchRefusal form tells the client that
// nothing was dispatched, so it may correct the request and try again.
DesktopActionFailure TovikBridgeServer::heldPointerRefusal(DesktopActionOutcome::RefusalReason reason,
                                                           std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local, reason, std::move(message),
                                                    std::move(hint), std::nullopt, std::nullopt);
}

automation::ApplicationProcessIdentity
TovikBridgeServer::heldPointerPeerGeneration(const std::optional<TovikBridgePeer>& peer) const {
    // Operand order matters: the peer and its start identity are tested before they are
    // dereferenced. The last comparison catches a reused pid: a peer known as process 5100 with
    // start 77 fails once the provider reports start 78 for 5100.
    const bool livePeer =
        peer && peer->processIdentifier >= 1 && peer->processStartIdentity &&
        processStartIdentityProvider_(peer->processIdentifier) == peer->processStartIdentity;
    if (!livePeer)
        throw heldPointerRefusal(
            Outcome::RefusalReason::invalidRequest,
            "Held pointer ownership requires an authenticated live client process generation.",
            "Reconnect and negotiate a fresh protocol-1.30 Bridge session.");
    return automation::ApplicationProcessIdentity{peer->processIdentifier, *peer->processStartIdentity};
}

// Service support is checked before the peer, so a host without the lifecycle answers
// runtimeIncompatible even to a caller with no peer. Both checks come before pruning, so a request
// they refuse changes no owner.
TovikBridgeHandledResponse
TovikBridgeServer::handleHeldPointerRequest(const TovikBridgeRequest& request,
                                            const std::optional<TovikBridgePeer>& peer) {
    return platform::MainActor::run([&] {
        // The cast gives null for a service that does not implement the held-pointer protocol; one
        // that does may still report the lifecycle as unsupported. Both get the same refusal.
        const auto service = std::dynamic_pointer_cast<HeldPointerService>(services_->automation());
        if (!service || !service->supportsExactWindowHeldPointerLifecycle())
            throw heldPointerRefusal(
                Outcome::RefusalReason::runtimeIncompatible,
                "Exact-window held pointer lifecycle is unavailable on this Bridge host.",
                "Update the Bridge host to protocol 1.30 before retrying.");
        const automation::ApplicationProcessIdentity peerIdentity = heldPointerPeerGeneration(peer);

        if (request.is<TovikBridgeRequest::CreateExactWindowHeldPointerOwner>()) {
            pruneHeldPointerBridgeOwners(*service);
            const Owner owner = mappingHeldPointerErrors(
                [&] { return service->createExactWindowHeldPointerOwner(peerIdentity); });
            // Bound only after the service has issued the owner, so a failed create leaves no
            // entry. The binding starts open, with no pending begin and no active receipt.
            heldPointerBridgeOwners_.insert_or_assign(
                owner,
                TovikBridgeHeldPointerOwnerBinding{peerIdentity, std::nullopt, std::nullopt, std::nullopt});
            return readResponse(TovikBridgeResponse::exactWindowHeldPointerOwner(owner));
        }
        if (const auto* begin = request.payload<TovikBridgeRequest::BeginExactWindowHeldPointer>())
            return handleHeldPointerBegin(*begin, peerIdentity, *service);
        // Release and revoke need the same checks and bookkeeping, so they share a handler and
        // differ only in the service method passed to it.
        if (const auto* release = request.payload<TovikBridgeRequest::ReleaseExactWindowHeldPointer>())
            return handleHeldPointerTerminal(*release, peerIdentity, *service,
                                             &HeldPointerService::releaseExactWindowPointerHold);
        if (const auto* revoke = request.payload<TovikBridgeRequest::RevokeExactWindowHeldPointer>())
            return handleHeldPointerTerminal(*revoke, peerIdentity, *service,
                                             &HeldPointerService::revokeExactWindowPointerHold);
        if (const auto* disconnect =
                request.payload<TovikBridgeRequest::DisconnectExactWindowHeldPointerOwner>())
            return handleHeldPointerDisconnect(disconnect->owner, peerIdentity, *service);
        throw invalidRequest(request);
    });
}

// Works in three stages: reserve the owner by recording the pending target, let the service begin
// the hold, then replace the reservation with the receipt. If the reservation is gone after the
// call, the owner was taken away meanwhile and the new hold is revoked.
TovikBridgeHandledResponse
TovikBridgeServer::handleHeldPointerBegin(const TovikBridgeBeginHeldPointerRequest& request,
                                          const automation::ApplicationProcessIdentity& peerIdentity,
                                          HeldPointerService& service) {
    pruneHeldPointerBridgeOwners(service);
    if (!requireHeldPointerOwner(request.owner, peerIdentity).isOpen())
        throw heldPointerOwnerNotThisClients();
    const automation::DesktopTargetIdentity target =
        heldPointerWindowTarget(request.request.windowIdentity, request.request.windowBounds);
    {
        // requireHeldPointerOwner returned a copy, so the entry itself is looked up here. A
        // pending target or an active receipt blocks the begin, which limits an owner to one hold
        // at a time.
        const auto found = heldPointerBridgeOwners_.find(request.owner);
        if (found == heldPointerBridgeOwners_.end() || !found->second.isOpen() ||
            found->second.pendingBeginTarget || found->second.activeReceipt)
            throw heldPointerRefusal(Outcome::RefusalReason::invalidRequest,
                                     "Held pointer owner already has a pending or active hold.",
                                     "Finish or disconnect the existing hold before beginning another one.");
        // Recorded before the service call, so a second begin that arrives while this one is
        // suspended finds it and is refused.
        found->second.pendingBeginTarget = target;
    }
    // Comes after the reservation, so a refused begin is not reported as activity. The pid is that
    // of the target window's process, not the client's.
    if (automationActivityObserver_)
        automationActivityObserver_(request.request.windowIdentity.ownerProcessIdentifier);

    std::optional<automation::UIAutomationActionResult<automation::ExactWindowHeldPointerReceipt>> begun;
    try {
        begun.emplace(mappingHeldPointerErrors(
            [&] { return service.beginExactWindowPointerHold(request.owner, request.request); }));
    } catch (...) {
        // Without this the owner would stay pending and refuse later begins. The helper leaves the
        // entry alone if a disconnect has closed it during the call.
        clearHeldPointerPendingBeginTargetIfOpen(request.owner, target);
        throw;
    }

    // The service suspended: the owner may have been disconnected, closed or pruned meanwhile.
    const auto found = heldPointerBridgeOwners_.find(request.owner);
    if (found == heldPointerBridgeOwners_.end() || !found->second.isOpen() ||
        found->second.pendingBeginTarget != target) {
        // Nobody here holds the receipt now, so nobody could release the hold: a hold the service
        // still keeps ends at once (one that ended already only tells how).
        try {
            (void)service.revokeExactWindowPointerHold(request.owner, begun->payload);
        } catch (...) {
            // A failed revoke is only logged, because the client must still get the answer below.
            logger_.error("Held pointer of a disconnected owner could not be revoked: {}",
                          platform::loggedDescriptionOf(std::current_exception()));
        }
        std::optional<Outcome::DispatchUnitCount> unitCount;
        if (begun->outcome)
            if (const auto* dispatched =
                    begun->outcome->dispatchState().as<Outcome::DispatchState::Dispatched>())
                unitCount = dispatched->unitCount;
        // This is no refusal: the service has already accepted the begin. The failure therefore
        // says dispatched but unverified, carries the unit count the service reported, if any, and
        // names the window to observe.
        throw DesktopActionFailure::dispatchedUnverified(
            Outcome::Route::bridge,
            Outcome::Delivery{Outcome::Delivery::Mechanism::windowTargetedEvents,
                              Outcome::Delivery::Mode::background},
            Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, unitCount,
            "Held pointer owner disconnected before its begin receipt could be delivered.",
            "Treat the hold as terminal and observe the target before retrying.", std::nullopt)
            .attributed(heldPointerWindowReceipt(begun->payload.windowIdentity));
    }
    // No service call lies between these two assignments, so no other begin can find the owner
    // idle in between.
    found->second.pendingBeginTarget.reset();
    found->second.activeReceipt = begun->payload;
    return handledActionResponse(TovikBridgeResponse::exactWindowHeldPointerReceipt(begun->payload), *begun,
                                 TargetDisposition::requestPinned());
}

// The owner must belong to the caller but may be closed, so a client can still send a release
// after its owner was disconnected. The receipt is not compared with the recorded one beforehand;
// the service decides about it.
TovikBridgeHandledResponse
TovikBridgeServer::handleHeldPointerTerminal(const TovikBridgeFinishHeldPointerRequest& request,
                                             const automation::ApplicationProcessIdentity& peerIdentity,
                                             HeldPointerService& service,
                                             HeldPointerTerminalOperation operation) {
    pruneHeldPointerBridgeOwners(service);
    (void)requireHeldPointerOwner(request.owner, peerIdentity);
    if (automationActivityObserver_)
        automationActivityObserver_(request.receipt.windowIdentity.ownerProcessIdentifier);
    // If the service throws, the receipt stays recorded and the owner keeps refusing a new begin.
    const auto ended =
        mappingHeldPointerErrors([&] { return (service.*operation)(request.owner, request.receipt); });
    clearHeldPointerActiveReceiptIfMatching(request.owner, request.receipt);
    return handledActionResponse(TovikBridgeResponse::exactWindowHeldPointerTermination(ended.payload), ended,
                                 TargetDisposition::requestPinned());
}

// Has three ends. Nothing was held: the entry is erased. A hold was ended: the entry is kept as
// closed, with its receipt. The service threw a DesktopActionFailure: the entry is closed and the
// failure answered, with the window if one is known. Another exception passes through and leaves
// the owner open.
TovikBridgeHandledResponse
TovikBridgeServer::handleHeldPointerDisconnect(const Owner& owner,
                                               const automation::ApplicationProcessIdentity& peerIdentity,
                                               HeldPointerService& service) {
    pruneHeldPointerBridgeOwners(service);
    // A copy taken before the service call, so the window stays known even if the map entry
    // changes or disappears meanwhile.
    const TovikBridgeHeldPointerOwnerBinding binding = requireHeldPointerOwner(owner, peerIdentity);
    // The active hold names the window, or else a begin still at the service does. An idle owner
    // yields no target, and its failure is then rethrown as it came.
    const std::optional<automation::DesktopTargetIdentity> target =
        binding.activeReceipt ? heldPointerWindowTarget(binding.activeReceipt->windowIdentity,
                                                        binding.activeReceipt->windowBounds)
                              : binding.pendingBeginTarget;

    std::optional<
        automation::UIAutomationActionResult<std::optional<automation::ExactWindowHeldPointerTermination>>>
        disconnected;
    try {
        disconnected.emplace(
            mappingHeldPointerErrors([&] { return service.disconnectExactWindowHeldPointerOwner(owner); }));
    } catch (const DesktopActionFailure& failure) {
        markHeldPointerOwnerClosed(owner);
        const auto window = target ? target->exactWindow() : std::nullopt;
        if (!window)
            throw;
        const DesktopActionFailure routed =
            failure.attributed(heldPointerWindowReceipt(window->identity())).routed(Outcome::Route::bridge);
        // Returned instead of thrown, so that the mutation, with its outcome and resolved window,
        // travels along with the error.
        return TovikBridgeHandledResponse{
            TovikBridgeResponse::error(
                TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, routed, routed.description())),
            TovikBridgeHandledResponse::Mutation{routed.outcome(),
                                                 TargetDisposition::handlerResolved(*target)},
            std::nullopt, std::nullopt};
    }

    const std::optional<automation::ExactWindowHeldPointerTermination>& termination = disconnected->payload;
    if (!termination) {
        heldPointerBridgeOwners_.erase(owner);
    } else {
        // The entry may have been pruned during the call, hence the new lookup. The receipt comes
        // from the termination, so it is recorded even when the begin was still pending here.
        if (const auto found = heldPointerBridgeOwners_.find(owner);
            found != heldPointerBridgeOwners_.end()) {
            found->second.pendingBeginTarget.reset();
            found->second.activeReceipt = termination->receipt;
        }
        // Closed instead of erased: a release the client sent before it learned of the disconnect
        // must still find its owner.
        markHeldPointerOwnerClosed(owner);
    }
    return handledActionResponse(
        TovikBridgeResponse::exactWindowHeldPointerTermination(termination), *disconnected,
        termination ? TargetDisposition::requestPinned() : TargetDisposition::global());
}

// Returns a copy that callers can keep across a service call. The key is the whole owner, so a
// matching identifier alone does not find an entry.
TovikBridgeHeldPointerOwnerBinding
TovikBridgeServer::requireHeldPointerOwner(const Owner& owner,
                                           const automation::ApplicationProcessIdentity& peerIdentity) const {
    const auto found = heldPointerBridgeOwners_.find(owner);
    if (found == heldPointerBridgeOwners_.end() || !(found->second.peerIdentity == peerIdentity))
        throw heldPointerOwnerNotThisClients();
    return found->second;
}

// Cleanup is driven by requests, whichever client sends them. It drops owners whose client process
// is gone and closed owners whose retention time is over.
void TovikBridgeServer::pruneHeldPointerBridgeOwners(HeldPointerService& service) {
    const platform::ContinuousClock::time_point now = heldPointerClock_();
    // Collected first: every disconnect below suspends, and other requests change the map meanwhile.
    std::vector<Owner> stale;
    for (const auto& [owner, binding] : heldPointerBridgeOwners_) {
        const bool generationGone = processStartIdentityProvider_(binding.peerIdentity.processIdentifier) !=
                                    binding.peerIdentity.processStartIdentity;
        // The limit is inclusive: with a retention of 60 seconds, an owner closed 59.999999999
        // seconds ago stays and one closed exactly 60 seconds ago goes.
        if (generationGone ||
            (binding.closedAt && *binding.closedAt + heldPointerClosedOwnerRetention <= now))
            stale.push_back(owner);
    }
    for (const Owner& owner : stale) {
        bool endInService = true;
        if (const auto found = heldPointerBridgeOwners_.find(owner);
            found != heldPointerBridgeOwners_.end()) {
            endInService = found->second.isOpen();
            // Erased before the service is called, so a request that runs while the disconnect is
            // suspended can neither use this owner nor collect it again.
            heldPointerBridgeOwners_.erase(found);
        }
        // A closed owner has already been through a disconnect, so only its map entry is dropped.
        if (!endInService)
            continue;
        try {
            (void)service.disconnectExactWindowHeldPointerOwner(owner);
        } catch (...) {
            // One failed cleanup must stop neither the remaining ones nor the request that set off
            // the pruning.
            logger_.error("Stale held pointer owner cleanup failed: {}",
                          platform::loggedDescriptionOf(std::current_exception()));
        }
    }
    enforceHeldPointerClosedOwnerCapacity();
}

void TovikBridgeServer::markHeldPointerOwnerClosed(const Owner& owner) {
    const auto found = heldPointerBridgeOwners_.find(owner);
    if (found == heldPointerBridgeOwners_.end())
        return;
    // The first closing time is kept; otherwise each repeated disconnect would extend the
    // retention.
    if (!found->second.closedAt)
        found->second.closedAt = heldPointerClock_();
    enforceHeldPointerClosedOwnerCapacity();
}

// A receipt other than the recorded one changes nothing, and a closed entry keeps its receipt even
// after a matching release.
void TovikBridgeServer::clearHeldPointerActiveReceiptIfMatching(
    const Owner& owner, const automation::ExactWindowHeldPointerReceipt& receipt) {
    const auto found = heldPointerBridgeOwners_.find(owner);
    if (found != heldPointerBridgeOwners_.end() && found->second.isOpen() &&
        found->second.activeReceipt == receipt)
        found->second.activeReceipt.reset();
}

void TovikBridgeServer::clearHeldPointerPendingBeginTargetIfOpen(
    const Owner& owner, const automation::DesktopTargetIdentity& target) {
    const auto found = heldPointerBridgeOwners_.find(owner);
    if (found != heldPointerBridgeOwners_.end() && found->second.isOpen() &&
        found->second.pendingBeginTarget == target)
        found->second.pendingBeginTarget.reset();
}

// Counts and evicts closed owners only, so open ones stay however many there are. Eviction just
// removes the map entry and does not call the service.
void TovikBridgeServer::enforceHeldPointerClosedOwnerCapacity() {
    struct ClosedOwner {
        Owner owner;
        platform::ContinuousClock::time_point closedAt;
    };
    std::vector<ClosedOwner> closed;
    for (const auto& [owner, binding] : heldPointerBridgeOwners_)
        if (binding.closedAt)
            closed.push_back(ClosedOwner{owner, *binding.closedAt});
    // Signed, so a count below the capacity gives a negative number instead of wrapping: 3 closed
    // owners against 256 give -253 and nothing goes, while 257 give 1 and the earliest closed one
    // goes.
    const std::int64_t excess = std::ssize(closed) - heldPointerClosedOwnerCapacity;
    if (excess <= 0)
        return;
    std::stable_sort(closed.begin(), closed.end(),
                     [](const ClosedOwner& a, const ClosedOwner& b) { return a.closedAt < b.closedAt; });
    for (std::int64_t index = 0; index < excess; ++index)
        heldPointerBridgeOwners_.erase(closed[static_cast<std::size_t>(index)].owner);
}

} // namespace tovik::bridge
