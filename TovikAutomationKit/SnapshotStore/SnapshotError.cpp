#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"

#include <string>

namespace tovik::automation {

std::optional<std::string> SnapshotError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const InvalidSnapshotReference& c) {
            return "Invalid snapshot reference '" + c.text +
                   "'; expected ps1_ followed by 32 lowercase hexadecimal digits";
        },
        [](const VersionMismatch& c) {
            return "Snapshot version mismatch (found: " + std::to_string(c.found) +
                   ", expected: " + std::to_string(c.expected) + ")";
        },
        [](const StorageError& c) { return "Storage error: " + c.message; },
        [](const SnapshotNotFound&) { return std::string("Snapshot not found or expired"); },
        [](const NoValidSnapshotFound&) {
            return std::string("No valid snapshot found. Create a new snapshot first.");
        },
        [](const CorruptedData&) { return std::string("Snapshot data is corrupted"); },
    });
}

std::int64_t SnapshotError::code() const { return static_cast<std::int64_t>(storage_.index()); }

} // namespace tovik::automation
