#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteAccess.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteTransaction.hpp"

namespace tovik::automation {

// Builds a fresh owned transaction over any store of items; the three functions must keep the
// contract of `ClipboardTemporaryWriteAccess`.
class ClipboardTemporaryWriteTesting {
public:
    ClipboardTemporaryWriteTesting() = delete;

    static std::shared_ptr<ClipboardTemporaryWriteTransaction>
    transaction(bool priorClipboardPresent, std::int64_t originalChangeCount, bool isGeneralPasteboard,
                std::function<std::int64_t()> changeCount,
                std::function<ClipboardReadResult(const ClipboardWriteRequest&, std::int64_t,
                                                  const std::function<void(std::int64_t)>&)>
                    write,
                std::function<std::optional<ClipboardReadResult>(std::int64_t)> restore);
};

} // namespace tovik::automation
