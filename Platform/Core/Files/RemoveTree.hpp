#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Files/FileStatus.hpp"

namespace platform::fs {

// Removes `name` in `dirFd`: a directory with everything in it, anything else (a symbolic link
// included) by unlinking the entry itself. The walk opens every directory relative to its
// parent's descriptor without following links, so a link planted anywhere in the tree, or a
// directory swapped for one meanwhile, is removed as a link and what it points to is never
// touched. Throws PosixError naming the call and the path (`path` names `name` in errors).
void removeTreeAt(std::int32_t dirFd, const std::string& name, const std::string& path = {});

// Removes the entry `name` in `dirFd` only while it is still the file `expected` describes (same
// device and inode, looked at without following a link): what somebody else put at that name
// since, a symbolic link included, stays. An empty directory is removed as one. Answers whether
// it removed anything; never throws.
bool removeIfSameFile(std::int32_t dirFd, const std::string& name, const FileStatus& expected) noexcept;

// `removeTreeAt` for a whole path; its parent is opened as given (links above it are followed).
void removeTree(const std::string& path);

} // namespace platform::fs
