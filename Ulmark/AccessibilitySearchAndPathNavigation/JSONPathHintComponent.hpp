#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace ulmark {

// One step of a path hint in its JSON form: which attribute must hold which value, how deep to
// look for it and how to compare. Its match type is the one comparison vocabulary of the whole
// search layer.
struct JSONPathHintComponent {
#define ULMARK_MATCH_TYPE_CASES(X)                                                                           \
    X(exact, "exact") X(contains, "contains") X(regex, "regex") X(containsAny, "containsAny")                \
        X(prefix, "prefix") X(suffix, "suffix")
    PLATFORM_NESTED_ENUM(MatchType, ULMARK_MATCH_TYPE_CASES)
#undef ULMARK_MATCH_TYPE_CASES

    std::string attribute;
    std::string value;
    std::optional<std::int64_t> depth{};
    std::optional<MatchType> matchType{};

    // The accessibility attribute a short alias names ("title", "ID", "domclass" in any letter
    // case); nothing for any other attribute, an accessibility attribute name included.
    std::optional<std::string> axAttributeName() const;
    // {axAttributeName: value}; nothing when the attribute is no alias.
    std::optional<std::map<std::string, std::string>> simpleCriteria() const;
    // "<attribute>:<value>" with the alias resolved when it is one ("AXTitle:Save").
    std::string descriptionForLog() const;

    // "attribute", "value", then "depth" and "matchType" only when present. Reading requires the
    // two texts; a null depth or match type reads as absent, an unknown match type fails.
    void encode(platform::json::Encoder& encoder) const;
    static JSONPathHintComponent decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "JSONPathHintComponent";
};

} // namespace ulmark
