#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"

namespace platform::fs {

// Reads the regular file `name` in `dirFd`, opened without following a link (and without
// blocking on a FIFO), when it holds at most `maxBytes` bytes. A larger file throws
// PosixError(EFBIG, "read"); another kind of file throws UnsafeFileError (wrongType); a failed
// call throws PosixError naming it (a missing file: ENOENT from "open").
Bytes readFileCapped(std::int32_t dirFd, const std::string& name, std::int64_t maxBytes);

// The same for a file that must also meet `requirements` (checked on the opened descriptor, the
// regular type always): one that does not throws UnsafeFileError before anything is read.
Bytes readFileCapped(std::int32_t dirFd, const std::string& name, std::int64_t maxBytes,
                     const FileRequirements& requirements);

// The same for a whole path; only its last component is refused as a link.
Bytes readFileCapped(const std::string& path, std::int64_t maxBytes);

// The rest of the file open at `fd`, from its current position, when it is at most `maxBytes`
// bytes; more throws PosixError(EFBIG, "read"), a failed read PosixError naming `name`.
Bytes readOpenFileCapped(std::int32_t fd, std::int64_t maxBytes, const std::string& name = {});

// One `read` of at most `count` bytes from the descriptor's current position into `buffer`:
// the count read (0 at end of file), or nothing when a signal interrupted it (EINTR) so the
// caller may check for cancellation before trying again. Any other failure throws PosixError.
std::optional<std::int64_t> readSome(std::int32_t fd, std::uint8_t* buffer, std::int64_t count,
                                     const std::string& path = {});

} // namespace platform::fs
