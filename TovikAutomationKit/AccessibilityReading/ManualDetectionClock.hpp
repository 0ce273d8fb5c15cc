#pragma once

#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// A clock for tests that stands still until the test moves it; sleepers wake when it reaches
// their instant.
using ManualDetectionClock = platform::ManualDeadlineClock;

} // namespace tovik::automation
