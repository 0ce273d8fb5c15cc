#include "Platform/Core/Files/FileRequirements.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "Platform/Core/Files/UserDirectories.hpp"

namespace platform::fs {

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

std::optional<std::string> UnsafeFileError::errorDescription() const {
    return fmt::format("unsafe file {}: {}", path(), rawValue(failure_));
}

void require(const FileStatus& status, const FileRequirements& requirements, const std::string& path) {
    if (auto failure = requirements.violation(status)) throw UnsafeFileError(*failure, path);
}

} // namespace platform::fs
