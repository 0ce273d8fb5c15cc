#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::fs {

// The names in the open directory `dirFd` ("." and ".." left out), in the order the file system
// lists them. `dirFd` itself is left open and unmoved. Throws PosixError("readdir", path).
std::vector<std::string> listDirectory(std::int32_t dirFd, const std::string& path = {});

} // namespace platform::fs
