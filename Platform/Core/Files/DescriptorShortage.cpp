/*
 * Keeps one process-wide atomic count of EMFILE and ENFILE errors, which threads raise and read
 * without a lock.
 */
#include "Platform/Core/Files/DescriptorShortage.hpp"

#include <atomic>
#include <cerrno>

namespace platform::fs {

namespace {

std::atomic<std::uint64_t>& shortageCount() noexcept {
    // Shared by both functions below, and ready whenever the first of them is called.
    static std::atomic<std::uint64_t> count{0};
    return count;
}

} // namespace

std::uint64_t descriptorShortages() noexcept { return shortageCount().load(std::memory_order_acquire); }

int noteDescriptorShortage(int error) noexcept {
    if (error == EMFILE || error == ENFILE) shortageCount().fetch_add(1, std::memory_order_acq_rel);
    return error;
}

} // namespace platform::fs
