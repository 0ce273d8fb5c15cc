/*
 * Retires sessions whose client has died or reconnected, clears away the archives of retired
 * sessions, and trims the directories of earlier listeners. A session leaves in steps: it stops
 * accepting claims, pruning reserves a cleanup job for it, and the commit callback erases it from
 * sessions_ once the job is confirmed. Methods ending in Locked expect the caller to hold lock_,
 * while the callback from commitOperation takes lock_ itself and so must not be run by code that
 * already holds it.
 */
#include <algorithm>
#include <unistd.h>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Core/LoggedError.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"

namespace tovik::bridge {

namespace {

// Listener directories kept besides the current one.
constexpr std::size_t kRetainedListenerDirectoryCount = 15;

// The logger is allocated once and never deleted, so it can still be used while static objects are
// being destroyed at exit.
const platform::log::Logger& receiptArchiveCleanupLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.bridge", "receipts");
    return *logger;
}

// Made at program start: the clean-up that could not start is logged where nothing may throw,
// which a first use's allocation could.
[[maybe_unused]] const platform::log::Logger& receiptArchiveCleanupLoggerMadeAtStart = receiptArchiveCleanupLogger();

} // namespace

// MARK: - Dead and replaced clients

void TovikBridgeOperationReceiptAuthority::retireDeadClientSessions(const OperationSessionPeerBinding& replacingWith) {
    // Copies of what the check needs, since sessions_ may change once the lock is released.
    std::vector<DeadClientProbe> probes;
    {
        const std::lock_guard guard(lock_);
        for (const auto& [id, state] : sessions_)
            if (state->acceptingClaims)
                probes.push_back(DeadClientProbe{id, state->peerBinding.client, state->peerBinding.liveIdentity});
    }
    // The process table is read without the lock; each verdict is checked again under it.
    struct Verdict {
        // Points into probes, which is not changed after this, so the pointer stays valid to the
        // end of the method.
        const DeadClientProbe* probe;
        bool dead;
    };
    std::vector<Verdict> verdicts;
    for (const DeadClientProbe& probe : probes) {
        // A process ID can be given to a new process, so the start identity is compared too: the
        // same ID with another start means the client is dead.
        const auto current = automation::SystemIdentityResolver::processStartIdentity(probe.client.processIdentifier);
        const bool dead = !current || *current != probe.client.processStartIdentity;
        // Replaced means the same run of the same process has come back with a different live
        // identity.
        const bool replaced = probe.client.processIdentifier == replacingWith.client.processIdentifier &&
                              probe.client.processStartIdentity == replacingWith.client.processStartIdentity &&
                              probe.liveIdentity != replacingWith.liveIdentity;
        if (dead || replaced) verdicts.push_back(Verdict{&probe, dead});
    }
    if (verdicts.empty()) return;

    const std::lock_guard guard(lock_);
    for (const Verdict& verdict : verdicts) {
        // Between the two locked sections the session may have been erased, retired or bound to
        // another peer; a verdict that no longer fits is dropped.
        OperationSessionState* state = sessionLocked(verdict.probe->sessionID);
        if (!state || !state->acceptingClaims || !(state->peerBinding.client == verdict.probe->client) ||
            state->peerBinding.liveIdentity != verdict.probe->liveIdentity)
            continue;
        // A dead client can send nothing more, so its session is closed even with claims in
        // flight. A replaced client is still running, so its session is closed only when idle.
        if (verdict.dead) {
            state->acceptingClaims = false;
            continue;
        }
        const bool idle = !state->archiveCleanupReservationID && !state->capacityReplacementSessionID &&
                          !state->successorSessionID && isUnusedLocked(verdict.probe->sessionID, *state);
        if (idle) state->acceptingClaims = false;
    }
    // Still under the lock, and with room to be made for one more session.
    pruneRetiredSessionsLocked(true, std::nullopt);
}

// MARK: - Pruning and cleanup

std::string TovikBridgeOperationReceiptAuthority::newQuarantineDirectory() const {
    // The random name keeps two quarantined directories from meeting in the trash.
    return platform::fs::join(archiveTrashRoot_, platform::text::lowercased(platform::UUID::random().uuidString()));
}

