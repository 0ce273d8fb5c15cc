/*
 * Gives the snapshot file service a single error type whose cases carry just the data their text
 * may need. Callers build a case through the static functions, which wrap the matching payload
 * struct in the error; the numeric code is then read from whichever payload is held.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// The snapshot file service's own error. Its description is the only text it gives.
class FileServiceError final : public platform::Error {
public:
    struct SnapshotNotFound {
        std::string id;
        bool operator==(const SnapshotNotFound&) const = default;
    };
    struct DirectoryNotFound {
        std::string url;
        bool operator==(const DirectoryNotFound&) const = default;
    };
    struct InsufficientPermissions {
        std::string url;
        bool operator==(const InsufficientPermissions&) const = default;
    };
    struct FileSystemError {
        std::string text;
        bool operator==(const FileSystemError&) const = default;
    };
    // Carries no ID, so two of these errors compare equal whatever name was rejected, and the text
    // cannot quote it.
    struct InvalidSnapshotID {
        bool operator==(const InvalidSnapshotID&) const = default;
    };
    struct InvalidRetentionHours {
        bool operator==(const InvalidRetentionHours&) const = default;
    };

    // Takes the string by value and moves it on, so a caller passing a temporary pays for no copy.
    static FileServiceError snapshotNotFound(std::string id) {
        return FileServiceError(SnapshotNotFound{std::move(id)});
    }
    static FileServiceError directoryNotFound(std::string url) {
        return FileServiceError(DirectoryNotFound{std::move(url)});
    }
    static FileServiceError insufficientPermissions(std::string url) {
        return FileServiceError(InsufficientPermissions{std::move(url)});
    }
    static FileServiceError fileSystemError(std::string text) {
        return FileServiceError(FileSystemError{std::move(text)});
    }
    static FileServiceError invalidSnapshotID() { return FileServiceError(InvalidSnapshotID{}); }
    static FileServiceError invalidRetentionHours() { return FileServiceError(InvalidRetentionHours{}); }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage_.index()); }

    // code() is the index of the held case, so the order here matters: SnapshotNotFound gives 0
    // and InvalidRetentionHours 5. A case inserted in the middle renumbers those after it.
    PLATFORM_PAYLOAD_ACCESSORS(FileServiceError, SnapshotNotFound, DirectoryNotFound, InsufficientPermissions,
                               FileSystemError, InvalidSnapshotID, InvalidRetentionHours)
};

} // namespace tovik::automation
