/*
 * Ends browser sessions on request and holds the clean-up machinery that maintenance passes use
 * too. Every clean-up runs as an attempt that takes one of a session's slots, becomes its latest
 * generation and races the provider's answer against a time-out. Whoever waits for an attempt
 * applies its outcome, and a yes that comes after the time-out is applied by the attempt's own
 * watcher. Settling checks the attempt ID against the latest generation or active attempt, so it
 * may be called more than once and an outdated attempt cannot touch newer state.
 */
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"

namespace tovik::bridge {

namespace {

TovikBridgeErrorEnvelope sessionEndInvalid() {
    return TovikBridgeBrowserHandoffGrantRegistry::sessionError(
        TovikBridgeErrorCode::invalidRequest, std::string(TovikBridgeBrowserSessionErrorContext::invalid),
        "Browser session is unknown or invalid");
}
TovikBridgeErrorEnvelope sessionEndWrongOwner() {
    return TovikBridgeBrowserHandoffGrantRegistry::sessionError(
        TovikBridgeErrorCode::unauthorizedClient,
        std::string(TovikBridgeBrowserSessionErrorContext::wrongOwner),
        "Browser session belongs to another authenticated caller");
}
TovikBridgeErrorEnvelope sessionEndWithoutProvider() {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                    "This Bridge host has no scoped browser session provider");
}
TovikBridgeErrorEnvelope sessionEndWithoutInvalidationSlot() {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy,
                                    "Browser session cleanup is still awaiting an invalidation slot");
}
TovikBridgeErrorEnvelope sessionEndNotConfirmed() {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy,
                                    "Browser session cleanup is not yet confirmed");
}

// With two slots a session can be tried again while one timed-out call still hangs. A third
// attempt is refused until a call returns, which bounds the calls a stuck provider can pile up.
constexpr std::size_t kInvalidationSlotsPerSession = 2;

} // namespace

// Returns only when the session is confirmed as ended, now or earlier, and throws in every other
// case. Ownership is checked before anything is joined or started, so another caller cannot affect
// the session.
void TovikBridgeBrowserHandoffGrantRegistry::endSession(const platform::UUID& sessionID,
                                                        const TovikBridgeBrowserSessionCaller& caller) {
    platform::MainActor::run([&] {
        // Has to come before the lookups: it expires old tombstones and may itself reclaim and
        // settle this very session.
        performMaintenance();

        // Ending a session again is harmless for its owner while the tombstone lasts; after that
        // the session is reported as unknown.
        if (const auto ended = endedSessions_.find(sessionID); ended != endedSessions_.end()) {
            if (ended->second.caller == caller)
                return;
            throw sessionEndWrongOwner();
        }
        const auto found = sessionGrant(sessionID);
        if (found == grants_.end())
            throw sessionEndInvalid();

        // Copies, since starting an attempt replaces the state they come from.
        std::optional<Claim> claim;
        std::optional<TovikBridgeBrowserSessionBootstrapResponse> response;
        std::optional<SessionCleanupAttempt> running;
        // A session whose earlier clean-up failed takes this branch and gets a new attempt, while
        // one in Ending already has an attempt to join.
        if (const auto session = claimedSession(found->second.state)) {
            claim = session->claim;
            response = session->response;
        } else if (const auto* ending = found->second.state.as<State::Ending>()) {
            claim = ending->claim;
            response = ending->response;
            running = SessionCleanupAttempt{found->first, ending->claim, ending->response, ending->attemptID,
                                            ending->task};
        }
        // In flight, reserved and pending grants name no session yet.
        if (!claim || !response || response->sessionID != sessionID)
            throw sessionEndInvalid();
        if (claim->caller != caller)
            throw sessionEndWrongOwner();

        SessionCleanupAttempt attempt = [&] {
            if (running) {
                // Joins the running attempt, whose confirmation now counts as this explicit end.
                promoteCleanupGenerationToExplicitEnd(sessionID, running->attemptID);
                return *running;
            }
            if (!provider_)
                throw sessionEndWithoutProvider();
            // The last argument marks this as an explicit end, so a confirmation leaves
            // tombstones, including one that arrives after the time-out.
            auto started = makeSessionCleanupAttempt(found->first, *claim, *response, provider_, true);
            if (!started)
                throw sessionEndWithoutInvalidationSlot();
            found->second.state =
                State::ending(started->claim, started->response, started->attemptID, started->task);
            return *started;
        }();

        // Not cut short when this request is cancelled: the outcome is applied even when its
        // connection has gone.
        const CleanupAttemptOutcome outcome = attempt.task.value();
        if (outcome.isConfirmed()) {
            settleConfirmedSessionCleanup(attempt.grantID, attempt.claim, attempt.response,
                                          attempt.attemptID);
            return;
        }
        // The grant is looked up again because it may have been settled or removed during the
        // wait, which would leave the earlier iterator dangling.
        if (const auto current = grants_.find(attempt.grantID); current != grants_.end()) {
            const auto* ending = current->second.state.as<State::Ending>();
            if (ending && ending->claim == attempt.claim && ending->response == attempt.response &&
                ending->attemptID == attempt.attemptID)
                current->second.state = State::cleanupPending(attempt.claim, attempt.response);
        }
        throw sessionEndNotConfirmed();
    });
}

