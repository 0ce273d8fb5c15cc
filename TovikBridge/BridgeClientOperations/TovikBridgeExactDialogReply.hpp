#pragma once

#include "TovikAutomationKit/AutomationVocabulary/DialogForcedDismissExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogInputExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedDialogActionReceipt.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeTransportReply.hpp"

namespace tovik::bridge {

// How the three exact dialog methods judge the one reply they got for their request. A doubt
// is thrown as a failure that tells the caller to observe the dialog, since the host may have
// typed, pressed or sent Escape; what is returned is the host's result on the bridge route.
// The client core has already turned away what it can judge itself, so some replies reach
// these rules only when a host and the core disagree; the rules stand on their own for them.
struct TovikBridgeExactDialogReply {
    static automation::DialogActionResult enteredText(const TovikBridgeTransportReply& reply,
                                                      const automation::DialogInputExecutionRequest& request);
    static automation::DialogActionResult
    forcedDismissal(const TovikBridgeTransportReply& reply,
                    const automation::DialogForcedDismissExecutionRequest& request);
    static automation::DialogActionResult preparedAction(const TovikBridgeTransportReply& reply,
                                                         const automation::PreparedDialogActionReceipt& receipt);
};

} // namespace tovik::bridge
