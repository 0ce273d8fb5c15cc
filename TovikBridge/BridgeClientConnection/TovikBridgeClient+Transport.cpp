#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgePostDispatchFailure.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace {

// The longest socket path the client uses, in UTF-8 bytes, whatever the platform allows.
constexpr std::size_t maximumSocketPathBytes = 103;
// Between attempts to connect to a host whose backlog is full.
constexpr auto fullBacklogRetryPause = std::chrono::milliseconds(5);

sockaddr_un socketAddress(const std::string& path) {
    // An empty path would autobind and one with a NUL byte would reach the abstract namespace
    // or be cut short: neither names the host's socket file.
    if (path.empty() || path.find('\0') != std::string::npos) throw platform::PosixError(EINVAL, "connect", path);
    if (path.size() > maximumSocketPathBytes) throw platform::PosixError(ENAMETOOLONG, "connect", path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Connects the non-blocking socket. A full backlog refuses at once with EAGAIN without
// connecting anything, so the attempt is repeated until the deadline.
void connectSocket(std::int32_t fd, const std::string& path, const platform::Deadline& deadline,
                   const TovikBridgeClientConnectionCancellation& cancellation) {
    const sockaddr_un address = socketAddress(path);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
        const int error = errno;
        if (error == EINPROGRESS || error == EALREADY || error == EINTR) {
            TovikBridgeSocketIO::finishConnect(fd, deadline);
            return;
        }
        if (error != EAGAIN) throw platform::PosixError(error, "connect", path);
        if (cancellation.isCancelled()) throw platform::CancellationError();
        const auto left = deadline.remaining();
        if (left <= std::chrono::nanoseconds::zero()) throw platform::PosixError(ETIMEDOUT, "connect", path);
        platform::blockingPause(std::min<std::chrono::nanoseconds>(left, fullBacklogRetryPause));
    }
}

std::optional<TovikBridgeConnectedHostIdentity> identifyHost(std::int32_t fd, const TovikBridgeBlockingRequest& request) {
    if (!request.expectedHost && !request.authenticatesInitialListener) return std::nullopt;
    TovikBridgeConnectedHostIdentity host{request.hostAuthentication.liveIdentity(fd), std::nullopt};
    const bool attested = request.expectedHost && request.expectedHost->is<TovikBridgeExpectedHost::Attested>();
    if (!attested) {
        if (const auto audit = host.liveIdentity.auditIdentity())
            host.signingIdentity = request.hostAuthentication.signingIdentity(*audit);
    }
    return host;
}

void requireExpectedHost(const TovikBridgeExpectedHost& expected, const TovikBridgeConnectedHostIdentity& host) {
    if (const auto* attested = expected.as<TovikBridgeExpectedHost::Attested>()) {
        const auto& listener = attested->listener;
        listener.attestation.validateSignature();
        const auto& signedHost = listener.attestation.host;
        const bool namesSigner = listener.liveIdentity.processIdentifier == signedHost.processIdentifier &&
                                 listener.liveIdentity.processStartIdentity == signedHost.processStartIdentity &&
                                 listener.liveIdentity.codeSignatureHash == signedHost.codeSignatureHash;
        if (host.liveIdentity != listener.liveIdentity || !namesSigner)
            throw TovikBridgeOperationReceiptError::peerIdentityMismatch();
    } else if (const auto* authenticated = expected.as<TovikBridgeExpectedHost::Authenticated>()) {
        if (host != authenticated->host) throw TovikBridgeOperationReceiptError::peerIdentityMismatch();
    }
}

} // namespace

TovikBridgeBlockingResponse TovikBridgeClient::sendBlocking(const TovikBridgeBlockingRequest& request,
                                                            TovikBridgeClientConnectionCancellation& cancellation) {
    if (cancellation.isCancelled()) throw platform::CancellationError();
    if (request.deadline.hasPassed()) throw platform::PosixError(ETIMEDOUT, "connect", request.socketPath);

    const std::int32_t fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw platform::PosixError::fromErrno("socket", request.socketPath);
    // Unregistered before it is closed, so a late cancel never shuts down a reused descriptor.
    const platform::ScopeExit closeSocket([&cancellation, fd]() noexcept {
        cancellation.unregisterSocket(fd);
        ::close(fd);
    });

    std::optional<TovikBridgeConnectedHostIdentity> connectedHost;
    try {
        if (!cancellation.registerSocket(fd)) throw platform::CancellationError();
        TovikBridgeSocketIO::configureConnectedSocket(fd);
        connectSocket(fd, request.socketPath, request.deadline, cancellation);
        connectedHost = identifyHost(fd, request);
        if (request.expectedHost) requireExpectedHost(*request.expectedHost, *connectedHost);
        if (cancellation.isCancelled()) throw platform::CancellationError();
        TovikBridgeSocketIO::writeAll(fd, request.requestData, request.deadline);
    } catch (const platform::PosixError& error) {
        if (cancellation.isCancelled()) throw platform::CancellationError();
        // A host that answered and closed before it read the whole request (it had no place for
        // the connection, or would not serve the peer) left its answer to be read: nothing of
        // the request can have been dispatched, so the answer stands for the request.
        if (error.errorNumber() != EPIPE && error.errorNumber() != ECONNRESET) throw;
        platform::Bytes early;
        try {
            early = TovikBridgeSocketIO::readAllBeforeReset(fd, request.maxResponseBytes, request.deadline);
        } catch (...) {
            throw error;
        }
        if (early.empty()) throw;
        return TovikBridgeBlockingResponse{std::move(early), std::move(connectedHost)};
    } catch (...) {
        if (cancellation.isCancelled()) throw platform::CancellationError();
        throw;
    }

    // Every byte is written: from here on the host may have acted on the request.
    try {
        if (::shutdown(fd, SHUT_WR) != 0) throw platform::PosixError::fromErrno("shutdown", request.socketPath);
        // A host that answered before it read the request resets the connection behind its answer.
        platform::Bytes reply = TovikBridgeSocketIO::readAllBeforeReset(fd, request.maxResponseBytes, request.deadline);
        if (cancellation.isCancelled()) throw platform::CancellationError();
        return TovikBridgeBlockingResponse{std::move(reply), std::move(connectedHost)};
    } catch (...) {
        if (cancellation.isCancelled())
            throw TovikBridgePostDispatchFailure(std::make_exception_ptr(platform::CancellationError()));
        throw TovikBridgePostDispatchFailure(platform::normalizeError(std::current_exception()));
    }
}

} // namespace tovik::bridge
