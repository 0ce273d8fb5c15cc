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
#include "Platform/Core/ScopeExit.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge::TovikBridgeConnectedRequest {

namespace {

// Decides the outcome once: the response bytes, or nothing for a peer that is gone. The
// deciding call cancels the request task and wakes the waiter, outside the lock; it needs no
// memory, so every way out of a request can decide it.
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

    void finish(Result result) noexcept {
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

// Gives a session authorisation back through `release`, which must not throw: one that does is
// given up on, since nothing after it could ask again.
void releaseSessionPin(const std::function<void()>& release) noexcept {
    if (!release) return;
    try {
        release();
    } catch (...) {
    }
}

// The session authorisation goes back exactly once, whichever path ends the request.
class PinRelease {
public:
    explicit PinRelease(std::function<void()> release) : release_(std::move(release)) {}
    void operator()() noexcept {
        if (!released_.exchange(true)) releaseSessionPin(release_);
    }

private:
    std::function<void()> release_;
    std::atomic<bool> released_{false};
};

// The request task's own work: the handler, once the request is installed. On every way out of
// it, a throw included, and in this order: the request leaves the tracker, the race is decided
// by the handler's response (nothing when it failed), and the pin goes back. A request cancelled
// or finished before it could start gives its pin back and leaves the tracker, and leaves the
// race to the peer watch or the cancellation.
void runRequest(const Handler& handler, const std::shared_ptr<TovikBridgeTrackedRequest>& trackedRequest,
                TovikBridgeRequestTracker& tracker, CompletionRace& race, PinRelease& releasePin) {
    std::optional<platform::Bytes> response;
    bool outcomeLeftToOthers = false;
    const platform::ScopeExit end([&]() noexcept {
        if (outcomeLeftToOthers) {
            releasePin();
            tracker.finish(trackedRequest);
            return;
        }
        tracker.finish(trackedRequest);
        race.finish(std::move(response));
        releasePin();
    });
    if (!trackedRequest->awaitActivation()) {
        outcomeLeftToOthers = true;
        return;
    }
    try {
        response = handler();
    } catch (...) {
        // A handler answers its failures itself; one that throws has nothing to send.
    }
}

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
    const auto& tracker = context.requestTracker;
    std::shared_ptr<PinRelease> releasePin;
    // Until a request task holds the request, whatever ends this call (a cancellation before the
    // start, no memory or no thread for what the start needs) ends the request unstarted: the pin
    // given back, then the request finished, each once. From then on the task ends it.
    bool handedOn = false;
    const platform::ScopeExit endUnstarted([&]() noexcept {
        if (handedOn) return;
        if (releasePin) {
            (*releasePin)();
        } else {
            releaseSessionPin(context.releasePin);
        }
        tracker->finish(trackedRequest);
    });
    std::shared_ptr<CompletionRace> race;
    try {
        race = std::make_shared<CompletionRace>();
        releasePin = std::make_shared<PinRelease>(context.releasePin);
    } catch (...) {
        return std::nullopt;
    }
    const auto connection = context.connection;

    // The connection's task cancelled: the peer will get no answer. The race is decided before
    // the handler is cancelled, so a handler that returns at once on its cancellation cannot
    // slip its response in.
    const std::stop_callback onCancel(platform::detail::currentTaskContext().cancellation, [&]() noexcept {
        connection->markDisconnected();
        race->finish(std::nullopt);
        trackedRequest->cancel();
    });
    if (race->isDecided()) return std::nullopt;

    try {
        // The request task sees the caller's task-local values but not its cancellation: the
        // cancellation reaches the handler through the race, in the order above.
        const auto requestTask = platform::Task<void>::unstructured(
            [handler = std::move(handler), trackedRequest, tracker, race, releasePin] {
                runRequest(handler, trackedRequest, *tracker, *race, *releasePin);
            });
        handedOn = true;
        trackedRequest->install(requestTask);
        race->setTask(requestTask);
    } catch (...) {
        // No thread to run on, or no memory to keep the task: nothing will answer. A request task
        // that did start ends the request itself once cancelled.
        trackedRequest->cancel();
        race->finish(std::nullopt);
    }
    try {
        return watchPeerUntilDecided(*connection, *race, probeInterval);
    } catch (...) {
        // No memory to watch with or to take the answer in: the request task, which the race
        // cancels, ends the request itself.
        race->finish(std::nullopt);
        return std::nullopt;
    }
}

std::optional<platform::Bytes> handle(const TovikBridgeRequest& request,
                                      std::shared_ptr<TovikBridgeTrackedRequest> trackedRequest,
                                      const Context& context) {
    const auto& pin = context.operationSessionAuthorizationPin;
    std::optional<RaceContext> race;
    Handler handler;
    try {
        race.emplace(RaceContext{context.connection, context.requestTracker,
                                 pin ? std::function<void()>([pin] { pin->release(); }) : std::function<void()>()});
        handler = [server = context.server, request, peer = context.peer, authority = context.operationReceiptAuthority,
                   connection = context.connection] {
            return TovikBridgeRequestContext::operationReceiptAuthority().withValue(authority, [&] {
                const TovikBridgeRequestContext::ClientConnectionProbe probe = [connection] {
                    return connection->canReceiveResponse();
                };
                return TovikBridgeRequestContext::clientConnectionProbe().withValue(probe, [&] {
                    return platform::MainActor::run([&] { return server->handleDecoded(request, peer); });
                });
            });
        };
    } catch (...) {
        // No memory for what the run needs: the request ends unstarted, as the run would end it.
        if (pin) pin->release();
        context.requestTracker->finish(trackedRequest);
        return std::nullopt;
    }
    return runRaced(std::move(handler), std::move(trackedRequest), *race);
}

} // namespace tovik::bridge::TovikBridgeConnectedRequest
