#pragma once

#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"

namespace tovik::automation {

// The clock a detection deadline reads and its timer sleeps on. A budget on an answer from the
// platform defaults to `platform::ReadBudgetClock::shared()`, a wait for the desktop to change
// state to `platform::StateWaitClock::shared()`; a test passes a clock of its own.
using ElementDetectionClock = platform::DeadlineClock;

} // namespace tovik::automation
