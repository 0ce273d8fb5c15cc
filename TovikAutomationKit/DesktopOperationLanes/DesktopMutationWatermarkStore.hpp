#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkFiles.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"

namespace tovik::automation {

// Orders desktop mutations against observations across every process of the user. A mutation
// is begun (a pending record goes to disk) before it is dispatched and then completed through
// a time (the watermark rises to at least that time) or canceled (nothing rises). An observer's
// effective watermark is the time before which observations are stale; while a relevant
// mutation of a live process is pending it is the current time. A mutation whose owner died is
// completed on its behalf by whichever process looks next. The store keeps nothing in memory:
// every operation works on the files under one advisory lock, through a descriptor of its own.
// A completion or cancellation that cannot have the lock in time is left to the store's
// resolver, a job of its own that writes it once the lock is free; one whose write fails (a full
// disk, no descriptor) is kept and written again by the store's next operation that has the lock,
// and by `finishDeferredResolutions`, until it is written. Until then its pending record holds
// every relevant observation stale, which is safe.
class DesktopMutationWatermarkStore {
public:
    using Files = DesktopMutationWatermarkFiles;

    // The start identity of a process id, nothing when it cannot be read.
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    // The signal-0 probe: a process that exists but may not be signalled is alive.
    using ProcessLivenessProbe = std::function<bool(std::int32_t)>;
    // Removes the entry `name` of the open pending directory; may throw.
    using PendingRecordRemover = std::function<void(std::int32_t directory, const std::string& name)>;

    // What the store asks of the system; `defaultEnvironment()` gives the real one.
    struct Environment {
        ProcessStartIdentityProvider processStartIdentityProvider;
        ProcessLivenessProbe processIsAlive;
        PendingRecordRemover pendingRecordRemover;
        std::shared_ptr<const platform::WallClock> wallClock;
        // The process on whose behalf mutations are begun (asked at every call, so a forked
        // child begins as itself).
        std::function<std::int32_t()> currentProcessIdentifier;
        // Runs in the lockless read after it has looked at the pending records and before it
        // reads the watermark, so a test can complete a mutation in between; nothing by default.
        std::function<void()> betweenLocklessReads = {};
        // The clock every bounded wait for the lock reads its deadline on (the request's, the
        // task's own, the cancellable begin's): a request's deadline counts in real time.
        std::shared_ptr<const platform::DeadlineClock> lockWaitClock = platform::StateWaitClock::shared();
        // Runs on the resolver's job once it has resolved a mutation left to it, written or not;
        // nothing by default.
        std::function<void()> afterDeferredResolution = {};
    };

    // What a caller holds from begin to completion or cancellation.
    struct PendingMutation {
        platform::UUID id;
        platform::Date startedAt;
        DesktopOperationScope target;
        // The target's relevant generation when the mutation began.
        std::uint64_t relevantGenerationAtStart = 0;
        friend bool operator==(const PendingMutation&, const PendingMutation&) = default;
    };

    // Lets a caller learn later whether anything relevant to `target` happened since.
    struct PreservationFence {
        DesktopOperationScope target;
        std::uint64_t relevantGeneration = 0;
        friend bool operator==(const PreservationFence&, const PreservationFence&) = default;
        static constexpr std::string_view typeName = "PreservationFence";
        void encode(platform::json::Encoder& encoder) const;
        static PreservationFence decode(const platform::json::Decoder& decoder);
    };

    struct MutationCompletion {
        // The legacy watermark after the completion.
        platform::Date cutoff;
        // No other relevant mutation was pending and the target's relevant generation had not
        // moved since the begin.
        bool allowsObservationPreservation = false;
        PreservationFence preservationFence;
        // False when the lock could not be had in time and the completion was left to the
        // resolver: the record stays pending until it is written, `cutoff` is the time it will
        // be completed through, preservation is not allowed and the fence is the begin's, which
        // the completion moves past.
        bool recorded = true;
        friend bool operator==(const MutationCompletion&, const MutationCompletion&) = default;
    };

    static constexpr std::uint64_t defaultExclusiveWaitNanoseconds = 15'000'000'000;

    // On the coordination root.
    DesktopMutationWatermarkStore();
    // On `directoryURL`, used as given.
    explicit DesktopMutationWatermarkStore(std::string directoryURL);
    DesktopMutationWatermarkStore(std::string directoryURL, Environment environment);

    const std::string& directoryURL() const { return directoryURL_; }
    const std::string& watermarkURL() const { return watermarkURL_; }
    const std::string& lockURL() const { return lockURL_; }
    const std::string& pendingDirectoryURL() const { return pendingDirectoryURL_; }
    const std::string& scopedLedgerURL() const { return scopedLedgerURL_; }

