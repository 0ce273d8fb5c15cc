#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"

namespace ulmark {

// One attribute test of a search: the attribute (or reserved key) to look at, the expected
// text and, optionally, how to compare. Fixed once built.
class Criterion {
public:
    using MatchType = JSONPathHintComponent::MatchType;

    Criterion(std::string attribute, std::string value, std::optional<MatchType> matchType = std::nullopt)
        : attribute_(std::move(attribute)), value_(std::move(value)), matchType_(matchType) {}

    const std::string& attribute() const { return attribute_; }
    const std::string& value() const { return value_; }
    // Absent: the match type the caller gives for the whole list applies.
    std::optional<MatchType> matchType() const { return matchType_; }

    // "attribute" and "value" always, "matchType" only when present.
    void encode(platform::json::Encoder& encoder) const;
    static Criterion decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "Criterion";

private:
    std::string attribute_;
    std::string value_;
    std::optional<MatchType> matchType_;
};

} // namespace ulmark
