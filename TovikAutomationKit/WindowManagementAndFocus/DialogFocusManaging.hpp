#pragma once

#include <cstdint>

#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusOptions.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusWindowDispatchContext.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// What the dialog service needs of window focus: the staged focus run for a caller that holds
// the desktop-wide lane, with an attached dialog when one must end up focused, and the three
// checks that change nothing and prove where keystrokes for a dialog will land.
class DialogFocusManaging {
public:
    virtual ~DialogFocusManaging() = default;

    virtual void focusWindowWithOwnedLane(std::uint32_t windowID, const FocusOptions& options,
                                          const FocusWindowDispatchContext& context) = 0;
    // Waits up to `timeout` seconds until `dialog` holds keyboard focus in the pinned parent;
    // the caller holds the lane.
    virtual void requireDialogWindowFocusWithOwnedLane(const UIAutomationTarget::ExactWindow& target,
                                                       const ulmark::Element& dialog, double timeout) = 0;
    // At once: `field` of `dialog` holds keyboard focus in the retained parent window.
    virtual void requireDialogDispatchFocus(const UIAutomationTarget::ExactWindow& target,
                                            const ulmark::Element& retainedWindow,
                                            const ulmark::Element& dialog, const ulmark::Element& field) = 0;
    // At once: `dialog` itself is its owner's focused window.
    virtual void requireDialogGlobalKeyboardFocus(const UIAutomationTarget::ExactWindow& target,
                                                  const ulmark::Element& retainedWindow,
                                                  const ulmark::Element& dialog) = 0;
};

} // namespace tovik::automation