    // Returns once the pending record is on disk. Waits for the lock until `lockWaitDeadline()`
    // (without limit when the task has none), polling it without blocking a thread: fails with
    // TovikError::timeout once that has passed with the lock still held by another, or with the
    // task's cancellation. Nothing is written unless it returns.
    PendingMutation beginMutation(platform::Date at, const DesktopOperationScope& target);
    // The same, waiting no longer than `exclusiveWaitNanoseconds` either (one attempt when it is
    // 0).
    PendingMutation beginMutationCancellable(platform::Date at, const DesktopOperationScope& target,
                                             std::uint64_t exclusiveWaitNanoseconds);
    // Raises the legacy watermark to at least `through` before it returns, once it has the lock.
    // Waits for it until `lockWaitDeadline()` or the task's cancellation, which end only the wait:
    // the completion is then left to the resolver, which waits for the lock as long as it takes
    // and writes it, and the call returns at once, not `recorded`. Until then the pending record
    // holds every relevant watermark at the current time, as it did since the begin, and should
    // this process end first, the next looker completes it on its behalf. A completion that cannot
    // be written (the lock file cannot be opened, a write fails, no resolver can start) is kept for
    // the store's next operations to write, and answered the same way. Fails only when not even
    // that can be kept (no memory).
    MutationCompletion completeMutation(const PendingMutation& mutation, platform::Date through);
    // Raises nothing. Waits for the lock as `completeMutation` does, leaving the cancellation to
    // the resolver past the same bounds, and keeps one that cannot be written as it does.
    void cancelMutation(const PendingMutation& mutation);
    // Writes the completions and cancellations kept because their writes failed, waiting for the
    // lock no longer than `waitNanoseconds` (one attempt when it is 0): for an owner that stops.
    // Answers whether none is left. Never throws; what cannot be written stays kept, its record
    // pending, for a later operation of this process or, once it has ended, for the next process
    // that looks.
    bool finishDeferredResolutions(std::uint64_t waitNanoseconds) noexcept;
    // A completion without a pending record; the time that now stands for `target`, never
    // earlier than `through`. Waits for the lock as `beginMutation` does: TovikError::timeout
    // once `lockWaitDeadline()` has passed with the lock still held by another, writing nothing.
    platform::Date advance(platform::Date through, const DesktopOperationScope& target);

    // Never fail and never wait for the lock: one attempt, then the lockless read.
    std::optional<platform::Date> effectiveWatermark();
    std::optional<platform::Date> effectiveWatermark(const DesktopOperationScope& scope);
    // False on any failure.
    bool isPreservationFenceCurrent(const PreservationFence& fence);

    // Runs `operation` with `mutation` counted as the current task's own: its record does not
    // hold back the effective watermark this task and its children see.
    template <typename F>
    static std::invoke_result_t<F&> withPendingMutationVisible(const PendingMutation& mutation, F&& operation) {
        std::set<platform::UUID> visible = visiblePendingMutationIDs().get();
        visible.insert(mutation.id);
        return visiblePendingMutationIDs().withValue(std::move(visible), operation);
    }

    static const platform::TaskLocal<std::set<platform::UUID>>& visiblePendingMutationIDs();

    // A deadline for the lock waits of the calling task and the tasks it starts, for work that has
    // a deadline of its own to keep besides its request's (an observation under an overall
    // time-out that publishes its snapshot). Asked once as each wait begins; empty: none.
    using ExclusiveWaitDeadline = std::function<platform::Deadline()>;
    static const platform::TaskLocal<ExclusiveWaitDeadline>& advanceWaitDeadline();
    // When the calling task stops waiting for a lock of this store, or of a snapshot store that
    // orders itself by it: the earlier of `advanceWaitDeadline` and the deadline of the desktop
    // operation it runs for (desktopOperationDeadline: a bridge request's own), never when
    // neither is bound. Past it nobody waits for the answer, and another process of the user
    // that holds the lock and stopped must not keep the request from being answered.
    static platform::Deadline lockWaitDeadline();

    // Start identities and liveness through the installed process seam (the host's own when
    // none is installed), removal with `unlinkat`, the system clock, `getpid`.
    static Environment defaultEnvironment();
    static ProcessStartIdentityProvider defaultProcessStartIdentityProvider();
    static ProcessLivenessProbe defaultProcessLivenessProbe();
    static PendingRecordRemover defaultPendingRecordRemover();
    static std::function<std::int32_t()> defaultCurrentProcessIdentifier();

private:
    class Session;
    struct ScanOptions;
    struct DeferredResolutions;

    platform::Date now() const { return environment_.wallClock->now(); }
    bool ownerIsDead(const Files::PendingMutationRecord& record) const;

