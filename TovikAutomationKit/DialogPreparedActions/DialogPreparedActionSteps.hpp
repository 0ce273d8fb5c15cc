#pragma once

#include <exception>
#include <functional>

#include "Platform/Desktop/InputGate.hpp"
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

// The proof of a dialog's global keys: `validate` (a focus service's check, which throws what
// it finds) holds right before each; what it threw is kept in `lost` for the caller to
// rethrow, and a cancellation goes through.
platform::cg::InputGate::Proof dialogFocusProof(std::function<void()> validate, std::exception_ptr& lost);

// "AXSecureTextField" as role or subrole.
bool isSecureDialogField(const ulmark::Element& field);

} // namespace tovik::automation::prepared_action_steps
