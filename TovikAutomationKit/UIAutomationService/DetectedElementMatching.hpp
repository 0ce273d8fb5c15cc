#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TovikAutomationKit/ElementDetection/DetectedElement.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionResult.hpp"

namespace tovik::automation {

// The one free-text match over the elements of a detection result: the query, trimmed and
// lower-cased, found in any of an element's texts (label, value, then the title, description,
// identifier and placeholder attributes, each trimmed and lower-cased). Pure functions.
struct DetectedElementMatching {
    DetectedElementMatching() = delete;

    // At most `limit` matches, in group order (buttons, text fields, links, images, groups,
    // sliders, checkboxes, menus, other); OCR text records never match, and an empty query
    // matches nothing.
    static std::vector<DetectedElement>
    findDetectedElements(const std::string& matching, const ElementDetectionResult& in, std::int64_t limit);
};

} // namespace tovik::automation
