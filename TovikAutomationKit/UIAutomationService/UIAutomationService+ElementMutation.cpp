#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <memory>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/AutomationElementResolver.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationSnapshotReceiptValidator.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/UIAutomationContract/FocusedElementReceiptError.hpp"
#include "TovikAutomationKit/ElementDetection/DetectedElementQuery.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {

namespace {

using MutationRefusalReason = DesktopActionOutcome::RefusalReason;
using MutationSelector = DesktopOperationPlan::Selector;

const std::string elementMutationFreshSnapshotHint =
    "Run 'tovik see' again and retry with its fresh target snapshot.";
const std::string elementMutationDifferentProcess =
    "Resolved element belongs to a different process than the snapshot receipt.";
const std::string elementMutationGenerationChanged =
    "Target process generation changed before desktop mutation dispatch.";
const std::string elementMutationWindowChanged =
    "Target window owner, process generation, or bounds changed before desktop mutation dispatch.";
const std::string elementMutationElementChanged =
    "The resolved element changed before mutation; capture a fresh target snapshot.";

DesktopActionFailure elementMutationRefusal(MutationRefusalReason reason, std::string message,
                                            std::optional<std::string> hint, std::optional<std::string> cause,
                                            std::optional<StandardErrorCode> code) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::move(cause),
                                                    code);
}

// The pin no longer holds: nothing was dispatched, and only a fresh observation helps.
DesktopActionFailure staleElementMutationRefusal(std::string message) {
    return elementMutationRefusal(MutationRefusalReason::targetUnavailable, std::move(message),
                                  elementMutationFreshSnapshotHint, std::nullopt,
                                  StandardErrorCode::snapshotStale);
}

std::string elementMutationTrimmed(const std::string& text) {
    return platform::text::trimmingWhitespacesAndNewlines(text);
}

MutationSelector elementMutationSelector(const std::string& target) {
    const std::string trimmed = elementMutationTrimmed(target);
    return DesktopOperationPlan::normalized(trimmed.empty() ? MutationSelector::focused()
                                                            : MutationSelector::elementReference(trimmed));
}

bool isSecureDetectedElement(const DetectedElement& element) {
    for (const char* key : {"role", "subrole"}) {
        const auto found = element.attributes.find(key);
        if (found != element.attributes.end() && found->second == "AXSecureTextField")
            return true;
    }
    return false;
}

// Non-empty, at most 128 UTF-16 code units, only Unicode letters and numbers, "_" and "-".
bool isValidAccessibilityActionName(const std::string& name) {
    if (name.empty() || !platform::text::isValidUTF8(name))
        return false;
    if (platform::text::utf16Length(name) > 128)
        return false;
    for (const char32_t scalar : platform::text::unicodeScalars(name)) {
        if (scalar == U'_' || scalar == U'-')
            continue;
        if (!platform::text::isLetterOrNumber(scalar))
            return false;
    }
    return true;
}

// The cells the steps of one value write share.
struct SetValueCells {
    std::optional<std::string> oldValue;
    std::optional<std::string> newValue;
    std::optional<ElementValueVerification> valueVerification;
};

} // namespace

// ---- Resolution, pin validation and error normalisation --------------------------------------------------

std::string
UIAutomationService::requireElementActionSnapshotID(const std::optional<std::string>& snapshotId) {
    const std::string trimmed = snapshotId ? elementMutationTrimmed(*snapshotId) : std::string();
    if (trimmed.empty())
        throw elementMutationRefusal(
            MutationRefusalReason::targetUnavailable, "Direct element actions require a current UI snapshot.",
            elementMutationFreshSnapshotHint, std::nullopt, StandardErrorCode::snapshotNotFound);
    return trimmed;
}

ElementDetectionResult
UIAutomationService::elementMutationDetectionResult(const std::string& snapshotId) const {
    const auto unavailable = [&](std::string cause) {
        return elementMutationRefusal(
            MutationRefusalReason::targetUnavailable,
            "Snapshot '" + snapshotId + "' is no longer available for element mutation.",
            elementMutationFreshSnapshotHint, std::move(cause), StandardErrorCode::snapshotNotFound);
    };
    std::optional<ElementDetectionResult> result;
    try {
        result = snapshotManager_->getDetectionResult(snapshotId);
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const platform::Error& error) {
        throw unavailable(error.localizedDescription());
    }
    if (!result)
        throw unavailable(TovikError::snapshotNotFound(snapshotId).localizedDescription());
    return std::move(*result);
}

