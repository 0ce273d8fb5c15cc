/*
 * Measures, lists and removes snapshot directories, and writes images to paths the caller gives.
 * Listing and cleaning check the root first and end with an empty result when it is missing; then
 * they keep the direct children the path validator accepts and read sizes and dates before
 * anything is removed. A dry run takes the same steps and skips only the removal, so its result
 * tells what a real run would report. Saving an image is separate from the snapshot directory: it
 * encodes in memory, then opens, checks, truncates and writes the destination, in that order.
 */
#include "TovikAutomationKit/SnapshotStore/FileService.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Graphics/ImageDestination.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopCoordinationRuntimeRoot.hpp"
#include "TovikAutomationKit/SnapshotStore/FileServiceError.hpp"
#include "TovikAutomationKit/SnapshotStore/PathResolver.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotDirectorySize.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPathValidator.hpp"
#include "TovikFoundation/SharedVocabulary/ErrorConversion.hpp"
#include "TovikFoundation/SharedVocabulary/PathExpansion.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr double kFileServiceJPEGQuality = 0.95;
// Created as the platform creates files by default: the umask decides.
constexpr std::uint32_t kSavedImageMode = 0666;

// Joins both parts into fractional seconds: 12 s and 500000000 ns give 12.5. For present-day times
// a double moves in steps of about a quarter of a microsecond, so the last nanoseconds are lost.
platform::Date dateOf(const platform::fs::FileTimestamp& timestamp) {
    return platform::Date::fromSecondsSince1970(static_cast<double>(timestamp.seconds) +
                                                static_cast<double>(timestamp.nanoseconds) / 1e9);
}

// Not every file system records a birth time. The absence is passed on so that callers choose:
// cleaning reports no creation date, listing puts the current time in its place.
std::optional<platform::Date> creationDateOf(const platform::fs::FileStatus& status) {
    if (!status.birthTime)
        return std::nullopt;
    return dateOf(*status.birthTime);
}

// The snapshot directory's entries that are directories themselves (a link is not one), with
// their paths below `base`, in listing order; `withHidden` keeps names starting with ".".
struct SnapshotDirectoryEntry {
    std::string name;
    // Compared as a string with the validator's answers, so it must stay in standardized form
    // below the resolved base.
    std::string url;
    platform::fs::FileStatus status;
};

// `base` is the snapshot directory with every link in its path resolved, as the path validator
// resolves it: its answers compare equal to these paths however the directory is reached.
std::string resolvedSnapshotDirectory(const std::string& root) {
    return platform::fs::resolvingSymlinksInPath(root);
}

// Collects the whole list before returning, so callers can remove directories while they loop over
// it without disturbing the enumeration.
std::vector<SnapshotDirectoryEntry> directoryEntries(const std::string& base, bool withHidden) {
    const auto rootFd = platform::fs::openDirectory(base);
    std::vector<SnapshotDirectoryEntry> entries;
    for (auto& name : platform::fs::listDirectory(rootFd.get(), base)) {
        if (!withHidden && name.starts_with('.'))
            continue;
        auto status = platform::fs::statusAt(rootFd.get(), name);
        if (status.type != platform::fs::FileType::directory)
            continue;
        // Built before `name` is moved into the entry below; the other way round the path would be
        // made from a moved-from string.
        auto url = platform::fs::standardizedPath(platform::fs::join(base, name));
        entries.push_back({std::move(name), std::move(url), status});
    }
    return entries;
}

// The validator must accept the name and also arrive at the very path that was listed. Both sides
// start from the same `base`, so passing the unresolved root here could make eligible entries
// compare unequal.
bool isCleanupEligible(const SnapshotDirectoryEntry& entry, const std::string& base) {
    const auto eligible = SnapshotPathValidator::cleanupEligibleDirectChildURL(entry.name, base);
    return eligible && *eligible == entry.url;
}

