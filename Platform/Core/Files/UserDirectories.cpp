#include "Platform/Core/Files/UserDirectories.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Log/Logger.hpp"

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

constexpr std::uint32_t kOthersMayWrite = 022;

const log::Logger& temporaryDirectoryLogger() {
    static const auto* const logger = new log::Logger("app.tovik.platform", "TemporaryDirectory");
    return *logger;
}

// The directory `name` in `dirFd` (`path` in errors), created with mode 0700 when missing and
// opened without following a link, required to be the effective user's without the `forbidden`
// bits. A link or another kind of file in its place is the wrong type of entry, not a failing
// system.
UniqueFd ownDirectoryAt(std::int32_t dirFd, const std::string& name, const std::string& path,
                        std::uint32_t forbidden) {
    UniqueFd fd;
    try {
        fd = createDirectoryAt(dirFd, name, 0700);
    } catch (const PosixError& error) {
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR) {
            throw UnsafeFileError(FileCheckFailure::wrongType, path);
        }
        throw;
    }
    require(statusOf(fd.get(), path), FileRequirements::userDirectory(forbidden), path);
    return fd;
}

// Whether the failure to have the shared directory means that its name cannot be this user's
// own: what is there breaks the rules (UnsafeFileError is a permission failure too), this user
// may not open it, or may not make it.
bool isTakenSharedDirectory(const PosixError& error) {
    return error.errorNumber() == EACCES;
}

// "<sharedBase>/tovik-<euid>" when it is this user's own. A file system mounted there (FUSE lets a
// user offer one to others) may show any owner and mode its maker likes, so the directory must
// lie on the shared base's own device. Links on the way to the base are the administrator's, and
// the base is only searched through, never read.
void requireOwnSharedDirectory(const std::string& sharedBase, const std::string& name, const std::string& path) {
    const UniqueFd baseFd = openAt(atCurrentDirectory, sharedBase, O_PATH | O_DIRECTORY);
    const UniqueFd fd = ownDirectoryAt(baseFd.get(), name, path, kGroupAndOthers);
    if (statusOf(fd.get(), path).device != statusOf(baseFd.get(), sharedBase).device)
        throw UnsafeFileError(FileCheckFailure::mountPoint, path);
}

// "<home>/.tovik/tmp". Only the user (and root) can write in such a home, so nobody else can
// have made either directory first, and every process of the user, whatever its environment,
// finds the same one.
std::string homeTemporaryDirectory(const std::string& home) {
    const std::string tovik = join(home, ".tovik");
    const std::string path = join(tovik, "tmp");
    // Links on the way to the home are the administrator's, so it is followed.
    const UniqueFd homeFd = openAt(atCurrentDirectory, home, O_RDONLY | O_DIRECTORY);
    require(statusOf(homeFd.get(), home), FileRequirements::userDirectory(kOthersMayWrite), home);
    const UniqueFd tovikFd = ownDirectoryAt(homeFd.get(), ".tovik", tovik, kOthersMayWrite);
    (void)ownDirectoryAt(tovikFd.get(), "tmp", path, kGroupAndOthers);
    return path;
}

// Once per process for each pair of places: the fallback is taken on every call, and a log line
// for each would drown what it says. `homeFailure` is why the directory under the home did not
// serve either, when that is why `used` is another.
void logTemporaryDirectoryFallback(const std::string& shared, const PosixError& reason, const std::string& used,
                                   const PosixError* homeFailure = nullptr) {
    struct Logged {
        std::mutex lock;
        std::set<std::pair<std::string, std::string>> places;
    };
    static auto* const logged = new Logged();
    {
        const std::lock_guard guard(logged->lock);
        if (!logged->places.emplace(shared, used).second)
            return;
    }
    if (homeFailure) {
        temporaryDirectoryLogger().warning(
            "The temporary directory {} is not this user's own ({}), nor can one under the home be used ({}); "
            "using {} instead",
            log::Public{shared}, log::Public{reason.localizedDescription()},
            log::Public{homeFailure->localizedDescription()}, log::Public{used});
        return;
    }
    temporaryDirectoryLogger().warning(
        "The temporary directory {} is not this user's own ({}); using {} instead", log::Public{shared},
        log::Public{reason.localizedDescription()}, log::Public{used});
}

// A directory made fresh in `sharedBase` (mkdtemp, 0700) once per process for each base and home:
// nobody else can have made it, and every later call of the process finds it again.
std::string freshPrivateDirectory(const std::string& sharedBase, const std::string& home) {
    struct Made {
        std::mutex lock;
        std::map<std::pair<std::string, std::string>, std::string> directories;
    };
    static auto* const made = new Made();
    const std::lock_guard guard(made->lock);
    const auto key = std::make_pair(sharedBase, home);
    if (const auto found = made->directories.find(key); found != made->directories.end())
        return found->second;
    std::string pattern = sharedTemporaryDirectory(sharedBase) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw PosixError::fromErrno("mkdtemp", pattern);
    return made->directories.emplace(key, std::move(pattern)).first->second;
}

} // namespace

std::string sharedTemporaryDirectory(const std::string& sharedBase) {
    return fmt::format("{}/tovik-{}", sharedBase, effectiveUserID());
}

std::string userTemporaryDirectory(const std::string& sharedBase, const std::optional<std::string>& home,
                                   HomeFallbackFailure whenHomeFails) {
    if (auto runtime = env::get("XDG_RUNTIME_DIR"); runtime && isPrivateRuntimeDirectory(*runtime)) {
        return *runtime;
    }
    const std::string path = sharedTemporaryDirectory(sharedBase);
    const std::string name = lastPathComponent(path);
    try {
        requireOwnSharedDirectory(sharedBase, name, path);
        return path;
    } catch (const PosixError& error) {
        if (!isTakenSharedDirectory(error))
            throw;
        const std::string homeDirectory = home ? *home : physicalHomeDirectory();
        std::string fallback;
        try {
            fallback = homeTemporaryDirectory(homeDirectory);
        } catch (const PosixError& homeFailure) {
            switch (whenHomeFails) {
            case HomeFallbackFailure::refuse:
                throw;
            case HomeFallbackFailure::freshPrivateDirectory:
                break;
            }
            fallback = freshPrivateDirectory(sharedBase, homeDirectory);
            logTemporaryDirectoryFallback(path, error, fallback, &homeFailure);
            return fallback;
        }
        logTemporaryDirectoryFallback(path, error, fallback);
        return fallback;
    }
}

} // namespace platform::fs