DesktopOperationPlan::CaptureReceipt
UIAutomationService::elementMutationCaptureReceipt(const std::string& snapshotId) const {
    return DesktopOperationSnapshotReceiptValidator::captureReceipt(
        snapshotId, elementMutationDetectionResult(snapshotId), false, processStartIdentityProvider_,
        exactWindowIdentityValidator_);
}

UIAutomationService::ResolvedElementMutationTarget
UIAutomationService::resolveActionTarget(const std::string& target, const std::string& snapshotId,
                                         std::optional<std::int32_t> targetProcessIdentifier,
                                         bool requireUniqueMatch) const {
    const std::string trimmed = elementMutationTrimmed(target);
    if (trimmed.empty())
        throw TovikError::invalidInput("Element target is required");
    const ElementDetectionResult result = elementMutationDetectionResult(snapshotId);

    std::optional<DetectedElement> candidate = result.elements.findById(trimmed);
    if (!candidate) {
        std::vector<DetectedElement> matches =
            findDetectedElements(trimmed, result, requireUniqueMatch ? 2 : 1);
        if (requireUniqueMatch && matches.size() > 1)
            throw elementMutationRefusal(MutationRefusalReason::invalidRequest,
                                         "The element query is ambiguous; use its exact observed element ID.",
                                         std::nullopt, std::nullopt, std::nullopt);
        if (matches.empty())
            throw elementMutationRefusal(
                MutationRefusalReason::targetUnavailable,
                "Element '" + trimmed + "' was not found in the receipted process generation.",
                elementMutationFreshSnapshotHint, std::nullopt, StandardErrorCode::elementNotFound);
        candidate = std::move(matches.front());
    }
    if (candidate->isOCRSemanticEvidence())
        throw TovikError::invalidInput(
            "OCR text is semantic evidence, not an actionable element. Use explicit "
            "coordinates with the exact snapshot/reference receipt when a pixel action is "
            "intentional.");

    const std::optional<WindowContext>& context = result.metadata.windowContext;
    const std::vector<ulmark::Element> roots =
        automationElementResolver_->roots(context, targetProcessIdentifier, candidate);
    const bool offersExactElement =
        (context && context->windowID) || DetectedElementRootPolicy::requiresApplicationRoot(*candidate);
    const DetectedElement& detected = *candidate;
    std::optional<AutomationElement> live = automationElementResolver_->bestElement(
        roots, targetProcessIdentifier, offersExactElement ? candidate : std::nullopt,
        [&detected](const AXDescriptorReader::Descriptor& descriptor) {
            return AutomationElementResolver::score(descriptor, detected);
        });
    if (!live)
        throw staleElementMutationRefusal(
            "Target element is no longer available in the receipted process generation.");
    const std::optional<std::int32_t> livePid = live->element().pid();
    if (!targetProcessIdentifier || !livePid || *livePid != *targetProcessIdentifier)
        throw staleElementMutationRefusal(elementMutationDifferentProcess);

    std::optional<FocusedElementIdentity> identity = live->focusedElementIdentity();
    std::optional<std::string> role = live->role();
    return ResolvedElementMutationTarget{
        std::move(*live), describe(detected),  context ? context->applicationBundleId : std::nullopt,
        context,          std::move(identity), std::move(role)};
}

