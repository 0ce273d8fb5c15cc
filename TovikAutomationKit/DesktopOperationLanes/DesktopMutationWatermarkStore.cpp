/*
 * Keeps, in files shared by the user's processes, how far desktop mutations have reached, so that
 * observations taken before that point count as stale. A mutation begins as a pending record;
 * completing it writes the resolution into that record, raises the watermark and the scoped
 * ledger, and then removes the record, so a stop between two steps leaves something a later scan
 * can finish. Changes to the files run in a Session under one exclusive file lock. Resolutions
 * that fail to be written wait in a map in memory, which a detached resolver shares, and later
 * operations write them first. Readers try the lock once and otherwise read without it, leaning
 * towards stale.
 */
#include "Platform/Core/LoggedError.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/LockWait.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopCoordinationRuntimeRoot.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace fs = platform::fs;
using Store = DesktopMutationWatermarkStore;
using Files = DesktopMutationWatermarkFiles;

namespace {

// A mutation that starts at this generation gets no observation preservation, because no higher
// number is left to tell its completion from the state it started in.
constexpr std::uint64_t kLargestStoredGeneration = std::numeric_limits<std::uint64_t>::max();
// The pause between two attempts in lockWithin, so a wait can end slightly after its deadline.
constexpr std::chrono::milliseconds kWatermarkLockRetryInterval{10};

std::shared_ptr<platform::process::Backend> processBackend() {
    // Without an installed set (a tool that never sets up the desktop seams) the host answers.
    return platform::linux_::installedOrHostProcessBackend();
}

} // namespace

// The lock held for one operation: the store's directory and its lock file, unlocked before
// they are closed on every path.
class Store::Session {
public:
    // Takes over the descriptors without locking anything. Whoever takes the file lock calls
    // markLocked right after, or the destructor will not unlock it.
    explicit Session(Files::LockDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    // Two sessions over one lock would release it twice, the first time while the other still
    // works under it.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // A session whose wait timed out or was cancelled was not marked, so it releases nothing. The
    // body runs before the members are destroyed, which puts the unlock ahead of the closing.
    ~Session() {
        if (locked_)
            fs::unlock(descriptor_.lock.get());
    }
    void markLocked() { locked_ = true; }
    std::int32_t directory() const { return descriptor_.directory.get(); }
    std::int32_t lock() const { return descriptor_.lock.get(); }

private:
    Files::LockDescriptor descriptor_;
    bool locked_ = false;
};

// The resolutions whose writes failed, by mutation, until one of the store's operations writes
// them.
struct Store::DeferredResolutions {
    // Holds the whole mutation and not just its id, because a completion needs its target and its
    // generation at the start, and a lost record is rebuilt from it.
    struct Resolution {
        PendingMutation mutation;
        // Absent: a cancellation.
        std::optional<platform::Date> completedThrough;
    };
    // Guards only the map and is separate from the file lock. It is not held while files are
    // written, so a slow write does not block a thread that defers another resolution.
    std::mutex lock;
    // Keyed by mutation, so a resolution that fails again replaces its earlier entry instead of
    // adding a second one.
    std::map<platform::UUID, Resolution> kept;
};

// Narrows what hasPendingMutationUnlocked counts, not what it cleans up: resolved records are
// removed whatever their scope, except for the one in `skipping`.
struct Store::ScanOptions {
    // When abandoned records count as completed; nothing: the moment each is found.
    std::optional<platform::Date> recoveredAt;
    // These are still read, and removed if already resolved, but they neither count as pending nor
    // are recovered when their owner is dead.
    std::set<platform::UUID> excluding;
    // Absent, a pending record counts whatever its target.
    std::optional<DesktopOperationScope> relevantTo;
    // The caller's own record, passed over unread.
    std::optional<std::string> skipping;
};

// Construction and defaults.

Store::DesktopMutationWatermarkStore()
    : DesktopMutationWatermarkStore(DesktopCoordinationRuntimeRoot::defaultCoordinationRootURL()) {}

Store::DesktopMutationWatermarkStore(std::string directoryURL)
    : DesktopMutationWatermarkStore(std::move(directoryURL), defaultEnvironment()) {}

// The members are set by position, so this list has to follow their order in Environment.
Store::Environment Store::defaultEnvironment() {
    return Environment{defaultProcessStartIdentityProvider(), defaultProcessLivenessProbe(),
                       defaultPendingRecordRemover(), platform::WallClock::system(),
                       defaultCurrentProcessIdentifier()};
}

// Only builds paths and touches no file. The other paths are joined from directoryURL_, so that
// member has to be declared before them. Each store starts with a map of its own; resolveLater
// swaps in a shared one.
Store::DesktopMutationWatermarkStore(std::string directoryURL, Environment environment)
    : logger_("app.tovik.core", "DesktopMutationWatermark"), directoryURL_(std::move(directoryURL)),
      watermarkURL_(fs::join(directoryURL_, std::string(Files::watermarkFileName))),
      lockURL_(fs::join(directoryURL_, std::string(Files::lockFileName))),
      pendingDirectoryURL_(fs::join(directoryURL_, std::string(Files::pendingDirectoryName))),
      scopedLedgerURL_(fs::join(directoryURL_, std::string(Files::scopedLedgerFileName))),
      environment_(std::move(environment)), deferredResolutions_(std::make_shared<DeferredResolutions>()) {}

Store::ProcessStartIdentityProvider Store::defaultProcessStartIdentityProvider() {
    // The backend is looked up at each call and not captured when the store is built. Numbers
    // below 1 name no single process and yield nothing.
    return [](std::int32_t pid) -> std::optional<std::uint64_t> {
        if (pid < 1)
            return std::nullopt;
        return processBackend()->startIdentity(pid);
    };
}

Store::ProcessLivenessProbe Store::defaultProcessLivenessProbe() {
    return [](std::int32_t pid) { return pid >= 1 && processBackend()->isAlive(pid); };
}

Store::PendingRecordRemover Store::defaultPendingRecordRemover() {
    // Throws on every failure, a missing file included; the callers decide what a failed removal
    // means.
    return [](std::int32_t directory, const std::string& name) {
        if (::unlinkat(directory, name.c_str(), 0) != 0)
            throw platform::PosixError::fromErrno("unlink", name);
    };
}

std::function<std::int32_t()> Store::defaultCurrentProcessIdentifier() {
    // Asked anew at each call, so a forked child gets its own number and not its parent's.
    return [] { return static_cast<std::int32_t>(::getpid()); };
}

// Mutations the current task may look past: both the locked and the lockless watermark reads leave
// their records out of the pending count. The object is deliberately not destroyed, so code that
// runs during process exit can still use it.
const platform::TaskLocal<std::set<platform::UUID>>& Store::visiblePendingMutationIDs() {
    static const auto* visible = new platform::TaskLocal<std::set<platform::UUID>>();
    return *visible;
}

const platform::TaskLocal<Store::ExclusiveWaitDeadline>& Store::advanceWaitDeadline() {
    static const auto* deadline = new platform::TaskLocal<ExclusiveWaitDeadline>();
    return *deadline;
}

// The earlier of the operation's deadline and the bound set for the task, either of which may be
// absent. With 5 seconds left for the operation and a bound 2 seconds away the wait ends after 2;
// with neither it has no end.
platform::Deadline Store::lockWaitDeadline() {
    platform::Deadline deadline = desktopOperationDeadline().get().value_or(platform::Deadline::never());
    if (const ExclusiveWaitDeadline bound = advanceWaitDeadline().get())
        deadline = platform::Deadline::earliest(deadline, bound());
    return deadline;
}

void Store::PreservationFence::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    // These two keys have to match the ones decode reads.
    object.encode("target", target);
    object.encode("relevantGeneration", relevantGeneration);
}

