#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"

namespace platform::fs {

#define PLATFORM_FILE_CHECK_FAILURE_CASES(X)                                                   \
    X(wrongType, "wrongType") X(wrongOwner, "wrongOwner") X(forbiddenPermissions, "forbiddenPermissions") \
    X(unexpectedPermissions, "unexpectedPermissions") X(multipleLinks, "multipleLinks")               \
    X(mountPoint, "mountPoint")
PLATFORM_ENUM(FileCheckFailure, PLATFORM_FILE_CHECK_FAILURE_CASES)
#undef PLATFORM_FILE_CHECK_FAILURE_CASES

// What an opened file must be before it is trusted. Checked on the open descriptor, so the
// answer is about the file that will be used and not about whatever the name points at later.
struct FileRequirements {
    std::optional<FileType> type;
    std::optional<std::uint32_t> owner;
    // Permission bits the file must not have (022: nobody else may write; 077: nobody else may
    // do anything).
    std::uint32_t forbiddenPermissions = 0;
    std::optional<std::uint32_t> exactPermissions;
    // A second hard link would let another name, possibly in another directory, reach the file.
    bool singleLink = false;

    // The first requirement `status` breaks, checked in member order.
    std::optional<FileCheckFailure> violation(const FileStatus& status) const;

    // A directory of the effective user without the `forbidden` bits.
    static FileRequirements userDirectory(std::uint32_t forbidden);
    // A regular file of the effective user with exactly one link.
    static FileRequirements userFile();
};

// A file that fails its requirements. It is a permission failure (EACCES) in the POSIX
// domain, so callers that report errno values report it as one; `failure` says which rule.
class UnsafeFileError : public PosixError {
public:
    UnsafeFileError(FileCheckFailure failure, std::string path);

    FileCheckFailure failure() const { return failure_; }
    std::optional<std::string> errorDescription() const override;

private:
    FileCheckFailure failure_;
};

// Throws UnsafeFileError when `status` breaks `requirements`.
void require(const FileStatus& status, const FileRequirements& requirements, const std::string& path);

} // namespace platform::fs
