#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Bytes.hpp"

namespace platform::fs {

// Reads the regular file `name` in `dirFd`, opened without following a link (and without
// blocking on a FIFO), when it holds at most `maxBytes` bytes. A larger file throws
// PosixError(EFBIG, "read"); another kind of file throws UnsafeFileError (wrongType); a failed
// call throws PosixError naming it (a missing file: ENOENT from "open").
Bytes readFileCapped(std::int32_t dirFd, const std::string& name, std::int64_t maxBytes);

// The same for a whole path; only its last component is refused as a link.
Bytes readFileCapped(const std::string& path, std::int64_t maxBytes);

} // namespace platform::fs
