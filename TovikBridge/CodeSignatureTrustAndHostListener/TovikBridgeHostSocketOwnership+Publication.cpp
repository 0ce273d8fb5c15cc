// What may stand at the socket path when a host comes to publish there, and what it does:
// - nothing: the socket is moved in by an exclusive rename;
// - the socket the lease recorded (its holder is gone, since the lease was free): exchanged;
// - a socket the lease did not record: exchanged only when it is the user's and nothing listens
//   on it, in this network namespace or any other; otherwise it is another host's and stays;
// - the placeholder of a host killed in the middle of its socket's removal: a private file of the
//   user with one link holding exactly the marker that removal writes; exchanged like a stale
//   socket. Who else could have made it: only the user, by writing that marker on purpose;
// - any other file (an empty one, one with other content or another mode, a second link,
//   another user's), a folder, a link or a device: the user's or someone else's, never replaced,
//   and told as a path that is no socket.
// A name that changes between the judgement and the exchange is put back and judged as it is now.
//
// Every sibling name a host makes on its way (its new socket before publication, the stale socket
// it exchanged, the placeholder and where it parks it) begins with a tag drawn from the socket's
// own name. Each stands only while the host that made it holds the lease, so a host that was
// killed mid-step leaves them, and the next one, holding the lease in turn, knows that no live
// host made the ones of its path and removes those that are still what such a step leaves: a
// socket of the user nothing listens on, or a placeholder.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostLogger.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketOwnership.hpp"