// Prepares an attempt that first waits for the session's running operations and then calls the
// provider. The time-out covers both, so slow operations can use it up before the provider is
// asked. The caller must store the result in the grant's state; this method does not.
std::optional<TovikBridgeBrowserHandoffGrantRegistry::SessionCleanupAttempt>
TovikBridgeBrowserHandoffGrantRegistry::makeSessionCleanupAttempt(
    const platform::UUID& grantID, const Claim& claim,
    const TovikBridgeBrowserSessionBootstrapResponse& response,
    const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider,
    bool recordsEndedTombstone) {
    const platform::UUID attemptID = platform::UUID::random();
    const platform::UUID sessionID = response.sessionID;
    // Held weakly so that a clean-up stuck in the provider does not keep the registry alive.
    const std::weak_ptr<TovikBridgeBrowserHandoffGrantRegistry> weakRegistry = weak_from_this();
    auto operation = [weakRegistry, provider, sessionID]() -> bool {
        const auto registry = weakRegistry.lock();
        if (!registry)
            return false;
        // Cancellation is checked after the drain, so an attempt that timed out while waiting does
        // not go on to call the provider.
        if (!registry->waitForSessionOperationsToDrain(sessionID) || platform::isCancelled())
            return false;
        return provider->cleanUpBrowserSession(sessionID);
    };
    auto task = makeCleanupAttemptTask(sessionID, attemptID, recordsEndedTombstone, std::move(operation));
    if (!task)
        return std::nullopt;
    return SessionCleanupAttempt{grantID, claim, response, attemptID, std::move(*task)};
}

// Starts the operation, a watcher and a deadline, and returns a task that yields whichever outcome
// comes first. When the session has no free slot it returns nullopt and leaves all state
// unchanged.
std::optional<TovikBridgeBrowserHandoffGrantRegistry::CleanupAttemptTask>
TovikBridgeBrowserHandoffGrantRegistry::makeCleanupAttemptTask(const platform::UUID& sessionID,
                                                               const platform::UUID& attemptID,
                                                               bool recordsEndedTombstone,
                                                               std::function<bool()> operation) {
    const platform::UUID callID = platform::UUID::random();
    if (const auto calls = activeProviderCleanupCallIDs_.find(sessionID);
        calls != activeProviderCleanupCallIDs_.end() && calls->second.size() >= kInvalidationSlotsPerSession)
        return std::nullopt;
    // The slot is taken and the generation replaced before any task starts, so the watcher finds
    // both in place. From here on a late yes from an older attempt no longer matches and is
    // ignored.
    activeProviderCleanupCallIDs_[sessionID].insert(callID);
    latestCleanupGenerations_.insert_or_assign(sessionID,
                                               CleanupGeneration{attemptID, recordsEndedTombstone});

    const auto waiter = SingleResultWaiter<CleanupAttemptOutcome>::make();
    const std::weak_ptr<TovikBridgeBrowserHandoffGrantRegistry> weakRegistry = weak_from_this();

    // An exception counts as "not confirmed", the same as a refusal, so the session stays open to
    // a retry.
    const auto operationTask = startMainActorTask<bool>([operation = std::move(operation)] {
        try {
            return operation();
        } catch (...) {
            return false;
        }
    });
    // The watcher: the provider's answer decides the attempt unless the deadline came first, and
    // a late yes still ends the session. The call keeps its slot until it returns, however late.
    startMainActorTask<void>([operationTask, waiter, weakRegistry, sessionID, callID, attemptID] {
        bool confirmed = false;
        try {
            confirmed = operationTask.value();
        } catch (...) {
            confirmed = false;
        }
        // finish tells whether this answer was the first result. With a time-out of 5000 ms, a yes
        // after 7000 ms gets false here, and the late path below settles it.
        const bool decided = waiter->finish(CleanupAttemptOutcome::completed(confirmed));
        const auto registry = weakRegistry.lock();
        if (!registry)
            return;
        // Frees the slot for every answer, late or not, and before the late settlement.
        registry->finishProviderCleanupCall(sessionID, callID);
        if (confirmed && !decided)
            registry->settleLateCleanupSuccess(sessionID, attemptID);
    });
    // The deadline runs from the attempt's admission, so it sleeps outside the main domain.
    const auto deadline = platform::Task<void>::detached(
        [sleep = sleep_, timeout = std::chrono::milliseconds(cleanupAttemptTimeoutMilliseconds_), waiter,
         operationTask] {
            try {
                sleep(timeout);
            } catch (...) {
                return; // cancelled: the attempt was decided first
            }
            // Cancelling stops an operation that is still draining. A provider call already under
            // way may run on, and keeps its slot while it does.
            platform::MainActor::run([&] {
                if (waiter->finish(CleanupAttemptOutcome::timedOut()))
                    operationTask.cancel();
            });
        });
    return startMainActorTask<CleanupAttemptOutcome>([waiter, deadline] {
        CleanupAttemptOutcome outcome = waiter->value();
        deadline.cancel();
        return outcome;
    });
}

