/*
 * Keeps a flag and at most one descriptor behind one mutex, so the order of calls does not matter:
 * a cancel before registration makes registerSocket refuse, and one after it shuts the socket
 * down.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientConnectionCancellation.hpp"

#include <sys/socket.h>

namespace tovik::bridge {

TovikBridgeClientConnectionCancellation::TovikBridgeClientConnectionCancellation()
    : TovikBridgeClientConnectionCancellation([](std::int32_t fd) { ::shutdown(fd, SHUT_RDWR); }) {}

TovikBridgeClientConnectionCancellation::TovikBridgeClientConnectionCancellation(ShutdownHandler shutdownHandler)
    : shutdownHandler_(std::move(shutdownHandler)) {}

void TovikBridgeClientConnectionCancellation::cancel() {
    const std::lock_guard guard(lock_);
    isCancelled_ = true;
    // The handler runs with lock_ held, so unregisterSocket waits until the shutdown is over. The
    // mutex is not recursive, so the handler must not call back into this object.
    if (fileDescriptor_) shutdownHandler_(*fileDescriptor_);
}

bool TovikBridgeClientConnectionCancellation::isCancelled() const {
    const std::lock_guard guard(lock_);
    return isCancelled_;
}

bool TovikBridgeClientConnectionCancellation::registerSocket(std::int32_t fd) {
    const std::lock_guard guard(lock_);
    if (isCancelled_) return false;
    fileDescriptor_ = fd;
    return true;
}

void TovikBridgeClientConnectionCancellation::unregisterSocket(std::int32_t fd) {
    const std::lock_guard guard(lock_);
    if (fileDescriptor_ == fd) fileDescriptor_.reset();
}

} // namespace tovik::bridge
