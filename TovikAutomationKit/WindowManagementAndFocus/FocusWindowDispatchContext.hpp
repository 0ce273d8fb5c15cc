#pragma once

#include <memory>
#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusDispatchAccounting.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusDispatchGuard.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// A dialog attached to the window that the run focuses: verification proves that it holds
// focus.
struct AttachedDialogFocusReceipt {
    WindowMutationIdentity parentIdentity;
    platform::Rect parentBounds;
    ulmark::Element dialog;
};

// A focus run for callers that already hold the desktop-wide lane.
struct FocusWindowDispatchContext {
    std::optional<AttachedDialogFocusReceipt> attachedDialog;
    std::optional<WindowMutationIdentity> expectedIdentity;
    std::shared_ptr<FocusDispatchGuard> dispatchGuard;
    FocusDispatchAccounting::OnDispatch onDispatch;
};

} // namespace tovik::automation
