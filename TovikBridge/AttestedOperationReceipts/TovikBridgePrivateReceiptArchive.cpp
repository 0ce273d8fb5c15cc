#include "TovikBridge/AttestedOperationReceipts/TovikBridgePrivateReceiptArchive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeDirectoryFlushGroup.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace {

using platform::fs::UniqueFd;
using Error = TovikBridgeOperationReceiptError;

constexpr mode_t kPrivateBits = 077;
constexpr std::uint32_t kOthersMayWriteBits = 022;

std::string errorText(int code) {
    return std::strerror(code);
}

// Errors that speak of the system's means (no descriptor, no memory, no room), not of the place:
// a write that failed, told in the system's own words, never an unsafe archive.
bool isWantOfMeans(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOSPC || error == EDQUOT;
}

// The failure of a call on `path` that failed with `error`.
[[noreturn]] void throwUnusable(const std::string& path, int error) {
    if (isWantOfMeans(error))
        throw Error::archiveWriteFailed(path + ": " + errorText(error));
    throw Error::unsafeArchive(path);
}

// `path` without trailing slashes (the root stays "/").
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A directory of the effective user without any permission bit for group or others.
bool isPrivateDirectory(const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & kPrivateBits) == 0;
}

// The entry at `path`, not following a final link; nothing with errno set when it cannot be read.
std::optional<struct stat> linkStatus(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

// Opens `name` in the directory `parentFd` without following a link and requires a private
// directory of the effective user on the descriptor.
UniqueFd openCheckedChild(std::int32_t parentFd, const std::string& name, const std::string& path) {
    const int raw = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0)
        throwUnusable(path, errno);
    UniqueFd directory(raw);
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0)
        throwUnusable(path, errno);
    if (!isPrivateDirectory(status))
        throw Error::unsafeArchive(path);
    return directory;
}

} // namespace

std::int32_t TovikBridgePrivateReceiptArchive::makeDirectory(const std::string& path, std::uint16_t mode) {
    return ::mkdir(path.c_str(), mode);
}

std::string TovikBridgePrivateReceiptArchive::temporaryURL(const std::string& url,
                                                           const platform::UUID& nonce) {
    std::string lowered = nonce.uuidString();
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    const std::string path = trimmed(url);
    return platform::fs::join(platform::fs::deletingLastPathComponent(path),
                              "." + platform::fs::lastPathComponent(path) + "." + lowered + ".tmp");
}

UniqueFd TovikBridgePrivateReceiptArchive::resolvedDirectory(const std::string& path) {
    // No fixed buffer: the C library allocates one of the length the result needs.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        throwUnusable(path, errno);
    if (!platform::text::isValidUTF8(resolved.get()))
        throw Error::unsafeArchive(path);
    // The resolved path has no links; one that appears on the way now is refused, not followed.
    try {
        return platform::fs::openDirectory(resolved.get(), platform::fs::LinkPolicy::refuseAny);
    } catch (const platform::PosixError& error) {
        throwUnusable(path, error.errorNumber());
    }
}

UniqueFd TovikBridgePrivateReceiptArchive::openRootOrPreparedParent(const std::string& parent,
                                                                    const CreateDirectory& createDirectory) {
    if (!linkStatus(parent)) {
        if (errno != ENOENT)
            throwUnusable(parent, errno);
        return openPreparedDirectory(parent, createDirectory);
    }
    // The root that the directories made below it hang from: whoever may write it, or what a
    // link there leads to, may move them all aside, so it is held to the rule of every such root.
    try {
        return platform::fs::openCheckedExistingDirectory(parent, 0700, kOthersMayWriteBits, false);
    } catch (const platform::fs::UnsafeFileError&) {
        throw;
    } catch (const platform::PosixError& error) {
        throwUnusable(parent, error.errorNumber());
    }
}

void TovikBridgePrivateReceiptArchive::fsyncDirectory(std::int32_t fd, const std::string& errorPath) {
    // Writers of concurrent requests that need the same directory flushed share one flush that
    // started after each of them asked, so each still returns only once its own entry is durable.
    if (const int error = TovikBridgeDirectoryFlushGroup::shared().flush(fd); error != 0)
        throw Error::archiveWriteFailed(errorPath + ": " + errorText(error));
}

void TovikBridgePrivateReceiptArchive::flushDirectoryEntry(std::int32_t parentFd, const std::string& name,
                                                           std::int32_t directoryFd, const std::string& errorPath) {
    // The entry of a directory already flushed into its parent stays durable for as long as the
    // same directory stands there: each write into a session directory flushed the shared
    // sessions directory again, and every writer of every request queued behind that one flush.
    // A directory made again at the name is a new one and is flushed afresh. A directory moved
    // away and back would keep its identity; nothing moves an archive directory back to a name it
    // left (retired sessions go to the quarantine under a new name and are removed there).
    platform::fs::FileStatus status;
    try {
        status = platform::fs::statusOf(directoryFd, errorPath);
    } catch (const platform::PosixError& error) {
        throw Error::archiveWriteFailed(errorPath + ": " + errorText(error.errorNumber()));
    }
    if (const int error = TovikBridgeDirectoryFlushGroup::shared().flushEntry(parentFd, name, status); error != 0)
        throw Error::archiveWriteFailed(errorPath + ": " + errorText(error));
}

