#include "Platform/Core/Files/Rename.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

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
    std::array<std::uint8_t, 8> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError::fromErrno("getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string suffix;
    for (std::uint8_t byte : bytes)
        suffix += fmt::format("{:02x}", byte);
    return suffix;
}

} // namespace platform::fs
