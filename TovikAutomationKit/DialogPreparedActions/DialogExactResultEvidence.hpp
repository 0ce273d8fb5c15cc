#pragma once

#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// What an exact dialog result must show before either end of the bridge believes it. Host and
// client judge the same evidence, so the rules live here once.
struct DialogExactResultEvidence {
    // The result names its target generation, and that target is the process and the window the
    // selector pinned; the selector's other fields are the service's to resolve.
    static bool receiptMatches(const DialogActionResult& result, const DialogTargetSelector& target);
    // One Escape posted to the frontmost dialog by global events, and nothing more.
    static bool isOneForegroundEscape(const DesktopActionOutcome& outcome);
};

} // namespace tovik::automation
