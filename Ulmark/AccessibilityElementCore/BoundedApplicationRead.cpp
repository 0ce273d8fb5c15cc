#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"

#include <map>
#include <mutex>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"

#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"

namespace ulmark {

namespace {

// The pending reads of each process; threads left behind by their budgets reach it until they
// end, so it is never destroyed.
struct PendingApplicationReads {
    std::mutex lock;
    std::map<std::int32_t, std::int64_t> counts;
    // Told when the process has no read under way any more.
    std::map<std::int32_t, std::vector<std::shared_ptr<platform::OneShot<bool>>>> settled;
};

PendingApplicationReads& pendingApplicationReads() {
    static auto* reads = new PendingApplicationReads();
    return *reads;
}

} // namespace

double BoundedApplicationRead::budget(const platform::ax::ElementRef& element) {
    const float own = element.messagingTimeout();
    return own > 0 ? static_cast<double>(own) : budget();
}

double BoundedApplicationRead::budget() {
    const float global = AXTimeoutConfiguration::recordedGlobalTimeout();
    return global > 0 ? static_cast<double>(global) : kPlatformDefaultMessagingTimeout;
}

std::int64_t BoundedApplicationRead::pendingReads(std::int32_t pid) {
    auto& reads = pendingApplicationReads();
    const std::lock_guard guard(reads.lock);
    const auto found = reads.counts.find(pid);
    return found == reads.counts.end() ? 0 : found->second;
}

void BoundedApplicationRead::waitUntilNoneUnderWay(std::int32_t pid) {
    auto& reads = pendingApplicationReads();
    const auto settled = platform::OneShot<bool>::make();
    {
        const std::lock_guard guard(reads.lock);
        if (!reads.counts.contains(pid))
            return;
        reads.settled[pid].push_back(settled);
    }
    settled->wait();
}

std::shared_ptr<BoundedApplicationRead::Admission> BoundedApplicationRead::Admission::make(std::int32_t pid) {
    auto& reads = pendingApplicationReads();
    {
        const std::lock_guard guard(reads.lock);
        std::int64_t& count = reads.counts[pid];
        if (count >= kPendingReadsPerProcess)
            return nullptr;
        ++count;
    }
    return std::make_shared<Admission>(pid);
}

BoundedApplicationRead::Admission::~Admission() {
    auto& reads = pendingApplicationReads();
    std::vector<std::shared_ptr<platform::OneShot<bool>>> settled;
    {
        const std::lock_guard guard(reads.lock);
        const auto found = reads.counts.find(pid_);
        if (found == reads.counts.end() || --found->second > 0)
            return;
        reads.counts.erase(found);
        if (const auto waiting = reads.settled.find(pid_); waiting != reads.settled.end()) {
            settled = std::move(waiting->second);
            reads.settled.erase(waiting);
        }
    }
    for (const auto& waiter : settled)
        waiter->deliverIfFirst(true);
}

} // namespace ulmark
