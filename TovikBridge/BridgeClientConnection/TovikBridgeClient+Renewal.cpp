#include <cerrno>
#include <cmath>
#include <exception>
#include <memory>
#include <stop_token>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionRenewalWaiter.hpp"

namespace tovik::bridge {

namespace {

using RenewalError = TovikBridgeClientOperationSessionError;
using RenewalWaiter = TovikBridgeClientOperationSessionRenewalWaiter;
using RenewalCandidate = TovikBridgeClientHandshakeCandidate;

constexpr TovikBridgeProtocolVersion renewableSessionsVersion{1, 29};

std::exception_ptr renewalTimedOut() {
    return std::make_exception_ptr(platform::PosixError(ETIMEDOUT, "renewal"));
}

} // namespace

TovikBridgeClient::~TovikBridgeClient() {
    std::vector<RenewalTasks> running = actor_.run([this] {
        operationSessionRenewal_.reset();
        return std::exchange(renewalTasks_, {});
    });
    for (const auto& tasks : running)
        tasks.renewal.cancel();
    for (const auto& tasks : running) {
        try {
            tasks.finishing.value();
        } catch (...) {
            // The finishing task keeps its errors to itself; nothing is left to report them to.
        }
    }
}

std::optional<TovikBridgeOperationSessionAttestation>
TovikBridgeClient::installedOperationSessionSuccessor(const platform::UUID& replacingSessionID) const {
    return actor_.run([&]() -> std::optional<TovikBridgeOperationSessionAttestation> {
        if (!operationSession_ || operationSessionInvalidated_)
            return std::nullopt;
        if (operationSession_->attestation.predecessorSessionID != replacingSessionID)
            return std::nullopt;
        if (operationAttestation_ != operationSession_->listenerAttestation)
            return std::nullopt;
        return operationSession_->attestation;
    });
}

TovikBridgeOperationSessionAttestation
TovikBridgeClient::renewOperationSession(const platform::UUID& replacingSessionID,
                                         std::optional<double> overallTimeoutSec) {
    return actor_.run([&] {
        if (auto successor = installedOperationSessionSuccessor(replacingSessionID))
            return std::move(*successor);
        std::optional<TovikBridgeClientOperationSessionRenewal> renewal;
        if (operationSessionRenewal_) {
            if (operationSessionRenewal_->replacingSessionID != replacingSessionID)
                throw RenewalError::superseded();
            renewal = operationSessionRenewal_;
        } else {
            if (!lastSuccessfulHandshakeInputs_ || !operationSession_ ||
                operationSession_->attestation.sessionID != replacingSessionID)
                throw RenewalError::unavailable();
            const std::uint64_t token = beginHandshake(false);
            // The renewal serves every request that needs this session renewed, so it runs under
            // the client's own time-out and outlives any one caller.
            std::optional<platform::Task<RenewalCandidate>> task;
            try {
                task = platform::Task<RenewalCandidate>::unstructured(
                    [this, inputs = *lastSuccessfulHandshakeInputs_, replacingSessionID, token] {
                        // Re-enters the domain; the exchange's waits leave it to others.
                        return actor_.run([&] {
                            return negotiateHandshake(inputs, replacingSessionID, requestTimeoutSec_, token);
                        });
                    });
            } catch (...) {
                // No renewal runs: a token left behind would hold every later reservation as if
                // a cold handshake were under way.
                clearActiveHandshakeToken(token);
                throw;
            }
            renewal = TovikBridgeClientOperationSessionRenewal{replacingSessionID, operationSession_->epoch,
                                                               token, *task};
            operationSessionRenewal_ = renewal;
            std::erase_if(renewalTasks_,
                          [](const RenewalTasks& tasks) { return tasks.finishing.isFinished(); });
            try {
                renewalTasks_.push_back(
                    RenewalTasks{*task, platform::Task<void>::detached([this, started = *renewal] {
                                     completeOperationSessionRenewal(started);
                                 })});
            } catch (...) {
                // Nothing would finish this renewal: it is called off, and waited for because it
                // holds the client, and its token and record go with it.
                task->cancel();
                try {
                    (void)task->value();
                } catch (...) {
                    // Called off: its outcome has no one to go to.
                }
                finishOperationSessionRenewalAttempt(*renewal);
                throw;
            }
        }

        std::exception_ptr failure;
        try {
            const auto candidate =
                awaitOperationSessionRenewal(renewal->task, overallTimeoutSec.value_or(requestTimeoutSec_));
            return finishOperationSessionRenewal(candidate, *renewal);
        } catch (...) {
            failure = platform::normalizeError(std::current_exception());
        }
        if (auto successor = installedOperationSessionSuccessor(replacingSessionID))
            return std::move(*successor);
        // The renewal was cancelled under a caller that still waited: a newer handshake took over.
        if (platform::errorAs<platform::CancellationError>(failure) && !platform::isCancelled())
            failure = std::make_exception_ptr(RenewalError::superseded());
        recordDefinitiveOperationSessionRenewalFailure(failure, *renewal);
        std::rethrow_exception(failure);
    });
}

TovikBridgeClientHandshakeCandidate TovikBridgeClient::awaitOperationSessionRenewal(
    const platform::Task<TovikBridgeClientHandshakeCandidate>& task, double timeoutSec) {
    if (!std::isfinite(timeoutSec) || timeoutSec <= 0)
        std::rethrow_exception(renewalTimedOut());
    const auto waiter = std::make_shared<RenewalWaiter>();
    const std::stop_callback onCancel(platform::detail::currentTaskContext().cancellation, [waiter] {
        waiter->finish(std::make_exception_ptr(platform::CancellationError()));
    });
    const auto continuation = platform::OneShot<RenewalCandidate>::make();
    waiter->install(continuation);
    platform::Task<void>::detached([waiter, task] {
        try {
            waiter->finish(task.value());
        } catch (...) {
            waiter->finish(platform::normalizeError(std::current_exception()));
        }
    });
    const auto sleep = platform::Deadline::afterSeconds(timeoutSec).remaining();
    const auto timer = platform::Task<void>::detached([waiter, sleep] {
        try {
            platform::taskSleep(sleep);
        } catch (const platform::CancellationError&) {
            return;
        }
        waiter->finish(renewalTimedOut());
    });
    // Once the caller has its outcome the timer has nothing left to decide.
    const platform::ScopeExit stopTimer([timer]() noexcept { timer.cancel(); });
    return continuation->wait();
}

TovikBridgeOperationSessionAttestation
TovikBridgeClient::finishOperationSessionRenewal(const TovikBridgeClientHandshakeCandidate& candidate,
                                                 const TovikBridgeClientOperationSessionRenewal& renewal) {
    return actor_.run([&] {
        if (auto successor = installedOperationSessionSuccessor(renewal.replacingSessionID)) {
            finishOperationSessionRenewalAttempt(renewal);
            return std::move(*successor);
        }
        if (renewal.token != handshakeEpoch_ ||
            !matchesInstalledSession(renewal.replacingSessionID, renewal.predecessorEpoch)) {
            finishOperationSessionRenewalAttempt(renewal);
            throw RenewalError::superseded();
        }
        if (candidate.response.negotiatedVersion < renewableSessionsVersion) {
            // The host can no longer carry sessions: the next cold handshake names this one.
            requireColdHandshakeRetainingOperationSession(renewal.replacingSessionID,
                                                          renewal.predecessorEpoch);
            finishOperationSessionRenewalAttempt(renewal);
            throw RenewalError::handshakeRequired();
        }
        installHandshakeCandidate(candidate, lastSuccessfulHandshakeInputs_, renewal.token,
                                  renewal.replacingSessionID, false);
        finishOperationSessionRenewalAttempt(renewal);
        if (!operationSession_)
            throw RenewalError::unavailable();
        return operationSession_->attestation;
    });
}

void TovikBridgeClient::finishOperationSessionRenewalAttempt(
    const TovikBridgeClientOperationSessionRenewal& renewal) {
    actor_.run([&] {
        if (operationSessionRenewal_ && operationSessionRenewal_->token == renewal.token)
            operationSessionRenewal_.reset();
        if (activeHandshakeToken_ == renewal.token)
            activeHandshakeToken_.reset();
    });
}

void TovikBridgeClient::recordDefinitiveOperationSessionRenewalFailure(
    const std::exception_ptr& error, const TovikBridgeClientOperationSessionRenewal& renewal) {
    // The same errors by which a host refuses a session on any other exchange.
    if (operationSessionFailureRequiresColdHandshake(error))
        requireColdHandshakeRetainingOperationSession(renewal.replacingSessionID, renewal.predecessorEpoch);
}

void TovikBridgeClient::completeOperationSessionRenewal(
    const TovikBridgeClientOperationSessionRenewal& renewal) {
    std::optional<RenewalCandidate> candidate;
    std::exception_ptr failure;
    try {
        candidate = renewal.task.value();
    } catch (...) {
        failure = platform::normalizeError(std::current_exception());
    }
    actor_.run([&] {
        if (!operationSessionRenewal_ || operationSessionRenewal_->token != renewal.token)
            return;
        if (candidate) {
            try {
                (void)finishOperationSessionRenewal(*candidate, renewal);
            } catch (...) {
                finishOperationSessionRenewalAttempt(renewal);
            }
            return;
        }
        recordDefinitiveOperationSessionRenewalFailure(failure, renewal);
        finishOperationSessionRenewalAttempt(renewal);
    });
}

void TovikBridgeClient::cancelOperationSessionRenewal(
    const std::optional<platform::UUID>& replacingSessionID) {
    actor_.run([&] {
        if (!operationSessionRenewal_)
            return;
        if (replacingSessionID && operationSessionRenewal_->replacingSessionID != *replacingSessionID)
            return;
        const auto renewal = *operationSessionRenewal_;
        renewal.task.cancel();
        finishOperationSessionRenewalAttempt(renewal);
    });
}

} // namespace tovik::bridge
