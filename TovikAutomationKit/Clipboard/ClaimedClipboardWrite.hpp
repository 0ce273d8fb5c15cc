#pragma once

#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/GeneralPasteboardWriteClaim.hpp"

namespace tovik::automation {

// A temporary write together with the proof that the general pasteboard held it right after.
struct ClaimedClipboardWrite {
    ClipboardReadResult result;
    GeneralPasteboardWriteClaim claim;

    friend bool operator==(const ClaimedClipboardWrite&, const ClaimedClipboardWrite&) = default;
};

} // namespace tovik::automation