Store::PreservationFence Store::PreservationFence::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return PreservationFence{object.decode<DesktopOperationScope>("target"),
                             object.decode<std::uint64_t>("relevantGeneration")};
}

// Pending records.

bool Store::ownerIsDead(const Files::PendingMutationRecord& record) const {
    // A live process number alone does not prove the owner lives, since the system reuses numbers.
    // If the record holds process 40 with start identity 900 and process 40 now reports 1200, the
    // owner is dead. Where either identity is unknown a live number counts as the owner, so its
    // mutation stays pending.
    const std::int32_t owner = record.ownerProcessIdentifier;
    if (owner < 1 || !environment_.processIsAlive(owner))
        return true;
    if (!record.ownerProcessStartIdentity)
        return false;
    const std::optional<std::uint64_t> current = environment_.processStartIdentityProvider(owner);
    return current && *current != *record.ownerProcessStartIdentity;
}

// A record left behind here already carries its resolution, so it no longer counts as running and
// the next scan tries the removal again. That is why a failure is only logged.
void Store::removeResolvedPendingRecordBestEffort(std::int32_t pendingDirectory, const std::string& name) {
    // Looked up first so that a record already gone is not logged as a failed cleanup.
    try {
        (void)fs::statusAt(pendingDirectory, name);
    } catch (const platform::Error&) {
        return;
    }
    try {
        environment_.pendingRecordRemover(pendingDirectory, name);
    } catch (const platform::Error& error) {
        logger_.error("Resolved desktop mutation record cleanup will be retried: {}",
                      platform::log::Public{error.localizedDescription()});
    }
}

