#include "Platform/Core/Files/UserDirectories.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"

namespace platform::fs {

std::uint32_t effectiveUserID() { return ::geteuid(); }

namespace {

// The home of the entry `lookup` finds (a `getpw*_r` call over the buffer it is given), or
// nothing when the database has no entry or the entry no home.
template <typename Lookup>
std::optional<std::string> homeFromUserDatabase(Lookup lookup) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? std::max<std::size_t>(static_cast<std::size_t>(suggested), 1024) : 4096;
    // A buffer too small for the entry is retried larger: answering "/var/empty" then would put
    // this process's lock files somewhere else than its siblings' and break their exclusion.
    constexpr std::size_t kLargestBuffer = 1 << 20;
    for (;;) {
        std::vector<char> buffer(size, '\0');
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int result = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE && size < kLargestBuffer) {
            size *= 2;
            continue;
        }
        if (result == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
            return std::string(found->pw_dir);
        }
        return std::nullopt;
    }
}

} // namespace

std::string physicalHomeDirectory(std::uint32_t uid) {
    return homeFromUserDatabase([uid](struct passwd* entry, char* buffer, std::size_t size, struct passwd** found) {
               return ::getpwuid_r(static_cast<uid_t>(uid), entry, buffer, size, found);
           })
        .value_or("/var/empty");
}

std::optional<std::string> physicalHomeDirectory(std::string_view userName) {
    // A name holding NUL would be cut short and look up someone else.
    if (userName.empty() || userName.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string name(userName);
    return homeFromUserDatabase([&name](struct passwd* entry, char* buffer, std::size_t size, struct passwd** found) {
        return ::getpwnam_r(name.c_str(), entry, buffer, size, found);
    });
}

std::string physicalHomeDirectory() { return physicalHomeDirectory(effectiveUserID()); }

std::string applicationSupportDirectory(std::uint32_t uid) {
    std::string home = physicalHomeDirectory(uid);
    if (!home.ends_with('/')) home += '/';
    return home + "Library/Application Support";
}

std::string applicationSupportDirectory() { return applicationSupportDirectory(effectiveUserID()); }

namespace {

constexpr std::uint32_t kGroupAndOthers = 077;

// $XDG_RUNTIME_DIR counts only when it is what the session manager promises: the user's own
// private directory. Anything else may be shared or planted, so it is not used.
bool isPrivateRuntimeDirectory(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    try {
        UniqueFd fd = openDirectory(path, LinkPolicy::refuseFinal);
        return !FileRequirements::userDirectory(kGroupAndOthers).violation(statusOf(fd.get(), path));
    } catch (const PosixError&) {
        return false;
    }
}

} // namespace

std::string userTemporaryDirectory(const std::string& sharedBase) {
    if (auto runtime = env::get("XDG_RUNTIME_DIR"); runtime && isPrivateRuntimeDirectory(*runtime)) {
        return *runtime;
    }
    const std::string path = fmt::format("{}/tovik-{}", sharedBase, effectiveUserID());
    try {
        UniqueFd fd = createDirectoryAt(atCurrentDirectory, path, 0700);
        require(statusOf(fd.get(), path), FileRequirements::userDirectory(kGroupAndOthers), path);
    } catch (const UnsafeFileError&) {
        throw;
    } catch (const PosixError& error) {
        // Someone put a link or a file where the directory belongs.
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR) {
            throw UnsafeFileError(FileCheckFailure::wrongType, path);
        }
        throw;
    }
    return path;
}

std::string createFreshPrivateDirectory(const std::string& sharedBase, std::string_view prefix) {
    std::string pattern = fmt::format("{}/{}XXXXXX", sharedBase, prefix);
    if (::mkdtemp(pattern.data()) == nullptr) throw PosixError::fromErrno("mkdtemp", pattern);
    return pattern;
}

} // namespace platform::fs
