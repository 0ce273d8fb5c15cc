#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// The menu-bar targets are not resolved yet. They refuse outright (nothing read, nothing
// clicked) rather than hand the capture a target that was never confirmed.

ResolvedObservationTarget ObservationTargetResolver::resolveMenuBar() {
    throw TovikError::notImplemented("resolveMenuBar");
}

UIAutomationActionResult<ResolvedObservationTarget>
ObservationTargetResolver::resolveMenuBarPopoverActionResult(
    const std::vector<std::string>& /*hints*/,
    const std::optional<MenuBarPopoverOpenOptions>& /*openIfNeeded*/) {
    throw TovikError::notImplemented("resolveMenuBarPopoverActionResult");
}

} // namespace tovik::automation