// Removes the grant of a confirmed session and, for an explicit end, records its tombstones. claim
// is still read after the grant is gone, so callers must pass copies and not references into the
// grant's state.
void TovikBridgeBrowserHandoffGrantRegistry::settleConfirmedSessionCleanup(
    const platform::UUID& grantID, const Claim& claim,
    const TovikBridgeBrowserSessionBootstrapResponse& response, const platform::UUID& attemptID) {
    const platform::UUID sessionID = response.sessionID;
    const auto generation = latestCleanupGenerations_.find(sessionID);
    // Also makes repeated calls harmless, since the first settlement erases the generation.
    if (generation == latestCleanupGenerations_.end() || generation->second.attemptID != attemptID)
        return;
    const auto found = grants_.find(grantID);
    if (found == grants_.end())
        return;
    const State& state = found->second.state;
    // CleanupPending carries no attempt ID, so there the generation check above is what ties the
    // grant to this attempt. It lets a late yes settle a grant that has already timed out.
    const bool matches = state.visit(platform::Overloaded{
        [&](const State::CleanupPending& pending) {
            return pending.claim == claim && pending.response == response;
        },
        [&](const State::Ending& ending) {
            return ending.claim == claim && ending.response == response && ending.attemptID == attemptID;
        },
        [](const auto&) { return false; },
    });
    if (!matches)
        return;

    // Read before the generation is erased below, which would invalidate the iterator.
    const bool recordsEndedTombstone = generation->second.recordsEndedTombstone;
    sessionGrantIDs_.erase(sessionID);
    (void)endGrant(found);
    latestCleanupGenerations_.erase(sessionID);
    if (!recordsEndedTombstone)
        return;
    // Both tombstones get the same expiry, so the session and its claim are forgotten together
    // unless trimming removes one sooner.
    const std::int64_t expiresAt = clampedExpiry(now_(), lifetimeMilliseconds_);
    endedSessions_.insert_or_assign(sessionID, EndedSession{claim.caller, expiresAt});
    endedClaims_.insert_or_assign(claim.claimID, EndedClaim{claim.caller, expiresAt});
    trimEndedTombstones();
}

// Used when an explicit end joins a reclaim already running, which would otherwise leave no
// tombstone. Does nothing if a newer attempt has taken over.
void TovikBridgeBrowserHandoffGrantRegistry::promoteCleanupGenerationToExplicitEnd(
    const platform::UUID& sessionID, const platform::UUID& attemptID) {
    const auto generation = latestCleanupGenerations_.find(sessionID);
    if (generation != latestCleanupGenerations_.end() && generation->second.attemptID == attemptID)
        generation->second.recordsEndedTombstone = true;
}

void TovikBridgeBrowserHandoffGrantRegistry::finishProviderCleanupCall(const platform::UUID& sessionID,
                                                                       const platform::UUID& callID) {
    const auto calls = activeProviderCleanupCallIDs_.find(sessionID);
    if (calls == activeProviderCleanupCallIDs_.end())
        return;
    // Drops the session's entry with its last call, so the map holds no empty sets.
    if (calls->second.erase(callID) != 0 && calls->second.empty())
        activeProviderCleanupCallIDs_.erase(calls);
}

// Applies a yes that lost to the time-out. The session is either a pending clean-up without a
// grant or still has its grant; if a newer attempt has started, the answer is ignored.
void TovikBridgeBrowserHandoffGrantRegistry::settleLateCleanupSuccess(const platform::UUID& sessionID,
                                                                      const platform::UUID& attemptID) {
    const auto generation = latestCleanupGenerations_.find(sessionID);
    if (generation == latestCleanupGenerations_.end() || generation->second.attemptID != attemptID)
        return;

    if (pendingCleanupSessionIDs_.contains(sessionID)) {
        pendingCleanupSessionIDs_.erase(sessionID);
        // The time-out may not have been applied yet. Removing the active attempt here makes the
        // settlement that follows find nothing to do.
        if (const auto active = activePendingCleanupAttempts_.find(sessionID);
            active != activePendingCleanupAttempts_.end() && active->second.attemptID == attemptID)
            activePendingCleanupAttempts_.erase(active);
        latestCleanupGenerations_.erase(generation);
        return;
    }

    const auto found = sessionGrant(sessionID);
    if (found == grants_.end())
        return;
    if (const auto* pending = found->second.state.as<State::CleanupPending>()) {
        // Copied because settling destroys the grant that pending points into.
        const Claim claim = pending->claim;
        const TovikBridgeBrowserSessionBootstrapResponse response = pending->response;
        settleConfirmedSessionCleanup(found->first, claim, response, attemptID);
    } else if (const auto* ending = found->second.state.as<State::Ending>();
               ending && ending->attemptID == attemptID) {
        const Claim claim = ending->claim;
        const TovikBridgeBrowserSessionBootstrapResponse response = ending->response;
        settleConfirmedSessionCleanup(found->first, claim, response, attemptID);
    }
}