SnapshotCleanResult cleanResult(std::vector<SnapshotDetail> details, bool dryRun) {
    std::int64_t total = 0;
    for (const auto& detail : details)
        total = SnapshotDirectorySize::addingBytes(total, detail.size());
    // Taken before `details` is moved: the order in which call arguments are evaluated is not
    // fixed, so calling `size()` inside the call could see an emptied vector.
    const auto count = static_cast<std::int64_t>(details.size());
    return SnapshotCleanResult(count, total, std::move(details), dryRun);
}

// Judges the form of the id only, and any one of the three forms is enough. Whether such a
// directory exists is settled later.
bool isAcceptedCleanupID(const std::string& snapshotId) {
    return SnapshotReference::make(snapshotId) ||
           SnapshotPathValidator::isLegacyTimestampSnapshotID(snapshotId) ||
           SnapshotPathValidator::isStagingDirectoryName(snapshotId);
}

// Whether the snapshot directory is there, once it passed the stores' root check (a real
// directory of the user without group or other write, then 0700): a root that fails it throws
// that failure before anything below it is read or removed. A missing one is not created.
bool checkedRootExists(const std::optional<std::string>& rootOverride) {
    return SnapshotManager::openCheckedRoot(rootOverride, false).has_value();
}

} // namespace

FileService::FileService(std::optional<std::string> snapshotCacheDirectoryOverride,
                         std::optional<std::string> homeDirectory,
                         std::shared_ptr<const platform::WallClock> wallClock)
    : snapshotCacheDirectoryOverride_(std::move(snapshotCacheDirectoryOverride)),
      homeDirectory_(std::move(homeDirectory)), wallClock_(std::move(wallClock)) {}

// An override is returned just as given, with links unresolved; the methods that compare paths
// resolve it themselves. The root check receives the override rather than this result, so its
// default root and the one built here have to name the same directory.
std::string FileService::getSnapshotCacheDirectory() const {
    if (snapshotCacheDirectoryOverride_)
        return *snapshotCacheDirectoryOverride_;
    return platform::fs::join(DesktopCoordinationRuntimeRoot::defaultCoordinationRootURL(), "snapshots");
}

// A directory that cannot be opened counts as 0 bytes, so cleaning still reports it and goes on to
// its removal.
std::int64_t FileService::calculateDirectorySize(const std::string& url) {
    std::optional<platform::fs::UniqueFd> directory;
    try {
        directory.emplace(platform::fs::openDirectory(url));
    } catch (const platform::Error&) {
        return 0;
    }
    // Enumeration errors count nothing; a size that cannot be read ends the measurement.
    return SnapshotDirectorySize::visibleBytes(directory->get(), url, true);
}

SnapshotCleanResult FileService::cleanAllSnapshots(bool dryRun) {
    const auto root = getSnapshotCacheDirectory();
    if (!checkedRootExists(snapshotCacheDirectoryOverride_))
        return cleanResult({}, dryRun);
    const auto base = resolvedSnapshotDirectory(root);
    std::vector<SnapshotDetail> details;
    // Hidden names are included here, unlike in `listSnapshots`; the eligibility check alone
    // decides what goes.
    for (const auto& entry : directoryEntries(base, true)) {
        if (!isCleanupEligible(entry, base))
            continue;
        // Size and dates are read before the removal, since afterwards the path no longer leads to
        // them.
        const auto size = calculateDirectorySize(entry.url);
        const auto status = platform::fs::statusAt(platform::fs::atCurrentDirectory, entry.url);
        details.emplace_back(entry.name, entry.url, size, creationDateOf(status),
                             dateOf(status.modificationTime));
        // Directories go one by one. Should a removal throw, those before it stay removed and the
        // caller gets the error instead of a result.
        if (!dryRun)
            platform::fs::removeTree(entry.url);
    }
    return cleanResult(std::move(details), dryRun);
}

