/*
 * Gives each file service error its text, putting in the id, path or detail the case carries; the
 * two invalid-input cases have fixed texts that state the accepted form or range.
 */
#include "TovikAutomationKit/SnapshotStore/FileServiceError.hpp"

namespace tovik::automation {

std::optional<std::string> FileServiceError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const SnapshotNotFound& c) { return "Snapshot '" + c.id + "' not found"; },
        [](const DirectoryNotFound& c) { return "Directory not found: " + c.url; },
        [](const InsufficientPermissions& c) { return "Insufficient permissions to access: " + c.url; },
        [](const FileSystemError& c) { return "File system error: " + c.text; },
        [](const InvalidSnapshotID&) {
            // Made a `std::string` to match the lambdas that concatenate; a bare literal would
            // give this one a different return type.
            return std::string(
                "Invalid snapshot ID: expected ps1_ plus 32 lowercase hex digits, or a cleanup-only "
                "legacy timestamp in 1234567890123-1234 form");
        },
        [](const InvalidRetentionHours&) {
            return std::string("Retention hours must be a positive number of hours");
        },
    });
}

} // namespace tovik::automation
