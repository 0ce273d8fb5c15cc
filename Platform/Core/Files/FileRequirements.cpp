/*
 * Compares a file's status with a set of rules and turns the first broken one into an error whose
 * text tells the user what to do. A caller takes a preset or fills in the fields itself, then
 * hands both to `require`, which throws when `violation` names a rule. Nothing here opens or looks
 * at a file, so a verdict is only as fresh as the status passed in.
 */
#include "Platform/Core/Files/FileRequirements.hpp"

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "Platform/Core/Files/UserDirectories.hpp"

namespace platform::fs {

// An unset optional, a zero mask or a false flag switches its rule off, so default requirements
// accept every status. The order decides what is reported: with owner 1000 and forbidden bits 077,
// a file of user 0 with permissions 0644 gives `wrongOwner`, although 0644 & 077 = 044 breaks the
// mask too.
std::optional<FileCheckFailure> FileRequirements::violation(const FileStatus& status) const {
    if (type && status.type != *type) return FileCheckFailure::wrongType;
    if (owner && status.owner != *owner) return FileCheckFailure::wrongOwner;
    if ((status.permissions & forbiddenPermissions) != 0) return FileCheckFailure::forbiddenPermissions;
    if (exactPermissions && status.permissions != *exactPermissions) return FileCheckFailure::unexpectedPermissions;
    if (singleLink && status.linkCount != 1) return FileCheckFailure::multipleLinks;
    return std::nullopt;
}

FileRequirements FileRequirements::userDirectory(std::uint32_t forbidden) {
    FileRequirements requirements;
    requirements.type = FileType::directory;
    requirements.owner = effectiveUserID();
    requirements.forbiddenPermissions = forbidden;
    return requirements;
}

FileRequirements FileRequirements::userFile() {
    FileRequirements requirements;
    requirements.type = FileType::regular;
    requirements.owner = effectiveUserID();
    requirements.singleLink = true;
    return requirements;
}

UnsafeFileError::UnsafeFileError(FileCheckFailure failure, std::string path)
    : PosixError(EACCES, "check", std::move(path)), failure_(failure) {}

namespace {

// What is wrong with the file, and what to do, after its path.
std::string_view unsafeFileFault(FileCheckFailure failure) {
    // `violation` never returns `mountPoint`; that text appears only when a caller constructs the
    // error with that case itself.
    switch (failure) {
    case FileCheckFailure::wrongType:
        return "is a link or another kind of file than the one that belongs there: move it away and try again";
    case FileCheckFailure::wrongOwner:
        return "belongs to another user, and only one of this user's own is used: move it away and try again";
    case FileCheckFailure::forbiddenPermissions:
        return "may be opened by other users where only its owner may: make it private to you (chmod go-rwx) and "
               "try again";
    case FileCheckFailure::unexpectedPermissions:
        return "does not have the permissions it must have (private to its owner): make it private to you (chmod "
               "go-rwx), or move it away, and try again";
    case FileCheckFailure::multipleLinks:
        return "has another hard link, through which another name reaches it: remove the other link, or move the "
               "file away, and try again";
    case FileCheckFailure::mountPoint:
        return "is another file system mounted there, which may show any owner it likes: unmount it, or move it "
               "away, and try again";
    }
    // Reached only by a value outside the listed cases; without it the function could end without
    // returning.
    return "failed a safety check";
}

} // namespace

std::optional<std::string> UnsafeFileError::errorDescription() const {
    return fmt::format("{} {}", path(), unsafeFileFault(failure_));
}

void require(const FileStatus& status, const FileRequirements& requirements, const std::string& path) {
    if (auto failure = requirements.violation(status)) throw UnsafeFileError(*failure, path);
}

} // namespace platform::fs
