#pragma once

#include "TovikAutomationKit/PointerKeyboardAndGestureInput/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/UIAutomationContract/FocusedElementIdentity.hpp"

namespace tovik::automation {

// Builds focused-element receipts and compares a receipt observed later with the expected one.
// Pure functions; the only error they throw is `FocusedElementReceiptError`.
namespace FocusedElementReceiptResolver {

// The first failing check wins: process, window, role, the frame (initial phase only), then the
// identifier when one is expected, else the title.
void validate(const FocusedElementIdentity& observed, const FocusedElementIdentity& expected,
              KeyboardFocusValidationPhase phase = KeyboardFocusValidationPhase::initial);

} // namespace FocusedElementReceiptResolver

} // namespace tovik::automation
