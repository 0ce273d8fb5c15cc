#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptArchiveCleanupJob.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptArchiveFileSystem.hpp"

namespace tovik::bridge {

// Takes session directories out of the live archive in two crash-tolerant steps: each is moved
// into its quarantine and committed by its owner (for a retired session the authority then
// forgets it), then the quarantine is deleted. It knows nothing of sessions; it also answers
// whether there is archive capacity for one more session.
//
// Lock order: the receipt authority's lock may be held when `lock()` is taken, never the
// reverse; no file operation and no commit runs under `lock()`. Passes run one at a time on
// detached tasks. Held by std::shared_ptr (a pass keeps its maintenance alive).
class TovikBridgeOperationReceiptArchiveMaintenance
    : public std::enable_shared_from_this<TovikBridgeOperationReceiptArchiveMaintenance> {
public:
    using CleanupJob = TovikBridgeOperationReceiptArchiveCleanupJob;
    using Owner = CleanupJob::Owner;
    using Stage = CleanupJob::Stage;
    // Called for a job that reaches its commit, on the pass's task without `lock()` held; true
    // when the owner accepts that the job's source is gone from the live archive.
    using CommitQuarantine = std::function<bool(const CleanupJob&)>;

    // The outcome of performing one job.
    class JobResult {
    public:
        struct Success {
            bool committedRetiredSession = false;
            friend bool operator==(const Success&, const Success&) = default;
        };
        // Not finished; queued again in the state it reached.
        struct Retry {
            CleanupJob job;
            bool committedRetiredSession = false;
            friend bool operator==(const Retry&, const Retry&) = default;
        };
        static JobResult success(bool committedRetiredSession) { return JobResult(Success{committedRetiredSession}); }
        static JobResult retry(CleanupJob job, bool committedRetiredSession) {
            return JobResult(Retry{std::move(job), committedRetiredSession});
        }
        PLATFORM_PAYLOAD_ACCESSORS(JobResult, Success, Retry)
    };

    // One cleanup pass; its result is given once and every waiter receives it.
    class Run {
    public:
        class Result {
        public:
            struct Failed {
                bool preventsCapacity = false;
                bool madeRegistryProgress = false;
                friend bool operator==(const Failed&, const Failed&) = default;
            };
            struct Completed {
                friend bool operator==(const Completed&, const Completed&) = default;
            };
            static Result failed(bool preventsCapacity, bool madeRegistryProgress) {
                return Result(Failed{preventsCapacity, madeRegistryProgress});
            }
            static Result completed() { return Result(Completed{}); }
            PLATFORM_PAYLOAD_ACCESSORS(Result, Failed, Completed)
        };

        // The first result wins; later ones are ignored. Waiters resume outside any lock.
        void resolve(Result result);
        // The result, at once when there is one; otherwise a suspension until it comes.
        Result waitForResult();

    private:
        std::shared_ptr<platform::OneShot<Result>> result_ = platform::OneShot<Result>::make();
    };

    TovikBridgeOperationReceiptArchiveMaintenance(TovikBridgeOperationReceiptArchiveFileSystem fileSystem,
                                                  std::int64_t capacityBacklogLimit);

    const TovikBridgeOperationReceiptArchiveFileSystem& fileSystem() const { return fileSystem_; }
    std::int64_t capacityBacklogLimit() const { return capacityBacklogLimit_; }

    // Queues a job for `source`; nothing when that source is already reserved. Retired-session
    // jobs go to the front, orphans to the back.
    std::optional<platform::UUID> enqueue(Owner owner, const std::string& source, const std::string& quarantine);

    // Starts a pass when none is active and work is queued; the active run, or nothing.
    std::shared_ptr<Run> scheduleRun(CommitQuarantine commitQuarantine);

    // True when archive capacity is available after queued work has been done; false when it
    // cannot be made available now. Waits (a suspension point) for passes as needed.
    bool performRequired(CommitQuarantine commitQuarantine);

    // The maintenance lock, for callers that read the backlog together with their own state.
    std::mutex& lock() const { return lock_; }
    // With `lock()` held: the number of reserved sources.
    std::int64_t reservedSourceCountLocked() const;
    // With `lock()` held: whether the active job or a queued one is uncommitted retired-session work.
    bool jobsContainUncommittedRetiredSessionLocked() const;

private:
    bool hasArchiveCapacityLocked() const;
    // With `lock()` held: the active run, or a new one started when work is queued.
    std::shared_ptr<Run> activeOrStartedRunLocked(bool& start);
    void start(const std::shared_ptr<Run>& run, CommitQuarantine commitQuarantine);
    void runCleanup(const std::shared_ptr<Run>& run, const CommitQuarantine& commitQuarantine);
    std::optional<CleanupJob> nextJob(const std::shared_ptr<Run>& run);
    JobResult perform(CleanupJob job, const CommitQuarantine& commitQuarantine);
    // With `lock()` held: queues the failed job again and ends the run; whether the failure
    // prevents capacity.
    bool finishLocked(const std::shared_ptr<Run>& run, const CleanupJob& failedJob);

    TovikBridgeOperationReceiptArchiveFileSystem fileSystem_;
    std::int64_t capacityBacklogLimit_;
    mutable std::mutex lock_;
    std::deque<CleanupJob> pending_;
    std::set<std::string> reservedSources_;
    std::shared_ptr<Run> activeRun_;
    std::optional<CleanupJob> activeJob_;
};

} // namespace tovik::bridge