// Answers whether a relevant mutation is pending and tidies the records on the way, so it writes
// files and needs the exclusive lock. The loop does not stop at the first match: the remaining
// records still have to be reconciled or recovered. Callers read the ledger after this call, since
// recovery may change it.
bool Store::hasPendingMutationUnlocked(Session& session, const ScanOptions& options) {
    const std::optional<fs::UniqueFd> pending =
        Files::openPendingDirectory(session.directory(), directoryURL_);
    if (!pending)
        return false;
    bool counted = false;
    for (const std::string& name : fs::listDirectory(pending->get(), pendingDirectoryURL_)) {
        // Hidden names are temporaries of atomic writes, not records.
        if (name.front() == '.')
            continue;
        if (options.skipping && name == *options.skipping)
            continue;
        // A name that holds no id cannot be excluded, so such a file counts if it turns out to be
        // pending.
        const std::optional<platform::UUID> id = Files::pendingRecordID(name);
        const bool excluded = id && options.excluding.count(*id) != 0;
        const Files::Read<Files::PendingMutationRecord> read =
            Files::read<Files::PendingMutationRecord>(pending->get(), name);
        if (!read.exists)
            continue;
        // An unreadable record hides its target and its state, so it counts for every scope and
        // stays where it is.
        if (!read.value) {
            counted = counted || !excluded;
            continue;
        }
        const Files::PendingMutationRecord& record = *read.value;
        // Comes before the exclusion and the owner check, so a record whose resolution was written
        // but whose removal was missed is finished whoever owns it.
        if (reconcileResolvedPendingRecordUnlocked(session.directory(), record)) {
            removeResolvedPendingRecordBestEffort(pending->get(), name);
            continue;
        }
        if (excluded)
            continue;
        // Reached only by unresolved records that are not excluded. A recovered one does not count
        // as pending; it shows through the raised marks instead.
        if (ownerIsDead(record)) {
            // The owner cannot finish it any more: it counts as completed the moment it was found.
            const platform::Date at = options.recoveredAt.value_or(now());
            Files::PendingMutationRecord resolved = record;
            // The ledger is read again for each record, because recovering the previous one may
            // have used up a generation.
            resolved.resolution = Files::PendingMutationResolution::completed(
                at.timeIntervalSinceReferenceDate(),
                nextCompletionGeneration(session.directory(), readScopedLedger(session.directory())));
            // The resolution goes into the record before anything is reconciled. A stop after this
            // write leaves a resolved record, which the next scan finishes with the same moment
            // and generation.
            Files::write(pending->get(), name, resolved);
            reconcileResolvedPendingRecordUnlocked(session.directory(), resolved);
            removeResolvedPendingRecordBestEffort(pending->get(), name);
            continue;
        }
        // A record without a target may have changed anything, so it counts for every scope.
        if (!record.target || !options.relevantTo || isRelevant(*record.target, *options.relevantTo))
            counted = true;
    }
    return counted;
}

Store::PendingMutation Store::beginMutationUnlocked(Session& session, platform::Date startedAt,
                                                    std::int32_t ownerProcessIdentifier,
                                                    const DesktopOperationScope& target) {
    // Deferred resolutions, abandoned records and foreign writers are all settled before the
    // generation is read below. Done later, their changes would look like mutations that ran
    // alongside this one and cost it its preservation.
    finishDeferredResolutionsUnlocked(session);
    const fs::UniqueFd pending = Files::createPendingDirectory(session.directory(), directoryURL_);
    removeLeftTemporariesUnlocked(session.directory());
    (void)hasPendingMutationUnlocked(session, ScanOptions{now(), {}, std::nullopt, std::nullopt});
    Files::ScopedLedger ledger = readScopedLedger(session.directory());
    reconcileForeignLegacyWriterUnlocked(session.directory(), ledger);

    // The generation is remembered for the completion. If it is 7 here and another relevant
    // mutation completes as 8 in the meantime, completeMutationUnlocked sees the difference and
    // refuses preservation.
    PendingMutation mutation{platform::UUID::random(), startedAt, target, relevantGeneration(ledger, target)};
    Files::PendingMutationRecord record;
    record.ownerProcessIdentifier = ownerProcessIdentifier;
    // Stored beside the process number so that ownerIsDead can recognise a reused one.
    record.ownerProcessStartIdentity = environment_.processStartIdentityProvider(ownerProcessIdentifier);
    record.startedAtReferenceDateSeconds = startedAt.timeIntervalSinceReferenceDate();
    record.target = target;
    const std::string name = Files::pendingRecordFileName(mutation.id);
    // A write that throws may still have put the record in place. The caller gets no mutation to
    // resolve then, so the record would count as pending for as long as this process lives.
    try {
        Files::write(pending.get(), name, record);
    } catch (...) {
        try {
            environment_.pendingRecordRemover(pending.get(), name);
        } catch (...) {
        }
        // The inner handler has ended by now, so this passes on the write's error and not the
        // remover's.
        throw;
    }
    return mutation;
}

