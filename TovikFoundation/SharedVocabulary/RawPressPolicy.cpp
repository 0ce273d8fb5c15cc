/*
 * Leaves every field beyond route and reason to the outcome type's own `refused` factory, keeping
 * refusals uniform.
 */
#include "TovikFoundation/SharedVocabulary/RawPressPolicy.hpp"

namespace tovik {

DesktopActionOutcome RawPressPolicy::foregroundConsentRefusal() {
    return DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                         DesktopActionOutcome::RefusalReason::foregroundConsentRequired);
}

} // namespace tovik
