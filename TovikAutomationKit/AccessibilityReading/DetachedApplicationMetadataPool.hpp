#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationMetadataAdmissionError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataRequest.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDeadline.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// Runs blocking application metadata reads, each on a thread of its own, with a hard deadline
// for the waiting caller. It never reads one application (process generation) twice at a time,
// whoever asks, and has `capacity` places: a read holds one until it returns or its deadline
// passes, and a read beyond them is refused at once rather than queued. A read still running past
// its deadline (an application not answering) keeps its application's key, so that application
// costs one thread however often it is asked, but no place: it never keeps a read of another
// application out.
class DetachedApplicationMetadataPool {
public:
    using Operation = std::function<DetachedApplicationMetadata(const DetachedApplicationMetadataRequest&)>;
    using Clock = std::shared_ptr<const ElementDetectionClock>;
    // The generation a process runs as now, as the process seam says (the application itself is
    // not asked); nothing when it cannot be read.
    using Generation = std::function<std::optional<std::uint64_t>(std::int32_t processIdentifier)>;

    // The application one admitted read is of: its process generation, the one the request names
    // or, for a request that names none, the one the process runs as when the read is asked. So a
    // listing that pins its reads and a lookup that does not share the key of one application. An
    // absent identity (one that cannot be read) never equals a present one.
    struct Key {
        std::int32_t processIdentifier = 0;
        std::optional<std::uint64_t> processStartIdentity;
        friend bool operator==(const Key&, const Key&) = default;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    // The process-wide pool (capacity 8); never destroyed.
    static DetachedApplicationMetadataPool& shared();

    // `didComplete` is called with each released key, with no lock held, on the read's thread.
    // `generation` names the generation of a request that names none; the process seam's by
    // default.
    explicit DetachedApplicationMetadataPool(
        std::int64_t capacity, std::function<void(const Key&)> didComplete = [](const Key&) {},
        Clock clock = platform::ReadBudgetClock::shared(), Generation generation = nullptr);
    DetachedApplicationMetadataPool(const DetachedApplicationMetadataPool&) = delete;
    DetachedApplicationMetadataPool& operator=(const DetachedApplicationMetadataPool&) = delete;

    // What a call does when the same application is already being read.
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
    // deadline, or, when refused, the same application already being read: the application
    // asked has not answered yet), `ApplicationMetadataAdmissionError` when every place is held
    // by a read within its deadline, or the operation's own error.
    DetachedApplicationMetadata run(const DetachedApplicationMetadataRequest& request, double timeoutSeconds,
                                    Operation operation, WhileRead whileRead = WhileRead::refuse);

    std::int64_t capacity() const { return capacity_; }
    // The applications being read, also past their deadlines.
    std::int64_t retainedKeyCount() const;
    // The places held: the reads still within their deadlines.
    std::int64_t heldPlaceCount() const;

private:
    using WaitState = detail::DetachedReadDeadline<DetachedApplicationMetadata>;

    struct Shared {
        std::mutex lock;
        // Each retained key's read: the wait state of the caller it was admitted for, whose
        // deadline is the read's own, and the callers that joined it.
        struct Running {
            std::shared_ptr<WaitState> owner;
            std::vector<std::shared_ptr<WaitState>> joined;
        };
        std::map<Key, Running> running;

        std::int64_t heldPlaces() const;
    };

    Key keyOf(const DetachedApplicationMetadataRequest& request) const;

    std::int64_t capacity_;
    std::function<void(const Key&)> didComplete_;
    Clock clock_;
    Generation generation_;
    std::shared_ptr<Shared> shared_;
};

} // namespace tovik::automation