    // Pending records (Session holds the lock).
    bool hasPendingMutationUnlocked(Session& session, const ScanOptions& options);
    // Removes the temporaries of atomic writes of the records that a writer killed mid-write left
    // in `directory` and in its pending directory: under the lock no live writer has any. Never
    // throws.
    void removeLeftTemporariesUnlocked(std::int32_t directory) const noexcept;
    PendingMutation beginMutationUnlocked(Session& session, platform::Date startedAt,
                                          std::int32_t ownerProcessIdentifier, const DesktopOperationScope& target);
    // Takes the lock exclusively, trying until `deadline` has passed on the lock-wait clock
    // (false); the task's cancellation, or the lock error.
    bool lockWithin(Session& session, const platform::Deadline& deadline);
    // The same, failing with TovikError::timeout when the deadline passes first.
    void lockBefore(Session& session, const platform::Deadline& deadline);
    // Takes the lock exclusively however long it is held by another: for work that must finish
    // what it began.
    void lockWaiting(Session& session);
    // The lock for resolving a begun mutation: false when `lockWaitDeadline()` or the task's
    // cancellation ended the wait first.
    bool lockForResolution(Session& session);
    MutationCompletion completeMutationUnlocked(Session& session, const PendingMutation& mutation,
                                                platform::Date through);
    void cancelMutationUnlocked(Session& session, const PendingMutation& mutation);
    // Hands the resolution of `mutation` (completed through `completedThrough`, else canceled)
    // to a detached job that waits for the lock as long as it takes; nobody waits for the job.
    void resolveLater(const PendingMutation& mutation, std::optional<platform::Date> completedThrough);
    void resolveWaiting(const PendingMutation& mutation, std::optional<platform::Date> completedThrough);
    // Keeps the resolution of `mutation` that `failure` kept from being written, for the next
    // operation that has the lock. Throws only when it cannot be kept (no memory).
    void deferResolution(const PendingMutation& mutation, std::optional<platform::Date> completedThrough,
                         const std::exception_ptr& failure);
    // Writes every kept resolution it can, under `session`'s lock; those that fail again stay.
    void finishDeferredResolutionsUnlocked(Session& session) noexcept;
    void removeResolvedPendingRecordBestEffort(std::int32_t pendingDirectory, const std::string& name);
    Files::PendingMutationRecord ownRecordForResolution(Session& session, const PendingMutation& mutation);
    std::optional<platform::Date> effectiveWatermarkLockless();
    std::optional<platform::Date> effectiveWatermarkLocked(const std::optional<DesktopOperationScope>& scope);

    // The legacy watermark and the ledger.
    std::optional<platform::Date> readUnlocked(std::int32_t directory) const;
    struct LegacyValue;
    std::optional<LegacyValue> legacyValue(std::int32_t directory) const;
    std::uint64_t legacyGeneration(std::int32_t directory) const;
    std::uint64_t nextCompletionGeneration(std::int32_t directory, const Files::ScopedLedger& ledger) const;
    Files::ScopedLedger readScopedLedger(std::int32_t directory) const;
    platform::Date writeUnlocked(std::int32_t directory, platform::Date through,
                                 std::optional<std::uint64_t> minimumCompletionGeneration);
    void writeScopedLedgerUnlocked(std::int32_t directory, const Files::ScopedLedger& ledger);
    void refreshLegacyShadow(std::int32_t directory, Files::ScopedLedger& ledger) const;
    void reconcileForeignLegacyWriterUnlocked(std::int32_t directory, Files::ScopedLedger& ledger);
    bool reconcileResolvedPendingRecordUnlocked(std::int32_t directory, const Files::PendingMutationRecord& record);

public:
    // The ledger rules, pure functions of the ledger (exposed for their tests).
    static void apply(const DesktopOperationScope& target, double cutoff, std::uint64_t generation,
                      Files::ScopedLedger& ledger);
    static std::optional<Files::ScopedMark> relevantMark(const Files::ScopedLedger& ledger,
                                                         const DesktopOperationScope& scope);
    static std::uint64_t relevantGeneration(const Files::ScopedLedger& ledger, const DesktopOperationScope& scope);
    // Whether a mutation of `target` concerns a reader of `reader`.
    static bool isRelevant(const DesktopOperationScope& target, const DesktopOperationScope& reader);
    static void pruneScopedEntries(Files::ScopedLedger& ledger, platform::Date now);

private:
    platform::log::Logger logger_;
    std::string directoryURL_;
    std::string watermarkURL_;
    std::string lockURL_;
    std::string pendingDirectoryURL_;
    std::string scopedLedgerURL_;
    Environment environment_;
    // Shared with the stores of this one's resolver jobs.
    std::shared_ptr<DeferredResolutions> deferredResolutions_;
};

} // namespace tovik::automation
