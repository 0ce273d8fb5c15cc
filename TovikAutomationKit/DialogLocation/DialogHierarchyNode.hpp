#pragma once

#include <vector>

#include "TovikAutomationKit/AccessibilityReading/DialogElementEvidence.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// One node of a dialog hierarchy: what classifies it and its direct children, attached sheets
// first, each element once.
struct DialogHierarchyNode {
    DialogElementEvidence evidence;
    std::vector<ulmark::Element> children;
};

} // namespace tovik::automation