Files::PendingMutationRecord Store::ownRecordForResolution(Session& session,
                                                           const PendingMutation& mutation) {
    // Yields the mutation's record ready for a new resolution: the stored one where it can be
    // read, otherwise one rebuilt from the mutation with this process as owner. A record that
    // vanished or was damaged therefore does not stop the resolution.
    Files::PendingMutationRecord record;
    const std::optional<fs::UniqueFd> pending =
        Files::openPendingDirectory(session.directory(), directoryURL_);
    const Files::Read<Files::PendingMutationRecord> read =
        pending ? Files::read<Files::PendingMutationRecord>(pending->get(),
                                                            Files::pendingRecordFileName(mutation.id))
                : Files::Read<Files::PendingMutationRecord>{};
    const std::int32_t self = environment_.currentProcessIdentifier();
    if (read.value) {
        record = *read.value;
        if (!record.ownerProcessStartIdentity) {
            record.ownerProcessStartIdentity = environment_.processStartIdentityProvider(self);
        }
        if (!record.target)
            record.target = mutation.target;
    } else {
        record.ownerProcessIdentifier = self;
        record.ownerProcessStartIdentity = environment_.processStartIdentityProvider(self);
        record.startedAtReferenceDateSeconds = mutation.startedAt.timeIntervalSinceReferenceDate();
        record.target = mutation.target;
    }
    record.version = Files::currentVersion;
    // A retry may find the resolution of an attempt that failed after writing its record. It is
    // dropped so that the caller sets the outcome and generation of this attempt.
    record.resolution.reset();
    return record;
}

// Operations.

Store::PendingMutation Store::beginMutation(platform::Date at, const DesktopOperationScope& target) {
    // Opened per operation, so the lock is released on return and on every exception.
    Session session(Files::openLockDescriptor(directoryURL_));
    lockBefore(session, lockWaitDeadline());
    return beginMutationUnlocked(session, at, environment_.currentProcessIdentifier(), target);
}

// True once the lock is held, false when the deadline passes; cancellation and lock errors throw.
// The attempt comes before both checks, so a deadline already passed still gets one try, and a
// free lock is taken even in a cancelled task.
bool Store::lockWithin(Session& session, const platform::Deadline& deadline) {
    const platform::DeadlineClock& clock = *environment_.lockWaitClock;
    for (;;) {
        bool taken = false;
        try {
            taken = fs::tryLock(session.lock(), fs::LockMode::exclusive, lockURL_);
        } catch (const platform::PosixError& error) {
            // Gives a failed attempt the same kind of error as the other lock failures of these
            // files.
            throw Files::lockError(error.errorNumber(), directoryURL_);
        }
        if (taken) {
            session.markLocked();
            return true;
        }
        platform::checkCancellation();
        if (deadline.hasPassed(clock.now()))
            return false;
        fs::pauseForLockRelease(kWatermarkLockRetryInterval);
    }
}

void Store::lockBefore(Session& session, const platform::Deadline& deadline) {
    if (!lockWithin(session, deadline))
        throw TovikError::timeout("Timed out waiting for the exclusive desktop mutation watermark lock");
}

void Store::lockWaiting(Session& session) {
    // Has no deadline, so it suits only the detached resolver, which no request waits for.
    fs::lockWaiting(session.lock(), fs::LockMode::exclusive, lockURL_);
    session.markLocked();
}

// Cancellation becomes false, the same as a passed deadline, so the caller hands the resolution
// over instead of losing it. Other errors pass through and end in deferResolution.
bool Store::lockForResolution(Session& session) {
    try {
        return lockWithin(session, lockWaitDeadline());
    } catch (const platform::CancellationError&) {
        return false;
    }
}

Store::PendingMutation Store::beginMutationCancellable(platform::Date at, const DesktopOperationScope& target,
                                                       std::uint64_t exclusiveWaitNanoseconds) {
    Session session(Files::openLockDescriptor(directoryURL_));
    // The caller's limit can only shorten the wait: 3 seconds allowed with 1 second left for the
    // operation gives 1 second.
    lockBefore(session, platform::Deadline::earliest(
                            platform::Deadline::afterNanoseconds(exclusiveWaitNanoseconds,
                                                                 environment_.lockWaitClock->now()),
                            lockWaitDeadline()));
    // lockWithin can succeed without looking at cancellation. Checked here, a cancelled task
    // leaves no pending record behind.
    platform::checkCancellation();
    return beginMutationUnlocked(session, at, environment_.currentProcessIdentifier(), target);
}

