#pragma once

#include <optional>
#include <string>

#include "Platform/Desktop/UTType.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardWriteRequest.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::automation {

// What every clipboard service offers. Synchronous; services run it on the main thread.
class ClipboardServiceProtocol {
public:
    virtual ~ClipboardServiceProtocol() = default;

    // The representation of `prefer` when the pasteboard advertises it, else its plain text,
    // else its first representation; nothing for an empty pasteboard.
    virtual std::optional<ClipboardReadResult> get(const std::optional<platform::UTType>& prefer) = 0;
    // Writes the request as one item and describes what was written.
    virtual ClipboardReadResult set(const ClipboardWriteRequest& request) = 0;
    // Empties the pasteboard; never refused.
    virtual void clear() = 0;
    // Keeps the current clipboard under a slot name, for one later restore.
    virtual void save(const std::string& slot) = 0;
    // Writes a saved slot back and forgets it; describes what was written.
    virtual ClipboardReadResult restore(const std::string& slot) = 0;

    // The three mutations with their canonical outcomes, for any service: the service's own
    // outcome forms when it offers them, otherwise the plain operations reported as delivered.
    DesktopActionResult<ClipboardReadResult> setResult(const ClipboardWriteRequest& request);
    DesktopActionResult<> clearResult();
    DesktopActionResult<ClipboardReadResult> restoreResult(const std::string& slot);
};

} // namespace tovik::automation
