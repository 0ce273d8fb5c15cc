#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <set>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/ApplicationMetadataAdmissionError.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadataRequest.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedReadDeadline.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionClock.hpp"

namespace tovik::automation {

// Runs blocking application metadata reads, each on a thread of its own, with a hard deadline
// for the waiting caller. It never reads one process generation twice at a time and holds at
// most `capacity` outstanding reads (also reads whose callers gave up): a read beyond that is
// refused at once rather than queued behind hung ones.
class DetachedApplicationMetadataPool {
public:
    using Operation = std::function<DetachedApplicationMetadata(const DetachedApplicationMetadataRequest&)>;
    using Clock = std::shared_ptr<const ElementDetectionClock>;

    // One admitted read; an absent identity never equals a present one.
    struct Key {
        std::int32_t processIdentifier = 0;
        std::optional<std::uint64_t> processStartIdentity;
        friend bool operator==(const Key&, const Key&) = default;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    // The process-wide pool (capacity 8); never destroyed.
    static DetachedApplicationMetadataPool& shared();

    // `didComplete` is called with each released key, with no lock held, on the read's thread.
    explicit DetachedApplicationMetadataPool(
        std::int64_t capacity, std::function<void(const Key&)> didComplete = [](const Key&) {},
        Clock clock = platform::ReadBudgetClock::shared());
    DetachedApplicationMetadataPool(const DetachedApplicationMetadataPool&) = delete;
    DetachedApplicationMetadataPool& operator=(const DetachedApplicationMetadataPool&) = delete;

    // What a call does when the same generation is already being read.
    enum class WhileRead {
        refuse, // fail with the time-out at once
        // wait, within its own time-out, for the read already running, whose operation it takes
        // to be its own, but no longer than that read's own caller waits: two lookups of one
        // application at once are both answered by one read, while a read that outlived its
        // caller's time-out (an application not answering) is refused at once as before
        join,
    };

    // Runs `operation` for `request` within `timeoutSeconds` (a suspension point). Fails with
    // `CancellationError`, `CaptureError.detectionTimedOut(timeoutSeconds)` (invalid time-out,
    // deadline, or, when refused, the same generation already being read),
    // `ApplicationMetadataAdmissionError` when full, or the operation's own error.
    DetachedApplicationMetadata run(const DetachedApplicationMetadataRequest& request, double timeoutSeconds,
                                    Operation operation, WhileRead whileRead = WhileRead::refuse);

    std::int64_t capacity() const { return capacity_; }
    std::int64_t retainedKeyCount() const;

private:
    using WaitState = detail::DetachedReadDeadline<DetachedApplicationMetadata>;

    struct Shared {
        std::mutex lock;
        std::set<Key> retainedKeys;
        // Each retained key's read: when its own caller stops waiting, and the callers that
        // joined it.
        struct Running {
            ElementDetectionClock::Instant deadline;
            std::vector<std::shared_ptr<WaitState>> joined;
        };
        std::map<Key, Running> running;
    };

    std::int64_t capacity_;
    std::function<void(const Key&)> didComplete_;
    Clock clock_;
    std::shared_ptr<Shared> shared_;
};

} // namespace tovik::automation
