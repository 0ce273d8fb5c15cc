/*
 * Moves archive directories into quarantine, has the move committed, then deletes them, in one
 * background pass at a time. `enqueue` reserves a source and queues its job; `scheduleRun` and
 * `performRequired` start a pass or join the active one, which takes jobs until the queue is empty
 * or one fails. Queue, reservations, active job and active pass are guarded by `lock_`, while file
 * operations and the commit callback run without it. A source stays reserved until its job
 * succeeds, so failed jobs keep counting against the backlog.
 */
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptArchiveMaintenance.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Core/Concurrency/Task.hpp"

namespace tovik::bridge {

using Maintenance = TovikBridgeOperationReceiptArchiveMaintenance;

void Maintenance::Run::resolve(Result result) { result_->deliverIfFirst(std::move(result)); }

Maintenance::Run::Result Maintenance::Run::waitForResult() { return result_->wait(); }

Maintenance::TovikBridgeOperationReceiptArchiveMaintenance(TovikBridgeOperationReceiptArchiveFileSystem fileSystem,
                                                           std::int64_t capacityBacklogLimit)
    : fileSystem_(std::move(fileSystem)), capacityBacklogLimit_(capacityBacklogLimit) {}

// Returns nothing when the source is already reserved, so a directory has at most one job at a
// time. It starts no pass.
std::optional<platform::UUID> Maintenance::enqueue(Owner owner, const std::string& source,
                                                   const std::string& quarantine) {
    std::lock_guard guard(lock_);
    const auto [reserved, isNew] = reservedSources_.insert(source);
    if (!isNew) return std::nullopt;
    // A source reserved with no job to clean it would stay reserved, and count against the
    // backlog, for the authority's life: a job that cannot be made gives its reservation back.
    try {
        // Read before `owner` is moved into the job.
        const bool orphan = owner.is<Owner::Orphan>();
        CleanupJob job{platform::UUID::random(), std::move(owner), source, quarantine, Stage::quarantine};
        const platform::UUID id = job.id;
        // Retired sessions go first because their uncommitted work blocks capacity. With orphan A
        // queued, adding R1 and then R2 gives R2, R1, A.
        if (orphan) {
            pending_.push_back(std::move(job));
        } else {
            pending_.push_front(std::move(job));
        }
        return id;
    } catch (...) {
        reservedSources_.erase(reserved);
        throw;
    }
}

std::int64_t Maintenance::reservedSourceCountLocked() const {
    return static_cast<std::int64_t>(reservedSources_.size());
}

bool Maintenance::jobsContainUncommittedRetiredSessionLocked() const {
    // `nextJob` has taken the active job out of `pending_`, so it has to be looked at separately.
    if (activeJob_ && activeJob_->isUncommittedRetiredSessionWork()) return true;
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const CleanupJob& job) { return job.isUncommittedRetiredSessionWork(); });
}

// With a limit of 3, two reserved sources leave capacity and three do not; one uncommitted retired
// session takes it away at any count.
bool Maintenance::hasArchiveCapacityLocked() const {
    return reservedSourceCountLocked() < capacityBacklogLimit_ && !jobsContainUncommittedRetiredSessionLocked();
}

// The pass is registered under the lock, so of several callers one gets `start` set. That caller
// must then call `start` after releasing the lock, or the others would wait for a pass that nobody
// runs.
std::shared_ptr<Maintenance::Run> Maintenance::activeOrStartedRunLocked(bool& start) {
    start = false;
    if (activeRun_) return activeRun_;
    if (pending_.empty()) return nullptr;
    activeRun_ = std::make_shared<Run>();
    start = true;
    return activeRun_;
}

// Throws PosixError when the pass's thread cannot be started, and so do `scheduleRun` and
// `performRequired` that call it; no pass is active then, and the run's waiters have its failure.
void Maintenance::start(const std::shared_ptr<Run>& run, CommitQuarantine commitQuarantine) {
    try {
        // `self` keeps this object alive until the detached pass ends.
        platform::Task<void>::detached([self = shared_from_this(), run, commitQuarantine = std::move(commitQuarantine)] {
            self->runCleanup(run, commitQuarantine);
        });
    } catch (...) {
        // A pass that never started must not stay the active one: every later scheduling would
        // wait for it and none would start. Its waiters learn that no capacity was made; the
        // queue is untouched, so the next scheduling starts a pass with the same jobs.
        {
            std::lock_guard guard(lock_);
            if (activeRun_ == run) activeRun_.reset();
        }
        run->resolve(Run::Result::failed(true, false));
        throw;
    }
}

// Returns null when there is nothing to do. `commitQuarantine` is used if this call starts the
// pass; a pass already active goes on with its own.
std::shared_ptr<Maintenance::Run> Maintenance::scheduleRun(CommitQuarantine commitQuarantine) {
    std::shared_ptr<Run> run;
    bool startRun = false;
    {
        std::lock_guard guard(lock_);
        run = activeOrStartedRunLocked(startRun);
    }
    if (startRun) start(run, std::move(commitQuarantine));
    return run;
}

