#pragma once

#include <optional>

#include "Platform/Desktop/UTType.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardReadResult.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardWriteRequest.hpp"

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
};

} // namespace tovik::automation
