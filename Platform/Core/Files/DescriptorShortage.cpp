#include "Platform/Core/Files/DescriptorShortage.hpp"

#include <atomic>
#include <cerrno>

namespace platform::fs {

// Counted by its own thread and by the threads doing shares of its calls, read by its own.
struct DescriptorShortageAccount {
    std::atomic<std::uint64_t> count{0};
    // The count of the thread whose call this thread does a share of: it outlives this thread's
    // share, which is joined before that call returns.
    DescriptorShortageAccount* shareOf = nullptr;
};

namespace {

thread_local DescriptorShortageAccount accountOfThisThread;

} // namespace

std::uint64_t descriptorShortagesOnThisThread() noexcept {
    return accountOfThisThread.count.load(std::memory_order_acquire);
}

int noteDescriptorShortage(int error) noexcept {
    if (error == EMFILE || error == ENFILE) {
        for (DescriptorShortageAccount* account = &accountOfThisThread; account != nullptr; account = account->shareOf)
            account->count.fetch_add(1, std::memory_order_acq_rel);
    }
    return error;
}

DescriptorShortageAccount* descriptorShortageAccountOfThisThread() noexcept { return &accountOfThisThread; }

void countDescriptorShortagesAlsoFor(DescriptorShortageAccount* caller) noexcept { accountOfThisThread.shareOf = caller; }

} // namespace platform::fs
