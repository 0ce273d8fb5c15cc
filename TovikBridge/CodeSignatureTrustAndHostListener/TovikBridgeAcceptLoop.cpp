#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostLogger.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostWorkerPool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>
#include <stop_token>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Linux/ReadableSource.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"

namespace tovik::bridge::TovikBridgeAcceptLoop {

namespace {

// Closes a registered connection, forgets it and gives its permit back.
void dropConnection(const PreparedConnection& prepared, const TovikBridgeClientContext& context) noexcept {
    prepared.connection->close();
    context.connectionTracker->end(*prepared.connection);
    context.acceptedConnectionLimiter->release();
}

// An answer written without waiting for the peer: what its socket takes at once, before the
// connection is closed. A peer that already sent its request may then read a reset after it.
void answerWithoutWaiting(std::int32_t fd, const platform::Bytes& answer) noexcept {
    std::size_t written = 0;
    while (written < answer.size()) {
        const ssize_t count = ::send(fd, answer.data() + written, answer.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

// The answers the loop writes by itself, encoded once for the loop's life.
struct LoopAnswers {
    platform::Bytes unauthorized;
    platform::Bytes busy;
};

// Failures of one connection, or of one look for connections: each is logged when it differs from
// the one before, and the same failure again costs a pause, so one that persists (no memory,
// no descriptor) neither spins the loop nor floods the log.
class FailurePacing {
public:
    explicit FailurePacing(const platform::DeadlineClock& clock) : clock_(clock) {}

    // Throws CancellationError when the host's stop ends the pause.
    void failed(const std::string& description) {
        if (description == last_) {
            clock_.sleepUntil(clock_.now() + repeatedFailurePause);
            return;
        }
        try {
            bridgeHostLogger().error("accept loop failure: {}", description);
            last_ = description;
        } catch (...) {
            // No memory to say it: the failure is paced as one not seen before.
        }
    }
    // The failure of the current exception.
    void failedWithCurrentException() {
        std::string description;
        try {
            description = platform::localizedDescriptionOf(std::current_exception());
        } catch (...) {
            // Not even the text could be had: one failure is as good as another.
        }
        failed(description);
    }
    void succeeded() { last_.clear(); }

private:
    const platform::DeadlineClock& clock_;
    std::string last_;
};

// Configures `fd` and makes its liveness probe; nothing when a descriptor cannot be had, `fd`
// then still open for an answer.
std::optional<PreparedConnection> prepareOpen(platform::fs::UniqueFd& fd) {
    try {
        TovikBridgeSocketIO::configureConnectedSocket(fd.get());
    } catch (const platform::Error& error) {
        bridgeHostLogger().error("failed to configure bridge client socket: {}", error.localizedDescription());
        return std::nullopt;
    }
    platform::fs::UniqueFd probe(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!probe) {
        const platform::PosixError error(errno, "fcntl");
        bridgeHostLogger().error("failed to create bridge liveness probe: {}", error.localizedDescription());
        return std::nullopt;
    }
    // Both descriptors stay this frame's until the liveness that closes them exists.
    auto connection = std::make_shared<TovikBridgeConnectionLiveness>(fd.get(), probe.get());
    (void)probe.release();
    return PreparedConnection{fd.release(), std::move(connection)};
}

// What a screen needs of the loop that started it, shared by the loop and its screens for the
// loop's life.
struct ScreenShared {
    TovikBridgeClientContext context;
    ClientHandler clientHandler;
    LoopAnswers answers;
    ScreenPlaces screens;
    // Asked to stop with the loop: a connection registered after the host's stop began is let go
    // instead of served past the stop's wait for its connections.
    std::stop_token loopStop;
};

// On the connection's worker: the peer screened, then, when it could be let in and a place is
// free, the connection served. The screen's own place is given back as soon as the screen has
// judged; whatever fails closes this connection alone and gives back what it held.
void screenAndServe(platform::fs::UniqueFd fd, ScreenShared& shared) {
    const TovikBridgeClientContext& context = shared.context;
    bool admissible = false;
    {
        const platform::ScopeExit screened([&]() noexcept { shared.screens.release(); });
        // A screen that starts once the host's stop began reads nothing of its peer: the stop
        // does not wait for screens, so what it tears down stays untouched.
        if (shared.loopStop.stop_requested()) return;
        admissible = context.authentication.admissible(fd.get(), context.allowedTeamIDs,
                                                       context.operationReceiptAuthority.get());
    }
    // Judged before it takes a place: a crowd that nothing could admit takes none, and its
    // connections are not waited for.
    if (!admissible) {
        answerWithoutWaiting(fd.get(), shared.answers.unauthorized);
        return;
    }
    if (!context.acceptedConnectionLimiter->tryAcquire()) {
        answerWithoutWaiting(fd.get(), shared.answers.busy);
        return;
    }
    bool permitHeld = true;
    const platform::ScopeExit givePermitBack([&]() noexcept {
        if (permitHeld) context.acceptedConnectionLimiter->release();
    });
    auto prepared = prepareOpen(fd);
    if (!prepared) {
        // No descriptor for its probe: this connection alone is let go.
        answerWithoutWaiting(fd.get(), shared.answers.busy);
        return;
    }
    try {
        context.connectionTracker->registerConnection(prepared->connection);
    } catch (...) {
        prepared->connection->close();
        throw;
    }
    permitHeld = false;
    // Registered first, then asked: a stop that began before the registration is seen here, one
    // that begins after it finds the connection among those it disconnects and waits for.
    if (!shared.loopStop.stop_requested()) {
        try {
            shared.clientHandler(prepared->fd, prepared->connection);
        } catch (...) {
            // The handler answers its own failures; the connection is closed either way.
        }
    }
    dropConnection(*prepared, context);
}

// A failure on a connection's worker, said inside the logger's own guard: with no memory left
// it still ends nothing.
void logConnectionFailure() noexcept {
    const std::exception_ptr failure = std::current_exception();
    bridgeHostLogger().error([&failure] {
        return platform::log::format("bridge connection failure: {}", platform::localizedDescriptionOf(failure));
    });
}

// One accepted connection handed, with the screen's place taken for it, to a screen of its own
// on one of the host's reused workers (like a detached task, never cancelled and seeing no
// task-local values, but starting no thread while a worker is idle), so a screen that stalls
// holds up nobody else's. A connection whose screen cannot be started is answered busy and
// closed, its screen's place given back; the start's failure is then thrown.
void startScreen(platform::fs::UniqueFd fd, const std::shared_ptr<ScreenShared>& shared, const StartWork& startWork) {
    bool started = false;
    const platform::ScopeExit giveScreenBack([&]() noexcept {
        if (!started) shared->screens.release();
    });
    // Shared between this frame and the job, so that whichever of them ends last closes it: the
    // job once it has run, or this frame when the job was never handed to a worker.
    const auto held = std::make_shared<platform::fs::UniqueFd>(std::move(fd));
    try {
        startWork([held, shared] {
            try {
                screenAndServe(std::move(*held), *shared);
            } catch (...) {
                logConnectionFailure();
            }
        });
    } catch (...) {
        // Not handed to a worker: the connection is still this frame's.
        if (*held) answerWithoutWaiting(held->get(), shared->answers.busy);
        throw;
    }
    started = true;
}

enum class DrainOutcome { drained, ended, failed };

DrainOutcome drainConnections(std::int32_t listenFD, const std::shared_ptr<ScreenShared>& shared,
                              const StartWork& startWork, FailurePacing& pacing) {
    while (!platform::isCancelled()) {
        try {
            shared->screens.acquire();
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            // No memory to wait with: the connections wait in the backlog for the next look.
            pacing.failedWithCurrentException();
            return DrainOutcome::failed;
        }
        bool placeHeld = true;
        const platform::ScopeExit givePlaceBack([&]() noexcept {
            if (placeHeld) shared->screens.release();
        });
        auto accepted = platform::linux_::acceptPendingConnection(listenFD);
        if (accepted.error == EINTR) continue;
        if (accepted.error == EAGAIN) {
            // A listening socket shut down (by whoever holds a descriptor of it) stays readable
            // with nothing to accept: looking again would spin for good.
            const auto looked = platform::fs::pollDescriptor(listenFD, POLLIN, 0);
            if (looked.ready > 0 && (looked.returnedEvents & POLLHUP) != 0) return DrainOutcome::ended;
            return DrainOutcome::drained;
        }
        if (accepted.error == EBADF || accepted.error == EINVAL) return DrainOutcome::ended;
        if (accepted.error != 0) {
            // No descriptor for it (EMFILE) or the like: it waits in the backlog for the next look.
            bridgeHostLogger().error("accept failed: {}", platform::log::Public{accepted.error});
            return DrainOutcome::failed;
        }
        placeHeld = false;
        try {
            startScreen(std::move(accepted.descriptor), shared, startWork);
            pacing.succeeded();
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            pacing.failedWithCurrentException();
        }
    }
    return DrainOutcome::ended;
}

} // namespace

void ScreenPlaces::acquire() {
    for (;;) {
        if (limiter_.tryAcquire()) return;
        // Armed before the second look: a place given back after that look finds this wake-up and
        // delivers it, so the wait below cannot sleep past a free place.
        const auto freed = nextPlaceFreed();
        if (limiter_.tryAcquire()) return;
        if (beforeWaiting_) beforeWaiting_();
        (void)freed->waitForDelivery(platform::Deadline::never());
    }
}

void ScreenPlaces::release() noexcept {
    limiter_.release();
    std::shared_ptr<platform::OneShot<bool>> freed;
    {
        const std::lock_guard guard(lock_);
        freed = std::exchange(placeFreed_, nullptr);
    }
    if (freed) freed->deliverIfFirst(true);
}

std::shared_ptr<platform::OneShot<bool>> ScreenPlaces::nextPlaceFreed() {
    const std::lock_guard guard(lock_);
    if (!placeFreed_) placeFreed_ = platform::OneShot<bool>::make();
    return placeFreed_;
}

std::optional<PreparedConnection> prepareConnection(platform::fs::UniqueFd fd) { return prepareOpen(fd); }

std::optional<std::string> run(std::int32_t listenFD, const std::shared_ptr<TovikBridgeListenerReadiness>& readiness,
                               const TovikBridgeClientContext& context, const ClientHandler& clientHandler,
                               const std::shared_ptr<const platform::DeadlineClock>& pauseClock,
                               const StartWork& startWork) {
    std::optional<std::string> failure;
    try {
        const platform::DeadlineClock& clock = pauseClock ? *pauseClock : *platform::DeadlineClock::continuous();
        const auto shared = std::make_shared<ScreenShared>();
        shared->context = context;
        shared->clientHandler = clientHandler;
        shared->answers = LoopAnswers{TovikBridgeHost::unauthorizedResponse(context.allowedTeamIDs),
                                      TovikBridgeHost::connectionBusyResponse()};
        shared->loopStop = platform::detail::currentTaskContext().cancellation;
        const StartWork start =
            startWork ? startWork : StartWork([](Work work) { TovikBridgeHostWorkerPool::shared().enqueue(std::move(work)); });
        FailurePacing pacing(clock);
        while (!platform::isCancelled()) {
            bool notified = false;
            try {
                notified = readiness->nextEvent();
            } catch (const platform::CancellationError&) {
                throw;
            } catch (...) {
                pacing.failedWithCurrentException();
                continue;
            }
            if (!notified) break;
            const auto outcome = drainConnections(listenFD, shared, start, pacing);
            if (outcome == DrainOutcome::ended) {
                if (!platform::isCancelled()) failure = "the listening socket can no longer accept connections";
                break;
            }
            if (outcome == DrainOutcome::failed) {
                clock.sleepUntil(clock.now() + repeatedFailurePause);
                if (platform::isCancelled()) break;
            }
            readiness->rearm();
        }
    } catch (const platform::CancellationError&) {
        // The host's stop.
    } catch (...) {
        try {
            failure = "the accept loop failed: " + platform::localizedDescriptionOf(std::current_exception());
        } catch (...) {
            failure = "the accept loop failed";
        }
    }
    readiness->cancel();
    return failure;
}

std::int64_t connectionPlacesWithinDescriptorLimit(std::int64_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return wanted;
    // Descriptors are counted only under a limit small enough to matter, where counting is cheap.
    constexpr rlim_t kAmple = 65536;
    const std::int64_t needed = wanted > (std::numeric_limits<std::int64_t>::max() - ownDescriptorReserve) / 2
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : 2 * wanted + ownDescriptorReserve;
    if (limit.rlim_cur >= kAmple) return wanted;
    const auto soft = static_cast<std::int64_t>(limit.rlim_cur);
    std::int64_t open = 0;
    for (std::int64_t fd = 0; fd < soft; ++fd)
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    if (soft - open >= needed) return wanted;
    return std::clamp<std::int64_t>((soft - open - ownDescriptorReserve) / 2, 1, std::max<std::int64_t>(wanted, 1));
}

} // namespace tovik::bridge::TovikBridgeAcceptLoop
