#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Beyond this the continuous clock cannot hold the instant.
constexpr double kDialogDeadlineCapSeconds = 18446744073.0;

DialogOperationDeadline boundedDialogDeadline(double timeoutSeconds, const std::string& operationName,
                                              DialogOperationDeadline::TimePoint now,
                                              DialogOperationDeadline::Clock clock) {
    if (!std::isfinite(timeoutSeconds) || !(timeoutSeconds > 0))
        throw TovikError::invalidInput("Dialog operation timeout must be finite and greater than zero");
    DialogOperationDeadline candidate{
        platform::Deadline::afterSeconds(std::min(timeoutSeconds, kDialogDeadlineCapSeconds), now),
        timeoutSeconds, operationName, std::move(clock)};
    const std::optional<DialogOperationDeadline> enclosing = DialogOperationDeadline::current();
    if (!enclosing)
        return candidate;
    // Instants of two clocks cannot be compared: what is left of each, on its own, can.
    const bool enclosingEndsFirst =
        enclosing->clock == candidate.clock
            ? platform::Deadline::earliest(enclosing->deadline, candidate.deadline) == enclosing->deadline
            : enclosing->remainingSeconds() <= candidate.remainingSeconds(now);
    return enclosingEndsFirst ? *enclosing : candidate;
}

} // namespace

const platform::TaskLocal<std::optional<DialogOperationDeadline>>& DialogOperationDeadline::currentBinding() {
    static const auto* const binding = new platform::TaskLocal<std::optional<DialogOperationDeadline>>();
    return *binding;
}

std::optional<DialogOperationDeadline> DialogOperationDeadline::current() {
    return currentBinding().get();
}

DialogOperationDeadline DialogOperationDeadline::bounded(double timeoutSeconds,
                                                         const std::string& operationName, TimePoint now) {
    return boundedDialogDeadline(timeoutSeconds, operationName, now, platform::StateWaitClock::shared());
}

DialogOperationDeadline DialogOperationDeadline::bounded(double timeoutSeconds,
                                                         const std::string& operationName, Clock clock) {
    const TimePoint now = clock->now();
    return boundedDialogDeadline(timeoutSeconds, operationName, now, std::move(clock));
}

DialogOperationDeadline DialogOperationDeadline::resolve(const std::string& operationName,
                                                         double fallbackSeconds, TimePoint now) {
    if (auto enclosing = current())
        return *std::move(enclosing);
    return bounded(fallbackSeconds, operationName, now);
}

void DialogOperationDeadline::check() const {
    check(clock->now());
}

void DialogOperationDeadline::check(TimePoint now) const {
    platform::checkCancellation();
    if (deadline.hasPassed(now))
        throw TovikError::timeout(operationName, timeoutSeconds);
}

double DialogOperationDeadline::remainingSeconds() const {
    return remainingSeconds(clock->now());
}

bool DialogOperationDeadline::hasPassed() const {
    return deadline.hasPassed(clock->now());
}

double DialogOperationDeadline::remainingSeconds(TimePoint now) const {
    const auto instant = deadline.instant();
    if (!instant)
        return platform::secondsFrom(deadline.remaining(now));
    return platform::secondsFrom(std::chrono::duration_cast<std::chrono::nanoseconds>(*instant - now));
}

} // namespace tovik::automation
