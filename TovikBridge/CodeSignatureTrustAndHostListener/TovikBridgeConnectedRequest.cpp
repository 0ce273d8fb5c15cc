#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectedRequest.hpp"

#include <atomic>
#include <mutex>
#include <stop_token>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestContext.hpp"

namespace tovik::bridge::TovikBridgeConnectedRequest {

namespace {

// Decides the outcome once: the response bytes, or nothing for a peer that is gone. The
// deciding call cancels both tasks and wakes the waiter, outside the lock.
class CompletionRace {
public:
    using Result = std::optional<platform::Bytes>;

    bool isDecided() const {
        const std::lock_guard guard(lock_);
        return decided_;
    }

    void setTasks(platform::Task<void> request, platform::Task<void> disconnect) {
        {
            const std::lock_guard guard(lock_);
            if (!decided_) {
                requestTask_ = request;
                disconnectTask_ = disconnect;
                return;
            }
        }
        request.cancel();
        disconnect.cancel();
    }

    void finish(Result result) {
        std::optional<platform::Task<void>> request;
        std::optional<platform::Task<void>> disconnect;
        {
            const std::lock_guard guard(lock_);
            if (decided_) return;
            decided_ = true;
            request = std::exchange(requestTask_, std::nullopt);
            disconnect = std::exchange(disconnectTask_, std::nullopt);
        }
        if (request) request->cancel();
        if (disconnect) disconnect->cancel();
        outcome_->deliverIfFirst(std::move(result));
    }

    Result wait() { return outcome_->wait(); }

private:
    mutable std::mutex lock_;
    bool decided_ = false;
    std::optional<platform::Task<void>> requestTask_;
    std::optional<platform::Task<void>> disconnectTask_;
    const std::shared_ptr<platform::OneShot<Result>> outcome_ = platform::OneShot<Result>::make();
};

// The session authorisation goes back exactly once, whichever path ends the request.
class PinRelease {
public:
    explicit PinRelease(std::function<void()> release) : release_(std::move(release)) {}
    void operator()() {
        if (release_ && !released_.exchange(true)) release_();
    }

private:
    std::function<void()> release_;
    std::atomic<bool> released_{false};
};

void watchPeer(const std::shared_ptr<TovikBridgeConnectionLiveness>& connection,
               const std::shared_ptr<CompletionRace>& race, std::chrono::nanoseconds interval) {
    while (!platform::isCancelled()) {
        if (!connection->canReceiveResponse()) {
            connection->markDisconnected();
            race->finish(std::nullopt);
            return;
        }
        try {
            platform::taskSleep(interval);
        } catch (const platform::CancellationError&) {
            return;
        }
    }
}

} // namespace

std::optional<platform::Bytes> runRaced(Handler handler, std::shared_ptr<TovikBridgeTrackedRequest> trackedRequest,
                                        const RaceContext& context, std::chrono::nanoseconds probeInterval) {
    const auto race = std::make_shared<CompletionRace>();
    const auto releasePin = std::make_shared<PinRelease>(context.releasePin);
    const auto connection = context.connection;
    const auto tracker = context.requestTracker;
    const auto endUnstarted = [&] {
        (*releasePin)();
        tracker->finish(trackedRequest);
    };

    // The connection's task cancelled: the peer will get no answer. The race is decided before
    // the handler is cancelled, so a handler that returns at once on its cancellation cannot
    // slip its response in.
    const std::stop_callback onCancel(platform::detail::currentTaskContext().cancellation, [&] {
        connection->markDisconnected();
        race->finish(std::nullopt);
        trackedRequest->cancel();
    });
    if (race->isDecided()) {
        endUnstarted();
        return std::nullopt;
    }

    bool started = false;
    try {
        // The request task sees the caller's task-local values but not its cancellation: the
        // cancellation reaches the handler through the race, in the order above.
        const auto requestTask = platform::Task<void>::unstructured([handler = std::move(handler), trackedRequest,
                                                                     tracker, race, releasePin] {
            if (!trackedRequest->awaitActivation()) {
                // Cancelled or finished before it could start; the outcome is the watcher's or
                // the cancellation's.
                (*releasePin)();
                tracker->finish(trackedRequest);
                return;
            }
            std::optional<platform::Bytes> response;
            try {
                response = handler();
            } catch (...) {
                // A handler answers its failures itself; one that throws has nothing to send.
            }
            tracker->finish(trackedRequest);
            race->finish(std::move(response));
            (*releasePin)();
        });
        started = true;
        trackedRequest->install(requestTask);
        const auto watcher = platform::Task<void>::detached(
            [connection, race, probeInterval] { watchPeer(connection, race, probeInterval); });
        race->setTasks(requestTask, watcher);
    } catch (...) {
        // No thread to run on: nothing will answer. A request task that did start ends the
        // request itself once cancelled.
        trackedRequest->cancel();
        if (!started) endUnstarted();
        race->finish(std::nullopt);
    }
    return race->wait();
}

std::optional<platform::Bytes> handle(const TovikBridgeRequest& request,
                                      std::shared_ptr<TovikBridgeTrackedRequest> trackedRequest,
                                      const Context& context) {
    const auto pin = context.operationSessionAuthorizationPin;
    RaceContext race{context.connection, context.requestTracker,
                     pin ? std::function<void()>([pin] { pin->release(); }) : std::function<void()>()};
    Handler handler = [server = context.server, request, peer = context.peer,
                       authority = context.operationReceiptAuthority, connection = context.connection] {
        return TovikBridgeRequestContext::operationReceiptAuthority().withValue(authority, [&] {
            const TovikBridgeRequestContext::ClientConnectionProbe probe = [connection] {
                return connection->canReceiveResponse();
            };
            return TovikBridgeRequestContext::clientConnectionProbe().withValue(probe, [&] {
                return platform::MainActor::run([&] { return server->handleDecoded(request, peer); });
            });
        });
    };
    return runRaced(std::move(handler), std::move(trackedRequest), race);
}

} // namespace tovik::bridge::TovikBridgeConnectedRequest