// Blocks the caller until there is capacity or a pass has shown that there is none; the result
// says which.
bool Maintenance::performRequired(CommitQuarantine commitQuarantine) {
    {
        std::lock_guard guard(lock_);
        if (hasArchiveCapacityLocked()) return true;
    }
    for (;;) {
        std::shared_ptr<Run> run;
        bool startRun = false;
        {
            std::lock_guard guard(lock_);
            run = activeOrStartedRunLocked(startRun);
            // With no pass active and nothing queued, another round could free nothing. Under a
            // limit of 0 this returns false instead of looping forever.
            if (!run) return hasArchiveCapacityLocked();
        }
        if (startRun) start(run, commitQuarantine);
        const Run::Result result = run->waitForResult();
        // A failure that neither prevents capacity nor follows a commit, such as an orphan's below
        // the limit, falls through to the check below and perhaps to another pass.
        if (const auto* failed = result.as<Run::Result::Failed>();
            failed && (failed->preventsCapacity || failed->madeRegistryProgress))
            return !failed->preventsCapacity;
        std::lock_guard guard(lock_);
        if (hasArchiveCapacityLocked()) return true;
    }
}

void Maintenance::runCleanup(const std::shared_ptr<Run>& run, const CommitQuarantine& commitQuarantine) {
    bool madeRegistryProgress = false;
    for (;;) {
        const auto job = nextJob(run);
        if (!job) {
            run->resolve(Run::Result::completed());
            return;
        }
        const JobResult result = perform(*job, commitQuarantine);
        if (const auto* success = result.as<JobResult::Success>()) {
            {
                std::lock_guard guard(lock_);
                activeJob_.reset();
                // Released after the deletion, not after the move; from here on the same source
                // can be enqueued again.
                reservedSources_.erase(job->source);
            }
            madeRegistryProgress = madeRegistryProgress || success->committedRetiredSession;
            continue;
        }
        const auto* retry = result.as<JobResult::Retry>();
        bool preventsCapacity = true;
        {
            std::lock_guard guard(lock_);
            preventsCapacity = finishLocked(run, retry->job);
        }
        // Resolved after `finishLocked` has cleared the active pass, so a waiter that wakes can
        // start a new one at once instead of joining this finished one.
        run->resolve(Run::Result::failed(preventsCapacity, madeRegistryProgress || retry->committedRetiredSession));
        return;
    }
}

std::optional<Maintenance::CleanupJob> Maintenance::nextJob(const std::shared_ptr<Run>& run) {
    std::lock_guard guard(lock_);
    if (activeRun_ != run) return std::nullopt;
    if (pending_.empty()) {
        // Finding the queue empty and ending the pass happen under one lock. Otherwise a job
        // enqueued in between could be left to a pass that no longer looks at the queue.
        activeRun_.reset();
        activeJob_.reset();
        return std::nullopt;
    }
    activeJob_ = std::move(pending_.front());
    pending_.pop_front();
    return activeJob_;
}

Maintenance::JobResult Maintenance::perform(CleanupJob job, const CommitQuarantine& commitQuarantine) {
    bool committed = false;
    if (job.stage == Stage::quarantine) {
        // A failing file operation or commit only delays the job: it is tried again later.
        try {
            const bool sourceExists = fileSystem_.fileExists(job.source);
            const bool quarantineExists = fileSystem_.fileExists(job.quarantine);
            // The move cannot replace an existing quarantine, so both are left as they are and the
            // job is retried.
            if (sourceExists && quarantineExists) return JobResult::retry(std::move(job), false);
            // A missing source is no error: an earlier try may have moved it and then failed to
            // commit. `commitQuarantine` can therefore be called again for the same job.
            if (sourceExists) fileSystem_.moveItem(job.source, job.quarantine);
            if (!commitQuarantine(job)) return JobResult::retry(std::move(job), false);
        } catch (...) {
            return JobResult::retry(std::move(job), false);
        }
        committed = job.owner.is<Owner::RetiredSession>();
        // From this stage on a retry goes straight to the deletion and does not commit again.
        job.stage = Stage::removeQuarantine;
        std::lock_guard guard(lock_);
        if (!activeJob_ || activeJob_->id != job.id) return JobResult::retry(std::move(job), committed);
        // Publishes the new stage, so a retired session stops blocking capacity while its files
        // are still being deleted.
        activeJob_ = job;
    }
    try {
        // A quarantine that is already gone counts as deleted.
        if (fileSystem_.fileExists(job.quarantine)) fileSystem_.removeItem(job.quarantine);
    } catch (...) {
        return JobResult::retry(std::move(job), committed);
    }
    return JobResult::success(committed);
}

// Puts the failed job back, ends the pass and returns whether the failure prevents capacity.
bool Maintenance::finishLocked(const std::shared_ptr<Run>& run, const CleanupJob& failedJob) {
    if (activeRun_ != run) return true;
    // An uncommitted retired session returns to the front, as it blocks capacity; other jobs go
    // behind the rest, so one that keeps failing does not hold them up.
    const bool queuedAtBack = failedJob.stage == Stage::removeQuarantine || failedJob.owner.is<Owner::Orphan>();
    const bool alreadyQueued = std::any_of(pending_.begin(), pending_.end(),
                                           [&failedJob](const CleanupJob& job) { return job.id == failedJob.id; });
    if (!alreadyQueued) {
        if (queuedAtBack) {
            pending_.push_back(failedJob);
        } else {
            pending_.push_front(failedJob);
        }
    }
    activeRun_.reset();
    activeJob_.reset();
    // The failed job's source is still counted: with a limit of 3, three reserved sources give
    // true and two give false.
    return queuedAtBack ? reservedSourceCountLocked() >= capacityBacklogLimit_ : true;
}

} // namespace tovik::bridge
