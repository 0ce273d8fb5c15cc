#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Faults of the lane coordinator's directory and lock files, and the refusal of a nested
// acquisition. Waiting too long is not one of them: that is reported as a refused desktop action.
class DesktopOperationLaneError : public platform::Error {
public:
    struct FileSystem {
        std::string operation;
        std::string path;
        std::string message;
        friend bool operator==(const FileSystem&, const FileSystem&) = default;
    };
    struct SystemCall {
        std::string operation;
        std::string path;
        std::int32_t code = 0;
        friend bool operator==(const SystemCall&, const SystemCall&) = default;
    };
    struct UnsafeDirectory {
        std::string path;
        friend bool operator==(const UnsafeDirectory&, const UnsafeDirectory&) = default;
    };
    struct UnsafeLockFile {
        std::string path;
        friend bool operator==(const UnsafeLockFile&, const UnsafeLockFile&) = default;
    };
    struct LockTimeout {
        std::string path;
        friend bool operator==(const LockTimeout&, const LockTimeout&) = default;
    };
    struct NestedAcquisition {
        std::string domain;
        friend bool operator==(const NestedAcquisition&, const NestedAcquisition&) = default;
    };

    static DesktopOperationLaneError fileSystem(std::string operation, std::string path, std::string message) {
        return DesktopOperationLaneError(FileSystem{std::move(operation), std::move(path), std::move(message)});
    }
    static DesktopOperationLaneError systemCall(std::string operation, std::string path, std::int32_t code) {
        return DesktopOperationLaneError(SystemCall{std::move(operation), std::move(path), code});
    }
    static DesktopOperationLaneError unsafeDirectory(std::string path) {
        return DesktopOperationLaneError(UnsafeDirectory{std::move(path)});
    }
    static DesktopOperationLaneError unsafeLockFile(std::string path) {
        return DesktopOperationLaneError(UnsafeLockFile{std::move(path)});
    }
    static DesktopOperationLaneError lockTimeout(std::string path) {
        return DesktopOperationLaneError(LockTimeout{std::move(path)});
    }
    static DesktopOperationLaneError nestedAcquisition(std::string domain) {
        return DesktopOperationLaneError(NestedAcquisition{std::move(domain)});
    }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }

    PLATFORM_PAYLOAD_ACCESSORS(DesktopOperationLaneError, FileSystem, SystemCall, UnsafeDirectory, UnsafeLockFile,
                               LockTimeout, NestedAcquisition)
};

} // namespace tovik::automation
