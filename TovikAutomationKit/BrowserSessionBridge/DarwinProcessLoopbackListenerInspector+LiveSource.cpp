/*
 * Supplies the inspector with readings of the running Linux system and turns them into its own
 * plain types. The live source holds four functions: one for the start identity, one for the
 * capacity bounds, one for a batch of descriptors and one for a single socket. The bounds are
 * worked out from the process's limit and open count, and the socket reading classifies a
 * listener's address on the way. A failed reading comes back as an empty optional, and the
 * inspection decides what that means.
 */
#include <algorithm>
#include <array>

#include "Platform/Linux/ProcessSockets.hpp"
#include "TovikAutomationKit/BrowserSessionBridge/DarwinProcessLoopbackListenerInspector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

namespace {

// The size of one record of the platform's descriptor list, in which the list's size is counted.
constexpr std::uint64_t kDescriptorRecordBytes = 8;
// Lists of at most this many bytes are read into the smallest batch.
constexpr std::uint64_t kSmallDescriptorListBytes = 504;
constexpr std::int64_t kSmallDescriptorCapacity = 64;
// The largest descriptor limit taken as it is; a larger one counts as this.
constexpr std::uint64_t kLargestDescriptorLimit = 268'435'454;

constexpr std::array<std::uint8_t, 4> kListenerIPv4Loopback{127, 0, 0, 1};
constexpr std::array<std::uint8_t, 16> kListenerIPv6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// An IPv6 wildcard is all 16 bytes zero.
bool isUnspecifiedListenerAddress(const std::array<std::uint8_t, 16>& address) {
    return std::all_of(address.begin(), address.end(), [](std::uint8_t byte) { return byte == 0; });
}

bool isV4MappedListenerAddress(const std::array<std::uint8_t, 16>& address) {
    return std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t byte) { return byte == 0; }) &&
           address[10] == 0xFF && address[11] == 0xFF;
}

} // namespace

std::optional<DarwinLoopbackAddressFamily> DarwinProcessLoopbackListenerInspector::loopbackAddressFamily(
    const platform::linux_::TcpListenerSocket& socket) {
    const auto& address = socket.localAddress;
    switch (socket.family) {
    case platform::linux_::InternetFamily::inet:
        // Only the first four bytes hold an IPv4 address, so the rest of the 16-byte array is not
        // compared.
        if (std::equal(kListenerIPv4Loopback.begin(), kListenerIPv4Loopback.end(), address.begin()))
            return DarwinLoopbackAddressFamily::ipv4;
        return std::nullopt;
    case platform::linux_::InternetFamily::inet6: {
        // Without IPV6_V6ONLY, a socket on the wildcard or on a v4-mapped address also takes
        // IPv4; bound to any other address it is IPv6 only.
        const bool ipv6Only =
            socket.v6Only || !(isUnspecifiedListenerAddress(address) || isV4MappedListenerAddress(address));
        // A socket on ::1 passes even without the v6Only flag, because that address is neither the
        // wildcard nor v4-mapped and cannot take IPv4.
        if (ipv6Only && address == kListenerIPv6Loopback)
            return DarwinLoopbackAddressFamily::ipv6;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::optional<DarwinProcessLoopbackListenerInspector::DescriptorCapacityBounds>
DarwinProcessLoopbackListenerInspector::capacityBounds(std::optional<std::uint64_t> openFileLimit,
                                                       std::optional<std::uint64_t> openCount) {
    // A limit or count of zero is treated like a missing one, which makes the descriptor inventory
    // unavailable.
    if (!openFileLimit || *openFileLimit < 1 || !openCount || *openCount < 1)
        return std::nullopt;
    // Capping the count before the multiplication keeps the byte size far from overflow.
    const std::uint64_t listBytes = std::min(*openCount, kLargestDescriptorLimit) * kDescriptorRecordBytes;
    DescriptorCapacityBounds bounds;
    // With 63 open descriptors the list is 504 bytes and gets the capacity 64; with 64 it is 512
    // bytes and gets 512 / 8 + 1 = 65.
    bounds.initialCapacity = listBytes <= kSmallDescriptorListBytes
                                 ? kSmallDescriptorCapacity
                                 : static_cast<std::int64_t>(
                                       (listBytes + kDescriptorRecordBytes - 1) / kDescriptorRecordBytes + 1);
    bounds.maximumCapacity = static_cast<std::int64_t>(std::min(*openFileLimit, kLargestDescriptorLimit) + 1);
    // The first batch never exceeds the maximum: a limit of 10 with 3 open gives a maximum of 11,
    // which lowers the initial 64 to 11.
    bounds.initialCapacity = std::min(bounds.initialCapacity, bounds.maximumCapacity);
    return bounds;
}

DarwinProcessLoopbackListenerInspector::InspectionSource
DarwinProcessLoopbackListenerInspector::InspectionSource::live() {
    InspectionSource source;
    source.readProcessStartIdentity = [](std::int32_t processIdentifier) {
        return SystemIdentityResolver::processStartIdentity(processIdentifier);
    };
    source.readDescriptorCapacityBounds = [](std::int32_t processIdentifier) {
        return capacityBounds(platform::linux_::openFileLimit(processIdentifier),
                              platform::linux_::openDescriptorCount(processIdentifier));
    };
    source.readDescriptorBatch = [](std::int32_t processIdentifier,
                                    std::int64_t capacity) -> std::optional<DescriptorBatch> {
        // The capacity is cast to unsigned below, where a negative value would become a huge one.
        if (capacity < 1)
            return std::nullopt;
        const auto listing =
            platform::linux_::openDescriptors(processIdentifier, static_cast<std::uint64_t>(capacity));
        // An empty list counts as a failed reading, not as a process without sockets, so the
        // inspection ends as unavailable instead of reporting that no listener was found.
        if (!listing || listing->descriptors.empty())
            return std::nullopt;
        DescriptorBatch batch;
        for (const platform::linux_::ProcessDescriptor& descriptor : listing->descriptors)
            batch.descriptors.push_back(
                Descriptor{descriptor.fileDescriptor, descriptor.socketInode.has_value()});
        // Fullness comes from the listing itself, so a batch of exactly the asked size is still
        // complete when nothing remains.
        batch.filledBuffer = listing->moreRemain;
        return batch;
    };
    source.readSocketObservation = [](std::int32_t processIdentifier,
                                      std::int32_t fileDescriptor) -> std::optional<SocketObservation> {
        const auto socket = platform::linux_::processSocket(processIdentifier, fileDescriptor);
        if (!socket)
            return std::nullopt;
        SocketObservation observation;
        observation.kernelSocketAddress = socket->inode;
        // For any other socket the listener fields keep their defaults, and isTCPListener being
        // false makes the inspection pass over it.
        if (const auto& listener = socket->tcpListener) {
            observation.isTCPListener = true;
            observation.port = listener->localPort;
            observation.loopbackAddressFamily = loopbackAddressFamily(*listener);
            observation.allowsPortReuse = socket->allowsPortReuse;
            // The cookie is the socket's one name that is never reused within a boot.
            observation.kernelProtocolControlBlock = listener->cookie;
            observation.kernelGeneration = listener->cookie;
        }
        return observation;
    };
    return source;
}

} // namespace tovik::automation
