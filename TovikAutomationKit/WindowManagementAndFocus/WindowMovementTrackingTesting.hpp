/*
 * An in-memory snapshot store for tests, built on two public maps keyed by snapshot id, one for
 * detection results and one for automation snapshots. The two keyed reads go through failIfAsked
 * first, so a set flag makes them throw before the map is consulted. The remaining operations,
 * apart from storing a detection result, give fixed answers and leave the maps as they are.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"

namespace tovik::automation::testing {

// A snapshot store holding whatever the test puts in it; every read fails while `failsReads`
// is set. Main domain, like every store.
class ScriptedSnapshotStore final : public SnapshotManagerProtocol {
public:
    using SnapshotManagerProtocol::createSnapshot;
    // Repeated calls return the same id and create no entry, so a read of it finds nothing until a
    // test stores something under "scripted".
    std::string createSnapshot() override { return "scripted"; }
    void storeDetectionResult(const std::string& snapshotId, const ElementDetectionResult& result) override {
        detectionResults.insert_or_assign(snapshotId, result);
    }
    std::optional<ElementDetectionResult> getDetectionResult(const std::string& snapshotId) override {
        // Counted before the possible throw, so failed reads are included.
        ++detectionReads;
        failIfAsked();
        const auto found = detectionResults.find(snapshotId);
        return found == detectionResults.end() ? std::nullopt
                                               : std::optional<ElementDetectionResult>(found->second);
    }
    std::optional<std::string> getMostRecentSnapshot() override { return std::nullopt; }
    std::optional<std::string> getMostRecentSnapshot(const std::string&) override { return std::nullopt; }
    std::vector<SnapshotInfo> listSnapshots() override { return {}; }
    void cleanSnapshot(const std::string&) override {}
    // Reports nothing removed, and entries put in by a test survive it.
    std::int64_t cleanSnapshotsOlderThan(std::int64_t) override { return 0; }
    std::int64_t cleanAllSnapshots() override { return 0; }
    std::string getSnapshotStoragePath() const override { return "scripted"; }
    void storeScreenshot(const SnapshotScreenshotRequest&) override {}
    void storeAnnotatedScreenshot(const std::string&, const std::string&) override {}
    // Finds nothing even when detectionResults holds an entry for the snapshot.
    std::optional<UIElement> getElement(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<UIElement> findElements(const std::string&, const std::string&) override { return {}; }
    std::optional<UIAutomationSnapshot> getUIAutomationSnapshot(const std::string& snapshotId) override {
        failIfAsked();
        const auto found = automationSnapshots.find(snapshotId);
        return found == automationSnapshots.end() ? std::nullopt
                                                  : std::optional<UIAutomationSnapshot>(found->second);
    }

    std::map<std::string, ElementDetectionResult> detectionResults;
    // No method here writes this map; a test inserts its snapshots directly.
    std::map<std::string, UIAutomationSnapshot> automationSnapshots;
    bool failsReads = false;
    std::int64_t detectionReads = 0;

private:
    void failIfAsked() const {
        if (failsReads)
            throw platform::ErrorObject("test.scriptedStore", 1);
    }
};

} // namespace tovik::automation::testing
