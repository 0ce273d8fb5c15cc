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

} // namespace platform::fs
