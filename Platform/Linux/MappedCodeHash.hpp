#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Core/Bytes.hpp"

namespace platform::linux_ {

// `codeHashOfFile` of the file open at `fd`, hashed through one read-only mapping of the whole
// file instead of copying reads: the same bytes give the same hash.
//
// A mapping faults (SIGBUS) on a page the file no longer holds, as when another process
// truncates the file while it is hashed. Such a fault inside the hash's own mapping on the
// hashing thread ends the hash with a PosixError (EIO) and the process goes on; every other
// SIGBUS of the process is handed on as if the hash had never been there (the handler that was
// installed before is called, or the default action taken). The handler is installed with the
// first hash and stays; this is meant for a program that owns its process (the client), not for
// a library inside someone else's. A file that cannot be mapped is hashed with copying reads.
Bytes codeHashOfMappedFile(std::int32_t fd, const std::string& path = {});

// The same, with `afterMapping` run once the file is mapped and before its first byte is read
// (tests change the file there).
Bytes codeHashOfMappedFile(std::int32_t fd, const std::string& path,
                           const std::function<void()>& afterMapping);

} // namespace platform::linux_
