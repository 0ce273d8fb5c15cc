#pragma once

#include "TovikAutomationKit/AccessibilityReading/DeadlineRace.hpp"

namespace tovik::automation {

// The one-shot meeting point of a suspended ScreenCaptureKit caller, the operation that serves
// it, a timer and the caller's cancellation: the project's deadline race.
template <typename Result> using ScreenCaptureKitTimeoutRace = DeadlineRace<Result>;

} // namespace tovik::automation
