#include "Ulmark/AccessibilityObserversAndNotifications/ObserverWaitClock.hpp"

namespace ulmark {

namespace {

class ContinuousWaitClock final : public ObserverWaitClock {
public:
    Instant now() const override { return platform::ContinuousClock::now(); }
    platform::Deadline waitDeadline(const platform::Deadline& deadline) const override { return deadline; }
    Alarm arm(const platform::Deadline&, std::function<void()>) const override { return Alarm(); }
};

} // namespace

const std::shared_ptr<const ObserverWaitClock>& ObserverWaitClock::continuous() {
    // Detached workers may read it at any time, so it is never destroyed.
    static const auto* clock = new std::shared_ptr<const ObserverWaitClock>(std::make_shared<ContinuousWaitClock>());
    return *clock;
}

} // namespace ulmark
