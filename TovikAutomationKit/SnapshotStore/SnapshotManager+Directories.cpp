#include <unistd.h>

#include <limits>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotDirectorySize.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPathValidator.hpp"

namespace tovik::automation {

namespace {

bool isSnapshotRootDirectoryEntry(const std::string& url) {
    try {
        return platform::fs::statusAt(platform::fs::atCurrentDirectory, url).type ==
               platform::fs::FileType::directory;
    } catch (const platform::Error&) {
        return false;
    }
}

} // namespace

std::vector<std::string> SnapshotManager::snapshotDirectoryURLs(bool includingPending,
                                                                bool requiringSnapshotData) const {
    // A refused root fails as itself, not as a lock that could not be taken.
    (void)getSnapshotStorageURL();
    std::vector<std::string> urls;
    try {
        withImplicitLatestInvalidationLock(SnapshotStateLockMode::shared, [&] {
            urls = snapshotDirectoryURLsUnlocked(includingPending, requiringSnapshotData);
        });
    } catch (const platform::Error& error) {
        logger_.error("Failed to lock snapshot state for directory read: {}", error.localizedDescription());
        throw SnapshotError::storageError("Failed to lock snapshot state for directory read: " +
                                          error.localizedDescription());
    }
    return urls;
}

std::vector<std::string> SnapshotManager::snapshotDirectoryURLsUnlocked(bool includingPending,
                                                                        bool requiringSnapshotData) const {
    const auto root = getSnapshotStorageURL();
    std::vector<std::string> names;
    try {
        names = platform::fs::listDirectory(openRoot().get(), root);
    } catch (const platform::Error&) {
        return {};
    }
    const auto base = platform::fs::resolvingSymlinksInPath(root);
    std::vector<std::string> urls;
    for (const auto& name : names) {
        if (name.starts_with('.') && !includingPending)
            continue;
        const auto url = platform::fs::join(base, name);
        if (!isSnapshotRootDirectoryEntry(url))
            continue;
        if (SnapshotPathValidator::isStagingDirectoryName(name)) {
            if (includingPending)
                urls.push_back(url);
            continue;
        }
        if (!isOwnedSnapshot(url, name))
            continue;
        if (!includingPending && platform::fs::itemExists(platform::fs::join(url, pendingMarkerName)))
            continue;
        if (requiringSnapshotData) {
            const auto owned = SnapshotPathValidator::producerOwnedDirectChildURL(name, root);
            if (!owned ||
                !SnapshotPathValidator::isRegularFile(*owned, SnapshotPathValidator::recordFileName))
                continue;
        }
        urls.push_back(url);
    }
    return urls;
}

std::vector<std::string> SnapshotManager::cleanupEligibleSnapshotDirectoryURLs() const {
    (void)getSnapshotStorageURL();
    std::vector<std::string> urls;
    try {
        withImplicitLatestInvalidationLock(SnapshotStateLockMode::shared, [&] {
            const auto root = getSnapshotStorageURL();
            const auto base = platform::fs::resolvingSymlinksInPath(root);
            for (const auto& name : platform::fs::listDirectory(openRoot().get(), root)) {
                const auto url = platform::fs::join(base, name);
                if (!isSnapshotRootDirectoryEntry(url))
                    continue;
                const auto eligible = SnapshotPathValidator::cleanupEligibleDirectChildURL(name, root);
                if (eligible && *eligible == platform::fs::standardizedPath(url))
                    urls.push_back(url);
            }
        });
    } catch (const platform::Error& error) {
        logger_.error("Failed to lock snapshot state for cleanup directory read: {}",
                      error.localizedDescription());
        throw SnapshotError::storageError("Failed to lock snapshot state for directory read: " +
                                          error.localizedDescription());
    }
    return urls;
}

bool SnapshotManager::removeSnapshotAndPreservation(const std::string& snapshotId) {
    std::optional<std::string> directory;
    if (SnapshotReference::make(snapshotId))
        directory = ownedSnapshotURL(snapshotId, false);
    else if (SnapshotPathValidator::isLegacyTimestampSnapshotID(snapshotId) ||
             SnapshotPathValidator::isStagingDirectoryName(snapshotId))
        directory = SnapshotPathValidator::cleanupEligibleDirectChildURL(snapshotId, getSnapshotStorageURL());
    else
        throw SnapshotError::invalidSnapshotReference(snapshotId);
    if (!directory)
        return false;
    bool existed = false;
    withImplicitLatestInvalidationLock(SnapshotStateLockMode::exclusive, [&] {
        existed = platform::fs::itemExists(*directory);
        if (existed)
            platform::fs::removeTree(*directory);
        // Under the same lock, so nobody sees the preservation of a snapshot already gone.
        const auto preservation = readPreservationUnlocked();
        if (preservation && preservation->snapshotId == snapshotId)
            ::unlink(platform::fs::join(getSnapshotStorageURL(), preservationFileName).c_str());
    });
    return existed;
}

std::int64_t SnapshotManager::countScreenshots(const std::string& directoryURL) {
    std::vector<std::string> names;
    try {
        names = platform::fs::listDirectory(platform::fs::openDirectory(directoryURL).get(), directoryURL);
    } catch (const platform::Error&) {
        return 0;
    }
    std::int64_t count = 0;
    for (const auto& name : names) {
        // A dot-file has no extension: ".png" is not one.
        const auto dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "png") == 0)
            ++count;
    }
    return count;
}

std::int64_t SnapshotManager::calculateDirectorySize(const std::string& directoryURL) {
    try {
        return SnapshotDirectorySize::visibleBytes(platform::fs::openDirectory(directoryURL).get(), directoryURL,
                                                   false);
    } catch (const platform::Error&) {
        return 0;
    }
}

std::int32_t SnapshotManager::extractProcessId(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return 0;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

} // namespace tovik::automation
