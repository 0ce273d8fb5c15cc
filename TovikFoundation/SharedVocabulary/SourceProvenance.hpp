#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The source commit a build or a peer reports, taken only when it is a full commit hash.
class SourceProvenance {
public:
    SourceProvenance() = delete;

    static constexpr std::string_view unknownCommit = "unknown";

    // The value unchanged when it is exactly 40 lower-case hexadecimal digits; nothing
    // otherwise (no trimming, no case folding, no abbreviated hashes).
    static std::optional<std::string> exactCommit(std::optional<std::string_view> value);
    // `exactCommit(value)`, or "unknown".
    static std::string normalizedCommit(std::optional<std::string_view> value);
};

} // namespace tovik
