#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/StagingFolder.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// The longest path the system opens, its terminating NUL not counted, and the longest name of
// a folder not yet made (a made one says its own limit).
constexpr std::size_t kOutputPathMax = PATH_MAX - 1;
constexpr std::size_t kOutputNameMax = NAME_MAX;

bool hasOverlongComponent(const std::string& path) {
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start > kOutputNameMax)
            return true;
        start = end + 1;
    }
    return false;
}

void syncQuietly(std::int32_t fd) noexcept {
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
}

} // namespace

std::uint32_t ObservationOutputFile::effectiveUser() { return static_cast<std::uint32_t>(::geteuid()); }

std::optional<std::string> ObservationOutputFile::refusedEntry(const platform::fs::FileStatus& status,
                                                               std::uint32_t userID) {
    const auto another = [&](const char* kind) {
        return std::string(kind) + " of another user (uid " + std::to_string(status.owner) + ")";
    };
    switch (status.mode & S_IFMT) {
    case S_IFREG:
        return status.owner == userID ? std::nullopt : std::optional(another("a file"));
    case S_IFLNK:
        return status.owner == userID ? std::nullopt : std::optional(another("a link"));
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "a special file";
    }
}

std::exception_ptr ObservationOutputFile::refusal(const std::string& path, const std::string& entry) {
    return std::make_exception_ptr(TovikError::invalidInput(
        "The screenshot's output path " + path + " names " + entry +
        ", which is not replaced: only a file or a link of the user there is."));
}

ObservationOutputFile::ObservationOutputFile(std::string path, std::uint32_t userID)
    : path_(std::move(path)), folder_(platform::fs::deletingLastPathComponent(path_)),
      leaf_(platform::fs::lastPathComponent(path_)), userID_(userID) {}

ObservationOutputFile::~ObservationOutputFile() { discard(); }

std::unique_ptr<ObservationOutputFile> ObservationOutputFile::stage(const std::string& path,
                                                                    const platform::Bytes& bytes,
                                                                    std::uint32_t userID) {
    // A file call would end the path at the NUL and write somewhere else.
    if (!path.starts_with('/') || path.find('\0') != std::string::npos || path.ends_with('/'))
        throw platform::PosixError(EINVAL, "open", path);
    // Refused before any folder is made for it.
    if (path.size() > kOutputPathMax || hasOverlongComponent(path))
        throw platform::PosixError(ENAMETOOLONG, "open", path);
    std::unique_ptr<ObservationOutputFile> file(new ObservationOutputFile(path, userID));
    file->write(bytes);
    return file;
}

void ObservationOutputFile::requireReplaceable(std::int32_t dirFd) const {
    platform::fs::FileStatus entry;
    try {
        entry = platform::fs::statusAt(dirFd, leaf_);
    } catch (const platform::PosixError&) {
        // Nothing there; any other answer is given again, naming the file, by the step that
        // meets it.
        return;
    }
    if (const auto refused = refusedEntry(entry, userID_))
        std::rethrow_exception(refusal(path_, *refused));
}

void ObservationOutputFile::write(const platform::Bytes& bytes) {
    // Errors of these steps name a folder on the way, which the caller's path names too.
    if (::access(folder_.c_str(), F_OK) != 0)
        made_ = platform::fs::MadeDirectories::create(folder_, 0700);
    // A folder reached through a link is the folder the caller named.
    folderFd_ = platform::fs::openAt(platform::fs::atCurrentDirectory, folder_, O_RDONLY | O_DIRECTORY);
    requireReplaceable(folderFd_.get());
    try {
        const std::int64_t nameMax = platform::fs::nameLimitOf(folderFd_.get());
        if (static_cast<std::int64_t>(leaf_.size()) > nameMax)
            throw platform::PosixError(ENAMETOOLONG, "open", path_);
        // The hidden path, as long as the folder, its own name and the leaf together, must stay
        // one the system opens.
        const std::int64_t room =
            static_cast<std::int64_t>(kOutputPathMax) - static_cast<std::int64_t>(folder_.size() + leaf_.size() + 2);
        const std::int64_t stageNameMax = std::min(nameMax, room);
        // What a write of this path left when its process was killed goes now: its folder's lock
        // went with the process. A living writer's, in this process or another, is held and stays.
        platform::fs::removeAbandonedStagingFolders(
            folderFd_.get(),
            [&](const std::string& name) { return platform::fs::isHiddenTemporaryName(name, leaf_, stageNameMax); },
            userID_);
        for (int attempt = 0;; ++attempt) {
            stageName_ = platform::fs::hiddenTemporaryName(leaf_, stageNameMax);
            // Held for as long as this file stages: the lock tells it from one a killed write left.
            if (auto locked = platform::fs::createLockedStagingFolderAt(folderFd_.get(), stageName_)) {
                stageFd_ = std::move(*locked);
                break;
            }
            stageName_.clear();
            if (attempt >= 8)
                throw platform::PosixError(EEXIST, "mkdir", path_);
        }
        stagedPath_ = platform::fs::join(platform::fs::join(folder_, stageName_), leaf_);
        const platform::fs::UniqueFd file = platform::fs::createFileExclusive(stageFd_.get(), leaf_, 0600);
        platform::fs::writeAllBytes(file.get(), bytes, leaf_);
        while (::fsync(file.get()) != 0) {
            if (errno != EINTR)
                throw platform::PosixError::fromErrno("fsync", leaf_);
        }
    } catch (const platform::PosixError& error) {
        throw platform::PosixError(error.errorNumber(), error.operation(), path_);
    }
    state_ = State::staged;
}

void ObservationOutputFile::place() {
    PLATFORM_PRECONDITION(state_ == State::staged, "an output file is placed once, and only while staged");
    requireReplaceable(folderFd_.get());
    try {
        platform::fs::renameAt(stageFd_.get(), leaf_, folderFd_.get(), leaf_, platform::fs::RenameMode::replace);
    } catch (const platform::PosixError& error) {
        throw platform::PosixError(error.errorNumber(), error.operation(), path_);
    }
    state_ = State::placed;
    // The file is in place: what follows only tidies and makes the rename last through a crash.
    // The lock goes only with the folder: a folder left unlocked is one the next write removes.
    (void)::unlinkat(folderFd_.get(), stageName_.c_str(), AT_REMOVEDIR);
    stageFd_.reset();
    syncQuietly(folderFd_.get());
}

void ObservationOutputFile::discardAll(const std::vector<std::unique_ptr<ObservationOutputFile>>& files) noexcept {
    for (auto file = files.rbegin(); file != files.rend(); ++file)
        if (*file)
            (*file)->discard();
}

void ObservationOutputFile::discard() noexcept {
    if (state_ == State::placed || state_ == State::discarded)
        return;
    if (stageFd_)
        (void)::unlinkat(stageFd_.get(), leaf_.c_str(), 0);
    if (folderFd_ && !stageName_.empty())
        (void)::unlinkat(folderFd_.get(), stageName_.c_str(), AT_REMOVEDIR);
    stageFd_.reset();
    made_.remove();
    state_ = State::discarded;
}

} // namespace tovik::automation
