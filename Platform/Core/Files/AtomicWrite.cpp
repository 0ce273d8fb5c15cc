#include "Platform/Core/Files/AtomicWrite.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace platform::fs {

namespace {

void writeAll(std::int32_t fd, const std::uint8_t* data, std::size_t size, const std::string& path) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(fd, data + written, size - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError::fromErrno("write", path);
        }
        written += static_cast<std::size_t>(count);
    }
}

void syncFile(std::int32_t fd, const std::string& path) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            throw PosixError::fromErrno("fsync", path);
    }
}

// The temporary is filled and synced, then renamed to `name` as `renameMode` says; false when
// the rename refused an existing `name` (noReplace), which leaves it untouched.
bool placeFileAtomicallyAt(std::int32_t dirFd, const std::string& name,
                           const std::function<void(std::int32_t fd, const std::string& temporary)>& fill,
                           std::uint32_t mode, RenameMode renameMode) {
    // The temporary must share the target's directory (a rename cannot cross file systems) and
    // is hidden so directory listings that skip dot files never see it.
    const std::string leaf = lastPathComponent(name);
    const std::string directory =
        name.find('/') == std::string::npos ? std::string() : deletingLastPathComponent(name);
    UniqueFd directoryFd = openAt(dirFd, directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY);

    UniqueFd file;
    std::string temporary;
    // A leftover with the same random name is astronomically unlikely, but an exclusive create
    // must still not give up on it.
    for (int attempt = 0;; ++attempt) {
        // Cut to fit, so that every name the folder holds can be written, a leaf of 238 to 255
        // bytes included.
        temporary = hiddenTemporaryName(leaf, nameLimitOf(directoryFd.get()));
        try {
            file = createFileExclusive(directoryFd.get(), temporary, mode);
            break;
        } catch (const PosixError& error) {
            if (error.errorNumber() != EEXIST || attempt >= 8)
                throw;
        }
    }
    ScopeExit removeTemporary([&] { ::unlinkat(directoryFd.get(), temporary.c_str(), 0); });
    fill(file.get(), temporary);
    syncFile(file.get(), temporary);
    file.reset();
    try {
        renameAt(directoryFd.get(), temporary, directoryFd.get(), leaf, renameMode);
    } catch (const PosixError& error) {
        if (renameMode == RenameMode::noReplace && error.errorNumber() == EEXIST)
            return false;
        throw;
    }
    removeTemporary.release();
    // The new content is in place; a failing directory sync only weakens durability across a
    // crash and is still reported.
    syncFile(directoryFd.get(), directory.empty() ? "." : directory);
    return true;
}

std::function<void(std::int32_t, const std::string&)> writingContents(const Bytes& contents) {
    return [&contents](std::int32_t fd, const std::string& temporary) {
        writeAll(fd, contents.data(), contents.size(), temporary);
    };
}

} // namespace

void writeAllBytes(std::int32_t fd, const Bytes& contents, const std::string& path) {
    writeAll(fd, contents.data(), contents.size(), path);
}

void writeFileAtomicallyAt(std::int32_t dirFd, const std::string& name, const Bytes& contents,
                           std::uint32_t mode) {
    (void)placeFileAtomicallyAt(dirFd, name, writingContents(contents), mode, RenameMode::replace);
}

void writeFileAtomically(const std::string& path, const Bytes& contents, std::uint32_t mode) {
    writeFileAtomicallyAt(atCurrentDirectory, path, contents, mode);
}

bool createFileAtomicallyAt(std::int32_t dirFd, const std::string& name, const Bytes& contents,
                            std::uint32_t mode) {
    return placeFileAtomicallyAt(dirFd, name, writingContents(contents), mode, RenameMode::noReplace);
}

bool createFileInPlaceAt(std::int32_t dirFd, const std::string& name, const Bytes& contents,
                         std::uint32_t mode, const DirectorySync& syncDirectory) {
    UniqueFd file;
    try {
        file = createFileExclusive(dirFd, name, mode);
    } catch (const PosixError& error) {
        if (error.errorNumber() == EEXIST)
            return false;
        throw;
    }
    const FileStatus created = statusOf(file.get(), name);
    try {
        writeAll(file.get(), contents.data(), contents.size(), name);
        syncFile(file.get(), name);
        file.reset();
        if (syncDirectory)
            syncDirectory(dirFd, ".");
        else
            syncFile(dirFd, ".");
    } catch (...) {
        // The name may already have been taken over by somebody else's file: only ours goes.
        (void)removeIfSameFile(dirFd, name, created);
        throw;
    }
    return true;
}

UniqueFd openRegularSourceFile(const std::string& path) {
    UniqueFd fd;
    try {
        fd = openAt(atCurrentDirectory, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    } catch (const PosixError& error) {
        // A final symbolic link refuses with ELOOP: it is not a regular file either.
        if (error.errorNumber() == ELOOP)
            throw UnsafeFileError(FileCheckFailure::wrongType, path);
        throw;
    }
    if (statusOf(fd.get(), path).type != FileType::regular)
        throw UnsafeFileError(FileCheckFailure::wrongType, path);
    return fd;
}

bool copyFileAtomicallyAt(std::int32_t sourceFd, const std::string& sourcePath, std::int32_t dirFd,
                          const std::string& name, RenameMode renameMode, std::uint32_t mode) {
    return placeFileAtomicallyAt(
        dirFd, name,
        [&](std::int32_t fd, const std::string& temporary) {
            std::vector<std::uint8_t> buffer(1 << 16);
            for (;;) {
                const ssize_t count = ::read(sourceFd, buffer.data(), buffer.size());
                if (count < 0) {
                    if (errno == EINTR)
                        continue;
                    throw PosixError::fromErrno("read", sourcePath);
                }
                if (count == 0)
                    return;
                writeAll(fd, buffer.data(), static_cast<std::size_t>(count), temporary);
            }
        },
        mode, renameMode);
}

} // namespace platform::fs
