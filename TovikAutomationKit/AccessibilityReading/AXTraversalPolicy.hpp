#pragma once

#include <cstdint>

namespace tovik::automation::AXTraversalPolicy {

// Whether detection should try once more with web content focused: only while allowed, before
// the second attempt, when no text field was found among at most 20 elements.
bool shouldAttemptWebFocusFallback(std::int64_t attempt, bool allowWebFocus, std::int64_t detectedElementCount,
                                   bool hasTextField);

} // namespace tovik::automation::AXTraversalPolicy
