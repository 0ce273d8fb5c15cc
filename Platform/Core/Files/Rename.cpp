#include "Platform/Core/Files/Rename.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Error.hpp"

// Kernel values, for C libraries that do not declare them.
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace platform::fs {

void renameAt(std::int32_t oldDirFd, const std::string& oldName, std::int32_t newDirFd, const std::string& newName,
    RenameMode mode) {
    unsigned int flags = 0;
    switch (mode) {
    case RenameMode::replace:
        break;
    case RenameMode::noReplace:
        flags = RENAME_NOREPLACE;
        break;
    case RenameMode::exchange:
        flags = RENAME_EXCHANGE;
        break;
    }
    // Called through syscall() so older C libraries without the wrapper still build.
    if (::syscall(SYS_renameat2, oldDirFd, oldName.c_str(), newDirFd, newName.c_str(), flags) != 0) {
        throw PosixError::fromErrno("rename", oldName);
    }
}

std::string randomNameSuffix() {
    return crypto::hexEncode(crypto::randomBytes(8));
}

} // namespace platform::fs