// Reserves cleanup for retired sessions that nothing uses any more, beginning with the lowest
// ordinal. Sessions are only marked here; they stay in sessions_ until their job is committed.
void TovikBridgeOperationReceiptAuthority::pruneRetiredSessionsLocked(bool removeUntilBelowMaximum,
                                                                      const std::optional<platform::UUID>& excluding) {
    std::vector<std::pair<std::uint64_t, OperationSessionState*>> prunable;
    for (const auto& [id, state] : sessions_) {
        // An empty excluding compares unequal to every ID, so it holds nothing back.
        const bool isPrunable = !state->acceptingClaims && !state->archiveCleanupReservationID &&
                                !state->capacityReplacementSessionID && id != excluding && isUnusedLocked(id, *state);
        if (isPrunable) prunable.emplace_back(state->ordinal, state.get());
    }
    std::ranges::stable_sort(prunable, {}, &std::pair<std::uint64_t, OperationSessionState*>::first);

    std::int64_t retained = retainedRetiredSessionCount_;
    // Keeping one fewer than the maximum leaves a place for the session about to be made, and the
    // outer max stops the number from going negative.
    if (removeUntilBelowMaximum) retained = std::max<std::int64_t>(0, std::min(retained, maximumSessionCount_ - 1));
    std::int64_t toRemove = std::max<std::int64_t>(0, static_cast<std::int64_t>(prunable.size()) - retained);
    if (removeUntilBelowMaximum) {
        // Sessions still being created count as well. With a maximum of 64, 60 sessions and 5
        // creations give 60 + 5 - 64 + 1 = 2 to remove, which leaves 63 and one free place.
        const std::int64_t overflow = static_cast<std::int64_t>(sessions_.size() + sessionCreations_.size()) -
                                      maximumSessionCount_ + 1;
        toRemove = std::max(toRemove, overflow);
    }
    // No more can go than are prunable, so the total may stay at the maximum when too many
    // sessions are in use.
    toRemove = std::min<std::int64_t>(toRemove, static_cast<std::int64_t>(prunable.size()));
    for (std::int64_t index = 0; index < toRemove; ++index) {
        OperationSessionState* state = prunable[static_cast<std::size_t>(index)].second;
        const platform::UUID& sessionID = state->attestation.sessionID;
        // The reservation keeps later passes from queuing the same session twice, and its ID is
        // what the commit compares with the job.
        state->archiveCleanupReservationID = archiveMaintenance_->enqueue(
            TovikBridgeOperationReceiptArchiveCleanupJob::Owner::retiredSession(sessionID),
            sessionDirectory(sessionID), newQuarantineDirectory());
    }
}

// For a directory without a session: the owner is orphan, so the commit agrees without looking at
// sessions_.
void TovikBridgeOperationReceiptAuthority::queueArchiveCleanupLocked(const std::string& directory) {
    (void)archiveMaintenance_->enqueue(TovikBridgeOperationReceiptArchiveCleanupJob::Owner::orphan(), directory,
                                       newQuarantineDirectory());
}

// Decides whether a queued job may still go ahead. The conditions from pruning are checked again,
// because the session may have changed while the job waited.
bool TovikBridgeOperationReceiptAuthority::commitArchiveQuarantineLocked(
    const TovikBridgeOperationReceiptArchiveCleanupJob& job) {
    const auto* retired = job.owner.as<TovikBridgeOperationReceiptArchiveCleanupJob::Owner::RetiredSession>();
    if (!retired) return true;
    const platform::UUID& sessionID = retired->sessionID;
    const OperationSessionState* state = sessionLocked(sessionID);
    if (!state || state->archiveCleanupReservationID != job.id || state->acceptingClaims ||
        state->capacityReplacementSessionID || !isUnusedLocked(sessionID, *state))
        return false;
    // sessionID refers to the job and not to the erased state, so erasing does not pull it away.
    sessions_.erase(sessionID);
    return true;
}