void UIAutomationService::validateElementMutationTarget(
    const ResolvedElementMutationTarget& target, const DesktopOperationPlan::CaptureReceipt& receipt) const {
    const UIAutomationTarget& pinned = receipt.target;
    if (pinned.is<UIAutomationTarget::Foreground>())
        throw staleElementMutationRefusal(elementMutationDifferentProcess);
    const std::int32_t receiptProcess = *pinned.processIdentifier();
    const std::optional<ApplicationProcessIdentity> generation = pinned.processIdentity();
    const std::optional<UIAutomationTarget::ExactWindow> exact = pinned.exactWindow();
    if (generation) {
        if (!target.windowContext)
            throw staleElementMutationRefusal(elementMutationGenerationChanged);
        const auto evidence =
            DesktopTargetPlanning::DesktopTargetEvidenceAdapter::evidence(*target.windowContext);
        if (evidence.processIdentity != generation)
            throw staleElementMutationRefusal(elementMutationGenerationChanged);
        if (exact) {
            const WindowContext& context = *target.windowContext;
            if (context.windowID != exact->identity().windowID || !context.windowBounds ||
                !platform::exactlyEqualBounds(*context.windowBounds, exact->bounds()) ||
                !context.windowMutationIdentity ||
                !context.windowMutationIdentity->hasSameStableReceipt(exact->identity()))
                throw staleElementMutationRefusal(elementMutationWindowChanged);
        }
        const std::optional<std::uint64_t> liveStart =
            processStartIdentityProvider_(generation->processIdentifier);
        if (liveStart != generation->processStartIdentity)
            throw staleElementMutationRefusal(elementMutationWindowChanged);
        if (exact && !exactWindowIdentityValidator_(exact->identity(), exact->bounds()))
            throw staleElementMutationRefusal(elementMutationWindowChanged);
    }
    if (target.element.element().pid() != receiptProcess)
        throw staleElementMutationRefusal(elementMutationDifferentProcess);
    const std::optional<FocusedElementIdentity> current = target.element.focusedElementIdentity();
    if (target.elementIdentity) {
        if (!current)
            throw staleElementMutationRefusal(elementMutationElementChanged);
        try {
            FocusedElementReceiptResolver::validate(*current, *target.elementIdentity,
                                                    KeyboardFocusValidationPhase::initial);
        } catch (const FocusedElementReceiptError&) {
            throw staleElementMutationRefusal(elementMutationElementChanged);
        }
    } else if (current || target.element.role() != target.role) {
        throw staleElementMutationRefusal(elementMutationElementChanged);
    }
}

UIAutomationActionResult<UIInputExecutionResult> UIAutomationService::normalizingElementMutationErrors(
    const std::function<UIAutomationActionResult<UIInputExecutionResult>()>& body) const {
    try {
        return normalizingSnapshotErrors(body);
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const TovikError& error) {
        std::optional<StandardErrorCode> code;
        if (error.is<TovikError::SnapshotNotFound>() || error.is<TovikError::SnapshotNotAvailable>())
            code = StandardErrorCode::snapshotNotFound;
        else if (error.is<TovikError::SnapshotStale>())
            code = StandardErrorCode::snapshotStale;
        if (!code)
            throw;
        const std::string description = error.localizedDescription();
        throw elementMutationRefusal(MutationRefusalReason::targetUnavailable, description,
                                     elementMutationFreshSnapshotHint, description, code);
    }
}

std::string UIAutomationService::describe(const DetectedElement& element) {
    std::string name = "untitled";
    if (element.label) {
        name = *element.label;
    } else if (element.value && !isSecureDetectedElement(element)) {
        // A secure field's text never becomes part of a message.
        name = *element.value;
    } else if (const auto title = element.attributes.find("title"); title != element.attributes.end()) {
        name = title->second;
    }
    return element.id + " " + std::string(platform::rawValue(element.type)) + ": " + name;
}

std::string UIAutomationService::unsupportedActionMessage(const std::string& actionName,
                                                          const std::string& target,
                                                          const std::vector<std::string>& advertisedActions) {
    std::string list;
    for (const std::string& action : advertisedActions)
        list += (list.empty() ? "" : ", ") + action;
    return "Action '" + actionName + "' is not supported by " + target +
           ". Available actions: " + (advertisedActions.empty() ? std::string("none advertised") : list) +
           ".";
}

// ---- Value writes --------------------------------------------------------------------------------------

