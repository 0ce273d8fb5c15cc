#include "TovikAutomationKit/AccessibilityReading/DetachedReadClock.hpp"

#include <utility>

#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"

namespace tovik::automation {

DetachedReadClock::Clock DetachedReadClock::boundedByOperation(Clock budget, const Clock& deadlineClock) {
    return bounded(std::move(budget), desktopOperationDeadline().get(), deadlineClock);
}

DetachedReadClock::Clock DetachedReadClock::bounded(Clock budget,
                                                    const std::optional<platform::Deadline>& limit,
                                                    const Clock& limitClock) {
    const std::optional<platform::Deadline::TimePoint> instant = limit ? limit->instant() : std::nullopt;
    if (!instant)
        return budget;
    return platform::DeadlineClock::limitedBy(std::move(budget), limitClock, *instant);
}

} // namespace tovik::automation
