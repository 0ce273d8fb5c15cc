#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ClipboardRepresentation.hpp"

#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteAccess.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteTransaction.hpp"

namespace tovik::automation {

// The temporary-write transaction over a pasteboard's three functions. Every step compares the
// live change count with the count of the snapshot (before writing) or of its own write (after
// writing and before restoring), so contents another writer put there are never overwritten.
// Moves from fresh to written (at the first write, whether it succeeds or not) and to cleaned;
// releasing it without `cleanup()` leaves the clipboard as written.
class OwnedClipboardTemporaryWriteTransaction final : public ClipboardTemporaryWriteClaimProviding {
public:
    // The clipboard the snapshot holds, item by item; shared, it is never copied.
    using PriorItems = std::vector<std::vector<ClipboardRepresentation>>;

    OwnedClipboardTemporaryWriteTransaction(bool priorClipboardPresent, std::int64_t originalChangeCount,
                                            ClipboardTemporaryWriteAccess access, bool isGeneralPasteboard,
                                            std::shared_ptr<const PriorItems> priorItems = nullptr);

    bool priorClipboardPresent() const override { return priorClipboardPresent_; }
    bool didMutate() const override { return didMutate_; }
    std::int64_t originalChangeCount() const { return originalChangeCount_; }
    bool isGeneralPasteboard() const { return isGeneralPasteboard_; }
    std::optional<std::int64_t> claimedChangeCount() const { return claimedChangeCount_; }
    bool writeAttempted() const { return writeAttempted_; }
    // What `cleanup()` puts back, when the transaction was made from a snapshot of items (a paste
    // keeps a copy of it where a later process can reach it).
    const std::shared_ptr<const PriorItems>& priorItems() const { return priorItems_; }

    ClipboardReadResult write(const ClipboardWriteRequest& request) override;
    ClaimedClipboardWrite writeWithClaim(const ClipboardWriteRequest& request) override;
    ClipboardTemporaryCleanupResult cleanup() override;

private:
    bool priorClipboardPresent_;
    bool didMutate_ = false;
    std::int64_t originalChangeCount_;
    ClipboardTemporaryWriteAccess access_;
    bool isGeneralPasteboard_;
    std::optional<std::int64_t> claimedChangeCount_;
    bool writeAttempted_ = false;
    std::shared_ptr<const PriorItems> priorItems_;
    // The first cleanup's result or error, repeated by every later call.
    std::optional<std::variant<ClipboardTemporaryCleanupResult, std::exception_ptr>> cleanupResult_;
};

} // namespace tovik::automation
