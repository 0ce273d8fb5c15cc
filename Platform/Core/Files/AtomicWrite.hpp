#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::fs {

// Replaces `name` in `dirFd` so that a reader sees either the old or the new content, never a
// mix: the bytes go to an exclusive temporary ".<name>.<random>" in the same directory, created
// with exactly `mode` without following links, which is synced and renamed over the target;
// the directory is synced last so the rename survives a crash. On failure the temporary is
// removed and the target is untouched. A symbolic link at `name` is replaced, never followed.
void writeFileAtomicallyAt(std::int32_t dirFd, const std::string& name, const Bytes& contents,
                           std::uint32_t mode = 0600);

// The same for a whole path; the parent directory is opened as given (links above it are followed).
void writeFileAtomically(const std::string& path, const Bytes& contents, std::uint32_t mode = 0600);

// Creates `name` in `dirFd` with `contents` the same way, unless something of that name is
// there already: then nothing changes and the answer is false. Of several processes creating
// the same name at once exactly one succeeds, and nobody ever sees the file partly written, so
// the first content stays whoever reads it. Needs a file system that renames without
// replacing (EINVAL from "rename" otherwise).
bool createFileAtomicallyAt(std::int32_t dirFd, const std::string& name, const Bytes& contents,
                            std::uint32_t mode = 0600);

// Syncs the open directory `directoryFd` so that an entry made in it survives a crash; `path`
// names it in the error. Left empty, `fsync` does it; tests pass one that fails.
using DirectorySync = std::function<void(std::int32_t directoryFd, const std::string& path)>;

// Creates `name` (one path component) in `dirFd` where it stands, with no temporary and no
// rename, so it works on file systems that cannot rename without replacing (NFS, many FUSE
// ones): one exclusive open that follows no link, exactly `mode` whatever the umask, the bytes
// written and synced, then the directory synced (through `syncDirectory` when given). Something
// of that name there already (a link included) answers false and is left as it is. Of several
// creators exactly one succeeds; a reader may see the file before all its bytes are in. When a
// step after the open fails, the file this call made is removed (only while the name still
// names that same file) before the error is thrown, so no half-made file is left claiming the
// name.
bool createFileInPlaceAt(std::int32_t dirFd, const std::string& name, const Bytes& contents,
                         std::uint32_t mode = 0600, const DirectorySync& syncDirectory = {});

// Writes all of `contents` to the open descriptor at its position, retrying short and
// interrupted writes. Throws PosixError("write", path).
void writeAllBytes(std::int32_t fd, const Bytes& contents, const std::string& path = {});

// Opens the source of a copy: one open for reading that neither follows a final symbolic link
// nor waits for a FIFO's writer, so every later check is about the file that is then read.
// Nothing at `path` throws PosixError(ENOENT, "open"); anything but a regular file (a link, a
// FIFO, a directory, a device) throws UnsafeFileError (wrongType).
UniqueFd openRegularSourceFile(const std::string& path);

// Copies what remains to be read from `sourceFd` to `name` in `dirFd` the way the atomic writes
// above place their bytes: through an exclusive hidden temporary of exactly `mode`, synced and
// renamed in one step, replacing an existing `name` or (noReplace) leaving it untouched and
// answering false. On failure the temporary is removed and `name` is untouched. `sourcePath`
// only names the source in errors.
bool copyFileAtomicallyAt(std::int32_t sourceFd, const std::string& sourcePath, std::int32_t dirFd,
                          const std::string& name, RenameMode renameMode, std::uint32_t mode = 0600);

} // namespace platform::fs
