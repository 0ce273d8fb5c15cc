#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"

namespace tovik::automation {

// The elements of a detection result that a text names, by `ElementQueryChooser`, in group order
// (buttons, text fields, links, images, groups, sliders, checkboxes, menus, other): every one
// whose label, value or "title", "description", "identifier" or "placeholder" attribute equals
// it (trimmed, then lower-cased too), else the ones whose text begins with it as whole words
// (`equal` false), none where the one such element's text runs on past it or says more.
// Recognised text never matches: it is evidence, not something to act on. A blank query finds
// nothing.
struct DetectedElementQueryMatches {
    std::vector<DetectedElement> elements;
    bool equal = false;
};
DetectedElementQueryMatches findDetectedElements(const std::string& matching, const ElementDetectionResult& in);

// The element a text names: the first equal one, or the one that begins with it. Throws
// `TovikError::ambiguousElement` for two that only begin with it.
std::optional<DetectedElement> chooseDetectedElement(const std::string& matching, const ElementDetectionResult& in);

// How well an element answers a query (trimmed and lower-cased), for a road's ranking of the
// elements equal to it.
using DetectedElementQueryScore = std::function<std::int64_t(const DetectedElement&, const std::string& normalized)>;

// The enabled element a text names by its label, value or the named attributes (recognised text
// never): of several equal ones the best by `score`, then the higher on screen, then the first
// met. Throws `TovikError::ambiguousElement` for two that only begin with it.
std::optional<DetectedElement> chooseScoredDetectedElement(const std::string& matching, const ElementDetectionResult& in,
                                                           const std::vector<std::string_view>& attributes,
                                                           const DetectedElementQueryScore& score);

} // namespace tovik::automation
