#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalExecutionPolicy.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalOptions.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Locator.hpp"

// Finding the element a locator names: its path hint walked from the start element first, then
// the subtree below the element reached searched depth-first, the base element itself first,
// for the first element meeting the criteria, within the depth limit and the time budget. The
// answer is the element or one error text; nothing throws. Main domain only.

namespace ulmark {

// Exactly one of the two is present.
struct FindTargetElementResult {
    std::optional<Element> element;
    std::optional<std::string> error;
};

// `clock` measures the criteria search's budget (the continuous clock unless a test gives one).
FindTargetElementResult findTargetElement(const Element& startingFrom, std::string_view targetDescription,
                                          const Locator& locator, std::int64_t maxDepthForSearch,
                                          const AXTraversalOptions& traversalOptions,
                                          const AXTraversalExecutionPolicy::Clock& clock =
                                              AXTraversalExecutionPolicy::systemUptime);
// From the application the identifier names; "Application not found or not accessible: <id>"
// when there is none.
FindTargetElementResult findTargetElement(std::string_view for_, const Locator& locator,
                                          std::int64_t maxDepthForSearch, const AXTraversalOptions& traversalOptions,
                                          const AXTraversalExecutionPolicy::Clock& clock =
                                              AXTraversalExecutionPolicy::systemUptime);
// With the process-wide defaults, read once.
FindTargetElementResult findTargetElement(std::string_view for_, const Locator& locator,
                                          std::int64_t maxDepthForSearch);

} // namespace ulmark
