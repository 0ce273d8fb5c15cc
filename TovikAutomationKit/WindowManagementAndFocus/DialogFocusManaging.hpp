#pragma once

#include <cstdint>

#include "TovikAutomationKit/WindowManagementAndFocus/FocusOptions.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusWindowDispatchContext.hpp"

namespace tovik::automation {

// What the dialog service needs of window focus: the staged focus run for a caller that holds
// the desktop-wide lane, with an attached dialog when one must end up focused.
class DialogFocusManaging {
public:
    virtual ~DialogFocusManaging() = default;

    virtual void focusWindowWithOwnedLane(std::uint32_t windowID, const FocusOptions& options,
                                          const FocusWindowDispatchContext& context) = 0;
};

} // namespace tovik::automation
