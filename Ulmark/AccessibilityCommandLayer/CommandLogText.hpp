#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Locator.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"

// How the command runner's log lines show the values of a command. Diagnostic texts only.

namespace ulmark {

// The application selector, or "focused" when there is none.
std::string commandAppText(const std::optional<std::string>& appIdentifier);
// Optional("<text>") or nil, so that an absent value never reads like a present one.
std::string optionalCommandText(const std::optional<std::string>& text);
std::string optionalCommandText(const std::optional<AnyCodable>& value);
std::string optionalCommandText(const std::optional<bool>& value);
std::string optionalCommandText(const std::optional<std::int64_t>& value);
// The locator's compact JSON.
std::string commandLocatorText(const Locator& locator);
// "[<x>, <y>]", each coordinate the shortest decimal that reads back ("10.0").
std::string commandPointText(platform::Point point);
// The names joined with ", ".
std::string commandNamesText(const std::vector<std::string>& names);

} // namespace ulmark
