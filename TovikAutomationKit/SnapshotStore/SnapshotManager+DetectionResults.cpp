#include <unistd.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotDetectionMapping.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPublicationBinding.hpp"

namespace tovik::automation {

void SnapshotManager::storeDetectionResult(const std::string& snapshotId,
                                           const ElementDetectionResult& result) {
    platform::MainActor::run([&] {
        const auto directory = requireOwnedSnapshotURL(snapshotId);
        SnapshotPublicationBinding::validate(snapshotId, result, result.metadata.captureCoordinateContext);
        auto record = requireLoadedSnapshot(snapshotId, directory);
        postLoadBarrier_();
        if (!record.creatorProcessId)
            record.creatorProcessId = static_cast<std::int32_t>(::getpid());
        SnapshotDetectionMapping::applyDetectionResult(result, record, now());
        snapshotActor_->saveSnapshot(snapshotId, record, directory);
    });
}

std::optional<ElementDetectionResult> SnapshotManager::getDetectionResult(const std::string& snapshotId) {
    return platform::MainActor::run([&]() -> std::optional<ElementDetectionResult> {
        const auto directory = ownedSnapshotURL(snapshotId, true);
        if (!directory)
            return std::nullopt;
        const auto record = snapshotActor_->loadSnapshot(snapshotId, *directory);
        if (!record)
            return std::nullopt;
        // Unlike the in-memory store's, a record without any image still answers, with "".
        auto path = record->annotatedPath ? *record->annotatedPath : record->screenshotPath.value_or("");
        return SnapshotDetectionMapping::detectionResult(*record, snapshotId, std::move(path),
                                                         "snapshot-cache", now());
    });
}

} // namespace tovik::automation
