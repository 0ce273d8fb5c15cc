#include "Ulmark/AccessibilityElementCore/InputPacing.hpp"

#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

#include "Platform/Core/Concurrency/BlockingPause.hpp"

namespace ulmark {

namespace {

std::mutex& pauseMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

InputPacing::Pause& installedPause() {
    static auto* pause = new InputPacing::Pause;
    return *pause;
}

void defaultPause(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    // Capped far beyond any sensible pause so the conversion to nanoseconds cannot overflow.
    const double capped = seconds < 1e9 ? seconds : 1e9;
    const auto duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(capped));
    // The caller keeps its domain through the pause: a suspension would let other input work
    // post its events between this sequence's own (a key typed while a chord holds command).
    platform::blockingPause(duration);
}

} // namespace

void InputPacing::pause(double seconds) {
    Pause pause;
    {
        std::lock_guard lock(pauseMutex());
        pause = installedPause();
    }
    if (pause)
        pause(seconds);
    else
        defaultPause(seconds);
}

InputPacing::Scoped::Scoped(Pause pause) {
    std::lock_guard lock(pauseMutex());
    previous_ = std::exchange(installedPause(), std::move(pause));
}

InputPacing::Scoped::~Scoped() {
    std::lock_guard lock(pauseMutex());
    installedPause() = std::move(previous_);
}

} // namespace ulmark
