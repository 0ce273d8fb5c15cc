#pragma once

#include <memory>

#include "TovikAutomationKit/AutomationVocabulary/ClipboardServiceProtocol.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteTransaction.hpp"

namespace tovik::automation {

// A clipboard service that can lend its pasteboard for one temporary write: it snapshots the
// current clipboard and hands back a fresh transaction that puts it back later. Fails, leaving
// the clipboard untouched, when the complete clipboard cannot be read or changes meanwhile.
class ClipboardTemporaryWriteProviding : public virtual ClipboardServiceProtocol {
public:
    virtual std::shared_ptr<ClipboardTemporaryWriteTransaction> prepareTemporaryWrite() = 0;
};

} // namespace tovik::automation
