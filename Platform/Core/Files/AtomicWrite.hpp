#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Bytes.hpp"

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

} // namespace platform::fs
