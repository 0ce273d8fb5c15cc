#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

// Whether the peer of one accepted connection can still receive its response. The peer is
// watched on a second descriptor of the same socket, never by reading, so the request bytes stay
// where they are. Connected → disconnected (probe descriptor closed) → closed (both closed);
// each descriptor reaches the close handler at most once, and probing and closing one
// connection never overlap.
class TovikBridgeConnectionLiveness {
public:
    using PeerProbe = std::function<bool(std::int32_t)>;
    using DescriptorHandler = std::function<void(std::int32_t)>;

    // The defaults probe with a zero-time-out writability poll, shut down both directions and
    // close the descriptor.
    TovikBridgeConnectionLiveness(std::optional<std::int32_t> transportFileDescriptor,
                                  std::optional<std::int32_t> probeFileDescriptor, PeerProbe peerProbe = {},
                                  DescriptorHandler shutdownHandler = {}, DescriptorHandler closeHandler = {});
    TovikBridgeConnectionLiveness(const TovikBridgeConnectionLiveness&) = delete;
    TovikBridgeConnectionLiveness& operator=(const TovikBridgeConnectionLiveness&) = delete;

    const platform::UUID& id() const { return id_; }

    // False once disconnected; a probe that finds the peer gone disconnects.
    bool canReceiveResponse();
    // Disconnects and closes both descriptors. Once the connection's handling has returned.
    void close();
    // Disconnects: the probe descriptor is closed, the transport left as it is.
    void markDisconnected();
    // Disconnects and shuts the transport down without closing it, so a blocked read or write
    // on it returns while its owner still holds the descriptor.
    void disconnectAndShutDown();

private:
    // Under the lock.
    void closeProbeDescriptor();

    const platform::UUID id_;
    std::mutex lock_;
    const PeerProbe peerProbe_;
    const DescriptorHandler shutdownHandler_;
    const DescriptorHandler closeHandler_;
    std::optional<std::int32_t> transportFileDescriptor_;
    std::optional<std::int32_t> probeFileDescriptor_;
    bool connected_ = true;
};

} // namespace tovik::bridge
