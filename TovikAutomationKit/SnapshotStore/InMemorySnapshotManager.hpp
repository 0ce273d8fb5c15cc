#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

namespace tovik::automation {

// The snapshot store the bridge host keeps in memory for its whole life. Bound to the main
// domain: every operation enters it and runs to its end without suspending, file work
// included, so operations on one store never interleave. Dates are read from the injected wall
// clock. Nothing but the screenshot copies ever touches the disk, and no copy outlives the
// snapshot that names it or the store (InMemorySnapshotManager+Artifacts.cpp says how).
class InMemorySnapshotManager final : public SnapshotManagerProtocol {
public:
    struct Options {
        double snapshotValidityWindow = 600;
        std::int64_t maxSnapshots = 25;
        bool deleteArtifactsOnCleanup = false;
        bool copyArtifactsOnStore = true;

        // A `maxSnapshots` below 1 keeps 1.
        Options(double snapshotValidityWindow, std::int64_t maxSnapshots, bool deleteArtifactsOnCleanup,
                bool copyArtifactsOnStore);
    };

    struct Entry {
        platform::Date createdAt;
        platform::Date lastAccessedAt;
        std::int32_t processId = 0;
        bool isPending = false;
        bool isImplicitLatestEligible = true;
        std::optional<ElementDetectionResult> detectionResult;
        UIAutomationSnapshot snapshotData;
    };

    struct ImplicitLatestPreservation {
        std::string snapshotId;
        platform::Date invalidatedThrough;
        platform::Date preservedAt;
    };

    class MutationLeaseState {
    public:
        struct Pending {
            SnapshotMutationLease lease;
            bool operator==(const Pending&) const = default;
        };
        struct RequiresFreshObservation {
            SnapshotMutationLease lease;
            bool operator==(const RequiresFreshObservation&) const = default;
        };
        static MutationLeaseState pending(SnapshotMutationLease lease) {
            return MutationLeaseState(Pending{std::move(lease)});
        }
        static MutationLeaseState requiresFreshObservation(SnapshotMutationLease lease) {
            return MutationLeaseState(RequiresFreshObservation{std::move(lease)});
        }
        const SnapshotMutationLease& lease() const;
        PLATFORM_PAYLOAD_ACCESSORS(MutationLeaseState, Pending, RequiresFreshObservation)
    };

    using SnapshotReferenceGenerator = std::function<SnapshotReference()>;

    // `temporaryDirectory` holds the managed copies' root "tovik-see"; absent means the user's
    // temporary directory, looked up when the first copy is made.
    InMemorySnapshotManager(
        Options options, std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
        SnapshotReferenceGenerator snapshotReferenceGenerator = &SnapshotReference::generate,
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
        std::optional<std::string> temporaryDirectory = std::nullopt);

    // Seeded with one published snapshot under the result's own id; an unbound result is logged
    // and leaves the store empty.
    InMemorySnapshotManager(
        const std::optional<ElementDetectionResult>& detectionResult, Options options,
        std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
        std::optional<std::string> temporaryDirectory = std::nullopt);

    // A store whose first snapshot has the result's own id and holds the result.
    // Removes every screenshot copy the store still keeps, and gives up its ownership of them.
    ~InMemorySnapshotManager() override;
    InMemorySnapshotManager(const InMemorySnapshotManager&) = delete;
    InMemorySnapshotManager& operator=(const InMemorySnapshotManager&) = delete;

    static std::shared_ptr<InMemorySnapshotManager>
    containing(const ElementDetectionResult& result, Options options,
               std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
               std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
               std::optional<std::string> temporaryDirectory = std::nullopt);

    const Options& options() const { return options_; }

    bool supportsImplicitLatestSnapshotInvalidation() const override { return true; }
    bool copiesScreenshotArtifactsIntoStorage() const override { return options_.copyArtifactsOnStore; }
    bool supportsAtomicObservationSnapshotPublication() const override { return true; }
    bool supportsSnapshotMutationLeases() const override { return true; }
    bool supportsExplicitSnapshotPublication() const override { return true; }
    bool supportsProducerBoundSnapshotReferences() const override { return true; }
    std::optional<platform::Date> effectiveImplicitLatestInvalidationWatermark() const override;

    std::string createSnapshot() override;
    std::string createSnapshot(platform::Date pendingAt) override;
    std::string createExplicitSnapshot() override;
    bool ownsSnapshot(const std::string& snapshotId) override;
    void storeDetectionResult(const std::string& snapshotId, const ElementDetectionResult& result) override;
    std::optional<ElementDetectionResult> getDetectionResult(const std::string& snapshotId) override;
    std::optional<std::string> getMostRecentSnapshot() override;
    std::optional<std::string> getMostRecentSnapshot(const std::string& applicationBundleId) override;
    std::optional<std::string> invalidateImplicitLatestSnapshot(platform::Date through) override;
    std::optional<std::string>
    invalidateImplicitLatestSnapshot(platform::Date through,
                                     const std::optional<std::string>& preserving) override;
    std::optional<std::string>
    invalidateImplicitLatestSnapshot(platform::Date through, const std::optional<std::string>& preserving,
                                     std::optional<platform::Date> preservedAt) override;
    using SnapshotManagerProtocol::invalidateImplicitLatestSnapshot;
    std::vector<SnapshotInfo> listSnapshots() override;
    void cleanSnapshot(const std::string& snapshotId) override;
    std::int64_t cleanSnapshotsOlderThan(std::int64_t days) override;
    std::int64_t cleanAllSnapshots() override;
    std::string getSnapshotStoragePath() const override { return "memory"; }
    void storeScreenshot(const SnapshotScreenshotRequest& request) override;
    void storeObservationSnapshot(const SnapshotObservationPublicationRequest& request) override;
    void storeAnnotatedScreenshot(const std::string& snapshotId,
                                  const std::string& annotatedScreenshotPath) override;
    std::optional<UIElement> getElement(const std::string& snapshotId, const std::string& elementId) override;
    std::vector<UIElement> findElements(const std::string& snapshotId, const std::string& matching) override;
    std::optional<UIAutomationSnapshot> getUIAutomationSnapshot(const std::string& snapshotId) override;
    SnapshotMutationLease beginSnapshotMutation(const std::string& snapshotId) override;
    void finishSnapshotMutation(const SnapshotMutationLease& lease, bool requiresFreshObservation) override;