Store::MutationCompletion Store::completeMutation(const PendingMutation& mutation, platform::Date through) {
    // The answer for both ways of not writing the completion. It allows no preservation, and its
    // fence holds the generation at the start, which goes out of date once the completion is
    // written.
    const MutationCompletion unrecorded{through, false,
                                        PreservationFence{mutation.target, mutation.relevantGenerationAtStart}, false};
    try {
        Session session(Files::openLockDescriptor(directoryURL_));
        // The mutation was dispatched and its answer is due: past the request's deadline, or once
        // the request is given up (a stopping host), another process of the user that holds the
        // lock and stopped must keep neither the answer nor the stop waiting. The record it leaves
        // pending meanwhile keeps every relevant observation stale, which is safe.
        if (!lockForResolution(session)) {
            // Still inside the try, so if the job cannot be started the resolution is deferred in
            // memory instead.
            resolveLater(mutation, through);
            return unrecorded;
        }
        finishDeferredResolutionsUnlocked(session);
        return completeMutationUnlocked(session, mutation, through);
    } catch (...) {
        // The mutation was dispatched all the same: its answer says what it did, and its record,
        // pending until the completion is written, keeps the observations it may have changed
        // stale.
        deferResolution(mutation, through, std::current_exception());
        return unrecorded;
    }
}

Store::MutationCompletion Store::completeMutationUnlocked(Session& session, const PendingMutation& mutation,
                                                          platform::Date through) {
    const std::int32_t directory = session.directory();
    const std::string name = Files::pendingRecordFileName(mutation.id);

    // The mutation's own record is skipped by name; it is still unresolved and would otherwise
    // count as another mutation every time.
    const bool other =
        hasPendingMutationUnlocked(session, ScanOptions{std::nullopt, {}, mutation.target, name});
    Files::ScopedLedger ledger = readScopedLedger(directory);
    reconcileForeignLegacyWriterUnlocked(directory, ledger);
    const std::uint64_t current = relevantGeneration(ledger, mutation.target);
    // Preservation needs proof that nothing else relevant ran: no other pending record, and an
    // unchanged generation. Started at 7 and still at 7 passes; 8 means that another one completed
    // in between.
    const bool allowsObservationPreservation =
        !other && current == mutation.relevantGenerationAtStart && current < kLargestStoredGeneration;
    const std::uint64_t generation = nextCompletionGeneration(directory, ledger);

    Files::PendingMutationRecord record = ownRecordForResolution(session, mutation);
    record.resolution =
        Files::PendingMutationResolution::completed(through.timeIntervalSinceReferenceDate(), generation);
    const fs::UniqueFd pending = Files::createPendingDirectory(directory, directoryURL_);
    // From here on the completion survives a stop of the process, because the record itself
    // carries the cutoff and generation that a later scan needs.
    Files::write(pending.get(), name, record);

    // The watermark and the ledger are raised before the record is removed.
    // effectiveWatermarkLockless relies on this: a record it no longer finds has already raised
    // the watermark it reads next.
    const platform::Date cutoff = writeUnlocked(directory, through, generation);
    apply(mutation.target, through.timeIntervalSinceReferenceDate(), generation, ledger);
    refreshLegacyShadow(directory, ledger);
    writeScopedLedgerUnlocked(directory, ledger);
    removeResolvedPendingRecordBestEffort(pending.get(), name);
    // The generation is read after apply, so the fence includes this completion and stays current
    // until another relevant one follows.
    return MutationCompletion{
        cutoff, allowsObservationPreservation,
        PreservationFence{mutation.target, relevantGeneration(ledger, mutation.target)}};
}

void Store::cancelMutation(const PendingMutation& mutation) {
    try {
        Session session(Files::openLockDescriptor(directoryURL_));
        // Bounded as the completion is: the refusal it belongs to is due as well.
        if (!lockForResolution(session)) {
            resolveLater(mutation, std::nullopt);
            return;
        }
        finishDeferredResolutionsUnlocked(session);
        cancelMutationUnlocked(session, mutation);
    } catch (...) {
        // Nothing was dispatched; until the cancellation is written, the record only keeps some
        // observations stale for longer.
        deferResolution(mutation, std::nullopt, std::current_exception());
    }
}

void Store::cancelMutationUnlocked(Session& session, const PendingMutation& mutation) {
    const std::string name = Files::pendingRecordFileName(mutation.id);
    Files::PendingMutationRecord record = ownRecordForResolution(session, mutation);
    // The record is marked as canceled before its removal, so if the removal fails, lockless
    // readers no longer take it for a running mutation. Neither the watermark nor the ledger is
    // raised.
    record.resolution = Files::PendingMutationResolution::canceled();
    const fs::UniqueFd pending = Files::createPendingDirectory(session.directory(), directoryURL_);
    Files::write(pending.get(), name, record);
    removeResolvedPendingRecordBestEffort(pending.get(), name);
}