namespace tovik::bridge {

namespace {

using Self = TovikBridgeHostSocketOwnership;
using platform::fs::RenameMode;
using platform::fs::UniqueFd;
using platform::fs::atCurrentDirectory;

constexpr std::string_view kNameAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kMaximumNameLength = 16;
// The tag that opens every temporary name of one socket path, and the room a name needs to carry
// one beside enough random characters to stay unguessable.
constexpr std::size_t kTagLength = 6;
constexpr std::size_t kShortestTaggedName = 10;
constexpr int kNameAttempts = 128;
constexpr int kListenBacklog = 128;

// lstat of a whole path: the status, or the errno of the failed call.
struct Lookup {
    std::optional<platform::fs::FileStatus> status;
    int errorNumber = 0;
};

Lookup look(const std::string& path) {
    try {
        return Lookup{platform::fs::statusAt(atCurrentDirectory, path), 0};
    } catch (const platform::PosixError& error) {
        return Lookup{std::nullopt, error.errorNumber()};
    }
}

// Whether `path` names the file of `identity`, without following a link: for clean-ups, which
// must not throw, so it allocates nothing (a failed look is only an answer).
bool namesFile(const char* path, const Self::SocketIdentity& identity) noexcept {
    struct stat status {};
    return ::lstat(path, &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == identity.device &&
           static_cast<std::uint64_t>(status.st_ino) == identity.inode;
}

bool namesFile(const std::string& path, const Self::SocketIdentity& identity) noexcept {
    return namesFile(path.c_str(), identity);
}

// The errno of a failed exchange (or of a rename that replaces nothing), or 0; for clean-ups,
// as `namesFile`.
int renameAsideWithoutThrowing(const std::string& from, const std::string& to, bool exchange) noexcept {
    const unsigned int flags = exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

bool isSocket(const platform::fs::FileStatus& status) { return (status.mode & S_IFMT) == S_IFSOCK; }

// Whether the file at `path`, as `status` shows it, is a placeholder a host's removal of its
// socket made: a private file of the effective user with one link that holds the marker alone.
// Only such a removal writes it, so an empty file, or any other of the user's, is never taken for
// one. The marker is read from the very file judged, opened without following a link or waiting
// on a FIFO put there since.
bool isLeftPlaceholder(const std::string& path, const platform::fs::FileStatus& status) {
    const auto marker = Self::placeholderMarker;
    if (status.type != platform::fs::FileType::regular || status.linkCount != 1 || status.owner != ::geteuid() ||
        status.permissions != 0600 || status.size != static_cast<std::int64_t>(marker.size()))
        return false;
    try {
        const UniqueFd file =
            platform::fs::openAt(atCurrentDirectory, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (!platform::fs::statusOf(file.get(), path).sameFile(status)) return false;
        const platform::Bytes content =
            platform::fs::readOpenFileCapped(file.get(), static_cast<std::int64_t>(marker.size()), path);
        return std::string_view(reinterpret_cast<const char*>(content.data()), content.size()) == marker;
    } catch (const platform::PosixError&) {
        // Gone, changed or unreadable meanwhile: not a placeholder this judgement can vouch for.
        return false;
    }
}

Self::SocketIdentity identityOf(const platform::fs::FileStatus& status) {
    return Self::SocketIdentity{status.device, status.inode};
}

// The errno of a failed rename, or 0 when it succeeded.
int renameError(const std::string& from, const std::string& to, RenameMode mode) {
    try {
        platform::fs::renameAt(atCurrentDirectory, from, atCurrentDirectory, to, mode);
        return 0;
    } catch (const platform::PosixError& error) {
        return error.errorNumber();
    }
}

sockaddr_un socketAddress(const std::string& path) {
    if (path.size() > Self::maximumSocketPathBytes) throw TovikBridgeHostError::socketPathTooLong(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

UniqueFd newStreamSocket() {
    // Close-on-exec and non-blocking from the start, so no child started meanwhile inherits it.
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The room for a temporary name beside `path`: at most 16 characters that keep the whole path
// within 103 bytes.
std::size_t temporaryNameLength(const std::string& directory, const std::string& path) {
    const bool needsSeparator = directory != "/";
    const std::size_t used = directory.size() + (needsSeparator ? 1 : 0);
    if (used >= Self::maximumSocketPathBytes) throw TovikBridgeHostError::socketPathTooLong(path);
    return std::min(Self::maximumSocketPathBytes - used, kMaximumNameLength);
}

// The tag of the temporary names of the socket named `ownName`, in names of `length` characters:
// the same for every host of that path, another for any other name. A folder too deep for a
// name with room for it gets untagged names, which nothing removes after a kill.
std::string temporaryNameTag(const std::string& ownName, std::size_t length) {
    if (length < kShortestTaggedName) return {};
    const platform::Bytes digest = platform::crypto::SHA256::hash(std::string_view(ownName));
    std::string tag;
    for (std::size_t at = 0; at < kTagLength; ++at) tag.push_back(kNameAlphabet[digest[at] % kNameAlphabet.size()]);
    return tag;
}

std::string pathIn(const std::string& directory, const std::string& name) {
    return directory + (directory != "/" ? "/" : "") + name;
}

[[noreturn]] void throwExistingSocketError(const std::string& path) {
    const auto found = look(path);
    if (!found.status) throw TovikBridgeHostError::systemCallFailed("lstat", path, found.errorNumber);
    if (isSocket(*found.status)) throw TovikBridgeHostError::socketAlreadyOwned(path);
    throw TovikBridgeHostError::socketPathIsNotSocket(path);
}

void publishExclusively(const std::string& temporaryPath, const std::string& finalPath) {
    const int error = renameError(temporaryPath, finalPath, RenameMode::noReplace);
    if (error == 0) return;
    if (error == EEXIST) throwExistingSocketError(finalPath);
    throw TovikBridgeHostError::systemCallFailed("renameatx_np", finalPath, error);
}

void publishSocket(const std::string& temporaryPath, const std::string& finalPath, const Self::SocketStatus& temporaryStatus,
                   const std::optional<Self::SocketStatus>& replacing) {
    if (!replacing) {
        publishExclusively(temporaryPath, finalPath);
        return;
    }
    // The exchange keeps a socket at the path at every moment.
    const int error = renameError(temporaryPath, finalPath, RenameMode::exchange);
    if (error == ENOENT) {
        // The stale socket went away meanwhile.
        publishExclusively(temporaryPath, finalPath);
        return;
    }
    if (error != 0) throw TovikBridgeHostError::systemCallFailed("renameatx_np", finalPath, error);

    const auto published = look(finalPath);
    const auto quarantined = look(temporaryPath);
    const bool accepted = published.status && isSocket(*published.status) &&
                          identityOf(*published.status) == temporaryStatus.identity && quarantined.status &&
                          identityOf(*quarantined.status) == replacing->identity &&
                          quarantined.status->mode == replacing->mode && quarantined.status->owner == replacing->ownerUID;
    if (!accepted) {
        // Something changed between the judgement and the exchange: put the names back.
        const int restoreError = renameError(temporaryPath, finalPath, RenameMode::exchange);
        if (restoreError != 0) throw TovikBridgeHostError::systemCallFailed("renameatx_np restore", finalPath, restoreError);
        throwExistingSocketError(finalPath);
    }
    if (::unlink(temporaryPath.c_str()) != 0) {
        throw TovikBridgeHostError::systemCallFailed("unlink quarantined socket", temporaryPath, errno);
    }
    bridgeHostLogger().info("Replaced stale bridge socket path={} inode={}", finalPath,
                      platform::log::Public{replacing->identity.inode});
}

// The marker, whole and private whatever the umask, through the descriptor that made the file.
void writePlaceholderMarker(std::int32_t fd, const std::string& path) {
    if (::fchmod(fd, 0600) != 0) throw TovikBridgeHostError::systemCallFailed("chmod placeholder", path, errno);
    std::string_view rest = Self::placeholderMarker;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        // A write of nothing sets no errno; the marker still cannot be stored.
        if (written <= 0) throw TovikBridgeHostError::systemCallFailed("write placeholder", path, written == 0 ? EIO : errno);
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A file this routine created exclusively beside `path`, and its identity.
struct Placeholder {
    std::string path;
    Self::SocketIdentity identity;
};

// Holds the marker that tells the next host this file is what a removal left (`isLeftPlaceholder`).
Placeholder createPlaceholder(const std::string& path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = Self::temporarySocketPath(path);
        UniqueFd created;
        try {
            created = platform::fs::openAt(atCurrentDirectory, candidate, O_RDWR | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
        } catch (const platform::PosixError& error) {
            if (error.errorNumber() == EEXIST) continue;
            throw TovikBridgeHostError::systemCallFailed("open placeholder", candidate, error.errorNumber());
        }
        // Made here, the file goes again here unless it is handed over, whatever stops it.
        try {
            writePlaceholderMarker(created.get(), candidate);
            created.reset();
            const auto found = look(candidate);
            if (!found.status) throw TovikBridgeHostError::systemCallFailed("lstat", candidate, found.errorNumber);
            if (isSocket(*found.status) || found.status->owner != ::geteuid())
                throw TovikBridgeHostError::unsafeLeaseFile(candidate);
            const Self::SocketIdentity identity = identityOf(*found.status);
            return Placeholder{std::move(candidate), identity};
        } catch (...) {
            ::unlink(candidate.c_str());
            throw;
        }
    }
    throw TovikBridgeHostError::systemCallFailed("create placeholder", path, EEXIST);
}

} // namespace

std::string Self::temporarySocketPath(const std::string& path) {
    const std::string directory = directoryOf(path);
    const std::size_t length = temporaryNameLength(directory, path);
    const std::string ownName = lastComponentOf(path);
    const std::string tag = temporaryNameTag(ownName, length);

    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = tag;
        while (name.size() < length) {
            // Rejection keeps every character equally likely: 248 is the largest multiple of 62
            // that fits a byte.
            for (const auto byte : platform::crypto::randomBytes(static_cast<std::int64_t>(length - name.size()))) {
                if (byte < 248) name.push_back(kNameAlphabet[byte % kNameAlphabet.size()]);
            }
        }
        if (name == ownName) continue;
        std::string candidate = pathIn(directory, name);
        const auto found = look(candidate);
        if (!found.status && found.errorNumber == ENOENT) {
            if (candidate.size() > maximumSocketPathBytes) throw TovikBridgeHostError::socketPathTooLong(candidate);
            return candidate;
        }
    }
    throw TovikBridgeHostError::systemCallFailed("temporary socket path", path, EEXIST);
}

void Self::restrictSocketToOwner(const std::string& temporary, const SocketIdentity& identity) {
    UniqueFd handle;
    try {
        handle = platform::fs::openAt(atCurrentDirectory, temporary, O_PATH | O_NOFOLLOW);
    } catch (const platform::PosixError& error) {
        throw TovikBridgeHostError::systemCallFailed("chmod", temporary, error.errorNumber());
    }
    platform::fs::FileStatus status;
    try {
        status = platform::fs::statusOf(handle.get(), temporary);
    } catch (const platform::PosixError& error) {
        throw TovikBridgeHostError::systemCallFailed("chmod", temporary, error.errorNumber());
    }
    if (!isSocket(status) || identityOf(status) != identity) throw TovikBridgeHostError::socketAlreadyOwned(temporary);
    // A descriptor opened for its path alone takes no fchmod; its /proc name reaches the same inode.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(handle.get());
    if (::chmod(byDescriptor.c_str(), 0600) != 0) throw TovikBridgeHostError::systemCallFailed("chmod", temporary, errno);
}

Self::LegacySocketOwnerState Self::legacySocketOwnerState(const std::string& path, const SocketIdentity& targetIdentity,
                                                         const platform::linux_::BoundUnixSocketQuery& query) {
    const auto state = platform::linux_::boundSocketOwnerState(targetIdentity.device, targetIdentity.inode, query);
    if (state != LegacySocketOwnerState::unowned) return state;

    // The kernel's list misses listeners of other network namespaces; a listener anywhere
    // accepts (or, with a full backlog, makes the connect wait).
    const UniqueFd probe = newStreamSocket();
    if (!probe) return LegacySocketOwnerState::indeterminate;
    const sockaddr_un address = socketAddress(path);
    int connectError = 0;
    do {
        connectError = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    } while (connectError == EINTR);
    if (connectError == 0 || connectError == EAGAIN || connectError == EINPROGRESS) return LegacySocketOwnerState::owned;
    if (connectError != ECONNREFUSED) return LegacySocketOwnerState::indeterminate;
    // The refusal speaks for the file the path names now, which must still be the one judged.
    const auto found = look(path);
    if (!found.status || !isSocket(*found.status) || identityOf(*found.status) != targetIdentity) {
        return LegacySocketOwnerState::indeterminate;
    }
    return LegacySocketOwnerState::unowned;
}

std::optional<Self::SocketStatus> Self::recoverableSocketStatus(const std::string& path,
                                                                const std::optional<SocketIdentity>& recoverableIdentity,
                                                                const platform::linux_::BoundUnixSocketQuery& query) {
    const auto found = look(path);
    if (!found.status) {
        if (found.errorNumber == ENOENT) return std::nullopt;
        throw TovikBridgeHostError::systemCallFailed("lstat", path, found.errorNumber);
    }
    const SocketStatus status{identityOf(*found.status), found.status->mode, found.status->owner};
    if (!isSocket(*found.status)) {
        // A host killed between the two renames of its socket's removal leaves its placeholder
        // at the path. The lease this host holds says no host serves the path, so a file that
        // holds what only that removal writes is what it looks like and is replaced as a stale
        // socket is; any other file is the user's.
        if (isLeftPlaceholder(path, *found.status)) return status;
        throw TovikBridgeHostError::socketPathIsNotSocket(path);
    }
    // A recorded socket's holder is gone (its lease was free), so its socket is stale; any
    // other socket is replaced only when nothing listens on it.
    const bool replaceable = recoverableIdentity
                                 ? status.identity == *recoverableIdentity
                                 : status.ownerUID == ::geteuid() &&
                                       legacySocketOwnerState(path, status.identity, query) == LegacySocketOwnerState::unowned;
    if (!replaceable) throw TovikBridgeHostError::socketAlreadyOwned(path);
    return status;
}

void Self::requirePublishablePath(const std::string& path) {
    requireSocketFilePath(path);
    if (path.size() > maximumSocketPathBytes) throw TovikBridgeHostError::socketPathTooLong(path);
    (void)temporaryNameLength(directoryOf(path), path);
    const auto found = look(path);
    if (!found.status) {
        // A missing folder is made by the start; nothing stands at the path then.
        if (found.errorNumber == ENOENT) return;
        throw TovikBridgeHostError::systemCallFailed("lstat", path, found.errorNumber);
    }
    if (!isSocket(*found.status) && !isLeftPlaceholder(path, *found.status))
        throw TovikBridgeHostError::socketPathIsNotSocket(path);
}

std::vector<std::string> Self::leftTemporaryNames(const std::string& path) {
    const std::string directory = directoryOf(path);
    const std::size_t length = temporaryNameLength(directory, path);
    const std::string tag = temporaryNameTag(lastComponentOf(path), length);
    if (tag.empty()) return {};
    const UniqueFd folder = platform::fs::openDirectoryAt(atCurrentDirectory, directory);
    std::vector<std::string> names;
    for (std::string& name : platform::fs::listDirectory(folder.get(), directory)) {
        const bool tagged = name.size() == length && name.starts_with(tag) &&
                            name.find_first_not_of(kNameAlphabet) == std::string::npos && name != lastComponentOf(path);
        if (tagged) names.push_back(std::move(name));
    }
    return names;
}

void Self::removeLeftTemporaries(const std::string& path,
                                 const platform::linux_::BoundUnixSocketQuery& query) noexcept {
    try {
        const std::string directory = directoryOf(path);
        for (const std::string& name : leftTemporaryNames(path)) {
            const std::string candidate = pathIn(directory, name);
            const auto found = look(candidate);
            if (!found.status || found.status->owner != ::geteuid()) continue;
            const SocketIdentity identity = identityOf(*found.status);
            // A socket still listened on, by whatever process, is somebody's; so is any file but
            // the placeholder a removal writes.
            const bool left = isSocket(*found.status)
                                  ? legacySocketOwnerState(candidate, identity, query) == LegacySocketOwnerState::unowned
                                  : isLeftPlaceholder(candidate, *found.status);
            if (left && namesFile(candidate, identity)) ::unlink(candidate.c_str());
        }
    } catch (...) {
        // What cannot be looked at stays; a later start looks again.
    }
}

Self::ListeningSocket Self::makeListeningSocket(const std::string& path,
                                                const std::optional<SocketIdentity>& recoverableIdentity,
                                                std::int32_t leaseFD) {
    requireSocketFilePath(path);
    if (path.size() > maximumSocketPathBytes) throw TovikBridgeHostError::socketPathTooLong(path);
    const auto replacing = recoverableSocketStatus(path, recoverableIdentity);
    const std::string temporary = temporarySocketPath(path);
    UniqueFd fd = newStreamSocket();
    if (!fd) throw TovikBridgeHostError::systemCallFailed("socket", path, errno);

    std::optional<SocketIdentity> identity;
    try {
        // Every byte a connection brings names the process that sent it, from the first one on,
        // sent before the connection was accepted or after: the request must be the connecting
        // process's own, not that of another process holding its end.
        const int namedSenders = 1;
        if (::setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &namedSenders, sizeof namedSenders) != 0)
            throw TovikBridgeHostError::systemCallFailed("setsockopt", temporary, errno);
        const sockaddr_un address = socketAddress(temporary);
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw TovikBridgeHostError::systemCallFailed("bind", temporary, errno);
        }
        const auto bound = look(temporary);
        if (!bound.status) throw TovikBridgeHostError::systemCallFailed("lstat", temporary, bound.errorNumber);
        if (!isSocket(*bound.status)) throw TovikBridgeHostError::systemCallFailed("lstat", temporary, ENOTSOCK);
        identity = identityOf(*bound.status);
        restrictSocketToOwner(temporary, *identity);
        const auto secured = look(temporary);
        if (!secured.status || !isSocket(*secured.status) || identityOf(*secured.status) != *identity) {
            throw TovikBridgeHostError::socketAlreadyOwned(temporary);
        }
        if (::listen(fd.get(), kListenBacklog) != 0) throw TovikBridgeHostError::systemCallFailed("listen", temporary, errno);
        publishSocket(temporary, path, SocketStatus{*identity, secured.status->mode, secured.status->owner}, replacing);
        const auto published = look(path);
        if (!published.status || !isSocket(*published.status) || identityOf(*published.status) != *identity) {
            throw TovikBridgeHostError::socketAlreadyOwned(path);
        }
        recordLeaseIdentity(*identity, leaseFD, path);
        return ListeningSocket{std::move(fd), *identity};
    } catch (...) {
        // Leave no trace: an empty lease and none of this socket's names; anything another
        // host put at either name stays.
        try {
            clearLeaseIdentity(leaseFD, path);
        } catch (const TovikBridgeHostError&) {
        }
        if (identity) {
            for (const auto& name : {temporary, path}) {
                try {
                    removeOwnedSocket(name, *identity);
                } catch (const TovikBridgeHostError&) {
                }
            }
        }
        throw;
    }
}

bool Self::removeOwnedSocket(const std::string& path, const SocketIdentity& expectedIdentity) {
    const auto found = look(path);
    if (!found.status) {
        if (found.errorNumber == ENOENT) return true;
        throw TovikBridgeHostError::systemCallFailed("lstat", path, found.errorNumber);
    }

    const Placeholder placeholder = createPlaceholder(path);
    const std::string& quarantine = placeholder.path;
    std::string parked;
    // Wherever the removal stops, the placeholder goes, and only it, and an entry set aside in
    // quarantine goes back to the path for a later removal to find. The clean-up must not throw,
    // so it works from what is in place here, through calls that allocate nothing.
    enum class Stage { placeholderAside, entryInQuarantine, placeholderParked, entryRemoved };
    Stage stage = Stage::placeholderAside;
    const platform::ScopeExit cleanUp([&]() noexcept {
        const char* placeholderAt = quarantine.c_str();
        switch (stage) {
        case Stage::placeholderAside:
            break;
        case Stage::entryInQuarantine:
            if (!namesFile(path, placeholder.identity) || renameAsideWithoutThrowing(quarantine, path, true) != 0)
                placeholderAt = path.c_str();
            break;
        case Stage::placeholderParked:
            (void)renameAsideWithoutThrowing(quarantine, path, false);
            placeholderAt = parked.c_str();
            break;
        case Stage::entryRemoved:
            placeholderAt = parked.c_str();
            break;
        }
        if (namesFile(placeholderAt, placeholder.identity)) ::unlink(placeholderAt);
    });

    // Quarantine: the path's entry moves to the placeholder's name and the placeholder takes
    // the path, so the path is never empty for another host to fill.
    const int swapError = renameError(placeholder.path, path, RenameMode::exchange);
    if (swapError == ENOENT) return true;
    if (swapError != 0) throw TovikBridgeHostError::systemCallFailed("renameatx_np", path, swapError);
    stage = Stage::entryInQuarantine;

    const auto quarantined = look(quarantine);
    if (!quarantined.status || identityOf(*quarantined.status) != expectedIdentity) {
        const int restoreError = renameError(quarantine, path, RenameMode::exchange);
        if (restoreError != 0) throw TovikBridgeHostError::systemCallFailed("renameatx_np restore", path, restoreError);
        stage = Stage::placeholderAside;
        return false;
    }

    parked = temporarySocketPath(path);
    const int parkError = renameError(path, parked, RenameMode::noReplace);
    if (parkError != 0) throw TovikBridgeHostError::systemCallFailed("renameatx_np quarantine", path, parkError);
    stage = Stage::placeholderParked;

    if (::unlink(quarantine.c_str()) != 0) {
        throw TovikBridgeHostError::systemCallFailed("unlink quarantined socket", quarantine, errno);
    }
    stage = Stage::entryRemoved;
    if (::unlink(parked.c_str()) != 0) throw TovikBridgeHostError::systemCallFailed("unlink socket placeholder", parked, errno);
    return true;
}

} // namespace tovik::bridge
