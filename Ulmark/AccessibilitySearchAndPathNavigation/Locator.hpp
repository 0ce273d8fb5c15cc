#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Criterion.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"

namespace ulmark {

// The element a command means: criteria searched for below the root, optionally after walking
// a path hint down from the application. The last four fields travel with the record and
// change no search.
struct Locator {
    // True or absent: every criterion must match; false: one suffices.
    std::optional<bool> matchAll{};
    std::vector<Criterion> criteria;
    std::optional<std::vector<JSONPathHintComponent>> rootElementPathHint{};
    std::optional<std::map<std::string, std::string>> descendantCriteria{};
    std::optional<std::string> requireAction{};
    std::optional<std::string> computedNameContains{};
    std::optional<bool> debugPathSearch{};

    // The path hint is written as "path_from_root" and read from "path_from_root", or from
    // "pathFromRoot" when the former is missing or null. "criteria" is always written; missing
    // or null it reads as an empty list.
    void encode(platform::json::Encoder& encoder) const;
    static Locator decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "Locator";
};

} // namespace ulmark
