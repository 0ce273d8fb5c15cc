/*
 * Keeps one connection's two descriptors and its connected flag under a single lock, which is also
 * held while the probe, shutdown and close handlers run. A handler must therefore not call back
 * into the same object, as the mutex is not recursive. Every way of disconnecting gives up the
 * probe descriptor, while the transport stays open until close().
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionLiveness.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"

namespace tovik::bridge {

TovikBridgeConnectionLiveness::TovikBridgeConnectionLiveness(std::optional<std::int32_t> transportFileDescriptor,
                                                             std::optional<std::int32_t> probeFileDescriptor,
                                                             PeerProbe peerProbe, DescriptorHandler shutdownHandler,
                                                             DescriptorHandler closeHandler)
    : id_(platform::UUID::random()),
      peerProbe_(peerProbe ? std::move(peerProbe) : PeerProbe(&TovikBridgeSocketIO::peerCanReceiveResponse)),
      shutdownHandler_(shutdownHandler ? std::move(shutdownHandler)
                                       : DescriptorHandler([](std::int32_t fd) { ::shutdown(fd, SHUT_RDWR); })),
      closeHandler_(closeHandler ? std::move(closeHandler) : DescriptorHandler([](std::int32_t fd) { ::close(fd); })),
      transportFileDescriptor_(transportFileDescriptor),
      probeFileDescriptor_(probeFileDescriptor) {}

void TovikBridgeConnectionLiveness::closeProbeDescriptor() {
    // The field is emptied before the handler runs, so a repeated call finds nothing. A second
    // close could hit an unrelated descriptor that had been given the same number.
    if (const auto fd = std::exchange(probeFileDescriptor_, std::nullopt)) closeHandler_(*fd);
}

bool TovikBridgeConnectionLiveness::canReceiveResponse() {
    const std::lock_guard guard(lock_);
    if (!connected_ || !probeFileDescriptor_) return false;
    const bool reachable = peerProbe_(*probeFileDescriptor_);
    if (!reachable) {
        // Disconnecting is final: nothing sets the flag again, so later calls answer false without
        // probing.
        connected_ = false;
        closeProbeDescriptor();
    }
    return reachable;
}

void TovikBridgeConnectionLiveness::close() {
    const std::lock_guard guard(lock_);
    connected_ = false;
    closeProbeDescriptor();
    if (const auto fd = std::exchange(transportFileDescriptor_, std::nullopt)) closeHandler_(*fd);
}

void TovikBridgeConnectionLiveness::markDisconnected() {
    const std::lock_guard guard(lock_);
    connected_ = false;
    closeProbeDescriptor();
}

void TovikBridgeConnectionLiveness::disconnectAndShutDown() {
    const std::lock_guard guard(lock_);
    connected_ = false;
    closeProbeDescriptor();
    // The descriptor stays in its field, so a later close() still closes it.
    if (transportFileDescriptor_) shutdownHandler_(*transportFileDescriptor_);
}

} // namespace tovik::bridge
