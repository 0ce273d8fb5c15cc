#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalExecutionPolicy.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalOptions.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Criterion.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/ElementVisitor.hpp"

// A visitor driven over the accessibility tree: the bounded depth-first walk, descending only
// into container roles unless the options scan everything, within the options' time budget.
// Main domain only.

namespace ulmark {

// The roles the walk descends into when `scanAll` is false.
const std::set<std::string>& containerRoles();

// Runs `visitor` from `element` at `currentDepth` down to `maxDepth`; answers the number of
// distinct elements visited, the start element included. A budget that runs out ends the walk
// with a warning; the visitor keeps what it found until then.
std::int64_t runTraversal(const Element& element, ElementVisitor& visitor, std::int64_t currentDepth,
                          std::int64_t maxDepth, const AXTraversalExecutionPolicy& executionPolicy);

// As `runTraversal` on the continuous clock, dropping the count. Without options, the
// process-wide defaults are read once.
void traverseAndSearch(const Element& element, ElementVisitor& visitor, std::int64_t currentDepth,
                       std::int64_t maxDepth, const AXTraversalOptions& traversalOptions);
void traverseAndSearch(const Element& element, ElementVisitor& visitor, std::int64_t currentDepth,
                       std::int64_t maxDepth);

// Every element of the walk that meets all criteria (every element without criteria), hidden
// subtrees left out unless `includeIgnored`, in visiting order. The options' first-match switch
// plays no part.
std::vector<Element> collectAllElements(const Element& from, const std::optional<std::vector<Criterion>>& matching,
                                        std::int64_t maxDepth, bool includeIgnored,
                                        const AXTraversalOptions& traversalOptions);
std::vector<Element> collectAllElements(const Element& from, const std::optional<std::vector<Criterion>>& matching,
                                        std::int64_t maxDepth, bool includeIgnored);

// "[AXRole:AXButton, match:exact], [AXTitle:OK, match:contains]", or "none".
std::string describeCriteria(const std::vector<Criterion>& criteria);

} // namespace ulmark
