#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::automation {

// Builds focused-element receipts from detected elements and compares a receipt observed later
// with the expected one. Pure functions; the only error they throw is
// `FocusedElementReceiptError`, always the first failing check.
namespace FocusedElementReceiptResolver {

// The receipt of `element` inside the window `context` names: the context must name a process,
// a window and non-empty bounds, and the element's frame centre must lie inside those bounds.
FocusedElementIdentity receipt(const DetectedElement& element, const WindowContext& context);
// The receipt of the one element flagged as focused (menu-bar elements never count).
FocusedElementIdentity uniqueReceipt(const std::vector<DetectedElement>& elements,
                                     const WindowContext& context);

// The first failing check wins: process, window, role, the frame (initial phase only), then the
// identifier when one is expected, else the title.
void validate(const FocusedElementIdentity& observed, const FocusedElementIdentity& expected,
              KeyboardFocusValidationPhase phase = KeyboardFocusValidationPhase::initial);

// The context carrying the unique focus receipt of `elements`, or none when there is no single
// one; nothing for nothing.
std::optional<WindowContext> attachingObservedFocus(const std::optional<WindowContext>& context,
                                                    const std::vector<DetectedElement>& elements);
// As above, but when several elements claim focus, an element id that a live read saw focused
// independently decides between them.
std::optional<WindowContext> attachingObservedFocus(const std::optional<WindowContext>& context,
                                                    const std::vector<DetectedElement>& elements,
                                                    const std::optional<std::string>& corroboratedElementID);
std::optional<WindowContext> clearingObservedFocus(const std::optional<WindowContext>& context);

} // namespace FocusedElementReceiptResolver

} // namespace tovik::automation
