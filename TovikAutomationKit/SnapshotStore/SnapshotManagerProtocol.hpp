#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotInfo.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationLease.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotObservationPublicationRequest.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotScreenshotRequest.hpp"
#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"
#include "TovikAutomationKit/SnapshotStore/UIElement.hpp"

namespace tovik::automation {

// The one way every caller reaches a snapshot store. Stores run on the main domain; a store
// lacking a capability keeps the default, which does nothing or refuses with a fixed message,
// and the capability properties let callers ask before they call.
class SnapshotManagerProtocol {
public:
    virtual ~SnapshotManagerProtocol() = default;

    virtual bool supportsImplicitLatestSnapshotInvalidation() const { return false; }
    virtual bool copiesScreenshotArtifactsIntoStorage() const { return false; }
    virtual bool supportsAtomicObservationSnapshotPublication() const { return false; }
    virtual bool supportsSnapshotMutationLeases() const { return false; }
    virtual bool supportsExplicitSnapshotPublication() const { return false; }
    virtual bool supportsProducerBoundSnapshotReferences() const { return false; }
    virtual std::optional<platform::Date> effectiveImplicitLatestInvalidationWatermark() const {
        return std::nullopt;
    }

    virtual std::string createSnapshot() = 0;
    // Without pending reservations the snapshot is an ordinary one at once.
    virtual std::string createSnapshot(platform::Date pendingAt);
    virtual std::string createExplicitSnapshot();
    // A malformed identifier fails the same way in every store.
    virtual bool ownsSnapshot(const std::string& snapshotId);
    virtual void storeDetectionResult(const std::string& snapshotId, const ElementDetectionResult& result) = 0;
    virtual std::optional<ElementDetectionResult> getDetectionResult(const std::string& snapshotId) = 0;
    virtual std::optional<std::string> getMostRecentSnapshot() = 0;
    virtual std::optional<std::string> getMostRecentSnapshot(const std::string& applicationBundleId) = 0;
    // The three forms chain down to the one-argument form, whose default does nothing.
    virtual std::optional<std::string> invalidateImplicitLatestSnapshot(platform::Date through);
    virtual std::optional<std::string> invalidateImplicitLatestSnapshot(platform::Date through,
                                                                        const std::optional<std::string>& preserving);
    virtual std::optional<std::string> invalidateImplicitLatestSnapshot(
        platform::Date through, const std::optional<std::string>& preserving,
        std::optional<platform::Date> preservedAt);
    virtual std::vector<SnapshotInfo> listSnapshots() = 0;
    virtual void cleanSnapshot(const std::string& snapshotId) = 0;
    virtual std::int64_t cleanSnapshotsOlderThan(std::int64_t days) = 0;
    virtual std::int64_t cleanAllSnapshots() = 0;
    virtual std::string getSnapshotStoragePath() const = 0;
    virtual std::optional<std::string> getPersistedSnapshotMapPath(const std::string& snapshotId) const;
    virtual void storeScreenshot(const SnapshotScreenshotRequest& request) = 0;
    virtual void storeObservationSnapshot(const SnapshotObservationPublicationRequest& request);
    virtual void storeAnnotatedScreenshot(const std::string& snapshotId, const std::string& annotatedScreenshotPath) = 0;
    virtual std::optional<UIElement> getElement(const std::string& snapshotId, const std::string& elementId) = 0;
    virtual std::vector<UIElement> findElements(const std::string& snapshotId, const std::string& matching) = 0;
    virtual std::optional<UIAutomationSnapshot> getUIAutomationSnapshot(const std::string& snapshotId) = 0;
    virtual SnapshotMutationLease beginSnapshotMutation(const std::string& snapshotId);
    virtual void finishSnapshotMutation(const SnapshotMutationLease& lease, bool requiresFreshObservation);

    // Invalidates through the present moment (of `clock`, or of the system's clock).
    std::optional<std::string> invalidateImplicitLatestSnapshot(const platform::WallClock& clock);
    std::optional<std::string> invalidateImplicitLatestSnapshot();
};

} // namespace tovik::automation
