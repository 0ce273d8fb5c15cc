#pragma once

#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardWriteRequest.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::automation {

// A clipboard service whose mutations report canonical outcomes: verified when the pasteboard
// reads back as written, delivered when it does not or cannot be read. Results always carry an
// outcome; failures are thrown as `DesktopActionFailure`. Runs on the main thread.
class ClipboardServiceActionResultProviding : public virtual ClipboardServiceProtocol {
public:
    virtual DesktopActionResult<ClipboardReadResult>
    setActionResult(const ClipboardWriteRequest& request) = 0;
    virtual DesktopActionResult<> clearActionResult() = 0;
    virtual DesktopActionResult<ClipboardReadResult> restoreActionResult(const std::string& slot) = 0;
};

} // namespace tovik::automation