void Store::resolveLater(const PendingMutation& mutation, std::optional<platform::Date> completedThrough) {
    // The job works through a store of its own over the same files: this one keeps nothing in
    // memory, so neither it nor whoever holds it (a host's service graph) has to outlive the
    // request, and nothing the job holds ties their ends to it.
    const auto resolver = std::make_shared<Store>(directoryURL_, environment_);
    // Shares the map, so a resolution the job fails to write is picked up by the next operation of
    // the store that handed it over.
    resolver->deferredResolutions_ = deferredResolutions_;
    (void)platform::runDetached([resolver, mutation, completedThrough] {
        resolver->resolveWaiting(mutation, completedThrough);
        return true;
    });
    logger_.warning("Desktop mutation watermark lock is busy; the mutation's {} is left to its resolver",
                    platform::log::Public{std::string(completedThrough ? "completion" : "cancellation")});
}

// Writes only its own resolution and leaves the deferred ones to other operations. It runs
// detached, so it catches its failures here, where no caller could receive them.
void Store::resolveWaiting(const PendingMutation& mutation, std::optional<platform::Date> completedThrough) {
    try {
        Session session(Files::openLockDescriptor(directoryURL_));
        lockWaiting(session);
        if (completedThrough)
            (void)completeMutationUnlocked(session, mutation, *completedThrough);
        else
            cancelMutationUnlocked(session, mutation);
    } catch (...) {
        // Deferring can fail too, for instance for lack of memory, and that must not escape from
        // the job.
        try {
            deferResolution(mutation, completedThrough, std::current_exception());
        } catch (...) {
            // The record stays pending: the scope counts as mutating while this process lives.
            logger_.error("Desktop mutation left to its resolver stays pending: {}",
                          platform::log::Public{platform::loggedDescriptionOf(std::current_exception())});
        }
    }
    // Runs after success and failure alike. The session has ended with the try block, so the file
    // lock is free by now.
    if (environment_.afterDeferredResolution)
        environment_.afterDeferredResolution();
}

void Store::deferResolution(const PendingMutation& mutation, std::optional<platform::Date> completedThrough,
                            const std::exception_ptr& failure) {
    {
        // The guard ends before the logging, and the resolution is already kept should the logging
        // fail.
        const std::lock_guard guard(deferredResolutions_->lock);
        deferredResolutions_->kept.insert_or_assign(mutation.id,
                                                    DeferredResolutions::Resolution{mutation, completedThrough});
    }
    logger_.warning("Desktop mutation {} could not be written; the store writes it again once it can: {}",
                    platform::log::Public{std::string(completedThrough ? "completion" : "cancellation")},
                    platform::log::Public{platform::loggedDescriptionOf(failure)});
}

// Needs the file lock held by the session. It cannot throw, so an old resolution that fails again
// does not spoil the operation that happens to carry it.
void Store::finishDeferredResolutionsUnlocked(Session& session) noexcept {
    try {
        std::vector<DeferredResolutions::Resolution> due;
        {
            // Copied out so that the mutex is free during the file writes below.
            const std::lock_guard guard(deferredResolutions_->lock);
            for (const auto& [id, resolution] : deferredResolutions_->kept)
                due.push_back(resolution);
        }
        for (const DeferredResolutions::Resolution& resolution : due) {
            // Each one stands alone: a failure leaves that entry in the map and the loop goes on
            // with the next.
            try {
                if (resolution.completedThrough)
                    (void)completeMutationUnlocked(session, resolution.mutation, *resolution.completedThrough);
                else
                    cancelMutationUnlocked(session, resolution.mutation);
            } catch (...) {
                // Kept for the next operation.
                continue;
            }
            // Forgotten only after its write has succeeded.
            const std::lock_guard guard(deferredResolutions_->lock);
            deferredResolutions_->kept.erase(resolution.mutation.id);
        }
    } catch (...) {
        // No memory to list them: they stay kept.
    }
}

// True only if no failed resolution is left. Jobs from resolveLater that still wait for the lock
// are not covered, since they enter the map only when they fail.
bool Store::finishDeferredResolutions(std::uint64_t waitNanoseconds) noexcept {
    const auto noneLeft = [this] {
        const std::lock_guard guard(deferredResolutions_->lock);
        return deferredResolutions_->kept.empty();
    };
    try {
        // With nothing to write, neither the files nor the lock are touched.
        if (noneLeft())
            return true;
        Session session(Files::openLockDescriptor(directoryURL_));
        if (!lockWithin(session, platform::Deadline::afterNanoseconds(waitNanoseconds,
                                                                      environment_.lockWaitClock->now())))
            return false;
        finishDeferredResolutionsUnlocked(session);
        return noneLeft();
    } catch (...) {
        // Covers cancellation during the wait as well as lock and file errors; the entries stay
        // kept.
        return false;
    }
}

