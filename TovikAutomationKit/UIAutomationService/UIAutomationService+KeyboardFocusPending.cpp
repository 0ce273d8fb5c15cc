#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Without the proof no exact-window key may go out: refuse, so that the chord fails before its
// first event.
ExactWindowFocusSnapshot
UIAutomationService::requireExactWindowKeyboardFocus(const WindowMutationIdentity&, platform::Rect,
                                                     const std::optional<FocusedElementIdentity>&,
                                                     KeyboardFocusValidationPhase) {
    throw TovikError::notImplemented("requireExactWindowKeyboardFocus");
}

} // namespace tovik::automation
