#pragma once

#include "TovikAutomationKit/Clipboard/ClaimedClipboardWrite.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadResult.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryCleanupResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardWriteRequest.hpp"

namespace tovik::automation {

// One temporary clipboard write: at most one write, then a cleanup that puts the prior
// clipboard back unless somebody else has written since. Used by one caller at a time; held by
// `std::shared_ptr`.
class ClipboardTemporaryWriteTransaction {
public:
    virtual ~ClipboardTemporaryWriteTransaction();

    virtual bool priorClipboardPresent() const = 0;
    virtual bool didMutate() const = 0;
    virtual ClipboardReadResult write(const ClipboardWriteRequest& request) = 0;
    // Runs on the main thread; a second call repeats the first one's result or error.
    virtual ClipboardTemporaryCleanupResult cleanup() = 0;
};

// A transaction that can also prove its write to the general pasteboard. A holder of a plain
// transaction finds the capability with `std::dynamic_pointer_cast`.
class ClipboardTemporaryWriteClaimProviding : public ClipboardTemporaryWriteTransaction {
public:
    virtual ClaimedClipboardWrite writeWithClaim(const ClipboardWriteRequest& request) = 0;
};

} // namespace tovik::automation
