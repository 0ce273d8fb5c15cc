/*
 * Fills in whichever callbacks the caller left empty, so that after construction a run can call
 * each of them without testing for null.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusDispatchGuard.hpp"

#include <utility>

namespace tovik::automation {

FocusDispatchGuard::FocusDispatchGuard(bool requiresStrictDispatchOwnership_, StageCheck validateOwnership_,
                                       std::function<void()> validateAcceptedActivation_,
                                       StageCheck acceptedDispatch_, StageCheck completeDispatch_)
    : validateOwnership(std::move(validateOwnership_)),
      validateAcceptedActivation(std::move(validateAcceptedActivation_)),
      acceptedDispatch(std::move(acceptedDispatch_)), completeDispatch(std::move(completeDispatch_)),
      requiresStrictDispatchOwnership(requiresStrictDispatchOwnership_) {
    if (!validateOwnership)
        validateOwnership = [](FocusDispatchStage) {};
    if (!validateAcceptedActivation) {
        // Captures its own copy of the ownership check, so that check must already have its
        // default here. Assigning a new validateOwnership to the guard later does not change what
        // this callback runs.
        validateAcceptedActivation = [check = validateOwnership] {
            check(FocusDispatchStage::applicationActivation);
        };
    }
    if (!acceptedDispatch)
        acceptedDispatch = [](FocusDispatchStage) {};
    if (!completeDispatch)
        completeDispatch = [](FocusDispatchStage) {};
}

} // namespace tovik::automation
