#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ulmark/AccessibilityElementCore/Element.hpp"

// Navigation by a text path hint: one segment ("key:value, key:value") per step down from a
// start element. A step moves to the first child that meets all of the segment's criteria, or
// stays on the current element when it meets them itself; otherwise navigation fails. Keys are
// passed to the criteria matching as written. Every step is traced in the accessibility log.
// Main domain only.

namespace ulmark {

// The element the hint leads to. A first segment "application" (any letter case) keeps the
// start element; `maxDepth` bounds the number of segments taken, that one included.
std::optional<Element> navigateToElement(const Element& from, const std::vector<std::string>& pathHint,
                                         std::int64_t maxDepth);
// One step: a matching child, else the current element when it matches, else nothing.
std::optional<Element> processPathComponent(const Element& currentElement, std::string_view pathComponentString,
                                            const std::map<std::string, std::string>& criteriaToMatch,
                                            std::string_view currentPathSegmentForLog);
// The element's children, logging when there are none to read or none at all.
std::optional<std::vector<Element>> getChildrenFromElement(const Element& element);
std::optional<Element> findMatchingChild(const Element& parentElement,
                                         const std::map<std::string, std::string>& criteriaToMatch,
                                         std::string_view pathComponentForLog);
// Every entry matches, in key order: "AXDOMClassList" keys (any letter case) by contains,
// every other key exactly. Not the criterion-list rule of the criteria matching.
bool elementMatchesAllCriteria(const Element& element, const std::map<std::string, std::string>& criteria,
                               std::string_view forPathComponent);
void logNoMatchFound(const Element& currentElement, std::string_view pathComponentString,
                     const std::map<std::string, std::string>& criteriaToMatch,
                     std::string_view currentPathSegmentForLog);

} // namespace ulmark
