#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectedRequest.hpp"

#include <atomic>
#include <mutex>
#include <stop_token>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge::TovikBridgeConnectedRequest {

namespace {

// Decides the outcome once: the response bytes, or nothing for a peer that is gone. The
// deciding call cancels the request task and wakes the waiter, outside the lock.
class CompletionRace {
public:
    using Result = std::optional<platform::Bytes>;

    bool isDecided() const {
        const std::lock_guard guard(lock_);
        return decided_;
    }

    void setTask(platform::Task<void> request) {
        {
            const std::lock_guard guard(lock_);
            if (!decided_) {
                requestTask_ = request;
                return;
            }
        }
        request.cancel();
    }

    void finish(Result result) {
        std::optional<platform::Task<void>> request;
        {
            const std::lock_guard guard(lock_);
            if (decided_) return;
            decided_ = true;
            request = std::exchange(requestTask_, std::nullopt);
        }
        if (request) request->cancel();
        outcome_->deliverIfFirst(std::move(result));
    }

    // The outcome once decided, or nothing when `deadline` came first.
    std::optional<Result> waitUntil(const platform::Deadline& deadline) { return outcome_->wait(deadline); }
    Result wait() { return outcome_->wait(); }

private:
    mutable std::mutex lock_;
    bool decided_ = false;
    std::optional<platform::Task<void>> requestTask_;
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

// The watch of the peer, on the connection's own task while it waits for the outcome: the peer
// is probed at once and then each time `interval` has passed undecided; a peer that is gone
// decides the race. The race's own decision (the response, or the connection's task cancelled)
// ends the watch at once.
CompletionRace::Result watchPeerUntilDecided(TovikBridgeConnectionLiveness& connection, CompletionRace& race,
                                             std::chrono::nanoseconds interval) {
    for (;;) {
        if (!connection.canReceiveResponse()) {
            connection.markDisconnected();
            race.finish(std::nullopt);
            return race.wait();
        }
        if (auto outcome = race.waitUntil(platform::Deadline::after(interval))) return std::move(*outcome);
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
                // Cancelled or finished before it could start; the outcome is the peer watch's or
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
        race->setTask(requestTask);
    } catch (...) {
        // No thread to run on: nothing will answer. A request task that did start ends the
        // request itself once cancelled.
        trackedRequest->cancel();
        if (!started) endUnstarted();
        race->finish(std::nullopt);
    }
    return watchPeerUntilDecided(*connection, *race, probeInterval);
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
