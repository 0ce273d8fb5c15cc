#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalOptions.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathStep.hpp"

// The root element of a running application, and the walk down from an element one path step at
// a time. Main domain only; nothing fails, a failure is an absent result after its log line.

namespace ulmark {

// The application an identifier names (bundle identifier, name, path, "focused" or a decimal
// process id), or nothing when no running application matches.
std::optional<Element> getApplicationElement(std::string_view for_);
// The application element of a process id, made even when no process has that id.
std::optional<Element> getApplicationElement(std::int32_t for_);

// For each step in turn: the children of the current element are searched one after another,
// each child's subtree down to the step's depth (1 unless given) completely before the next
// child, and the first element meeting the step's criteria becomes current. Nothing when an
// element has no children or a step finds no match. `debugSearch` changes nothing.
std::optional<Element> findDescendantAtPath(const Element& currentRoot, const std::vector<PathStep>& pathComponents,
                                            bool debugSearch, const AXTraversalOptions& traversalOptions);

} // namespace ulmark