// The callback holds only a weak pointer, so a waiting job does not keep the authority alive. This
// needs an authority owned by a shared_ptr; otherwise the lock fails and each commit is refused.
TovikBridgeOperationReceiptArchiveMaintenance::CommitQuarantine TovikBridgeOperationReceiptAuthority::commitOperation() {
    // The queue may outlive the authority by a pass; a gone authority accepts nothing.
    return [weak = weak_from_this()](const TovikBridgeOperationReceiptArchiveCleanupJob& job) {
        const auto self = weak.lock();
        if (!self) return false;
        const std::lock_guard guard(self->lock_);
        return self->commitArchiveQuarantineLocked(job);
    };
}

void TovikBridgeOperationReceiptAuthority::scheduleRetiredSessionArchiveCleanup() {
    (void)archiveMaintenance_->scheduleRun(commitOperation());
}

// An exception leaving a noexcept function would end the process, so a failed start is only
// logged.
void TovikBridgeOperationReceiptAuthority::scheduleRetiredSessionArchiveCleanupAfterward() noexcept {
    try {
        scheduleRetiredSessionArchiveCleanup();
    } catch (...) {
        // Described inside the logger's own guard: a want of memory here must not end the process.
        const std::exception_ptr failure = std::current_exception();
        receiptArchiveCleanupLogger().error([&failure] {
            return platform::log::format("Receipt archive cleanup could not start; the next operation tries again: {}",
                                         platform::log::Public{platform::loggedDescriptionOf(failure)});
        });
    }
}

// Runs with the same commit check as the scheduled clean-up, so neither way can drop a session
// that is in use.
bool TovikBridgeOperationReceiptAuthority::performRequiredArchiveMaintenance() {
    return archiveMaintenance_->performRequired(commitOperation());
}

// MARK: - Old listeners

void TovikBridgeOperationReceiptAuthority::pruneOldListenerDirectories(const std::string& root,
                                                                       const std::string& current) {
    // Opened once: the status checks and removals below work relative to this descriptor and so
    // stay in the same directory.
    const platform::fs::UniqueFd directory = platform::fs::openDirectory(root);
    const std::string currentName = platform::fs::lastPathComponent(platform::fs::standardizedPath(current));
    // The current name is spared only if the current directory really lies directly in root;
    // elsewhere an equal name would mean nothing.
    const bool currentIsInRoot = platform::fs::standardizedPath(platform::fs::deletingLastPathComponent(
                                     platform::fs::standardizedPath(current))) == platform::fs::standardizedPath(root);
    struct Candidate {
        std::string name;
        platform::fs::FileTimestamp modified;
    };
    std::vector<Candidate> candidates;
    const auto owner = static_cast<std::uint32_t>(::geteuid());
    for (const std::string& name : platform::fs::listDirectory(directory.get(), root)) {
        if (currentIsInRoot && name == currentName) continue;
        // Listener directories are named by UUID, so entries with other names are left alone.
        if (!platform::UUID::make(name)) continue;
        platform::fs::FileStatus status;
        try {
            // An entry whose status cannot be read, for instance because it has just vanished, is
            // passed over and does not stop the rest.
            status = platform::fs::statusAt(directory.get(), name);
        } catch (const platform::Error&) {
            continue;
        }
        // Only private directories of this user qualify: mode 0700 gives 0 under 077, while 0750
        // gives 050 and is skipped.
        if (status.type != platform::fs::FileType::directory || status.owner != owner || (status.permissions & 077) != 0)
            continue;
        candidates.push_back(Candidate{name, status.modificationTime});
    }
    // Newest first, with nanoseconds deciding between directories changed in the same second.
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
        if (a.modified.seconds != b.modified.seconds) return a.modified.seconds > b.modified.seconds;
        return a.modified.nanoseconds > b.modified.nanoseconds;
    });
    // Removal starts after the 15 newest: of 18 candidates, those at 15, 16 and 17 go, and with 15
    // or fewer the loop does not run.
    for (std::size_t index = kRetainedListenerDirectoryCount; index < candidates.size(); ++index)
        platform::fs::removeTreeAt(directory.get(), candidates[index].name,
                                   platform::fs::join(root, candidates[index].name));
}

} // namespace tovik::bridge
