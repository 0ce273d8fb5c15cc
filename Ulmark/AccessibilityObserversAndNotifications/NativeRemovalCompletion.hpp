#pragma once

#include "Ulmark/AccessibilityObserversAndNotifications/NativeWorkCompletion.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace ulmark {

// Where the code of one native removal meets those who wait for it; made with the time-out
// value -25204.
using NativeRemovalCompletion = NativeWorkCompletion<AXError>;

} // namespace ulmark
