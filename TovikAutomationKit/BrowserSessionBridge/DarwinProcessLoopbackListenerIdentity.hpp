#pragma once

#include <compare>
#include <cstdint>

#include "TovikAutomationKit/BrowserSessionBridge/DarwinLoopbackAddressFamily.hpp"

namespace tovik::automation {

// One TCP listener of one process generation on an exact loopback address, with the kernel's
// names of the socket: its handle, its protocol control block and its generation count, opaque
// values that only compare. Ordered over all fields, so that it can key sets and maps.
struct DarwinProcessLoopbackListenerIdentity {
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    DarwinLoopbackAddressFamily addressFamily = DarwinLoopbackAddressFamily::ipv4;
    std::uint16_t port = 0;
    std::uint64_t kernelSocketAddress = 0;
    std::uint64_t kernelProtocolControlBlock = 0;
    std::uint64_t kernelGeneration = 0;

    friend auto operator<=>(const DarwinProcessLoopbackListenerIdentity&,
                            const DarwinProcessLoopbackListenerIdentity&) = default;
};

} // namespace tovik::automation