// Raises the mark of a scope without a pending record, for changes that are already over. It
// settles the older records first, as beginMutationUnlocked does, so the comparison below sees
// their marks.
platform::Date Store::advance(platform::Date through, const DesktopOperationScope& target) {
    Session session(Files::openLockDescriptor(directoryURL_));
    lockBefore(session, lockWaitDeadline());
    const std::int32_t directory = session.directory();
    finishDeferredResolutionsUnlocked(session);
    removeLeftTemporariesUnlocked(directory);
    (void)hasPendingMutationUnlocked(session, ScanOptions{now(), {}, std::nullopt, std::nullopt});
    Files::ScopedLedger ledger = readScopedLedger(directory);
    reconcileForeignLegacyWriterUnlocked(directory, ledger);
    const double cutoff = through.timeIntervalSinceReferenceDate();
    // A mark moves only forward. With a relevant mark at 120, a request for 100 writes nothing,
    // uses no generation and returns 120; a request for 150 goes on to write.
    if (const std::optional<Files::ScopedMark> mark = relevantMark(ledger, target);
        mark && mark->cutoffReferenceDateSeconds >= cutoff) {
        return platform::Date::fromReferenceDateSeconds(mark->cutoffReferenceDateSeconds);
    }
    const std::uint64_t generation = nextCompletionGeneration(directory, ledger);
    const platform::Date written = writeUnlocked(directory, through, generation);
    apply(target, cutoff, generation, ledger);
    refreshLegacyShadow(directory, ledger);
    writeScopedLedgerUnlocked(directory, ledger);
    if (target.is<DesktopOperationScope::Global>())
        return written;
    // Read back from the ledger because the answer is the mark that holds for this scope, not the
    // date that was written for the global watermark.
    const std::optional<Files::ScopedMark> mark = relevantMark(ledger, target);
    return platform::Date::fromReferenceDateSeconds(mark ? mark->cutoffReferenceDateSeconds : cutoff);
}

std::optional<platform::Date> Store::effectiveWatermark() {
    // The locked read comes first because it can also recover abandoned records. A busy lock
    // arrives here as an exception and leads to the lockless read.
    try {
        return effectiveWatermarkLocked(std::nullopt);
    } catch (...) {
        logger_.error("Failed to lock desktop mutation watermark; using lockless read: {}",
                      platform::log::Public{platform::loggedDescriptionOf(std::current_exception())});
        return effectiveWatermarkLockless();
    }
}

std::optional<platform::Date> Store::effectiveWatermark(const DesktopOperationScope& scope) {
    try {
        return effectiveWatermarkLocked(scope);
    } catch (...) {
        // The lockless read knows no scopes. Its answer covers mutations of every target, so it
        // may call an observation stale that the scoped ledger would have kept.
        return effectiveWatermarkLockless();
    }
}

std::optional<platform::Date>
Store::effectiveWatermarkLocked(const std::optional<DesktopOperationScope>& scope) {
    Session session(Files::openLockDescriptor(directoryURL_));
    // One attempt and no wait: a reader should not stand behind a writer when it has a lockless
    // way to answer.
    if (!fs::tryLock(session.lock(), fs::LockMode::exclusive, lockURL_)) {
        throw Files::lockError(EWOULDBLOCK, directoryURL_);
    }
    session.markLocked();
    finishDeferredResolutionsUnlocked(session);
    // One moment serves both as the completion time of abandoned records and as the answer while a
    // mutation runs.
    const platform::Date at = now();
    // The scan runs before the marks are read, so records it recovers are already part of them.
    const bool pending = hasPendingMutationUnlocked(
        session, ScanOptions{at, visiblePendingMutationIDs().get(), scope, std::nullopt});
    std::optional<platform::Date> watermark;
    if (scope) {
        Files::ScopedLedger ledger = readScopedLedger(session.directory());
        reconcileForeignLegacyWriterUnlocked(session.directory(), ledger);
        if (const std::optional<Files::ScopedMark> mark = relevantMark(ledger, *scope)) {
            watermark = platform::Date::fromReferenceDateSeconds(mark->cutoffReferenceDateSeconds);
        }
    } else {
        watermark = readUnlocked(session.directory());
    }
    // With nothing pending, an empty answer means that no mark applies.
    if (!pending)
        return watermark;
    // While a mutation runs, everything observed up to now is stale. At 100 with a watermark of 90
    // the answer is 100; a watermark of 130, ahead of the clock, stays 130.
    return watermark ? std::max(at, *watermark) : at;
}

