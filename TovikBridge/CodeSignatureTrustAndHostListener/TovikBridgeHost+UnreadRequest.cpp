#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

namespace tovik::bridge {

namespace {

// What the drop of a queued request reads at a time.
constexpr std::size_t kQueuedRequestScratchBytes = 16 * 1024;

} // namespace

std::int64_t TovikBridgeHost::endUnreadRequest(std::int32_t fd) noexcept {
    // Shut down first: from here on nothing the peer sends can join what is queued, so reading
    // the queue empty ends at its end of file without a wait.
    (void)::shutdown(fd, SHUT_RDWR);
    std::array<std::uint8_t, kQueuedRequestScratchBytes> scratch{};
    std::int64_t dropped = 0;
    while (dropped < queuedRequestDropBytes) {
        const ssize_t count = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
        if (count > 0) {
            dropped += count;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // The end of what was queued, or a connection that failed: nothing more can come.
        break;
    }
    return dropped;
}

} // namespace tovik::bridge
