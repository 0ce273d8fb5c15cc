#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardWriteRequest.hpp"

namespace tovik::automation {

// The three pasteboard functions a temporary-write transaction works through, so that it runs
// over any store of items.
struct ClipboardTemporaryWriteAccess {
    // The live change count.
    std::function<std::int64_t()> changeCount;
    // Writes the request only while the live count equals the expected count, else throws
    // `ClipboardTemporaryWriteError` ownershipChanged. Calls the claim callback with the new
    // count as soon as the pasteboard changed, before the payload is complete, and throws
    // ownershipChanged when the count moves away from that count while it writes.
    std::function<ClipboardReadResult(const ClipboardWriteRequest& request, std::int64_t expectedChangeCount,
                                      const std::function<void(std::int64_t)>& claim)>
        write;
    // Puts the prepared snapshot back only while the live count equals the expected count, else
    // throws ownershipChanged; nothing when the snapshot held no items (the pasteboard is left empty).
    std::function<std::optional<ClipboardReadResult>(std::int64_t expectedChangeCount)> restore;
};

} // namespace tovik::automation
