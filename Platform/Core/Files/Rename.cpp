#include "Platform/Core/Files/Rename.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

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

namespace {

// The sixteen digits of `randomNameSuffix`.
constexpr std::size_t kRandomNameSuffixLength = 16;

// The part of `name` a hidden temporary beside it keeps in a folder of `nameMax`-byte names: all
// of it, or as much as fits with the two dots and the suffix, never cut inside a UTF-8
// character. Nothing when not even the dots and the suffix fit.
std::optional<std::string_view> hiddenTemporaryStem(std::string_view name, std::int64_t nameMax) {
    const std::int64_t overhead = static_cast<std::int64_t>(kRandomNameSuffixLength) + 2;
    if (nameMax < overhead)
        return std::nullopt;
    std::size_t kept = std::min(name.size(), static_cast<std::size_t>(nameMax - overhead));
    // A cut inside a character would leave bytes that are no text at the end of the name.
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return name.substr(0, kept);
}

} // namespace

std::string hiddenTemporaryName(std::string_view name, std::int64_t nameMax) {
    const auto stem = hiddenTemporaryStem(name, nameMax);
    if (!stem)
        throw PosixError(ENAMETOOLONG, "open", std::string(name));
    return "." + std::string(*stem) + "." + randomNameSuffix();
}

bool isHiddenTemporaryName(std::string_view candidate, std::string_view name, std::int64_t nameMax) {
    const auto stem = hiddenTemporaryStem(name, nameMax);
    if (!stem || candidate.size() != stem->size() + kRandomNameSuffixLength + 2 || !candidate.starts_with('.') ||
        candidate.substr(1, stem->size()) != *stem || candidate[stem->size() + 1] != '.')
        return false;
    return std::ranges::all_of(candidate.substr(stem->size() + 2),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::int64_t nameLimitOf(std::int32_t dirFd) {
    errno = 0;
    const long limit = ::fpathconf(dirFd, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::int64_t>(limit) : 255;
}

} // namespace platform::fs