    // The record as a detection result marked "memory-cache"; absent when the record has no
    // usable image path.
    static std::optional<ElementDetectionResult>
    detectionResult(const UIAutomationSnapshot& snapshot, const std::string& snapshotId, platform::Date now);

    // The root of the store's own screenshot copies.
    std::string managedRootPath() const;

    // What marks a copy directory as a store's, and the lock its store holds for as long as
    // it keeps such directories (names in the managed root and in each copy directory).
    static std::string ownerLockFileName(const std::string& ownerToken);
    static constexpr std::string_view ownerMarkerFileName = ".owner";

private:
    platform::Date now() const { return wallClock_->now(); }
    std::string nextSnapshotID();
    std::string createSnapshotImpl(std::optional<platform::Date> pendingAt, bool implicitLatestEligible);
    Entry requireEntry(const std::string& snapshotId) const;
    UIAutomationSnapshot freshSnapshot() const;

    std::optional<platform::Date> effectiveWatermark() const;
    std::optional<std::string> implicitLatest(std::optional<platform::Date> through,
                                              const std::optional<std::string>& applicationBundleId) const;
    std::optional<std::string> invalidateImpl(platform::Date through,
                                              const std::optional<std::string>& preserving,
                                              std::optional<platform::Date> preservedAt);

    void pruneIfNeeded();
    void removeEntry(const std::string& snapshotId);
    // The removal of a snapshot's image files that the options ask for.
    void removeArtifacts(const std::string& snapshotId, const UIAutomationSnapshot& snapshot);
    void deleteArtifacts(const UIAutomationSnapshot& snapshot) const;
    // Removes the managed files the snapshot `snapshotId` (as `snapshot` shows it) names: of what
    // a store keeps in the managed root, only its own copy directories that no other of its
    // snapshots names.
    void deleteManagedTemporaryArtifacts(const std::string& snapshotId, const UIAutomationSnapshot& snapshot);
    void deleteManagedTemporaryArtifact(const std::string& snapshotId, const std::string& path);
    bool isManagedTemporaryArtifact(const std::string& path) const;
    // The name of the copy directory of this store that holds `path` directly, or nothing.
    std::optional<std::string> ownCopyDirectoryOf(const std::string& path) const;
    // Whether a snapshot other than `snapshotId` names a file in the copy directory `name`.
    bool copyDirectoryNamedByAnother(const std::string& name, const std::string& snapshotId) const;
    std::string storedArtifactPath(const std::string& sourcePath, const std::string& preferredName);
    // The token the store marks its copy directories with, holding the managed root's lock of
    // that token (taken first, after sweeping the copies of stores that have ended).
    std::string artifactOwnerToken(const platform::fs::UniqueFd& root, const std::string& rootPath);
    // Forgets one copy directory the store made, now gone; the last one gives up the token.
    void forgetCopyDirectory(const std::string& name);
    // Removes the token's lock, still held, and lets go of it.
    void giveUpArtifactOwner() noexcept;
    // Removes every copy directory the store still keeps and gives up the token.
    void removeOwnCopyDirectories() noexcept;
    // Removes the copy directories of stores whose lock is free (they ended: killed, or stopped
    // before they could remove them), and those stores' lock files.
    static void removeCopiesOfEndedStores(const platform::fs::UniqueFd& root) noexcept;
    void takeBackUnstoredCopies(const std::string& snapshotId, const std::string& raw,
                                const std::optional<std::string>& annotated) noexcept;
    void applyScreenshotRequest(const SnapshotScreenshotRequest& request, const std::string& storedPath,
                                const std::optional<std::string>& annotatedPath, Entry& entry) const;
    Entry& touchedEntry(const std::string& snapshotId);

    platform::log::Logger logger_{"app.tovik.core", "InMemorySnapshotManager"};
    Options options_;
    std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore_;
    SnapshotReferenceGenerator snapshotReferenceGenerator_;
    std::shared_ptr<const platform::WallClock> wallClock_;
    std::optional<std::string> temporaryDirectory_;
    std::map<std::string, Entry> entries_;
    std::optional<platform::Date> implicitLatestInvalidatedAt_;
    std::optional<ImplicitLatestPreservation> implicitLatestPreservation_;
    std::map<std::string, MutationLeaseState> mutationLeases_;
    // The copy directories the store made and has not removed, by name in `artifactRoot_`, and
    // the lock it holds for them; both empty while it keeps none.
    std::set<std::string> copyDirectories_;
    std::string artifactRoot_;
    std::string artifactOwnerToken_;
    platform::fs::UniqueFd artifactOwnerLock_;
};

} // namespace tovik::automation
