#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace platform::fs {

// How the faults of one kind of private lock are told, in the words of the system whose lock it
// is: "<failedDuring><operation><place><path>: <detail>", "<unsafeDirectory><path>",
// "<unsafeLockFile><path>" and "<timedOut><path>.". Each owner keeps its wording for the life of
// the program, so that its errors can name it wherever they travel.
struct PrivateLockWording {
    std::string failedDuring;
    std::string place;
    std::string unsafeDirectory;
    std::string unsafeLockFile;
    std::string timedOut;
    friend bool operator==(const PrivateLockWording&, const PrivateLockWording&) = default;
};

// What can go wrong with a private lock directory and the lock files in it (PrivateLockDirectory):
// the directory cannot be made, a system call on it or on a file fails, either is not what it
// must be, or the lock is not had in time.
class PrivateLockError : public platform::Error {
public:
    struct FileSystem {
        std::string operation;
        std::string path;
        std::string message;
        // The error number behind `message`, for callers that report faults as POSIX errors.
        std::int32_t code = 0;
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

    static PrivateLockError fileSystem(const PrivateLockWording& wording, std::string operation, std::string path,
                                       std::string message, std::int32_t code = 0) {
        return PrivateLockError(FileSystem{std::move(operation), std::move(path), std::move(message), code}, wording);
    }
    static PrivateLockError systemCall(const PrivateLockWording& wording, std::string operation, std::string path,
                                       std::int32_t code) {
        return PrivateLockError(SystemCall{std::move(operation), std::move(path), code}, wording);
    }
    static PrivateLockError unsafeDirectory(const PrivateLockWording& wording, std::string path) {
        return PrivateLockError(UnsafeDirectory{std::move(path)}, wording);
    }
    static PrivateLockError unsafeLockFile(const PrivateLockWording& wording, std::string path) {
        return PrivateLockError(UnsafeLockFile{std::move(path)}, wording);
    }
    static PrivateLockError lockTimeout(const PrivateLockWording& wording, std::string path) {
        return PrivateLockError(LockTimeout{std::move(path)}, wording);
    }

    const PrivateLockWording& wording() const { return *wording_; }
    // The error number a POSIX-minded caller reports: the failing call's, EACCES for a file or
    // directory that is not what it must be, ETIMEDOUT for a time-out.
    std::int32_t errorNumber() const;

    std::optional<std::string> errorDescription() const override;
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }

    friend bool operator==(const PrivateLockError& a, const PrivateLockError& b) {
        return a.storage() == b.storage() && a.wording() == b.wording();
    }

    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(PrivateLockError, FileSystem, SystemCall, UnsafeDirectory,
                                                UnsafeLockFile, LockTimeout)

private:
    template <typename Case>
    PrivateLockError(Case value, const PrivateLockWording& wording) : storage_(std::move(value)), wording_(&wording) {}
    const PrivateLockWording* wording_ = nullptr;
};

} // namespace platform::fs
