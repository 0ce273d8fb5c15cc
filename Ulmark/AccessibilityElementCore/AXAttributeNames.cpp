#include "Ulmark/AccessibilityElementCore/AXAttributeNames.hpp"

namespace ulmark::AXAttributeNames {

const std::set<std::string, std::less<>>& parameterizedAttributes() {
    // Never destroyed: detached accessibility workers may still consult it at exit.
    static const auto* names = new std::set<std::string, std::less<>>{
        "AXStringForRange", "AXRangeForLine",        "AXRangeForPosition",         "AXRangeForIndex",
        "AXBoundsForRange", "AXRTFForRange",         "AXAttributedStringForRange", "AXStyleRangeForIndex",
        "AXLineForIndex",   "AXCellForColumnAndRow", "AXActionDescription",
    };
    return *names;
}

} // namespace ulmark::AXAttributeNames
