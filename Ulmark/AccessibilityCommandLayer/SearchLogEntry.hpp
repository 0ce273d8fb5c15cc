#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace ulmark {

// One element a search visited, in a compact JSON form with abbreviated keys. Fixed once built.
class SearchLogEntry {
public:
    // The JSON keys, one per field.
#define ULMARK_SEARCH_LOG_ENTRY_KEYS(X)                                                                      \
    X(depth, "d") X(elementRole, "eR") X(elementTitle, "eT") X(elementIdentifier, "eI") X(maxDepth, "mD")    \
        X(criteria, "c") X(status, "s") X(isMatch, "iM")
    PLATFORM_NESTED_ENUM(CodingKeys, ULMARK_SEARCH_LOG_ENTRY_KEYS)
#undef ULMARK_SEARCH_LOG_ENTRY_KEYS

    SearchLogEntry(std::int64_t depth, std::optional<std::string> elementRole, std::optional<std::string> elementTitle,
                   std::optional<std::string> elementIdentifier, std::int64_t maxDepth,
                   std::optional<std::map<std::string, std::string>> criteria, std::string status,
                   std::optional<bool> isMatch);

    std::int64_t depth() const { return depth_; }
    const std::optional<std::string>& elementRole() const { return elementRole_; }
    const std::optional<std::string>& elementTitle() const { return elementTitle_; }
    const std::optional<std::string>& elementIdentifier() const { return elementIdentifier_; }
    std::int64_t maxDepth() const { return maxDepth_; }
    const std::optional<std::map<std::string, std::string>>& criteria() const { return criteria_; }
    const std::string& status() const { return status_; }
    std::optional<bool> isMatch() const { return isMatch_; }

    // The keys in field order; "d", "mD" and "s" always, the others only when present.
    void encode(platform::json::Encoder& encoder) const;
    static SearchLogEntry decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "SearchLogEntry";

private:
    std::int64_t depth_;
    std::optional<std::string> elementRole_;
    std::optional<std::string> elementTitle_;
    std::optional<std::string> elementIdentifier_;
    std::int64_t maxDepth_;
    std::optional<std::map<std::string, std::string>> criteria_;
    std::string status_;
    std::optional<bool> isMatch_;
};

} // namespace ulmark
