#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik::automation {

// Confines snapshot directories to direct children of a snapshot root: every name or file
// state that could lead outside the root is refused, and the directories this producer owns or
// cleaning may remove are recognised. Stateless; any thread. Links are never followed.
class SnapshotPathValidator {
public:
    SnapshotPathValidator() = delete;

    static constexpr std::string_view markerFileName = ".producer-bound-reference";
    static constexpr std::string_view recordFileName = "snapshot.json";
    static constexpr std::string_view stagingPrefix = ".pending-";

    // root/name, standardized, when `name` is one safe path component (no control or format
    // character) and root/name is a real directory or does not exist yet.
    static std::optional<std::string> directChildURL(const std::string& name, const std::string& root);
    // As `directChildURL`, for a valid snapshot reference whose directory carries a regular
    // marker holding exactly the reference's bytes.
    static std::optional<std::string> producerOwnedDirectChildURL(const std::string& name,
                                                                  const std::string& root);
    // A producer-owned snapshot, a ".pending-<UPPER-CASE UUID>" staging directory, or a legacy
    // directory holding a regular "snapshot.json".
    static std::optional<std::string> cleanupEligibleDirectChildURL(const std::string& name,
                                                                    const std::string& root);

    // Thirteen ASCII digits, "-", four ASCII digits.
    static bool isLegacyTimestampSnapshotID(std::string_view name);
    // ".pending-" followed by a UUID in its canonical upper-case text.
    static bool isStagingDirectoryName(std::string_view name);
    // Whether `name` in `directory` is a regular file itself (a link is not followed).
    static bool isRegularFile(const std::string& directory, std::string_view name);
};

} // namespace tovik::automation
