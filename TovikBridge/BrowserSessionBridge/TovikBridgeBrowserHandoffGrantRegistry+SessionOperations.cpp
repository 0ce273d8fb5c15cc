#include <stop_token>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"

namespace tovik::bridge {

namespace {

using SessionErrorContext = std::string_view;

TovikBridgeErrorEnvelope sessionOperationRefusal(TovikBridgeErrorCode code, SessionErrorContext context,
                                                 std::string message) {
    return TovikBridgeBrowserHandoffGrantRegistry::sessionError(code, std::string(context),
                                                                std::move(message));
}

TovikBridgeErrorEnvelope sessionOperationEnded() {
    return sessionOperationRefusal(TovikBridgeErrorCode::invalidRequest,
                                   TovikBridgeBrowserSessionErrorContext::ended, "Browser session has ended");
}
TovikBridgeErrorEnvelope sessionOperationEnding() {
    return sessionOperationRefusal(TovikBridgeErrorCode::invalidRequest,
                                   TovikBridgeBrowserSessionErrorContext::ended, "Browser session is ending");
}
TovikBridgeErrorEnvelope sessionOperationCleanupPending() {
    return sessionOperationRefusal(TovikBridgeErrorCode::invalidRequest,
                                   TovikBridgeBrowserSessionErrorContext::ended,
                                   "Browser session cleanup remains pending");
}
TovikBridgeErrorEnvelope sessionOperationInvalid() {
    return sessionOperationRefusal(TovikBridgeErrorCode::invalidRequest,
                                   TovikBridgeBrowserSessionErrorContext::invalid,
                                   "Browser session is unknown or invalid");
}
TovikBridgeErrorEnvelope sessionOperationWrongOwner() {
    return sessionOperationRefusal(TovikBridgeErrorCode::unauthorizedClient,
                                   TovikBridgeBrowserSessionErrorContext::wrongOwner,
                                   "Browser session belongs to another authenticated caller");
}

} // namespace

TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease
TovikBridgeBrowserHandoffGrantRegistry::authorizeSession(const platform::UUID& sessionID,
                                                         const TovikBridgeBrowserSessionCaller& caller) {
    return platform::MainActor::run([&] {
        platform::checkCancellation();
        performMaintenance();
        platform::checkCancellation();

        if (const auto ended = endedSessions_.find(sessionID); ended != endedSessions_.end())
            throw ended->second.caller == caller ? sessionOperationEnded() : sessionOperationWrongOwner();

        const auto grant = sessionGrant(sessionID);
        if (grant == grants_.end())
            throw sessionOperationInvalid();

        grant->second.state.visit(platform::Overloaded{
            [&](const State::Succeeded& succeeded) {
                if (succeeded.response.sessionID != sessionID)
                    throw sessionOperationInvalid();
                if (succeeded.claim.caller != caller)
                    throw sessionOperationWrongOwner();
            },
            [&](const State::Ending& ending) {
                if (ending.response.sessionID != sessionID)
                    throw sessionOperationInvalid();
                throw ending.claim.caller == caller ? sessionOperationEnding() : sessionOperationWrongOwner();
            },
            [&](const State::CleanupPending& pending) {
                if (pending.response.sessionID != sessionID)
                    throw sessionOperationInvalid();
                throw pending.claim.caller == caller ? sessionOperationCleanupPending()
                                                     : sessionOperationWrongOwner();
            },
            [&](const State::InFlight&) { throw sessionOperationInvalid(); },
            [&](const State::Reserved&) { throw sessionOperationInvalid(); },
            [&](const State::Pending&) { throw sessionOperationInvalid(); },
        });

        SessionOperationLease lease{sessionID, platform::UUID::random()};
        activeOperationTokens_[sessionID].insert(lease.token);
        return lease;
    });
}

void TovikBridgeBrowserHandoffGrantRegistry::completeSessionOperation(const SessionOperationLease& lease) {
    platform::MainActor::run([&] {
        const auto tokens = activeOperationTokens_.find(lease.sessionID);
        if (tokens == activeOperationTokens_.end())
            return;
        if (tokens->second.erase(lease.token) == 0)
            return;
        if (!tokens->second.empty())
            return;
        activeOperationTokens_.erase(tokens);
        const auto waiters = operationDrainWaiters_.find(lease.sessionID);
        if (waiters == operationDrainWaiters_.end())
            return;
        const auto drained = std::move(waiters->second);
        operationDrainWaiters_.erase(waiters);
        // A cancelled wait already holds its false; finishing it again changes nothing.
        for (const auto& [waiterID, waiter] : drained)
            waiter->finish(true);
    });
}

bool TovikBridgeBrowserHandoffGrantRegistry::waitForSessionOperationsToDrain(
    const platform::UUID& sessionID) {
    return platform::MainActor::run([&] {
        const auto tokens = activeOperationTokens_.find(sessionID);
        if (tokens == activeOperationTokens_.end() || tokens->second.empty())
            return true;

        const platform::UUID waiterID = platform::UUID::random();
        const auto waiter = SingleResultWaiter<bool>::make();
        operationDrainWaiters_[sessionID].insert_or_assign(waiterID, waiter);

        // The handler may run on whichever thread cancels the task (or here, at once, when the task
        // is already cancelled), so it touches only the waiter and leaves the forgetting of the
        // waiter to a task of the main domain.
        const std::weak_ptr<TovikBridgeBrowserHandoffGrantRegistry> weakRegistry = weak_from_this();
        const std::stop_callback onCancel(
            platform::detail::currentTaskContext().cancellation, [waiter, weakRegistry, sessionID, waiterID] {
                waiter->finish(false);
                try {
                    startMainActorTask<void>([weakRegistry, sessionID, waiterID] {
                        if (const auto registry = weakRegistry.lock())
                            registry->removeOperationDrainWaiter(sessionID, waiterID);
                    });
                } catch (...) {
                    // No thread for the forgetting: the waiter goes with the session's last lease.
                }
            });
        return waiter->value();
    });
}

void TovikBridgeBrowserHandoffGrantRegistry::removeOperationDrainWaiter(const platform::UUID& sessionID,
                                                                        const platform::UUID& waiterID) {
    const auto waiters = operationDrainWaiters_.find(sessionID);
    if (waiters == operationDrainWaiters_.end())
        return;
    waiters->second.erase(waiterID);
    if (waiters->second.empty())
        operationDrainWaiters_.erase(waiters);
}

std::optional<TovikBridgeBrowserStatus>
TovikBridgeBrowserHandoffGrantRegistry::browserStatus(const TovikBridgeResponse& response) {
    const TovikBridgeResponse* current = &response;
    while (const auto* projected = current->as<TovikBridgeResponse::ProjectedAction>())
        current = &projected->value->response;
    if (const auto* status = current->as<TovikBridgeResponse::BrowserStatus>())
        return status->value;
    return std::nullopt;
}

} // namespace tovik::bridge
