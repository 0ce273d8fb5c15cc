#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "TovikAutomationKit/BrowserSessionBridge/DarwinLoopbackAddressFamily.hpp"
#include "TovikAutomationKit/BrowserSessionBridge/DarwinProcessLoopbackListenerIdentity.hpp"
#include "TovikAutomationKit/BrowserSessionBridge/DarwinProcessLoopbackListenerInspectionError.hpp"

namespace platform::linux_ {
struct TcpListenerSocket;
}

namespace tovik::automation {

// Proves that one exact process generation owns exactly one TCP listener on a port, bound to an
// exact loopback address and not shared through port reuse, and names that listener as the
// kernel does. Stateless: each inspection reads the kernel afresh, on the caller's thread, and
// answers or throws DarwinProcessLoopbackListenerInspectionError.
struct DarwinProcessLoopbackListenerInspector {
    using Inspect = std::function<DarwinProcessLoopbackListenerIdentity(
        std::int32_t processIdentifier, std::uint64_t processStartIdentity, std::uint16_t port)>;

    // What one socket descriptor shows. Several descriptors of one socket show the same.
    struct SocketObservation {
        bool isTCPListener = false;
        std::uint16_t port = 0;
        std::optional<DarwinLoopbackAddressFamily> loopbackAddressFamily;
        bool allowsPortReuse = false;
        std::uint64_t kernelSocketAddress = 0;
        std::uint64_t kernelProtocolControlBlock = 0;
        std::uint64_t kernelGeneration = 0;
        friend auto operator<=>(const SocketObservation&, const SocketObservation&) = default;
    };

    struct Descriptor {
        std::int32_t fileDescriptor = 0;
        bool isSocket = false;
        friend bool operator==(const Descriptor&, const Descriptor&) = default;
    };

    // Counts of descriptor records.
    struct DescriptorCapacityBounds {
        std::int64_t initialCapacity = 0;
        std::int64_t maximumCapacity = 0;
        friend bool operator==(const DescriptorCapacityBounds&, const DescriptorCapacityBounds&) = default;
    };

    struct DescriptorBatch {
        std::vector<Descriptor> descriptors;
        // The batch holds as many descriptors as it could: more may be open.
        bool filledBuffer = false;
        // The kernel's answer ended inside a record.
        bool hasPartialRecord = false;
    };

    // Where an inspection reads the kernel; every function answers nothing when it cannot read.
    struct InspectionSource {
        std::function<std::optional<std::uint64_t>(std::int32_t processIdentifier)> readProcessStartIdentity;
        std::function<std::optional<DescriptorCapacityBounds>(std::int32_t processIdentifier)>
            readDescriptorCapacityBounds;
        std::function<std::optional<DescriptorBatch>(std::int32_t processIdentifier, std::int64_t capacity)>
            readDescriptorBatch;
        std::function<std::optional<SocketObservation>(std::int32_t processIdentifier,
                                                       std::int32_t fileDescriptor)>
            readSocketObservation;

        // The process seam for start identities; /proc and sock_diag for descriptors and sockets.
        static InspectionSource live();
    };

    explicit DarwinProcessLoopbackListenerInspector(Inspect substitute) : inspect(std::move(substitute)) {}

    static const DarwinProcessLoopbackListenerInspector& live();

    Inspect inspect;

private:
    friend struct DarwinProcessLoopbackListenerInspectorTesting;

    static DarwinProcessLoopbackListenerIdentity inspectWith(std::int32_t processIdentifier,
                                                             std::uint64_t processStartIdentity,
                                                             std::uint16_t port,
                                                             const InspectionSource& source);
    static std::vector<Descriptor> descriptorInventory(std::int32_t processIdentifier,
                                                       const InspectionSource& source);
    // The exact loopback address of a listener: 127.0.0.1 of an IPv4 socket, ::1 of an IPv6-only
    // one; nothing for wildcard, other loopback and v4-mapped addresses.
    static std::optional<DarwinLoopbackAddressFamily>
    loopbackAddressFamily(const platform::linux_::TcpListenerSocket& socket);
    // The bounds of a process's descriptor list from its open-file limit and its open count.
    static std::optional<DescriptorCapacityBounds> capacityBounds(std::optional<std::uint64_t> openFileLimit,
                                                                  std::optional<std::uint64_t> openCount);
};

} // namespace tovik::automation