// Limits each map to capacity_ by dropping the tombstones that expire soonest. With a capacity of
// 2 and expiries 30, 10 and 20, the one at 10 goes.
void TovikBridgeBrowserHandoffGrantRegistry::trimEndedTombstones() {
    const auto trim = [this](auto& tombstones) {
        while (static_cast<std::int64_t>(tombstones.size()) > capacity_) {
            auto earliest = tombstones.begin();
            for (auto entry = tombstones.begin(); entry != tombstones.end(); ++entry) {
                if (entry->second.expiresAtUnixMilliseconds < earliest->second.expiresAtUnixMilliseconds)
                    earliest = entry;
            }
            tombstones.erase(earliest);
        }
    };
    trim(endedSessions_);
    trim(endedClaims_);
}

// Returns the running attempt if there is one, otherwise starts one. The result is nullopt when
// the session is not pending or has no free slot.
std::optional<TovikBridgeBrowserHandoffGrantRegistry::PendingCleanupAttempt>
TovikBridgeBrowserHandoffGrantRegistry::startPendingCleanup(
    const platform::UUID& sessionID,
    const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider) {
    if (!pendingCleanupSessionIDs_.contains(sessionID))
        return std::nullopt;
    if (const auto active = activePendingCleanupAttempts_.find(sessionID);
        active != activePendingCleanupAttempts_.end())
        return active->second;
    const platform::UUID attemptID = platform::UUID::random();
    // There are no session operations to drain on this path, and false means that a confirmation
    // leaves no tombstone.
    auto task = makeCleanupAttemptTask(sessionID, attemptID, false, [provider, sessionID] {
        return provider->cleanUpBrowserSession(sessionID);
    });
    if (!task)
        return std::nullopt;
    PendingCleanupAttempt attempt{sessionID, attemptID, std::move(*task)};
    // Registered before the settling task starts, because settlePendingCleanup ignores an attempt
    // that is not the active one.
    activePendingCleanupAttempts_.insert_or_assign(sessionID, attempt);
    const std::weak_ptr<TovikBridgeBrowserHandoffGrantRegistry> weakRegistry = weak_from_this();
    // Settles the attempt even if the caller drops it, as a pass from beginMaintenance may.
    startMainActorTask<void>([weakRegistry, attempt] {
        const CleanupAttemptOutcome outcome = attempt.task.value();
        if (const auto registry = weakRegistry.lock())
            registry->settlePendingCleanup(attempt, outcome);
    });
    return attempt;
}

// Waits for the outcome but does not report it; a session that is still unconfirmed stays pending
// for a later pass.
void TovikBridgeBrowserHandoffGrantRegistry::retryPendingCleanup(
    const platform::UUID& sessionID,
    const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider) {
    platform::MainActor::run([&] {
        const auto attempt = startPendingCleanup(sessionID, provider);
        if (!attempt)
            return;
        const CleanupAttemptOutcome outcome = attempt->task.value();
        settlePendingCleanup(*attempt, outcome);
    });
}

// The background task and any waiters all call this. The first call removes the active attempt and
// the others return at the check.
void TovikBridgeBrowserHandoffGrantRegistry::settlePendingCleanup(const PendingCleanupAttempt& attempt,
                                                                  const CleanupAttemptOutcome& outcome) {
    const auto active = activePendingCleanupAttempts_.find(attempt.sessionID);
    if (active == activePendingCleanupAttempts_.end() || active->second.attemptID != attempt.attemptID)
        return;
    activePendingCleanupAttempts_.erase(active);
    // The session ID and its generation both stay, so a later pass can try again and a late yes
    // can still be matched.
    if (!outcome.isConfirmed())
        return;
    pendingCleanupSessionIDs_.erase(attempt.sessionID);
    if (const auto generation = latestCleanupGenerations_.find(attempt.sessionID);
        generation != latestCleanupGenerations_.end() && generation->second.attemptID == attempt.attemptID)
        latestCleanupGenerations_.erase(generation);
}

} // namespace tovik::bridge
