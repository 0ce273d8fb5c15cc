#include "TovikAutomationKit/AccessibilityReading/DetachedDeadlineBudgets.hpp"

#include <algorithm>

#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

double DetachedDeadlineBudgets::seconds(std::chrono::nanoseconds duration) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto rest = duration - whole;
    const double attoseconds = static_cast<double>(rest.count()) * 1e9;
    return static_cast<double>(whole.count()) + attoseconds / 1e18;
}

DetachedDeadlineBudgets::WindowEnumerationBudget DetachedDeadlineBudgets::windowEnumeration(double timeout) {
    // NaN is held to the floor as well (std::max keeps its first argument when the comparison
    // fails).
    const double outer = timeout > 0.001 ? timeout : 0.001;
    double margin = 0.1 * outer;
    if (margin < 0.01)
        margin = 0.01;
    if (margin >= 0.25)
        margin = 0.25;
    return {outer, std::max(outer - margin, 0.001)};
}

std::optional<double> DetachedDeadlineBudgets::remainingSeconds(Instant deadline, Instant now) {
    if (now >= deadline)
        return std::nullopt;
    return seconds(deadline - now);
}

double DetachedDeadlineBudgets::remainingInventoryTime(Instant until, Instant now) {
    const std::optional<double> left = remainingSeconds(until, now);
    if (!left)
        throw CaptureError::detectionTimedOut(1.0);
    return std::min(*left, 1.0);
}

} // namespace tovik::automation
