#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostLogger.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostWorkerPool.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Linux/ReadableSource.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"

namespace tovik::bridge::TovikBridgeAcceptLoop {

namespace {

constexpr std::chrono::milliseconds kAcceptFailurePause{50};

// Closes a registered connection, forgets it and gives its permit back.
void dropConnection(const PreparedConnection& prepared, const TovikBridgeClientContext& context) {
    prepared.connection->close();
    context.connectionTracker->end(*prepared.connection);
    context.acceptedConnectionLimiter->release();
}

// On one of the host's reused workers: like a detached task, it is never cancelled and sees no
// task-local values, but it starts no thread while a worker is idle.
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

enum class DrainOutcome { drained, ended, failed };

DrainOutcome drainConnections(std::int32_t listenFD, const TovikBridgeClientContext& context,
                              const ClientHandler& clientHandler) {
    while (!platform::isCancelled()) {
        auto accepted = platform::linux_::acceptPendingConnection(listenFD);
        if (accepted.error == EINTR) continue;
        if (accepted.error == EAGAIN) return DrainOutcome::drained;
        if (accepted.error == EBADF || accepted.error == EINVAL) return DrainOutcome::ended;
        if (accepted.error != 0) {
            bridgeHostLogger().error("accept failed: {}", platform::log::Public{accepted.error});
            return DrainOutcome::failed;
        }
        // Over the limit the connection is closed unanswered.
        if (!context.acceptedConnectionLimiter->tryAcquire()) continue;
        auto prepared = prepareConnection(std::move(accepted.descriptor));
        if (!prepared) {
            context.acceptedConnectionLimiter->release();
            continue;
        }
        context.connectionTracker->registerConnection(prepared->connection);
        if (platform::isCancelled()) {
            dropConnection(*prepared, context);
            return DrainOutcome::ended;
        }
        try {
            startConnectionTask(*prepared, context, clientHandler);
        } catch (...) {
            // No thread for it: the connection is dropped like one over the limit.
            dropConnection(*prepared, context);
        }
    }
    return DrainOutcome::ended;
}

} // namespace

std::optional<PreparedConnection> prepareConnection(platform::fs::UniqueFd fd) {
    try {
        TovikBridgeSocketIO::configureConnectedSocket(fd.get());
    } catch (const platform::Error& error) {
        bridgeHostLogger().error("failed to configure bridge client socket: {}", error.localizedDescription());
        return std::nullopt;
    }
    const int probe = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (probe < 0) {
        const platform::PosixError error(errno, "fcntl");
        bridgeHostLogger().error("failed to create bridge liveness probe: {}", error.localizedDescription());
        return std::nullopt;
    }
    const std::int32_t transport = fd.release();
    return PreparedConnection{transport, std::make_shared<TovikBridgeConnectionLiveness>(transport, probe)};
}

void run(std::int32_t listenFD, const std::shared_ptr<TovikBridgeListenerReadiness>& readiness,
         const TovikBridgeClientContext& context, const ClientHandler& clientHandler) {
    try {
        while (!platform::isCancelled() && readiness->nextEvent()) {
            const auto outcome = drainConnections(listenFD, context, clientHandler);
            if (outcome == DrainOutcome::ended) break;
            if (outcome == DrainOutcome::failed) {
                platform::taskSleep(kAcceptFailurePause);
                if (platform::isCancelled()) break;
            }
            readiness->rearm();
        }
    } catch (const platform::CancellationError&) {
        // The host's stop.
    }
    readiness->cancel();
}

} // namespace tovik::bridge::TovikBridgeAcceptLoop
