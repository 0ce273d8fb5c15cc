#include "TovikAutomationKit/PointerKeyboardAndGestureInput/FocusedElementReceiptResolver.hpp"

#include "TovikAutomationKit/UIAutomationContract/FocusedElementReceiptError.hpp"

namespace tovik::automation::FocusedElementReceiptResolver {

using Error = FocusedElementReceiptError;

void validate(const FocusedElementIdentity& observed, const FocusedElementIdentity& expected,
              KeyboardFocusValidationPhase phase) {
    if (observed.processIdentifier != expected.processIdentifier) throw Error::processMismatch();
    if (observed.windowID != expected.windowID) throw Error::windowMismatch();
    if (observed.role != expected.role) throw Error::roleMismatch();
    if (phase == KeyboardFocusValidationPhase::initial && !(observed.frame == expected.frame))
        throw Error::frameMismatch();
    if (expected.identifier && !expected.identifier->empty()) {
        // A stable identifier outranks the title, which may legitimately change with content.
        if (observed.identifier != expected.identifier) throw Error::identifierMismatch();
        return;
    }
    if (phase == KeyboardFocusValidationPhase::continuation && observed.title != expected.title)
        throw Error::titleMismatch();
    if (expected.title && !expected.title->empty() && observed.title != expected.title)
        throw Error::titleMismatch();
}

} // namespace tovik::automation::FocusedElementReceiptResolver
