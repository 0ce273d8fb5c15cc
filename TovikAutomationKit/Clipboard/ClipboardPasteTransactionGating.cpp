/*
 * Forwards the injectable gate's one virtual call to the static transaction gate, so the object
 * itself holds no state.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGating.hpp"

#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"

namespace tovik::automation {

void NativeClipboardPasteTransactionGate::withExclusiveTransaction(
    const std::function<void()>& operation) const {
    ClipboardPasteTransactionGate::withExclusiveTransaction(operation);
}

} // namespace tovik::automation
