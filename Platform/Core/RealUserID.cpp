#include "Platform/Core/RealUserID.hpp"

#include <unistd.h>

#include <atomic>

namespace platform {

namespace {

// Above every user id the kernel hands out ((uid_t)-1 is "no user"), so it can mark "no stand-in".
constexpr std::uint64_t kNoRealUserIDStandIn = std::uint64_t{1} << 32;

std::atomic<std::uint64_t>& realUserIDStandIn() {
    static std::atomic<std::uint64_t> standIn{kNoRealUserIDStandIn};
    return standIn;
}

} // namespace

std::uint32_t realUserID() {
    const std::uint64_t standIn = realUserIDStandIn().load(std::memory_order_acquire);
    if (standIn != kNoRealUserIDStandIn) return static_cast<std::uint32_t>(standIn);
    return static_cast<std::uint32_t>(::getuid());
}

namespace detail {

std::optional<std::uint32_t> exchangeRealUserIDStandIn(std::optional<std::uint32_t> standIn) {
    const std::uint64_t previous =
        realUserIDStandIn().exchange(standIn ? *standIn : kNoRealUserIDStandIn, std::memory_order_acq_rel);
    if (previous == kNoRealUserIDStandIn) return std::nullopt;
    return static_cast<std::uint32_t>(previous);
}

} // namespace detail

} // namespace platform