std::optional<platform::Date> Store::effectiveWatermarkLockless() {
    const platform::Date at = now();
    // Nothing is created or changed here; a directory that is not safely the user's own cannot
    // vouch for any observation, so everything counts as stale.
    fs::UniqueFd directory;
    try {
        directory = fs::openDirectory(directoryURL_);
        fs::require(fs::statusOf(directory.get(), directoryURL_), fs::FileRequirements::userDirectory(022),
                    directoryURL_);
    } catch (const platform::PosixError& error) {
        // Without a directory there is neither a watermark nor a pending record to report.
        if (error.errorNumber() == ENOENT)
            return std::nullopt;
        return at;
    }
    // The pending records are looked at before the watermark is read. A completion raises the
    // watermark before it removes its record, so a record gone by the time it is looked for has
    // already raised the watermark read after it; read the other way round, a mutation that
    // completes between the two reads is seen in neither and its snapshots would count as fresh.
    const auto later = [](std::optional<platform::Date> w, platform::Date t) { return w ? std::max(*w, t) : t; };
    // A function, so that each path can read the watermark after it has looked at the pending
    // records.
    const auto readWatermark = [&] {
        if (environment_.betweenLocklessReads)
            environment_.betweenLocklessReads();
        return readUnlocked(directory.get());
    };
    std::vector<std::string> names;
    fs::UniqueFd pendingFd;
    try {
        const std::optional<fs::UniqueFd> pending =
            Files::openPendingDirectory(directory.get(), directoryURL_);
        if (!pending)
            return readWatermark();
        names = fs::listDirectory(pending->get(), pendingDirectoryURL_);
        // A second descriptor for the same directory, since `pending` closes at the end of this
        // block and the records are read after it.
        pendingFd = fs::openDirectoryAt(pending->get(), ".");
    } catch (const platform::Error&) {
        // The records cannot be listed, so a mutation may be running and everything up to now
        // counts as stale.
        return later(readWatermark(), at);
    }
    const std::set<platform::UUID> visible = visiblePendingMutationIDs().get();
    std::optional<platform::Date> completedThrough;
    bool running = false;
    for (const std::string& name : names) {
        if (name.front() == '.')
            continue;
        if (const std::optional<platform::UUID> id = Files::pendingRecordID(name);
            id && visible.count(*id) != 0) {
            continue;
        }
        const Files::Read<Files::PendingMutationRecord> read =
            Files::read<Files::PendingMutationRecord>(pendingFd.get(), name);
        // Resolved and removed since the listing; a completion among these is in the watermark
        // read further down.
        if (!read.exists)
            continue;
        // Unreadable counts as running. Owners are not checked here, so the record of a dead
        // process also counts until an operation under the lock recovers it. One is enough to
        // stop, because the answer is then at least `at`.
        if (!read.value || !read.value->resolution) {
            running = true;
            break;
        }
        // A completion caught between writing its record and raising the watermark. Its cutoff is
        // taken from the record; a cancellation adds nothing.
        if (const auto* completed =
                read.value->resolution->as<Files::PendingMutationResolution::Completed>()) {
            completedThrough = later(
                completedThrough, platform::Date::fromReferenceDateSeconds(completed->cutoffReferenceDateSeconds));
        }
    }
    std::optional<platform::Date> watermark = readWatermark();
    if (completedThrough)
        watermark = later(watermark, *completedThrough);
    // With a watermark of 90 and a completed record at 95 the answer is 95; if a mutation is also
    // running at 100, it is 100.
    return running ? later(watermark, at) : watermark;
}

// Tells whether nothing relevant has completed or started since the fence was made. A busy lock or
// any failure answers false, so observations are kept only on proof.
bool Store::isPreservationFenceCurrent(const PreservationFence& fence) {
    try {
        Session session(Files::openLockDescriptor(directoryURL_));
        if (!fs::tryLock(session.lock(), fs::LockMode::exclusive, lockURL_))
            return false;
        session.markLocked();
        finishDeferredResolutionsUnlocked(session);
        // No mutation is excluded here, not even those visible to the task.
        if (hasPendingMutationUnlocked(session, ScanOptions{now(), {}, fence.target, std::nullopt}))
            return false;
        Files::ScopedLedger ledger = readScopedLedger(session.directory());
        reconcileForeignLegacyWriterUnlocked(session.directory(), ledger);
        // Equality is required: a fence made at 8 holds while the ledger gives 8 for its target
        // and lapses once another relevant completion raises it to 9.
        return relevantGeneration(ledger, fence.target) == fence.relevantGeneration;
    } catch (...) {
        return false;
    }
}

} // namespace tovik::automation
