#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TovikAutomationKit/ElementDetection/DetectedElement.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionResult.hpp"

namespace tovik::automation {

// The elements of a detection result that a text names, in group order (buttons, text fields,
// links, images, groups, sliders, checkboxes, menus, other), at most `limit` of them. The query
// is trimmed and lower-cased; an element matches when its label, value or "title",
// "description", "identifier" or "placeholder" attribute, trimmed and lower-cased, contains it.
// Recognised text never matches: it is evidence, not something to act on. A blank query or a
// limit below 1 finds nothing.
std::vector<DetectedElement> findDetectedElements(const std::string& matching,
                                                  const ElementDetectionResult& in, std::int64_t limit);

} // namespace tovik::automation
