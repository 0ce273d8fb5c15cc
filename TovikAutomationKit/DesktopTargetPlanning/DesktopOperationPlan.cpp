#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// A plan is made before anything of its input is sent: a blank target refuses the request.
std::string requiredSelectorText(const std::string& text, const char* message) {
    auto trimmed = platform::text::trimmingWhitespacesAndNewlines(text);
    if (trimmed.empty())
        throw DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                       DesktopActionOutcome::RefusalReason::invalidRequest, message,
                                                       std::nullopt, std::nullopt, std::nullopt);
    return trimmed;
}

DesktopOperationScope planLaneScope(const UIAutomationTarget& target) {
    if (const auto* process = target.as<UIAutomationTarget::Process>(); process && process->identity())
        return DesktopOperationScope::process(*process->identity());
    if (const auto* window = target.as<UIAutomationTarget::ExactWindow>())
        return DesktopOperationScope::process(ApplicationProcessIdentity{window->identity().ownerProcessIdentifier,
                                                                         window->identity().ownerProcessStartIdentity});
    return DesktopOperationScope::global();
}

} // namespace

DesktopOperationPlan::CaptureReceipt::CaptureReceipt(const SnapshotTargetReceipt& snapshotReceipt)
    : target(UIAutomationTarget::foreground()) {
    const auto& evidence = snapshotReceipt.targetEvidence();
    if (evidence.is<SnapshotTargetReceipt::TargetEvidence::Missing>())
        throw DesktopTargetIdentityError::missingProcessGeneration();
    const auto* available = evidence.as<SnapshotTargetReceipt::TargetEvidence::Available>();
    if (available == nullptr)
        throw DesktopTargetIdentityError::invalidatedSnapshotReceipt();
    target = available->identity.target();
    auto trimmed = platform::text::trimmingWhitespacesAndNewlines(snapshotReceipt.snapshotID());
    if (!trimmed.empty())
        snapshotID = std::move(trimmed);
    bundleIdentifier = snapshotReceipt.applicationBundleIdentifier();
    coordinateContext = snapshotReceipt.coordinateContext();
}

DesktopOperationPlan::Selector DesktopOperationPlan::normalized(const Selector& selector) {
    return selector.visit(platform::Overloaded{
        [](const Selector::ElementID& id) {
            return Selector::elementID(requiredSelectorText(id.value, "Element target is required"));
        },
        [](const Selector::ElementReference& reference) {
            return Selector::elementReference(requiredSelectorText(reference.value, "Element target is required"));
        },
        [](const Selector::Query& query) {
            return Selector::query(requiredSelectorText(query.value, "Element query is required"));
        },
        [&](const Selector::Coordinates&) { return selector; },
        [&](const Selector::Focused&) { return selector; },
    });
}

DesktopOperationPlan::DesktopOperationPlan(UIInputVerb verb_, Selector selector_, CaptureReceipt captureReceipt_,
                                           UIInputStrategy strategy, Step prepare_,
                                           std::optional<std::function<Routing()>> routing_,
                                           std::optional<ActionRoute> action_, SynthesisRoute synthesis_,
                                           ResultStep postvalidate_, ResultStep success_, Step finalize_)
    : verb(verb_), selector(normalized(selector_)), captureReceipt(std::move(captureReceipt_)),
      deliveryIntent(captureReceipt.target.is<UIAutomationTarget::Foreground>() ? DeliveryIntent::foreground
                                                                                 : DeliveryIntent::background),
      laneScope(planLaneScope(captureReceipt.target)), prepare(std::move(prepare_)), action(std::move(action_)),
      synthesis(std::move(synthesis_)), postvalidate(std::move(postvalidate_)), success(std::move(success_)),
      finalize(std::move(finalize_)) {
    if (selector.is<Selector::Coordinates>() && captureReceipt.target.is<UIAutomationTarget::Process>())
        throw TovikError::invalidInput("Background coordinates require an exact capture-time window receipt");
    if (routing_) {
        routing = std::move(*routing_);
    } else {
        routing = [strategy, bundle = captureReceipt.bundleIdentifier] { return Routing{strategy, bundle}; };
    }
}

std::optional<DesktopTargetIdentity> DesktopOperationPlan::targetIdentity() const {
    return UIAutomationActionResultSemantics::targetIdentity(captureReceipt.target);
}

} // namespace tovik::automation
