/*
 * Declares a stateless interface for previewing or performing snapshot cleaning, measuring a
 * directory and listing snapshots; each cleaning call takes a dryRun flag and returns the same
 * result type.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/FileSnapshotInfo.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotCleanResult.hpp"

namespace tovik::automation {

// Lists, measures and cleans the user's snapshot directory from outside the snapshot stores.
class FileServiceProtocol {
public:
    // Virtual so that an implementation deleted through a pointer to this interface is destroyed
    // whole.
    virtual ~FileServiceProtocol() = default;

    virtual SnapshotCleanResult cleanAllSnapshots(bool dryRun) = 0;
    virtual SnapshotCleanResult cleanOldSnapshots(std::int64_t hours, bool dryRun) = 0;
    virtual SnapshotCleanResult cleanSpecificSnapshot(const std::string& snapshotId, bool dryRun) = 0;
    virtual std::string getSnapshotCacheDirectory() const = 0;
    virtual std::int64_t calculateDirectorySize(const std::string& url) = 0;
    virtual std::vector<FileSnapshotInfo> listSnapshots() = 0;
};

} // namespace tovik::automation