UniqueFd TovikBridgePrivateReceiptArchive::openPreparedDirectory(const std::string& url,
                                                                 const CreateDirectory& createDirectory) {
    const std::string path = trimmed(url);
    const std::string parent = platform::fs::deletingLastPathComponent(path);
    if (path.empty() || path.front() != '/' || parent == path)
        throw Error::unsafeArchive(path);
    const std::string name = platform::fs::lastPathComponent(path);
    if (name == "." || name == "..")
        throw Error::unsafeArchive(path);

    if (const auto status = linkStatus(path)) {
        if (!isPrivateDirectory(*status))
            throw Error::unsafeArchive(path);
        const UniqueFd parentFd = resolvedDirectory(parent);
        UniqueFd directory = openCheckedChild(parentFd.get(), name, path);
        flushDirectoryEntry(parentFd.get(), name, directory.get(), path);
        return directory;
    }
    if (errno != ENOENT)
        throwUnusable(path, errno);

    const UniqueFd parentFd = openRootOrPreparedParent(parent, createDirectory);

    bool created = false;
    if (createDirectory(path, 0700) == 0) {
        created = true;
    } else if (const int error = errno; error != EEXIST) {
        // No room for the directory (the disk or the quota full) is a write that failed, told by
        // the system's own words, not a place that is unsafe.
        throwUnusable(path, error);
    }
    // Whatever now stands at the name inside the parent that was opened is what gets checked
    // and used; a link put there in place of the directory is refused.
    const int raw = ::openat(parentFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0)
        throwUnusable(path, errno);
    UniqueFd directory(raw);
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0)
        throwUnusable(path, errno);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw Error::unsafeArchive(path);
    if (created && ::fchmod(directory.get(), 0700) != 0)
        throwUnusable(path, errno);
    if (::fstat(directory.get(), &status) != 0)
        throwUnusable(path, errno);
    if (!isPrivateDirectory(status))
        throw Error::unsafeArchive(path);
    flushDirectoryEntry(parentFd.get(), name, directory.get(), path);
    return directory;
}

void TovikBridgePrivateReceiptArchive::prepareDirectory(const std::string& url,
                                                        const CreateDirectory& createDirectory) {
    (void)openPreparedDirectory(url, createDirectory);
}

void TovikBridgePrivateReceiptArchive::writeAtomically(const platform::Bytes& data, const std::string& url) {
    try {
        const std::string path = trimmed(url);
        const UniqueFd directory =
            openPreparedDirectory(platform::fs::deletingLastPathComponent(path), makeDirectory);
        const std::string name = platform::fs::lastPathComponent(path);
        const std::string temporaryName =
            platform::fs::lastPathComponent(temporaryURL(path, platform::UUID::random()));

        const int raw = ::openat(directory.get(), temporaryName.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (raw < 0)
            throw Error::archiveWriteFailed(errorText(errno));
        UniqueFd file(raw);
        // Until the rename succeeded the temporary is ours to remove on every way out.
        bool renamed = false;
        platform::ScopeExit removeTemporary([&] {
            file.reset();
            if (!renamed)
                ::unlinkat(directory.get(), temporaryName.c_str(), 0);
        });

        if (::fchmod(file.get(), 0600) != 0)
            throw Error::archiveWriteFailed(errorText(errno));
        std::size_t written = 0;
        while (written < data.size()) {
            const ssize_t count = ::write(file.get(), data.data() + written, data.size() - written);
            if (count > 0) {
                written += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            // A write of nothing sets no errno; it still means the bytes cannot be stored.
            throw Error::archiveWriteFailed(errorText(count == 0 ? EIO : errno));
        }
        if (::fsync(file.get()) != 0)
            throw Error::archiveWriteFailed(errorText(errno));
        try {
            platform::fs::renameAt(directory.get(), temporaryName, directory.get(), name,
                                   platform::fs::RenameMode::noReplace);
        } catch (const platform::PosixError& error) {
            throw Error::archiveWriteFailed(errorText(error.errorNumber()));
        }
        renamed = true;
        fsyncDirectory(directory.get(), path);
    } catch (const TovikBridgeOperationReceiptError&) {
        throw;
    } catch (const platform::fs::UnsafeFileError&) {
        throw;
    } catch (...) {
        throw Error::archiveWriteFailed(platform::localizedDescriptionOf(std::current_exception()));
    }
}

} // namespace tovik::bridge
