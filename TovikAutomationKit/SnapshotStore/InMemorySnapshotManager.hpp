#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
// clock. Nothing but the screenshot copies ever touches the disk.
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
    void deleteArtifacts(const UIAutomationSnapshot& snapshot) const;
    void deleteManagedTemporaryArtifacts(const UIAutomationSnapshot& snapshot) const;
    void deleteManagedTemporaryArtifact(const std::string& path) const;
    bool isManagedTemporaryArtifact(const std::string& path) const;
    std::string storedArtifactPath(const std::string& sourcePath, const std::string& preferredName) const;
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
};

} // namespace tovik::automation
