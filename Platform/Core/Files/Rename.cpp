#include "Platform/Core/Files/Rename.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

std::string hiddenTemporaryName(std::string_view name, std::int64_t nameMax) {
    const std::string suffix = randomNameSuffix();
    // The leading dot and the dot before the suffix.
    const std::int64_t overhead = static_cast<std::int64_t>(suffix.size()) + 2;
    if (nameMax < overhead)
        throw PosixError(ENAMETOOLONG, "open", std::string(name));
    std::size_t kept = std::min(name.size(), static_cast<std::size_t>(nameMax - overhead));
    // A cut inside a character would leave bytes that are no text at the end of the name.
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return "." + std::string(name.substr(0, kept)) + "." + suffix;
}

std::int64_t nameLimitOf(std::int32_t dirFd) {
    errno = 0;
    const long limit = ::fpathconf(dirFd, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::int64_t>(limit) : 255;
}

} // namespace platform::fs