SnapshotCleanResult FileService::cleanOldSnapshots(std::int64_t hours, bool dryRun) {
    if (hours < 1)
        throw FileServiceError::invalidRetentionHours();
    const auto root = getSnapshotCacheDirectory();
    if (!checkedRootExists(snapshotCacheDirectoryOverride_))
        return cleanResult({}, dryRun);
    // Read once, so every directory is held against the same moment: 24 hours puts the cutoff
    // 86400 seconds back. The hours become a double before multiplying, so a huge value cannot
    // overflow the integer.
    const auto cutoff = wallClock_->now().addingTimeInterval(-static_cast<double>(hours) * 3600.0);
    const auto base = resolvedSnapshotDirectory(root);
    std::vector<SnapshotDetail> details;
    for (const auto& entry : directoryEntries(base, true)) {
        if (!isCleanupEligible(entry, base))
            continue;
        // The directory's own date: entries added or removed change it, rewritten files do not.
        const auto modified =
            dateOf(platform::fs::statusAt(platform::fs::atCurrentDirectory, entry.url).modificationTime);
        // The comparison is strict: a directory modified exactly at the cutoff is kept.
        if (!(modified < cutoff))
            continue;
        // The creation date is left out even where the file system has one; the modification date
        // reported is the one that was compared.
        details.emplace_back(entry.name, entry.url, calculateDirectorySize(entry.url), std::nullopt,
                             modified);
        if (!dryRun)
            platform::fs::removeTree(entry.url);
    }
    return cleanResult(std::move(details), dryRun);
}

SnapshotCleanResult FileService::cleanSpecificSnapshot(const std::string& snapshotId, bool dryRun) {
    // A malformed id is an error, raised before the disk is touched; a well-formed id without an
    // eligible directory gives an empty result further down.
    if (!isAcceptedCleanupID(snapshotId))
        throw FileServiceError::invalidSnapshotID();
    const auto root = getSnapshotCacheDirectory();
    if (!checkedRootExists(snapshotCacheDirectoryOverride_))
        return cleanResult({}, dryRun);
    // Asks the validator for this one child instead of walking the directory. The unresolved root
    // is enough, because no listed path is compared with the answer.
    const auto url = SnapshotPathValidator::cleanupEligibleDirectChildURL(snapshotId, root);
    if (!url)
        return cleanResult({}, dryRun);
    const auto size = calculateDirectorySize(*url);
    const auto status = platform::fs::statusAt(platform::fs::atCurrentDirectory, *url);
    std::vector<SnapshotDetail> details;
    details.emplace_back(snapshotId, *url, size, creationDateOf(status), dateOf(status.modificationTime));
    if (!dryRun)
        platform::fs::removeTree(*url);
    return cleanResult(std::move(details), dryRun);
}

std::vector<FileSnapshotInfo> FileService::listSnapshots() {
    const auto root = getSnapshotCacheDirectory();
    if (!checkedRootExists(snapshotCacheDirectoryOverride_))
        return {};
    const auto base = resolvedSnapshotDirectory(root);
    std::vector<FileSnapshotInfo> rows;
    for (const auto& entry : directoryEntries(base, false)) {
        // Listing applies the producer-owned rule, not the cleanup rule, so the directories listed
        // and those cleaned need not be the same.
        const auto owned = SnapshotPathValidator::producerOwnedDirectChildURL(entry.name, base);
        if (!owned || *owned != entry.url)
            continue;
        const auto size = calculateDirectorySize(entry.url);
        const auto status = platform::fs::statusAt(platform::fs::atCurrentDirectory, entry.url);
        const auto now = wallClock_->now();
        std::vector<std::string> files;
        // Collects the names of direct children, subdirectories as well as files, without
        // descending; hidden ones are left out.
        for (auto& name :
             platform::fs::listDirectory(platform::fs::openDirectory(entry.url).get(), entry.url))
            if (!name.starts_with('.'))
                files.push_back(std::move(name));
        rows.emplace_back(entry.name, entry.url, size, creationDateOf(status).value_or(now),
                          dateOf(status.modificationTime), std::move(files));
    }
    // The stable sort keeps directories with equal modification dates in listing order.
    std::stable_sort(rows.begin(), rows.end(), [](const FileSnapshotInfo& a, const FileSnapshotInfo& b) {
        return a.modificationDate() > b.modificationDate();
    });
    return rows;
}

