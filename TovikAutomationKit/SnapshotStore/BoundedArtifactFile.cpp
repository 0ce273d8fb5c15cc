#include "TovikAutomationKit/SnapshotStore/BoundedArtifactFile.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"

namespace tovik::automation {

namespace {

constexpr std::int64_t chunkBytes = 65536;

using platform::fs::FileStatus;

bool sameContentIdentity(const FileStatus& a, const FileStatus& b) {
    return a.device == b.device && a.inode == b.inode && a.mode == b.mode && a.size == b.size &&
           a.modificationTime == b.modificationTime;
}

// The link count too: a link added in the same clock tick may leave the change time as it was.
bool sameIdentity(const FileStatus& a, const FileStatus& b) {
    return sameContentIdentity(a, b) && a.statusChangeTime == b.statusChangeTime && a.linkCount == b.linkCount;
}

std::optional<FileStatus> pathStatus(const std::string& path, int* failure = nullptr) {
    try {
        return platform::fs::statusFollowingLinks(path);
    } catch (const platform::PosixError& error) {
        if (failure != nullptr) *failure = error.errorNumber();
        return std::nullopt;
    }
}

} // namespace

BoundedArtifactFile::BoundedArtifactFile(std::string path, std::int64_t maximumBytes)
    : path_(std::move(path)), maximumBytes_(maximumBytes) {
    if (maximumBytes < 0) throw BoundedArtifactFileError::invalidLimit();
    // Non-blocking, so a named pipe is refused at once instead of waiting for a writer; a link
    // at the path is followed on purpose.
    try {
        descriptor_ = platform::fs::openAt(platform::fs::atCurrentDirectory, path_, O_RDONLY | O_NONBLOCK);
        initialInfo_ = platform::fs::statusOf(descriptor_.get(), path_);
    } catch (const platform::PosixError&) {
        throw BoundedArtifactFileError::unreadable();
    }
    if (initialInfo_.type != platform::fs::FileType::regular || initialInfo_.size < 0) {
        throw BoundedArtifactFileError::unreadable();
    }
    if (initialInfo_.size > maximumBytes) throw BoundedArtifactFileError::tooLarge();
    byteCount_ = initialInfo_.size;
}

platform::Bytes BoundedArtifactFile::read() {
    return read(true);
}

platform::Bytes BoundedArtifactFile::readImmutableFrame() {
    return read(false);
}

platform::Bytes BoundedArtifactFile::read(bool requireStablePath) {
    platform::Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(byteCount_));
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunkBytes));
    platform::checkCancellation();
    for (;;) {
        const std::int64_t remaining = maximumBytes_ - static_cast<std::int64_t>(bytes.size());
        // One byte past the bound is asked for, so growth beyond it shows.
        const std::int64_t request = std::min(chunkBytes, remaining + 1);
        std::optional<std::int64_t> count;
        try {
            count = platform::fs::readSome(descriptor_.get(), buffer.data(), request, path_);
        } catch (const platform::PosixError&) {
            throw BoundedArtifactFileError::unreadable();
        }
        if (!count) {
            platform::checkCancellation();
            continue;
        }
        if (*count == 0) break;
        if (*count > remaining) throw BoundedArtifactFileError::tooLarge();
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*count));
        platform::checkCancellation();
    }

    FileStatus current;
    try {
        current = platform::fs::statusOf(descriptor_.get(), path_);
    } catch (const platform::PosixError&) {
        throw BoundedArtifactFileError::changedDuringRead();
    }
    if (static_cast<std::int64_t>(bytes.size()) != byteCount_) throw BoundedArtifactFileError::changedDuringRead();
    if (requireStablePath) {
        if (!sameIdentity(current, initialInfo_)) throw BoundedArtifactFileError::changedDuringRead();
        const auto atPath = pathStatus(path_);
        if (!atPath || !sameIdentity(*atPath, initialInfo_)) throw BoundedArtifactFileError::changedDuringRead();
    } else {
        if (!sameContentIdentity(current, initialInfo_)) throw BoundedArtifactFileError::changedDuringRead();
        // An added link is a change even when the change time stayed within its clock tick; only
        // a lower count, an unlink, may excuse a change time that moved.
        if (current.linkCount > initialInfo_.linkCount) throw BoundedArtifactFileError::changedDuringRead();
        if (current.statusChangeTime != initialInfo_.statusChangeTime && !wasUnlinked(current)) {
            throw BoundedArtifactFileError::changedDuringRead();
        }
    }
    return bytes;
}

bool BoundedArtifactFile::wasUnlinked(const FileStatus& current) const {
    if (current.linkCount >= initialInfo_.linkCount) return false;
    int failure = 0;
    const auto atPath = pathStatus(path_, &failure);
    if (!atPath) return failure == ENOENT;
    return !atPath->sameFile(current);
}

} // namespace tovik::automation
