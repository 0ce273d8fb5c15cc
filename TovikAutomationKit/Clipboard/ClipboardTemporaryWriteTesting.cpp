/*
 * Wraps three caller-supplied functions in the access object that a real transaction works
 * through, so the transaction's own checks run against a store the caller controls.
 */
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteTesting.hpp"

#include "TovikAutomationKit/Clipboard/OwnedClipboardTemporaryWriteTransaction.hpp"

namespace tovik::automation {

std::shared_ptr<ClipboardTemporaryWriteTransaction> ClipboardTemporaryWriteTesting::transaction(
    bool priorClipboardPresent, std::int64_t originalChangeCount, bool isGeneralPasteboard,
    std::function<std::int64_t()> changeCount,
    std::function<ClipboardReadResult(const ClipboardWriteRequest&, std::int64_t,
                                      const std::function<void(std::int64_t)>&)>
        write,
    std::function<std::optional<ClipboardReadResult>(std::int64_t)> restore) {
    // The last constructor argument is left out, so `priorItems()` on the result is null; what
    // `cleanup()` puts back is decided by the `restore` function alone.
    return std::make_shared<OwnedClipboardTemporaryWriteTransaction>(
        priorClipboardPresent, originalChangeCount,
        ClipboardTemporaryWriteAccess{std::move(changeCount), std::move(write), std::move(restore)},
        isGeneralPasteboard);
}

} // namespace tovik::automation