void FileService::saveImage(const std::shared_ptr<const platform::graphics::Image>& image,
                            const std::string& path, ImageFormat format) const {
    // System calls end a path at the first NUL, so "a.png", a NUL and "b" would write to "a.png".
    // Refused before any directory is created.
    if (path.find('\0') != std::string::npos)
        throw TovikError::fileIOError("Invalid characters in file path: " + path);
    const auto expanded = homeDirectory_ ? expandedPath(path, *homeDirectory_) : expandedPath(path);
    std::string file;
    std::string parent;
    try {
        file = platform::fs::absoluteStandardizedPath(expanded);
        // The parent comes from the standardized path, so the directory created is the one the
        // file is then opened in.
        parent = platform::fs::deletingLastPathComponent(file);
        PathResolver::createDirectory(parent);
    } catch (...) {
        throw asTovikError(std::current_exception(), "Failed to create directory for file: " + expanded);
    }

    std::string type;
    std::optional<double> quality;
    switch (format) {
    case ImageFormat::png:
        type = "public.png";
        break;
    case ImageFormat::jpg:
        type = "public.jpeg";
        quality = kFileServiceJPEGQuality;
        break;
    }
    // The image is fully encoded before the destination is opened, so an encoding failure leaves
    // an existing file as it was.
    auto destination = platform::graphics::ImageDestination::make(type, 1);
    if (!destination)
        throw TovikError::fileIOError("Failed to create image destination for: " + expanded);
    destination->addImage(image, quality);
    const auto bytes = destination->finalize();
    if (!bytes)
        throw TovikError::fileIOError("Failed to finalize image write to: " + expanded);

    // Written in place, as the platform's image destinations write; a link at the path is
    // refused rather than followed. The open never waits: a FIFO without a reader refuses at
    // once (ENXIO), and anything that opens but is not a regular file (a FIFO with a reader, a
    // device) is refused before a byte goes to it. Nor is a file truncated before it is known to
    // be the user's own with no other name: the image would go into another user's file, or
    // through a second name into a file elsewhere.
    const auto notRegular = [&] {
        return TovikError::fileIOError("Image destination is not a regular file: " + expanded);
    };
    std::optional<platform::fs::UniqueFd> fd;
    try {
        // The mode counts only when this call creates the file; an existing one keeps its
        // permissions.
        fd.emplace(platform::fs::openAt(platform::fs::atCurrentDirectory, file,
                                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kSavedImageMode));
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == ENXIO)
            throw notRegular();
        // Only picks the message. A link refused in a writable directory reads "Failed to create",
        // while a parent without write permission reads "Permission denied".
        if (::access(parent.c_str(), W_OK) == 0)
            throw TovikError::fileIOError("Failed to create image destination for: " + expanded);
        throw TovikError::fileIOError("Permission denied writing to: " + expanded);
    }
    try {
        // Asks the descriptor, not the path, so the file checked is the one written even if the
        // path is replaced in between.
        const platform::fs::FileStatus status = platform::fs::statusOf(fd->get(), file);
        if (status.type != platform::fs::FileType::regular)
            throw notRegular();
        platform::fs::require(status, platform::fs::FileRequirements::userFile(), expanded);
    } catch (const platform::fs::UnsafeFileError& error) {
        throw TovikError::fileIOError(error.localizedDescription());
    } catch (const platform::PosixError&) {
        throw TovikError::fileIOError("Failed to create image destination for: " + expanded);
    }
    try {
        // Needed because the open did not truncate: 4 new bytes over 10 old ones would otherwise
        // leave the last 6 in place. From here the old contents are gone, and a failed write can
        // leave a partial image.
        if (::ftruncate(fd->get(), 0) != 0)
            throw platform::PosixError::fromErrno("ftruncate", file);
        platform::fs::writeAllBytes(fd->get(), *bytes, file);
        fd->reset();
    } catch (const platform::Error&) {
        throw TovikError::fileIOError("Failed to finalize image write to: " + expanded);
    }
}

} // namespace tovik::automation
