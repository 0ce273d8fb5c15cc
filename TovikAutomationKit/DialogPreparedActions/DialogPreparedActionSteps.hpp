#pragma once

#include <exception>

#include "TovikAutomationKit/DialogPreparedActions/PreparedDialogActions.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

// What the exact dialog actions (their input, foreground plan and forced dismissal) share.

namespace tovik::automation {
class ClipboardPasteInput;
}

namespace tovik::automation::prepared_action_steps {

// Text input into the plan's application, admitted while no paste of this host stands there.
ClipboardPasteInput admitDialogInput(const PreparedDialogActions::ForegroundDialogPlan& plan);

// The failure of focusing the plan's window: indeterminate once foreground focus may have started
// (`autoFocus`), else a refusal before anything was sent.
DesktopActionFailure dialogWindowFocusFailure(bool autoFocus, const std::exception_ptr& cause);

// "AXSecureTextField" as role or subrole.
bool isSecureDialogField(const ulmark::Element& field);

} // namespace tovik::automation::prepared_action_steps
