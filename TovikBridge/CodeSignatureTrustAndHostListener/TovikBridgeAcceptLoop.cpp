#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostLogger.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostWorkerPool.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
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

// On one of the host's reused workers: like a detached task, it is never cancelled and sees no
// task-local values, but it starts no thread while a worker is idle. Throws when no worker can be
// had; the connection is then still the caller's.
void startConnectionTask(const PreparedConnection& prepared, const TovikBridgeClientContext& context,
                         const ClientHandler& clientHandler) {
    TovikBridgeHostWorkerPool::shared().enqueue([prepared, context, clientHandler] {
        try {
            clientHandler(prepared.fd, prepared.connection);
        } catch (...) {
            // The handler answers its own failures; the connection is closed either way.
        }
        dropConnection(prepared, context);
    });
}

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

// One accepted connection: answered and closed here, or handed to a connection task with its
// place. Whatever it held is given back when anything on the way throws.
void admit(platform::fs::UniqueFd fd, const TovikBridgeClientContext& context, const ClientHandler& clientHandler,
           const LoopAnswers& answers) {
    // Judged before it takes a place: a crowd that nothing could admit takes none, and its
    // connections are not waited for.
    if (!context.authentication.admissible(fd.get(), context.allowedTeamIDs, context.operationReceiptAuthority.get())) {
        answerWithoutWaiting(fd.get(), answers.unauthorized);
        return;
    }
    if (!context.acceptedConnectionLimiter->tryAcquire()) {
        answerWithoutWaiting(fd.get(), answers.busy);
        return;
    }
    bool permitHeld = true;
    const platform::ScopeExit givePermitBack([&]() noexcept {
        if (permitHeld) context.acceptedConnectionLimiter->release();
    });
    auto prepared = prepareOpen(fd);
    if (!prepared) {
        // No descriptor for its probe: this connection alone is let go.
        answerWithoutWaiting(fd.get(), answers.busy);
        return;
    }
    bool registered = false;
    const platform::ScopeExit closeUnstarted([&]() noexcept {
        if (!prepared) return;
        if (registered) {
            dropConnection(*prepared, context);
            permitHeld = false;
        } else {
            prepared->connection->close();
        }
    });
    context.connectionTracker->registerConnection(prepared->connection);
    registered = true;
    platform::checkCancellation();
    try {
        startConnectionTask(*prepared, context, clientHandler);
    } catch (...) {
        // No thread for it: as for want of a place.
        answerWithoutWaiting(prepared->fd, answers.busy);
        throw;
    }
    // The connection task owns the connection and its place from here on.
    prepared.reset();
    permitHeld = false;
}

enum class DrainOutcome { drained, ended, failed };

DrainOutcome drainConnections(std::int32_t listenFD, const TovikBridgeClientContext& context,
                              const ClientHandler& clientHandler, const LoopAnswers& answers, FailurePacing& pacing) {
    while (!platform::isCancelled()) {
        auto accepted = platform::linux_::acceptPendingConnection(listenFD);
        if (accepted.error == EINTR) continue;
        if (accepted.error == EAGAIN) return DrainOutcome::drained;
        if (accepted.error == EBADF || accepted.error == EINVAL) return DrainOutcome::ended;
        if (accepted.error != 0) {
            // No descriptor for it (EMFILE) or the like: it waits in the backlog for the next look.
            bridgeHostLogger().error("accept failed: {}", platform::log::Public{accepted.error});
            return DrainOutcome::failed;
        }
        try {
            admit(std::move(accepted.descriptor), context, clientHandler, answers);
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

std::optional<PreparedConnection> prepareConnection(platform::fs::UniqueFd fd) { return prepareOpen(fd); }

std::optional<std::string> run(std::int32_t listenFD, const std::shared_ptr<TovikBridgeListenerReadiness>& readiness,
                               const TovikBridgeClientContext& context, const ClientHandler& clientHandler,
                               const std::shared_ptr<const platform::DeadlineClock>& pauseClock) {
    std::optional<std::string> failure;
    try {
        const platform::DeadlineClock& clock = pauseClock ? *pauseClock : *platform::DeadlineClock::continuous();
        const LoopAnswers answers{TovikBridgeHost::unauthorizedResponse(context.allowedTeamIDs),
                                  TovikBridgeHost::connectionBusyResponse()};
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
            const auto outcome = drainConnections(listenFD, context, clientHandler, answers, pacing);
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