UIAutomationActionResult<ElementActionResult>
UIAutomationService::setValueWithOutcome(const std::string& target, const UIElementValue& value,
                                         const std::optional<std::string>& snapshotId) {
    return platform::MainActor::run([&] {
        const std::string snapshotID = requireElementActionSnapshotID(snapshotId);
        const DesktopOperationPlan::CaptureReceipt receipt = elementMutationCaptureReceipt(snapshotID);
        const MutationSelector selector = elementMutationSelector(target);
        logger_.debug("Set value requested - target: {}", platform::log::Public{target});
        const std::optional<std::int32_t> processIdentifier = receipt.target.processIdentifier();
        const auto resolved = std::make_shared<std::optional<ResolvedElementMutationTarget>>();
        const auto cells = std::make_shared<SetValueCells>();
        const auto requireResolved = [resolved]() -> const ResolvedElementMutationTarget& {
            if (!*resolved)
                throw TovikError::operationError("Element mutation target was not prepared");
            return **resolved;
        };

        const DesktopOperationPlan plan(
            UIInputVerb::setValue, selector, receipt,
            inputPolicy_.strategy(UIInputVerb::setValue, receipt.bundleIdentifier),
            [this, resolved, cells, target, snapshotID, receipt, processIdentifier] {
                ResolvedElementMutationTarget found =
                    resolveActionTarget(target, snapshotID, processIdentifier, false);
                validateElementMutationTarget(found, receipt);
                cells->oldValue = elementMutationValueReader_(found.element);
                *resolved = std::move(found);
            },
            std::function<DesktopOperationPlan::Routing()>([this, resolved, receipt] {
                std::optional<std::string> bundle = receipt.bundleIdentifier;
                if (*resolved && (*resolved)->bundleIdentifier)
                    bundle = (*resolved)->bundleIdentifier;
                return DesktopOperationPlan::Routing{inputPolicy_.strategy(UIInputVerb::setValue, bundle),
                                                     bundle};
            }),
            DesktopOperationPlan::ActionRoute([this, requireResolved, cells, receipt, value] {
                const ResolvedElementMutationTarget& pinned = requireResolved();
                validateElementMutationTarget(pinned, receipt);
                try {
                    UIInputExecutionResult::Action action = actionInputDriver_->setValue(
                        value, pinned.element, [&] { validateElementMutationTarget(pinned, receipt); });
                    cells->valueVerification = action.valueVerification();
                    return action;
                } catch (const ActionInputError& error) {
                    const auto* unsupported = error.as<ActionInputError::Unsupported>();
                    using Kind = ActionInputUnsupportedReason::Kind;
                    if (unsupported && (unsupported->reason.kind() == Kind::attributeUnsupported ||
                                        unsupported->reason.kind() == Kind::valueNotSettable ||
                                        unsupported->reason.kind() == Kind::secureValueNotAllowed ||
                                        unsupported->reason.kind() == Kind::missingElement))
                        throw TovikError::invalidInput("Cannot set value on " + pinned.description + ": " +
                                                       error.localizedDescription());
                    throw;
                }
            }),
            DesktopOperationPlan::SynthesisRoute([resolved, target]() -> DesktopActionOutcome {
                // A value is never typed.
                throw TovikError::invalidInput("Cannot set value on " +
                                               (*resolved ? (*resolved)->description : target) +
                                               ": Direct value setting is not supported for this element.");
            }),
            [this, requireResolved, cells, value](const UIInputExecutionResult& result) {
                const ResolvedElementMutationTarget& pinned = requireResolved();
                const auto unverified = [&](std::string message) {
                    return DesktopActionFailure::indeterminate(
                        DesktopActionOutcome::Route::local, result.outcome.delivery(),
                        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                        result.outcome.dispatchState().unitCount(), std::move(message),
                        "Observe the target before retrying this value mutation.", std::nullopt);
                };
                if (cells->valueVerification) {
                    cells->newValue = cells->valueVerification->readback.displayString();
                    if (!cells->valueVerification->matches(value, cells->newValue, result.actionName))
                        throw unverified("Accessibility value verification did not match its native result");
                } else {
                    cells->newValue = elementMutationValueReader_(pinned.element);
                }
                if (!cells->newValue)
                    throw unverified("Accessibility value could not be verified after setting");
            },
            [](const UIInputExecutionResult&) {},
            [cache = elementDetectionService_->axTreeCache()] { cache->removeAll(); });

        const UIAutomationActionResult<UIInputExecutionResult> executed = normalizingElementMutationErrors(
            [&] { return desktopOperationExecutor_->executeWithTargetIdentity(plan); });
        if (!*resolved || !cells->newValue)
            throw TovikError::operationError("Element value result was not captured");
        return UIAutomationActionResult<ElementActionResult>(
            ElementActionResult{target, executed.payload.actionName, std::nullopt, cells->oldValue,
                                cells->newValue, cells->valueVerification, std::nullopt},
            executed.outcome, executed.targetIdentity);
    });
}

