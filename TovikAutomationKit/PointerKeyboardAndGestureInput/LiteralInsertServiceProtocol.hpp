#pragma once

#include <functional>
#include <memory>
#include <string>

#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

class ClipboardPasteTransactionGating;
class ClipboardService;

// Puts an exact piece of text into the focused receiver of one exact window by borrowing the
// given clipboard. The bridge reaches literal insert only through this contract.
class LiteralInsertServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    // Main domain; throws when the attempt must stop (the request was cancelled, its client gone).
    using ActivityCheck = std::function<void()>;

    // Main domain. Takes the receiver's lane first and the user's paste transaction of `pasteGate`
    // inside it, so that no paste of any process of the user waits behind a busy receiver, and
    // holds both until it answers. Answers a result once the clipboard was written; throws a
    // `DesktopActionFailure` or a cancellation when it was not. `snapshotId` names the snapshot
    // whose focused element the text is for (the one `target`'s receipt comes from): the element
    // holding the focus at each check must be that element, not only show its receipt.
    virtual LiteralInsertResult literalInsert(const std::string& text,
                                              const UIAutomationTarget::ExactWindow& target,
                                              const std::string& snapshotId,
                                              const std::shared_ptr<ClipboardService>& clipboard,
                                              const ClipboardPasteTransactionGating& pasteGate,
                                              const ActivityCheck& checkActive) = 0;
};

} // namespace tovik::automation
