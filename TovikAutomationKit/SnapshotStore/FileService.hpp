#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Time.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/SnapshotStore/FileServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ImageFormat.hpp"

namespace tovik::automation {

// The snapshot file service. It reads the directory afresh on every call, takes no lock and does
// not coordinate with the stores: cleaning may remove a directory a store is still working in.
// It touches only what the snapshot path validator's cleanup rule accepts, never follows a link
// inside the snapshot directory (the links on the way to it are resolved, as the validator
// resolves them), and never creates it. Every listing and cleaning first applies the stores'
// root check (`SnapshotManager::openCheckedRoot`): a snapshot directory that is a link, another
// user's or writable by group or others fails with that check's error and is left untouched.
// Runs in its caller's context.
class FileService final : public FileServiceProtocol {
public:
    // Absent `homeDirectory` means the user's home from the user database (for "~" in
    // `saveImage`); absent `snapshotCacheDirectoryOverride` means the stores' default root.
    explicit FileService(
        std::optional<std::string> snapshotCacheDirectoryOverride = std::nullopt,
        std::optional<std::string> homeDirectory = std::nullopt,
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system());

    SnapshotCleanResult cleanAllSnapshots(bool dryRun) override;
    // Fails with `invalidRetentionHours` below 1 before reading anything.
    SnapshotCleanResult cleanOldSnapshots(std::int64_t hours, bool dryRun) override;
    // Fails with `invalidSnapshotID` unless the id is a snapshot reference, a legacy timestamp or
    // a staging name.
    SnapshotCleanResult cleanSpecificSnapshot(const std::string& snapshotId, bool dryRun) override;
    std::string getSnapshotCacheDirectory() const override;
    // The visible bytes below `url`; 0 when it cannot be enumerated; a failed size read throws.
    std::int64_t calculateDirectorySize(const std::string& url) override;
    // Newest modification first.
    std::vector<FileSnapshotInfo> listSnapshots() override;

    // Writes the image straight at `path` (no temporary), PNG or JPEG at quality 0.95, creating
    // the parent directories. Only a regular file (new or existing) is written: anything else at
    // the path (a FIFO, a device) is refused at once. Fails only with TovikError::fileIOError.
    void saveImage(const std::shared_ptr<const platform::graphics::Image>& image, const std::string& path,
                   ImageFormat format) const;

private:
    std::optional<std::string> snapshotCacheDirectoryOverride_;
    std::optional<std::string> homeDirectory_;
    std::shared_ptr<const platform::WallClock> wallClock_;
};

} // namespace tovik::automation
