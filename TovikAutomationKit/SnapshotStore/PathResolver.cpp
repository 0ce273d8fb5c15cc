#include "TovikAutomationKit/SnapshotStore/PathResolver.hpp"

#include <array>
#include <cerrno>
#include <cstdint>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikFoundation/SharedVocabulary/PathExpansion.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Tested in this order; the trailing separator keeps "/usr" itself (and "/usrlocal") out.
constexpr std::array<std::string_view, 6> kSystemDirectoryPrefixes = {
    "/etc/", "/usr/", "/bin/", "/sbin/", "/System/", "/Library/System/",
};

constexpr std::int64_t kFileNameLimit = 255;
constexpr std::int64_t kFileNameSafetyMargin = 10;

// Created as the platform creates directories by default: the umask decides.
constexpr std::uint32_t kDefaultDirectoryMode = 0777;

std::int64_t utf8Length(std::string_view text) {
    return static_cast<std::int64_t>(text.size());
}

// A NUL would cut the name short and examine another file.
bool examinable(std::string_view path) {
    return path.find('\0') == std::string_view::npos;
}

void createDirectoryChain(const std::string& path) {
    if (!examinable(path))
        throw platform::PosixError(EINVAL, "mkdir", path);
    try {
        (void)platform::fs::createDirectories(path, kDefaultDirectoryMode);
    } catch (const platform::PosixError&) {
        // A link to a directory is an existing directory, which the no-link open above refuses.
        if (PathResolver::isDirectory(path))
            return;
        throw;
    }
}

} // namespace

std::string PathResolver::expandPath(std::string_view path) {
    if (!path.starts_with('~'))
        return std::string(path);
    const auto separator = path.find('/');
    const auto userName =
        path.substr(1, separator == std::string_view::npos ? std::string_view::npos : separator - 1);
    if (userName.empty())
        return expandedPath(path);
    const auto home = platform::fs::physicalHomeDirectory(userName);
    if (!home)
        return std::string(path);
    const auto rest = separator == std::string_view::npos ? std::string_view{} : path.substr(separator);
    return expandedPath("~" + std::string(rest), *home);
}

void PathResolver::validatePath(std::string_view path) {
    if (path.find("../") != std::string_view::npos || path.find("..\\") != std::string_view::npos)
        throw TovikError::invalidInput("Path traversal detected: " + std::string(path));
    const auto standardized = platform::fs::standardizedPath(path);
    for (const auto prefix : kSystemDirectoryPrefixes) {
        if (standardized.starts_with(prefix))
            throw TovikError::invalidInput("Path points to system directory: " + std::string(path));
    }
}

void PathResolver::createParentDirectoryIfNeeded(std::string_view path) {
    const auto parent = platform::fs::deletingLastPathComponent(path);
    if (parent.empty() || parent == "/")
        return;
    createDirectoryChain(parent);
}

void PathResolver::createDirectory(std::string_view path) {
    createDirectoryChain(std::string(path));
}

bool PathResolver::pathExists(std::string_view path) {
    if (!examinable(path))
        return false;
    try {
        (void)platform::fs::statusFollowingLinks(std::string(path));
        return true;
    } catch (const platform::Error&) {
        return false;
    }
}

bool PathResolver::isDirectory(std::string_view path) {
    if (!examinable(path))
        return false;
    try {
        return platform::fs::statusFollowingLinks(std::string(path)).type ==
               platform::fs::FileType::directory;
    } catch (const platform::Error&) {
        return false;
    }
}

std::string PathResolver::safeCombineFilename(std::string_view directory, std::string_view baseName,
                                              std::string_view suffix, std::string_view extension) {
    const std::int64_t budget =
        kFileNameLimit - utf8Length(suffix) - (utf8Length(extension) + 1) - kFileNameSafetyMargin;
    std::string base;
    if (budget < 1) {
        base = "f";
    } else if (utf8Length(baseName) > budget) {
        auto cut = baseName.substr(0, static_cast<std::size_t>(budget));
        while (!cut.empty() && !platform::text::isValidUTF8(cut))
            cut.remove_suffix(1);
        base = std::string(cut);
    } else {
        base = std::string(baseName);
    }
    std::string result(directory);
    result += '/';
    result += base;
    result += suffix;
    result += '.';
    result += extension;
    return result;
}

} // namespace tovik::automation
