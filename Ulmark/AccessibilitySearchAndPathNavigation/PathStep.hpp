#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Criterion.hpp"

namespace ulmark {

// One step of a path walked down from a root: the criteria a descendant must meet, with the
// step's default comparison, whether all or one of them must hold and how deep below each child
// the step may look. Users read an absent match type as exact and an absent flag as true.
struct PathStep {
    using MatchType = JSONPathHintComponent::MatchType;

    std::vector<Criterion> criteria;
    std::optional<MatchType> matchType{};
    std::optional<bool> matchAllCriteria{};
    std::optional<std::int64_t> maxDepthForStep{};

    // "criteria" always; "matchType", "matchAllCriteria" and "max_depth_for_step" (snake case,
    // unlike the others) only when present.
    void encode(platform::json::Encoder& encoder) const;
    static PathStep decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "PathStep";

    // "[Criteria: (AXRole:AXButton(exact), AXTitle:OK(contains)), MatchType: exact, MatchAll:
    // true, Depth: 3]", the depth part only when there is a depth.
    std::string descriptionForLog() const;
};

} // namespace ulmark
