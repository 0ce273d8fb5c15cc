#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"

namespace tovik::automation {

// The compact receipt of the process generation (and window) an action hit, from each record
// that names one. Every action result and failure states its target through these.

// The generation, without a window.
DesktopActionTargetReceipt actionTargetReceipt(const ApplicationProcessIdentity& identity);
// The owner's generation and the window.
DesktopActionTargetReceipt actionTargetReceipt(const WindowMutationIdentity& identity);
DesktopActionTargetReceipt actionTargetReceipt(const UIAutomationTarget::ExactWindow& window);
// An exact window's receipt, or a process target's generation.
DesktopActionTargetReceipt actionTargetReceipt(const DesktopTargetIdentity& identity);

// The window's receipt only when it can name a live window: a positive owner pid, a known start
// identity and a window number from 1 to 4294967295.
std::optional<DesktopActionTargetReceipt> validActionTargetReceipt(const WindowMutationIdentity& identity);

} // namespace tovik::automation
