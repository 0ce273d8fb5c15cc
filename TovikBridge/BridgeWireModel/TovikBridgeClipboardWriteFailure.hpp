#pragma once

#include <string>

#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardImageWriteResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardTextWriteResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge {

// A failed clipboard write in the words of a write result. Host and client report a failure
// the same way, so the agent reads one rule wherever the write stopped: nothing dispatched is
// "refused" and leaves the clipboard as it was; anything else is "unknown" and may have changed it.
struct TovikBridgeClipboardWriteFailure {
    std::string outcome;
    DesktopActionOutcome native_outcome;
    bool clipboard_changed = false;
    // The failure's standard code (or "CLIPBOARD_WRITE_FAILED"), message and hint; never a cause.
    automation::LiteralInsertError error;

    static TovikBridgeClipboardWriteFailure of(const DesktopActionFailure& failure);

    TovikBridgeClipboardTextWriteResult textResult() const;
    TovikBridgeClipboardImageWriteResult imageResult(automation::ClipboardImageContents::Source source) const;
};

} // namespace tovik::bridge
