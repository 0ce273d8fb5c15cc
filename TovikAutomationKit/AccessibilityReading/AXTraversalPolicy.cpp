#include "TovikAutomationKit/AccessibilityReading/AXTraversalPolicy.hpp"

namespace tovik::automation::AXTraversalPolicy {

bool shouldAttemptWebFocusFallback(std::int64_t attempt, bool allowWebFocus, std::int64_t detectedElementCount,
                                   bool hasTextField) {
    return allowWebFocus && attempt < 2 && !hasTextField && detectedElementCount <= 20;
}

} // namespace tovik::automation::AXTraversalPolicy