ElementActionResult UIAutomationService::setValue(const std::string& target, const UIElementValue& value,
                                                  const std::optional<std::string>& snapshotId) {
    return setValueWithOutcome(target, value, snapshotId).payload;
}

// ---- Named actions -------------------------------------------------------------------------------------

UIAutomationActionResult<ElementActionResult>
UIAutomationService::performActionWithOutcome(const std::string& target, const std::string& actionName,
                                              const std::optional<std::string>& snapshotId) {
    return platform::MainActor::run([&] {
        const std::string snapshotID = requireElementActionSnapshotID(snapshotId);
        const DesktopOperationPlan::CaptureReceipt receipt = elementMutationCaptureReceipt(snapshotID);
        const MutationSelector selector = elementMutationSelector(target);
        logger_.debug("Perform action requested - target: {}, action: {}", platform::log::Public{target},
                      platform::log::Public{actionName});
        const std::optional<std::int32_t> processIdentifier = receipt.target.processIdentifier();
        const auto resolved = std::make_shared<std::optional<ResolvedElementMutationTarget>>();
        const auto requireResolved = [resolved]() -> const ResolvedElementMutationTarget& {
            if (!*resolved)
                throw TovikError::operationError("Element action target was not prepared");
            return **resolved;
        };

        const DesktopOperationPlan plan(
            UIInputVerb::performAction, selector, receipt,
            inputPolicy_.strategy(UIInputVerb::performAction, receipt.bundleIdentifier),
            [this, resolved, target, actionName, snapshotID, receipt, processIdentifier] {
                if (!isValidAccessibilityActionName(actionName))
                    throw TovikError::invalidInput("Invalid action name '" + actionName +
                                                   "'. Use an accessibility action name such as AXPress.");
                ResolvedElementMutationTarget found =
                    resolveActionTarget(target, snapshotID, processIdentifier, false);
                validateElementMutationTarget(found, receipt);
                *resolved = std::move(found);
            },
            std::function<DesktopOperationPlan::Routing()>([this, resolved, receipt] {
                std::optional<std::string> bundle = receipt.bundleIdentifier;
                if (*resolved && (*resolved)->bundleIdentifier)
                    bundle = (*resolved)->bundleIdentifier;
                return DesktopOperationPlan::Routing{
                    inputPolicy_.strategy(UIInputVerb::performAction, bundle), bundle};
            }),
            DesktopOperationPlan::ActionRoute([this, requireResolved, receipt, actionName] {
                const ResolvedElementMutationTarget& pinned = requireResolved();
                validateElementMutationTarget(pinned, receipt);
                try {
                    return actionInputDriver_->performAction(actionName, pinned.element);
                } catch (const ActionInputError& error) {
                    const auto* unsupported = error.as<ActionInputError::Unsupported>();
                    using Kind = ActionInputUnsupportedReason::Kind;
                    if (unsupported && (unsupported->reason.kind() == Kind::actionUnsupported ||
                                        unsupported->reason.kind() == Kind::attributeUnsupported))
                        throw TovikError::invalidInput(unsupportedActionMessage(
                            actionName, pinned.description,
                            pinned.element.supportedActions().value_or(std::vector<std::string>{})));
                    throw;
                }
            }),
            DesktopOperationPlan::SynthesisRoute([]() -> DesktopActionOutcome {
                throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
            }),
            [](const UIInputExecutionResult&) {}, [](const UIInputExecutionResult&) {},
            [cache = elementDetectionService_->axTreeCache()] { cache->removeAll(); });

        const UIAutomationActionResult<UIInputExecutionResult> executed = normalizingElementMutationErrors(
            [&] { return desktopOperationExecutor_->executeWithTargetIdentity(plan); });
        if (!*resolved)
            throw TovikError::operationError("Element action target was not prepared");
        return UIAutomationActionResult<ElementActionResult>(
            ElementActionResult{target, executed.payload.actionName, executed.payload.anchorPoint,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            executed.outcome, executed.targetIdentity);
    });
}

ElementActionResult UIAutomationService::performAction(const std::string& target,
                                                       const std::string& actionName,
                                                       const std::optional<std::string>& snapshotId) {
    return performActionWithOutcome(target, actionName, snapshotId).payload;
}

// ---- Text selection ------------------------------------------------------------------------------------

UIAutomationActionResult<ElementActionResult>
UIAutomationService::selectText(const std::string& target, const TextSelectionRequest& request,
                                const std::optional<std::string>& snapshotId) {
    return platform::MainActor::run([&] {
        if (request.text.empty())
            throw elementMutationRefusal(MutationRefusalReason::invalidRequest,
                                         "Selection text must not be empty", std::nullopt, std::nullopt,
                                         std::nullopt);
        const std::string snapshotID = requireElementActionSnapshotID(snapshotId);
        const DesktopOperationPlan::CaptureReceipt receipt = elementMutationCaptureReceipt(snapshotID);
        const std::optional<UIAutomationTarget::ExactWindow> window = receipt.target.exactWindow();
        if (!window)
            throw staleElementMutationRefusal("Text selection requires a fresh exact-window snapshot.");
        const MutationSelector selector = elementMutationSelector(target);
        const std::int32_t owner = window->identity().ownerProcessIdentifier;
        const std::int64_t windowID = window->identity().windowID;
        const auto resolved = std::make_shared<std::optional<ResolvedElementMutationTarget>>();
        const auto selection = std::make_shared<std::optional<TextSelectionResult>>();

        const DesktopOperationPlan plan(
            UIInputVerb::selectText, selector, receipt, UIInputStrategy::actionOnly,
            [this, resolved, target, snapshotID, receipt, owner, windowID] {
                ResolvedElementMutationTarget found = resolveActionTarget(target, snapshotID, owner, true);
                validateElementMutationTarget(found, receipt);
                if (!found.elementIdentity || found.elementIdentity->windowID != windowID)
                    throw staleElementMutationRefusal(
                        "The selection target does not belong to the observed window.");
                *resolved = std::move(found);
            },
            // The policy is never asked: a selection has no other route.
            std::function<DesktopOperationPlan::Routing()>([receipt] {
                return DesktopOperationPlan::Routing{UIInputStrategy::actionOnly, receipt.bundleIdentifier};
            }),
            DesktopOperationPlan::ActionRoute([this, resolved, selection, receipt, request] {
                if (!*resolved)
                    throw TovikError::invalidInput("Selection target was not prepared");
                const ResolvedElementMutationTarget& pinned = **resolved;
                ActionInputDriving::TextSelectionOutcome outcome = actionInputDriver_->selectText(
                    pinned.element, request, [&] { validateElementMutationTarget(pinned, receipt); });
                *selection = std::move(outcome.selection);
                return std::move(outcome.action);
            }),
            DesktopOperationPlan::SynthesisRoute([]() -> DesktopActionOutcome {
                throw ActionInputError::unsupported(ActionInputUnsupportedReason::attributeUnsupported());
            }),
            [](const UIInputExecutionResult&) {}, [](const UIInputExecutionResult&) {},
            [cache = elementDetectionService_->axTreeCache()] { cache->removeAll(); });

        const UIAutomationActionResult<UIInputExecutionResult> executed = normalizingElementMutationErrors(
            [&] { return desktopOperationExecutor_->executeWithTargetIdentity(plan); });
        if (!*selection)
            throw TovikError::invalidInput("Selection result was not captured");
        return UIAutomationActionResult<ElementActionResult>(
            ElementActionResult{target, "AXSelectedTextRange", std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, **selection},
            executed.outcome, executed.targetIdentity);
    });
}

} // namespace tovik::automation
