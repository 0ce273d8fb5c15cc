/*
 * Runs maintenance passes over the registry: they expire tombstones, end unclaimed grants past
 * their time and clean up sessions whose owning process has gone. beginMaintenance only starts the
 * clean-ups and discards and hands back their tasks, while performMaintenance runs the same pass
 * and waits for them. A reclaimed grant moves to Ending with the ID of its attempt, and an outcome
 * is applied only while the grant still holds that ID. The waiting pass and the background task
 * may therefore both settle one attempt, and the second call changes nothing.
 */
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"

namespace tovik::bridge {

// With reclaimAllSessions set, expiry times and process probes are not consulted: unclaimed grants
// end and claimed sessions are reclaimed even if their owner is alive.
TovikBridgeBrowserHandoffGrantRegistry::MaintenanceWork
TovikBridgeBrowserHandoffGrantRegistry::beginMaintenance(bool reclaimAllSessions) {
    return platform::MainActor::run([&] {
        MaintenanceWork work;
        const std::int64_t now = now_();
        // The comparison is strict: a tombstone expiring at 1000 survives a pass at 1000 and goes
        // at 1001.
        std::erase_if(endedSessions_,
                      [now](const auto& entry) { return entry.second.expiresAtUnixMilliseconds < now; });
        std::erase_if(endedClaims_,
                      [now](const auto& entry) { return entry.second.expiresAtUnixMilliseconds < now; });
        // Grants are left as they are without a provider, since nothing could clean up their
        // sessions or discard their authorisations.
        if (!provider_)
            return work;

        const auto reclaims = [&](const Claim& claim) {
            if (reclaimAllSessions)
                return true;
            const std::int32_t pid = claim.caller.process.processIdentifier;
            const std::optional<std::uint64_t> startIdentity = processStartIdentity_(pid);
            // A process ID can be reused, so a different start identity means the owner has exited
            // even though the ID is alive. An unreadable identity proves nothing and leaves the
            // decision to the presence check.
            if (startIdentity && *startIdentity != claim.caller.process.processStartIdentity)
                return true;
            // Only a definite "not present" reclaims; an unknown presence is nullopt, compares
            // unequal and keeps the session.
            return processPresence_(pid) == std::optional<bool>(false);
        };

        std::vector<platform::UUID> expiredAuthorizations;
        // The loop walks a copy because endGrant takes entries out of grants_ on the way.
        const std::vector<std::pair<platform::UUID, Grant>> snapshot(grants_.begin(), grants_.end());
        for (const auto& [grantID, grant] : snapshot) {
            const bool unclaimed = grant.state.is<State::Reserved>() || grant.state.is<State::Pending>();
            if (unclaimed) {
                if (reclaimAllSessions || grant.expiresAtUnixMilliseconds < now) {
                    if (const auto authorizationID = endGrant(grants_.find(grantID)))
                        expiredAuthorizations.push_back(*authorizationID);
                }
                continue;
            }
            // In flight and ending grants are left alone.
            const auto session = claimedSession(grant.state);
            if (!session || !reclaims(session->claim))
                continue;

            // An explicit end that failed earlier left its wish for a tombstone in the latest
            // generation. Reading it before the new attempt replaces that generation carries it
            // over.
            const auto generation = latestCleanupGenerations_.find(session->response.sessionID);
            const bool recordsEndedTombstone =
                generation != latestCleanupGenerations_.end() && generation->second.recordsEndedTombstone;
            auto attempt = makeSessionCleanupAttempt(grantID, session->claim, session->response, provider_,
                                                     recordsEndedTombstone);
            // No free invalidation slot: the next pass tries again.
            if (!attempt)
                continue;
            // Storing the attempt ID and task in the state lets endSession join this attempt
            // instead of starting a second one.
            grants_.at(grantID).state =
                State::ending(attempt->claim, attempt->response, attempt->attemptID, attempt->task);
            work.sessionCleanupAttempts.push_back(std::move(*attempt));
        }

        const std::vector<platform::UUID> pendingSessions(pendingCleanupSessionIDs_.begin(),
                                                          pendingCleanupSessionIDs_.end());
        for (const auto& sessionID : pendingSessions) {
            // If a clean-up for this session is already running, its attempt is returned, so
            // overlapping passes wait for the same one.
            if (auto attempt = startPendingCleanup(sessionID, provider_))
                work.pendingCleanupAttempts.push_back(std::move(*attempt));
        }

        for (const auto& authorizationID : expiredAuthorizations)
            work.authorizationDiscards.push_back(discardAuthorization(authorizationID));

        // Every reclaimed session is settled even when the caller drops the work.
        const std::weak_ptr<TovikBridgeBrowserHandoffGrantRegistry> weakRegistry = weak_from_this();
        for (const auto& attempt : work.sessionCleanupAttempts) {
            startMainActorTask<void>([weakRegistry, attempt] {
                const CleanupAttemptOutcome outcome = attempt.task.value();
                if (const auto registry = weakRegistry.lock())
                    registry->settleOrphanedSession(attempt, outcome);
            });
        }
        return work;
    });
}

void TovikBridgeBrowserHandoffGrantRegistry::performMaintenance() {
    platform::MainActor::run([&] {
        const MaintenanceWork work = beginMaintenance(false);
        // A discard that never returns must not hold up every later handoff and session request
        // that awaits this pass, nor may a crowd of them add up: all of them share one clean-up
        // time-out, counted from the pass like each clean-up's own, and run on past it.
        const auto discardsEnded = work.authorizationDiscards.empty()
                                       ? nullptr
                                       : endedWithinCleanupTimeout(work.authorizationDiscards);
        // startPendingCleanup also settles each attempt in the background; whichever comes second
        // finds no active attempt and returns.
        for (const auto& attempt : work.pendingCleanupAttempts) {
            const CleanupAttemptOutcome outcome = attempt.task.value();
            settlePendingCleanup(attempt, outcome);
        }
        if (discardsEnded)
            (void)discardsEnded->value();
        for (const auto& attempt : work.sessionCleanupAttempts) {
            const CleanupAttemptOutcome outcome = attempt.task.value();
            settleOrphanedSession(attempt, outcome);
        }
    });
}

void TovikBridgeBrowserHandoffGrantRegistry::settleOrphanedSession(const SessionCleanupAttempt& attempt,
                                                                   const CleanupAttemptOutcome& outcome) {
    const auto found = grants_.find(attempt.grantID);
    if (found == grants_.end())
        return;
    const auto* ending = found->second.state.as<State::Ending>();
    // The claim and response stay the same when a session is reclaimed again, so only the attempt
    // ID keeps an old attempt's time-out from undoing a newer one.
    if (!ending || !(ending->claim == attempt.claim) || !(ending->response == attempt.response) ||
        ending->attemptID != attempt.attemptID)
        return;
    if (outcome.isConfirmed()) {
        settleConfirmedSessionCleanup(attempt.grantID, attempt.claim, attempt.response, attempt.attemptID);
        return;
    }
    // Not added to the pending clean-ups: while the owner stays gone the next pass reclaims it again.
    found->second.state = State::cleanupPending(attempt.claim, attempt.response);
}

// Two detached tasks race to finish one waiter: true means every task ended first, false that the
// time-out passed. The tasks themselves are not cancelled on a time-out.
std::shared_ptr<TovikBridgeBrowserHandoffGrantRegistry::SingleResultWaiter<bool>>
TovikBridgeBrowserHandoffGrantRegistry::endedWithinCleanupTimeout(
    std::vector<platform::Task<void>> tasks) const {
    const auto waiter = SingleResultWaiter<bool>::make();
    const auto bound = platform::Task<void>::detached(
        [sleep = sleep_, timeout = std::chrono::milliseconds(cleanupAttemptTimeoutMilliseconds_), waiter] {
            try {
                sleep(timeout);
            } catch (...) {
                return; // cancelled once the tasks had ended
            }
            waiter->finish(false);
        });
    // One watcher for all of them, whatever order they end in.
    platform::Task<void>::detached([tasks = std::move(tasks), waiter, bound] {
        // Waiting one after another costs nothing extra, as the loop ends when the slowest task
        // does.
        for (const auto& task : tasks) {
            try {
                task.value();
            } catch (...) {
                // Only its end matters here.
            }
        }
        if (waiter->finish(true))
            bound.cancel();
    });
    return waiter;
}

} // namespace tovik::bridge
