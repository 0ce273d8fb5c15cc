#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// What the snapshot stores report: a malformed reference, an unreadable record version, a
// storage failure with its message, and the three "nothing usable" answers.
class SnapshotError final : public platform::Error {
public:
    struct InvalidSnapshotReference { std::string text; bool operator==(const InvalidSnapshotReference&) const = default; };
    struct VersionMismatch {
        std::int64_t found;
        std::int64_t expected;
        bool operator==(const VersionMismatch&) const = default;
    };
    struct StorageError { std::string message; bool operator==(const StorageError&) const = default; };
    struct SnapshotNotFound { bool operator==(const SnapshotNotFound&) const = default; };
    struct NoValidSnapshotFound { bool operator==(const NoValidSnapshotFound&) const = default; };
    struct CorruptedData { bool operator==(const CorruptedData&) const = default; };

    static SnapshotError invalidSnapshotReference(std::string text) {
        return SnapshotError(InvalidSnapshotReference{std::move(text)});
    }
    static SnapshotError versionMismatch(std::int64_t found, std::int64_t expected) {
        return SnapshotError(VersionMismatch{found, expected});
    }
    static SnapshotError storageError(std::string message) { return SnapshotError(StorageError{std::move(message)}); }
    static SnapshotError snapshotNotFound() { return SnapshotError(SnapshotNotFound{}); }
    static SnapshotError noValidSnapshotFound() { return SnapshotError(NoValidSnapshotFound{}); }
    static SnapshotError corruptedData() { return SnapshotError(CorruptedData{}); }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers enumeration errors.
    std::int64_t code() const override;

    PLATFORM_PAYLOAD_ACCESSORS(SnapshotError, InvalidSnapshotReference, VersionMismatch, StorageError,
                               SnapshotNotFound, NoValidSnapshotFound, CorruptedData)
};

} // namespace tovik::automation
