/*
 * Decides which entries under a snapshot root may be addressed or cleaned up, and answers with a
 * path or nothing. directChildURL checks the name and location; producerOwnedDirectChildURL adds a
 * valid reference name and a marker file that repeats it. cleanupEligibleDirectChildURL tries
 * ownership first, then accepts staging and legacy names under their own conditions. The answers
 * describe the disk at the moment of the call.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotPathValidator.hpp"

#include <fcntl.h>

#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

namespace tovik::automation {

namespace {

// Accepts a single path component: "a.b" passes, while "a/b", ".." and a name with a line break
// fail.
bool isSafeSnapshotPathComponent(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    for (const char32_t scalar : platform::text::unicodeScalars(name))
        if (platform::text::isControlCharacter(scalar))
            return false;
    return true;
}

} // namespace

bool SnapshotPathValidator::isRegularFile(const std::string& directory, std::string_view name) {
    try {
        return platform::fs::statusAt(platform::fs::atCurrentDirectory, platform::fs::join(directory, name))
                   .type == platform::fs::FileType::regular;
    } catch (const platform::Error&) {
        return false;
    }
}

std::optional<std::string> SnapshotPathValidator::directChildURL(const std::string& name,
                                                                 const std::string& root) {
    if (!isSafeSnapshotPathComponent(name))
        return std::nullopt;
    // The root is resolved first so that both parent comparisons below use one form of it. If
    // /link points to /real, the child x is checked as /real/x.
    const auto base = platform::fs::resolvingSymlinksInPath(root);
    const auto candidate = platform::fs::standardizedPath(platform::fs::join(base, name));
    if (platform::fs::deletingLastPathComponent(candidate) != base)
        return std::nullopt;
    try {
        if (platform::fs::statusAt(platform::fs::atCurrentDirectory, candidate).type !=
            platform::fs::FileType::directory)
            return std::nullopt;
    } catch (const platform::PosixError& error) {
        // A missing entry is accepted, so the returned path need not exist; any other errno
        // refuses the name.
        if (error.errorNumber() != ENOENT)
            return std::nullopt;
    }
    // Catches a child that links elsewhere: with base /r, a link /r/a to /other/a resolves to the
    // parent /other and is refused.
    if (platform::fs::deletingLastPathComponent(platform::fs::resolvingSymlinksInPath(candidate)) != base)
        return std::nullopt;
    return candidate;
}

std::optional<std::string> SnapshotPathValidator::producerOwnedDirectChildURL(const std::string& name,
                                                                              const std::string& root) {
    if (!SnapshotReference::make(name))
        return std::nullopt;
    auto directory = directChildURL(name, root);
    if (!directory)
        return std::nullopt;
    // Read through one descriptor that follows no link and waits for no FIFO; one byte more
    // than the id tells a longer marker from the id itself.
    try {
        auto directoryFd = platform::fs::openDirectory(*directory);
        const auto bytes = platform::fs::readFileCapped(directoryFd.get(), std::string(markerFileName),
                                                        static_cast<std::int64_t>(name.size()) + 1);
        // The marker must match byte for byte. For a 20-byte name the cap is 21, so a marker with
        // a trailing newline is refused.
        if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != name)
            return std::nullopt;
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    return directory;
}

bool SnapshotPathValidator::isStagingDirectoryName(std::string_view name) {
    if (!name.starts_with(stagingPrefix))
        return false;
    const auto rest = name.substr(stagingPrefix.size());
    const auto uuid = platform::UUID::make(rest);
    // Refuses a UUID that parses but is spelled differently from its canonical text.
    return uuid && uuid->uuidString() == rest;
}

bool SnapshotPathValidator::isLegacyTimestampSnapshotID(std::string_view name) {
    // The accepted form is 13 digits, a hyphen at index 13 and 4 digits, 18 characters in all,
    // such as 1234567890123-4567.
    if (name.size() != 18)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == 13 ? name[i] != '-' : (name[i] < '0' || name[i] > '9'))
            return false;
    }
    return true;
}

std::optional<std::string> SnapshotPathValidator::cleanupEligibleDirectChildURL(const std::string& name,
                                                                                const std::string& root) {
    if (auto owned = producerOwnedDirectChildURL(name, root))
        return owned;
    // No marker is needed here, and the directory may already be gone, since directChildURL
    // accepts a missing entry.
    if (isStagingDirectoryName(name))
        return directChildURL(name, root);
    if (isLegacyTimestampSnapshotID(name)) {
        auto directory = directChildURL(name, root);
        // The name alone is not enough for a legacy entry: the record file must exist as a regular
        // file, which also rules out a missing directory.
        if (directory && isRegularFile(*directory, recordFileName))
            return directory;
    }
    return std::nullopt;
}

} // namespace tovik::automation
