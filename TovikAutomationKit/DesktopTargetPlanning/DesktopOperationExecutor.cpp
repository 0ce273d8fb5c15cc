#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationExecutor.hpp"

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using Clock = platform::ContinuousClock;

UIInputFallbackReason executorFallbackReason(const ActionInputUnsupportedReason& reason) {
    using Kind = ActionInputUnsupportedReason::Kind;
    switch (reason.kind()) {
    case Kind::actionUnsupported:
        return UIInputFallbackReason::actionUnsupported;
    case Kind::attributeUnsupported:
        return UIInputFallbackReason::attributeUnsupported;
    case Kind::valueNotSettable:
        return UIInputFallbackReason::valueNotSettable;
    case Kind::secureValueNotAllowed:
        return UIInputFallbackReason::secureValueNotAllowed;
    case Kind::menuShortcutUnavailable:
        return UIInputFallbackReason::menuShortcutUnavailable;
    case Kind::missingElement:
        return UIInputFallbackReason::missingElement;
    }
    return UIInputFallbackReason::actionUnsupported;
}

// A background plan must have dispatched nothing or report background delivery by something
// other than global events. A confirmed outcome cannot ride on a failure, so it becomes an
// indeterminate one with the same delivery and count.
void validateDeliveryIntent(DesktopOperationPlan::DeliveryIntent intent, const UIInputExecutionResult& result) {
    if (intent == DesktopOperationPlan::DeliveryIntent::foreground)
        return;
    const auto& outcome = result.outcome;
    if (!outcome.dispatchState().mutationDispatched())
        return;
    const auto& delivery = outcome.delivery();
    if (delivery && delivery->mode == DesktopActionOutcome::Delivery::Mode::background &&
        delivery->mechanism != DesktopActionOutcome::Delivery::Mechanism::globalEvents)
        return;
    const std::string message = "Background desktop operation did not report background delivery";
    const std::string hint = "Observe both the target and foreground app before retrying.";
    if (outcome.isConfirmed())
        throw DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::local, delivery,
                                                  DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                                  outcome.dispatchState().unitCount(), message, hint, std::nullopt);
    throw *DesktopActionFailure::make(outcome, message, hint);
}

double executorSecondsSince(Clock::time_point startedAt) {
    return std::chrono::duration<double>(Clock::now() - startedAt).count();
}

} // namespace

DesktopOperationExecutor::DesktopOperationExecutor(platform::log::Logger logger,
                                                   DesktopOperationLaneCoordinator& laneCoordinator)
    : logger_(std::move(logger)), laneCoordinator_(&laneCoordinator) {}

UIInputExecutionResult DesktopOperationExecutor::execute(const DesktopOperationPlan& plan) const {
    return laneCoordinator_->run(plan.laneScope, DesktopOperationAccess::write, [&] {
        std::optional<UIInputExecutionResult> result;
        try {
            result.emplace(executePrepared(plan));
        } catch (...) {
            plan.finalize();
            throw;
        }
        plan.finalize();
        return std::move(*result);
    });
}

UIAutomationActionResult<UIInputExecutionResult>
DesktopOperationExecutor::executeWithTargetIdentity(const DesktopOperationPlan& plan) const {
    const auto identity = plan.targetIdentity();
    try {
        auto result = execute(plan);
        auto outcome = result.outcome;
        return UIAutomationActionResult<UIInputExecutionResult>(std::move(result), std::move(outcome), identity);
    } catch (const DesktopActionFailure& failure) {
        if (!identity)
            throw;
        throw failure.attributed(UIAutomationActionResultSemantics::actionTargetReceipt(identity->target()));
    }
}

UIInputExecutionResult DesktopOperationExecutor::executePrepared(const DesktopOperationPlan& plan) const {
    const auto startedAt = Clock::now();
    plan.prepare();
    const auto routing = plan.routing();
    const auto synthesize = [&](UIInputStrategy strategy, std::optional<UIInputFallbackReason> fallbackReason) {
        plan.synthesis.preflight();
        auto outcome = plan.synthesis.execute();
        return UIInputExecutionResult(std::move(outcome), plan.verb, strategy, UIInputExecutionPath::synth,
                                      fallbackReason, routing.bundleIdentifier, std::nullopt, std::nullopt,
                                      std::nullopt, executorSecondsSince(startedAt));
    };
    const auto deliverByAction = [&] {
        if (!plan.action)
            throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
        plan.action->preflight();
        auto action = plan.action->execute();
        return UIInputExecutionResult(action.outcome(), plan.verb, routing.strategy, UIInputExecutionPath::action,
                                      std::nullopt, routing.bundleIdentifier, action.elementRole(), action.actionName(),
                                      action.anchorPoint(), executorSecondsSince(startedAt));
    };
    std::optional<UIInputExecutionResult> result;
    switch (routing.strategy) {
    case UIInputStrategy::actionFirst:
        try {
            result.emplace(deliverByAction());
        } catch (const ActionInputError& error) {
            const auto* unsupported = error.as<ActionInputError::Unsupported>();
            if (unsupported == nullptr)
                throw;
            logger_.debug("Desktop operation falling back verb={} reason={}",
                          platform::log::Public{platform::rawValue(plan.verb)},
                          platform::log::Public{unsupported->reason.rawValue()});
            result.emplace(synthesize(UIInputStrategy::actionFirst, executorFallbackReason(unsupported->reason)));
        }
        break;
    case UIInputStrategy::actionOnly:
        result.emplace(deliverByAction());
        break;
    case UIInputStrategy::synthFirst:
    case UIInputStrategy::synthOnly:
        result.emplace(synthesize(routing.strategy, std::nullopt));
        break;
    }
    validateDeliveryIntent(plan.deliveryIntent, *result);
    plan.postvalidate(*result);
    plan.success(*result);
    return std::move(*result);
}

} // namespace tovik::automation
