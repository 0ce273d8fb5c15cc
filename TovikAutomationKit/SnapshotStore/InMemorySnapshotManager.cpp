/*
 * Keeps snapshots in a map keyed by their reference and creates, fills, lists and drops them, each
 * public operation running as one block on the main actor. createSnapshotImpl inserts an empty
 * record, storeDetectionResult replaces the entry with a filled one, and the getters read it back
 * or derive a result from it. Creating, storing and listing prune first, so a snapshot can vanish
 * between two calls. Ids are parsed before they are looked up, so a malformed one throws even
 * where an unknown one is merely answered as absent.
 */
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotDetectionMapping.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPublicationBinding.hpp"

namespace tovik::automation {

namespace {

// Whether the user's temporary directory may already hold managed copies: a sweep for what
// stores of ended processes left never makes that directory only to find nothing in it.
bool userTemporaryDirectoryMayHoldCopies() {
    // A non-empty runtime directory variable counts as a yes without looking at the disk.
    if (const auto runtime = platform::env::get("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
        return true;
    struct stat status {};
    // lstat does not follow links, so a dangling link still counts as present, and a failure of
    // the call counts as a no.
    return ::lstat(platform::fs::sharedTemporaryDirectory().c_str(), &status) == 0;
}

std::int32_t currentProcessId() {
    return static_cast<std::int32_t>(::getpid());
}

// Hands out `initial` first, then random references.
class SeededSnapshotReferenceGenerator {
public:
    explicit SeededSnapshotReferenceGenerator(SnapshotReference seed) : initial_(std::move(seed)) {}
    SnapshotReference operator()() {
        // Later calls fall back to random references, so the store can go on creating snapshots
        // after the seeded one.
        if (usedInitial_)
            return SnapshotReference::generate();
        usedInitial_ = true;
        return initial_;
    }

private:
    SnapshotReference initial_;
    // Held in the object itself: a copy taken before the first call would hand out the seed again.
    bool usedInitial_ = false;
};

} // namespace

// Clamps the limit alone and takes the validity window as given. A limit of 0 or -3 becomes 1, so
// it cannot ask for the snapshot just created to go at once.
InMemorySnapshotManager::Options::Options(double givenSnapshotValidityWindow, std::int64_t givenMaxSnapshots,
                                          bool givenDeleteArtifactsOnCleanup, bool givenCopyArtifactsOnStore)
    : snapshotValidityWindow(givenSnapshotValidityWindow),
      maxSnapshots(std::max<std::int64_t>(givenMaxSnapshots, 1)),
      deleteArtifactsOnCleanup(givenDeleteArtifactsOnCleanup),
      copyArtifactsOnStore(givenCopyArtifactsOnStore) {}

// Both states carry a lease, so one generic lambda serves them. Its reference return type is
// needed: a deduced type would return a copy, and the reference handed out would dangle. The
// result lives as long as this state.
const SnapshotMutationLease& InMemorySnapshotManager::MutationLeaseState::lease() const {
    return visit([](const auto& state) -> const SnapshotMutationLease& { return state.lease; });
}

// Takes its parts and leaves the store empty. The wall clock must not be null, since now()
// dereferences it, and the generator must hold a callable, since nextSnapshotID calls it
// unchecked.
InMemorySnapshotManager::InMemorySnapshotManager(
    Options options, std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
    SnapshotReferenceGenerator snapshotReferenceGenerator,
    std::shared_ptr<const platform::WallClock> wallClock, std::optional<std::string> temporaryDirectory)
    : options_(options), desktopMutationWatermarkStore_(std::move(desktopMutationWatermarkStore)),
      snapshotReferenceGenerator_(std::move(snapshotReferenceGenerator)), wallClock_(std::move(wallClock)),
      temporaryDirectory_(std::move(temporaryDirectory)) {}

InMemorySnapshotManager::InMemorySnapshotManager(
    const std::optional<ElementDetectionResult>& detectionResult, Options options,
    std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
    std::shared_ptr<const platform::WallClock> wallClock, std::optional<std::string> temporaryDirectory)
    : InMemorySnapshotManager(options, std::move(desktopMutationWatermarkStore), &SnapshotReference::generate,
                              std::move(wallClock), std::move(temporaryDirectory)) {
    // The delegated constructor has already built a working empty store, so returning early here
    // or below leaves it usable.
    if (!detectionResult)
        return;
    try {
        // Checked before anything is inserted. A SnapshotError ends in the log instead of leaving
        // the constructor; other exceptions pass through.
        SnapshotPublicationBinding::validate(detectionResult->snapshotId, detectionResult, std::nullopt);
    } catch (const SnapshotError& error) {
        logger_.error("Refusing invalid compatibility snapshot publication: {}",
                      error.localizedDescription());
        return;
    }
    const auto at = now();
    // One clock reading gives both dates. The entry is not pending and may be the implicit latest,
    // and it keeps the result as it came, without the path and metadata changes that
    // storeDetectionResult makes.
    Entry entry{at, at, currentProcessId(), false, true, detectionResult, freshSnapshot()};
    // The record is filled from the same result, so element lookups, which read the record, can
    // answer as well as getDetectionResult.
    SnapshotDetectionMapping::applyDetectionResult(*detectionResult, entry.snapshotData, at);
    entries_.insert_or_assign(detectionResult->snapshotId, std::move(entry));
}

std::shared_ptr<InMemorySnapshotManager> InMemorySnapshotManager::containing(
    const ElementDetectionResult& result, Options options,
    std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
    std::shared_ptr<const platform::WallClock> wallClock, std::optional<std::string> temporaryDirectory) {
    // Parsed first because the generator needs a reference as its seed. Unlike the constructor
    // that takes a result, this one throws for a malformed id.
    auto seed = SnapshotReference::make(result.snapshotId);
    if (!seed)
        throw SnapshotError::invalidSnapshotReference(result.snapshotId);
    auto store = std::make_shared<InMemorySnapshotManager>(
        options, std::move(desktopMutationWatermarkStore), SeededSnapshotReferenceGenerator(*seed),
        std::move(wallClock), std::move(temporaryDirectory));
    // The store is empty, so the seed cannot collide and the first snapshot takes it, which puts
    // the result under its own reference.
    const auto id = store->createSnapshot();
    store->storeDetectionResult(id, result);
    return store;
}

std::optional<ElementDetectionResult>
InMemorySnapshotManager::detectionResult(const UIAutomationSnapshot& snapshot, const std::string& snapshotId,
                                         platform::Date now) {
    // An annotated image wins over the raw screenshot: with both present, the result names the
    // annotated one. Without a usable path no result is built.
    const auto& path = snapshot.annotatedPath ? snapshot.annotatedPath : snapshot.screenshotPath;
    if (!path || path->empty())
        return std::nullopt;
    return SnapshotDetectionMapping::detectionResult(snapshot, snapshotId, *path, "memory-cache", now);
}

UIAutomationSnapshot InMemorySnapshotManager::freshSnapshot() const {
    return UIAutomationSnapshot(UIAutomationSnapshot::currentVersion, currentProcessId(), std::nullopt,
                                std::nullopt, {}, now());
}

// Asks the generator up to eight times for a reference no entry uses. If the first seven are taken
// and the eighth is free, the eighth is returned; eight taken ones throw, so a generator that
// repeats itself cannot loop forever. Nothing is reserved here: the caller must insert the entry
// before asking again.
std::string InMemorySnapshotManager::nextSnapshotID() {
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto reference = snapshotReferenceGenerator_();
        if (!entries_.contains(reference.rawValue()))
            return reference.rawValue();
    }
    throw SnapshotError::storageError("Could not reserve a unique producer-bound snapshot reference");
}

// A given pendingAt serves twice, as the creation date and as the mark of a pending snapshot. With
// pendingAt 990 and the clock at 1000, the entry is created at 990, last accessed at 1000 and
// pending; without it, both dates are 1000 and the snapshot is published at once.
std::string InMemorySnapshotManager::createSnapshotImpl(std::optional<platform::Date> pendingAt,
                                                        bool implicitLatestEligible) {
    return platform::MainActor::run([&] {
        pruneIfNeeded();
        auto id = nextSnapshotID();
        const auto at = now();
        entries_.insert_or_assign(id,
                                  Entry{pendingAt.value_or(at), at, currentProcessId(), pendingAt.has_value(),
                                        implicitLatestEligible, std::nullopt, freshSnapshot()});
        // Pruned again because the new entry now counts towards the limit and may push out an
        // older one.
        pruneIfNeeded();
        return id;
    });
}

std::string InMemorySnapshotManager::createSnapshot() {
    return createSnapshotImpl(std::nullopt, true);
}

std::string InMemorySnapshotManager::createSnapshot(platform::Date pendingAt) {
    return createSnapshotImpl(pendingAt, true);
}

// Published at once and therefore listed, but not eligible as the implicit latest, so callers
// reach it by its id.
std::string InMemorySnapshotManager::createExplicitSnapshot() {
    return createSnapshotImpl(std::nullopt, false);
}

// Returns a copy, so a caller can change it and still fail without touching the stored entry.
// Unlike the getters that answer nullopt, it throws for an unknown snapshot as well as for a
// malformed id.
InMemorySnapshotManager::Entry InMemorySnapshotManager::requireEntry(const std::string& snapshotId) const {
    if (!SnapshotReference::make(snapshotId))
        throw SnapshotError::invalidSnapshotReference(snapshotId);
    const auto found = entries_.find(snapshotId);
    if (found == entries_.end())
        throw SnapshotError::snapshotNotFound();
    return found->second;
}

InMemorySnapshotManager::Entry& InMemorySnapshotManager::touchedEntry(const std::string& snapshotId) {
    // Called for its two errors alone; the copy is dropped. After it, at() cannot miss, and the
    // reference stays valid until the entry is erased.
    requireEntry(snapshotId);
    auto& entry = entries_.at(snapshotId);
    entry.lastAccessedAt = now();
    return entry;
}

// Neither prunes nor renews the access time, so an expired entry counts as owned until some other
// call prunes it.
bool InMemorySnapshotManager::ownsSnapshot(const std::string& snapshotId) {
    return platform::MainActor::run([&] {
        if (!SnapshotReference::make(snapshotId))
            throw SnapshotError::invalidSnapshotReference(snapshotId);
        return entries_.contains(snapshotId);
    });
}

void InMemorySnapshotManager::storeDetectionResult(const std::string& snapshotId,
                                                   const ElementDetectionResult& result) {
    platform::MainActor::run([&] {
        // This prune may drop the very snapshot being stored to, in which case requireEntry throws
        // snapshotNotFound.
        pruneIfNeeded();
        // The work is done on a copy that is put back at the end, so a refused result or a failed
        // mapping leaves the stored entry as it was.
        auto entry = requireEntry(snapshotId);
        SnapshotPublicationBinding::validate(snapshotId, result, result.metadata.captureCoordinateContext);
        const auto at = now();
        entry.lastAccessedAt = at;
        SnapshotDetectionMapping::applyDetectionResult(result, entry.snapshotData, at);
        ElementDetectionResult stored = result;
        // The record's screenshot path replaces the result's own. A result naming "/elsewhere.png"
        // comes back naming the stored copy.
        if (entry.snapshotData.screenshotPath)
            stored.screenshotPath = *entry.snapshotData.screenshotPath;
        stored.metadata.applicationScopedAccessibilityFallbackOrigin = std::nullopt;
        // Read after the mapping has run, so the stored result carries the same coordinate context
        // as the record beside it.
        stored.metadata.captureCoordinateContext = entry.snapshotData.captureCoordinateContext;
        entry.detectionResult = std::move(stored);
        entries_.insert_or_assign(snapshotId, std::move(entry));
        pruneIfNeeded();
    });
}

std::optional<ElementDetectionResult>
InMemorySnapshotManager::getDetectionResult(const std::string& snapshotId) {
    return platform::MainActor::run([&]() -> std::optional<ElementDetectionResult> {
        if (!SnapshotReference::make(snapshotId))
            throw SnapshotError::invalidSnapshotReference(snapshotId);
        const auto found = entries_.find(snapshotId);
        if (found == entries_.end())
            return std::nullopt;
        const auto at = now();
        found->second.lastAccessedAt = at;
        // The stored result is preferred. An entry with an image but no result, such as one that
        // has had only a screenshot stored, falls through to a result built from its record.
        if (found->second.detectionResult)
            return found->second.detectionResult;
        return detectionResult(found->second.snapshotData, snapshotId, at);
    });
}

std::vector<SnapshotInfo> InMemorySnapshotManager::listSnapshots() {
    return platform::MainActor::run([&] {
        pruneIfNeeded();
        std::vector<SnapshotInfo> rows;
        for (const auto& [id, entry] : entries_) {
            // Pending snapshots stay hidden until they are published.
            if (entry.isPending)
                continue;
            const auto& data = entry.snapshotData;
            std::int64_t count = 0;
            // Counts distinct image paths: two different paths give 2, the same path twice gives
            // 1, a single path gives 1 and none gives 0.
            if (data.screenshotPath && data.annotatedPath)
                count = *data.screenshotPath == *data.annotatedPath ? 1 : 2;
            else if (data.screenshotPath || data.annotatedPath)
                count = 1;
            rows.push_back(
                SnapshotInfo{id, entry.processId, entry.createdAt, entry.lastAccessedAt, 0, count, true});
        }
        // Newest first. The sort is stable, so snapshots with equal creation dates keep the map's
        // order, by id.
        std::stable_sort(rows.begin(), rows.end(), [](const SnapshotInfo& a, const SnapshotInfo& b) {
            return a.createdAt > b.createdAt;
        });
        return rows;
    });
}

void InMemorySnapshotManager::cleanSnapshot(const std::string& snapshotId) {
    platform::MainActor::run([&] {
        if (!SnapshotReference::make(snapshotId))
            throw SnapshotError::invalidSnapshotReference(snapshotId);
        // The lease goes with the snapshot, so no lease is left for an id that is gone. Erasing an
        // absent key does nothing.
        mutationLeases_.erase(snapshotId);
        removeEntry(snapshotId);
    });
}

std::int64_t InMemorySnapshotManager::cleanSnapshotsOlderThan(std::int64_t days) {
    return platform::MainActor::run([&] {
        // Two days put the cutoff 172800 seconds before now. The comparison below is strict, so an
        // entry created exactly at the cutoff stays; pending entries are judged by the same date.
        const auto cutoff = now().addingTimeInterval(static_cast<double>(days) * -24.0 * 3600.0);
        // Ids are gathered first because removeEntry changes the map, and erasing an entry during
        // the loop would invalidate its iterator.
        std::vector<std::string> ids;
        for (const auto& [id, entry] : entries_)
            if (entry.createdAt < cutoff)
                ids.push_back(id);
        for (const auto& id : ids) {
            mutationLeases_.erase(id);
            removeEntry(id);
        }
        return static_cast<std::int64_t>(ids.size());
    });
}

std::int64_t InMemorySnapshotManager::cleanAllSnapshots() {
    return platform::MainActor::run([&] {
        // Counted before the map is emptied, pending snapshots included.
        const auto count = static_cast<std::int64_t>(entries_.size());
        // Files go while the entries still exist, since the entries hold the paths that name them.
        for (const auto& [id, entry] : entries_)
            removeArtifacts(id, entry.snapshotData);
        entries_.clear();
        mutationLeases_.clear();
        // Only this store's own mark and preservation are reset; a shared watermark store keeps
        // its mark.
        implicitLatestInvalidatedAt_.reset();
        implicitLatestPreservation_.reset();
        // With no snapshot left, no copy is named: whatever the store still keeps goes too, and
        // so do the copies that stores of ended processes left beside them.
        removeOwnCopyDirectories();
        // A store that makes no copies skips the sweep. A directory given to the constructor is
        // tried without the check, which concerns the user's own temporary directory.
        if (options_.copyArtifactsOnStore && (temporaryDirectory_ || userTemporaryDirectoryMayHoldCopies())) {
            try {
                // Opens an existing root and creates none. A platform error ends the sweep, and
                // the count is still returned.
                removeCopiesOfEndedStores(
                    platform::fs::openCheckedExistingDirectory(managedRootPath(), 0700, 077, false));
            } catch (const platform::Error&) {
                // No managed root to sweep.
            }
        }
        return count;
    });
}

} // namespace tovik::automation
