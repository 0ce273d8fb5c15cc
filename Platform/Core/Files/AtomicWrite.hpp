#pragma once

#include <cstdint>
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
