#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

// The writer through which receipt material reaches the disk. Every directory it writes into is
// a real directory of the effective user closed to group and others; every file is created new
// with mode 0600 and never replaces an existing one; a file appears under its final name only
// after its bytes and its directory entry are on stable storage.
//
// Each checked directory is opened without following a link and checked on its descriptor, and
// the file is created, renamed and flushed relative to that descriptor, so a directory swapped
// for a link after the check is never written through. The existing directory that the ones it
// makes hang from is the archive's root: it must be a real directory of the effective user that
// nobody else may write, or it is refused with the UnsafeFileError ("unsafe file …") of every
// such root. Other errors are TovikBridgeOperationReceiptError values (`unsafeArchive`,
// `archiveWriteFailed`). Paths are absolute file-system paths.
class TovikBridgePrivateReceiptArchive {
public:
    // Creates one directory: 0 on success, -1 with errno set otherwise.
    using CreateDirectory = std::function<std::int32_t(const std::string& path, std::uint16_t mode)>;

    // Writes `data` as a new private file at `url`, creating the directory chain as needed.
    static void writeAtomically(const platform::Bytes& data, const std::string& url);

    // Makes sure the directory `url` exists and is private, creating it and its missing parents
    // with `createDirectory` (default: `mkdir`).
    static void prepareDirectory(const std::string& url, const CreateDirectory& createDirectory = makeDirectory);

    // ".<name>.<nonce in lower case>.tmp" beside `url`.
    static std::string temporaryURL(const std::string& url, const platform::UUID& nonce);

    // The default directory creation: `mkdir`.
    static std::int32_t makeDirectory(const std::string& path, std::uint16_t mode);

private:
    // `prepareDirectory`, answering the checked directory's descriptor.
    static platform::fs::UniqueFd openPreparedDirectory(const std::string& path, const CreateDirectory& createDirectory);
    // The directory `parent` that a missing one is made in: prepared as it is when missing too,
    // else opened as the archive's root.
    static platform::fs::UniqueFd openRootOrPreparedParent(const std::string& parent,
                                                           const CreateDirectory& createDirectory);
    // The canonical absolute form of a directory path, opened.
    static platform::fs::UniqueFd resolvedDirectory(const std::string& path);
    // Flushes the open directory `fd`; `errorPath` is named in the error.
    static void fsyncDirectory(std::int32_t fd, const std::string& errorPath);
    // Makes the entry `name` of the open directory `parentFd`, which names the open directory
    // `directoryFd`, durable; `errorPath` is named in the error.
    static void flushDirectoryEntry(std::int32_t parentFd, const std::string& name, std::int32_t directoryFd,
                                    const std::string& errorPath);
};

} // namespace tovik::bridge
