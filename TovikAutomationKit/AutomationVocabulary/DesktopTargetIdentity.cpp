#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"

namespace tovik::automation {

namespace {

UIAutomationTarget processTarget(const ApplicationProcessIdentity& identity) {
    if (identity.processIdentifier < 1)
        throw DesktopTargetIdentityError::invalidProcessIdentifier();
    return UIAutomationTarget::process(UIAutomationTarget::Process(identity.processIdentifier, identity));
}

} // namespace

DesktopTargetIdentity::DesktopTargetIdentity(ApplicationProcessIdentity processIdentity)
    : target_(processTarget(processIdentity)) {}

DesktopTargetIdentity::DesktopTargetIdentity(UIAutomationTarget::ExactWindow exactWindow)
    : target_(UIAutomationTarget::exactWindow(std::move(exactWindow))) {}

ApplicationProcessIdentity DesktopTargetIdentity::processIdentity() const {
    // Both forms an identity can take carry a generation.
    return *target_.processIdentity();
}

DesktopTargetIdentity DesktopTargetIdentity::coalescing(const DesktopTargetIdentity& other) const {
    // Both claims name something, so the merge always has a result.
    return *DesktopTargetPlanning::DesktopTargetIdentityCoalescer::resolve(
        {Evidence(*this), Evidence(other)});
}

DesktopTargetIdentity::Evidence::Evidence(const DesktopTargetIdentity& target) {
    if (const auto* window = target.target().as<UIAutomationTarget::ExactWindow>()) {
        const WindowMutationIdentity& identity = window->identity();
        processIdentifier = identity.ownerProcessIdentifier;
        processIdentity = identity.processIdentity();
        windowID = identity.windowID;
        windowIdentity = identity;
        windowBounds = window->bounds();
        focusedElement = window->focusedElement();
        return;
    }
    const auto& process = *target.target().as<UIAutomationTarget::Process>();
    processIdentifier = process.processIdentifier();
    processIdentity = process.identity();
}

} // namespace tovik::automation
