/*
 * Turns a request into the plan that says how it may be dispatched and how its result is judged.
 * requestPlan unwraps the carriage, answers a wrapper that stays closed with a refusing plan, and
 * otherwise joins the operation's fixed descriptor with what the payload adds: contract, read
 * target, lane, scope and pinned window. The payload's contract replaces the descriptor's where
 * refinedContract finds one. A plan owns its target and result halves but only points at the
 * request, the carriage and the descriptor, so those must outlive it.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

#include <array>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"

namespace tovik::bridge {

namespace semantics = TovikBridgeOperationResultSemantics;

using Request = TovikBridgeRequest;
using Plan = TovikBridgeRequestPlan;
using Delivery = DesktopActionOutcome::Delivery;
using Mechanism = Delivery::Mechanism;
using Mode = Delivery::Mode;
using semantics::Completion;
using semantics::Contract;
using semantics::ExactReadTarget;
using semantics::TargetPolicy;
using automation::DesktopOperationScope;

namespace {

Contract unverified(Mechanism mechanism, Mode mode, TargetPolicy policy) {
    return Contract{Completion::dispatchedUnverified(Delivery{mechanism, mode}), policy};
}

Contract readOnly(TargetPolicy policy) {
    return Contract{Completion::readOnly(), policy};
}

// A missing context and an unset flag both count as not focusing.
bool focusesWebContent(const std::optional<automation::WindowContext>& context) {
    return context && context->shouldFocusWebContent.value_or(false);
}

// These four targets name or imply one application or window, so the response must say which it
// was, and a finished observation without a target is refused. A menu bar popover is attributed as
// external, and the remaining targets are global.
TargetPolicy observationTargetPolicy(const automation::DesktopObservationTargetRequest& target) {
    using T = automation::DesktopObservationTargetRequest;
    if (target.is<T::App>() || target.is<T::Pid>() || target.is<T::WindowID>() || target.is<T::Frontmost>())
        return TargetPolicy::responseResolved;
    if (target.is<T::MenubarPopover>())
        return TargetPolicy::external;
    return TargetPolicy::global;
}

Contract observationContract(const automation::DesktopObservationRequest& request) {
    // Checked first because opening the popover is an action in itself, whatever the request's
    // focus and detection settings say.
    if (automation::DesktopObservationService::opensMenuBarPopover(request))
        return unverified(Mechanism::windowTargetedEvents, Mode::background, TargetPolicy::external);
    const TargetPolicy policy = observationTargetPolicy(request.target);
    if (request.capture.focus == automation::CaptureFocus::background) {
        // A background capture stays a read unless detection runs and may also fall back to
        // focusing web content. With detection mode none, the fallback flag has no effect.
        if (request.detection.mode != automation::DetectionMode::none && request.detection.allowWebFocusFallback)
            return unverified(Mechanism::capturePipeline, Mode::background, policy);
        return readOnly(policy);
    }
    // A capture with any other focus setting may bring its target forward, so it is not planned as
    // a read.
    return unverified(Mechanism::capturePipeline, Mode::foreground, policy);
}

template <typename Capture> std::optional<Contract> captureContract(const Capture* capture, TargetPolicy policy) {
    // A null capture means the request is a different case; the empty answer lets refinedContract
    // go on to its next probe.
    if (capture == nullptr)
        return std::nullopt;
    // Showing a visualizer is itself an effect on the desktop, so the capture is then planned as a
    // dispatch.
    if (capture->visualizerMode != automation::CaptureVisualizerMode::none)
        return unverified(Mechanism::capturePipeline, Mode::background, policy);
    // A pure read of the screen or an area has no target to attribute, so global becomes
    // notApplicable, while a window capture keeps responseResolved.
    return readOnly(policy == TargetPolicy::global ? TargetPolicy::notApplicable : policy);
}

// A menu request that gives no delivery mode is planned as foreground.
Mode menuMode(const std::optional<Mode>& deliveryMode) {
    return deliveryMode.value_or(Mode::foreground);
}

// The contract the request's payload refines, or nothing when the descriptor's holds.
std::optional<Contract> refinedContract(const Request& request) {
    // requestPlan refuses wrappers before it asks for a contract, so this answers direct callers
    // of contract.
    if (request.is<Request::AttestedOperation>() || request.is<Request::ProjectedAction>())
        return readOnly(TargetPolicy::notApplicable);
    if (const auto* browser = request.payload<Request::BrowserExecute>()) {
        // Only read-only browser actions are refined. The rest return nothing, which leaves the
        // descriptor's contract in force.
        if (browser->actionSemantics() == BrowserToolActionSemantics::readOnly)
            return readOnly(TargetPolicy::notApplicable);
        return std::nullopt;
    }
    if (auto capture = captureContract(request.payload<Request::CaptureScreen>(), TargetPolicy::global))
        return capture;
    if (auto capture = captureContract(request.payload<Request::CaptureArea>(), TargetPolicy::global))
        return capture;
    if (auto capture = captureContract(request.payload<Request::CaptureWindow>(), TargetPolicy::responseResolved))
        return capture;
    if (auto capture = captureContract(request.payload<Request::CaptureFrontmost>(), TargetPolicy::responseResolved))
        return capture;
    // Focusing web content turns detection from a read into an action, and the handler must then
    // name its target. Otherwise the read is global, even if a window context was given.
    if (const auto* detect = request.payload<Request::DetectElements>()) {
        if (focusesWebContent(detect->windowContext))
            return unverified(Mechanism::accessibilityAction, Mode::background, TargetPolicy::handlerRequired);
        return readOnly(TargetPolicy::global);
    }
    if (const auto* inspect = request.payload<Request::InspectAccessibilityTree>()) {
        // Without a context there is no window or application to hold the response to, so only the
        // two contextual forms below require it to name a target.
        if (!inspect->windowContext)
            return readOnly(TargetPolicy::global);
        if (focusesWebContent(inspect->windowContext))
            return unverified(Mechanism::accessibilityAction, Mode::background, TargetPolicy::responseResolved);
        return readOnly(TargetPolicy::responseResolved);
    }
    if (const auto* observation = request.payload<Request::DesktopObservation>())
        return observationContract(*observation);
    if (const auto* click = request.payload<Request::Click>()) {
        // Coordinates go out as global events and name no target. Other click targets are resolved
        // to an element, so the handler has to report where the click went.
        if (click->target.is<automation::ClickTarget::Coordinates>())
            return unverified(Mechanism::globalEvents, Mode::foreground, TargetPolicy::global);
        return unverified(Mechanism::accessibilityAction, Mode::foreground, TargetPolicy::handlerRequired);
    }
    if (const auto* type = request.payload<Request::Type>()) {
        // A target of spaces or newlines counts as none: a blank string is planned as global,
        // while the name of a field needs the handler's identity.
        const bool named = type->target && !platform::text::trimmingWhitespacesAndNewlines(*type->target).empty();
        return unverified(Mechanism::globalEvents, Mode::foreground,
                          named ? TargetPolicy::handlerRequired : TargetPolicy::global);
    }
    if (const auto* scroll = request.payload<Request::Scroll>()) {
        // The target decides the policy and the foreground flag decides the mechanism,
        // independently of each other. A foreground scroll with a target still needs the handler's
        // identity.
        const TargetPolicy policy = scroll->request.target ? TargetPolicy::handlerRequired : TargetPolicy::global;
        if (scroll->request.foreground)
            return unverified(Mechanism::globalEvents, Mode::foreground, policy);
        return unverified(Mechanism::accessibilityAction, Mode::background, policy);
    }
    if (const auto* launch = request.payload<Request::LaunchApplicationWithOptions>()) {
        // A launch that would change nothing is planned as a read, so it needs no target and takes
        // no dispatch contract.
        if (launch->isSafeBackgroundNoOp())
            return readOnly(TargetPolicy::notApplicable);
        return unverified(Mechanism::nativeFramework, launch->activates ? Mode::foreground : Mode::background,
                          TargetPolicy::responseResolved);
    }
    if (const auto* relaunch = request.payload<Request::RelaunchApplicationWithOptions>())
        return unverified(Mechanism::nativeFramework,
                          relaunch->launchRequest.activates ? Mode::foreground : Mode::background,
                          TargetPolicy::responseResolved);
    // Both menu clicks are pinned: resolveRequest refuses them before dispatch unless the
    // request's evidence identifies a target.
    if (const auto* menu = request.payload<Request::ClickMenuItem>())
        return unverified(Mechanism::accessibilityAction, menuMode(menu->deliveryMode), TargetPolicy::requestPinned);
    if (const auto* menu = request.payload<Request::ClickMenuItemByName>())
        return unverified(Mechanism::accessibilityAction, menuMode(menu->deliveryMode), TargetPolicy::requestPinned);
    // Choosing an item from the opened menu adds a second step, hence the composite mechanism; the
    // right click alone is just global events.
    if (const auto* dock = request.payload<Request::RightClickDockItem>())
        return unverified(dock->menuItem ? Mechanism::composite : Mechanism::globalEvents, Mode::foreground,
                          TargetPolicy::external);
    // No refinement, so contract falls back to the descriptor.
    return std::nullopt;
}

// Widens a window to the process that owns it, keeping the start identity so that a later process
// reusing the same ID is a different scope.
DesktopOperationScope ownerScope(const automation::WindowMutationIdentity& identity) {
    return DesktopOperationScope::process(
        automation::ApplicationProcessIdentity{identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity});
}

// Without an identity nothing bounds the operation, so it takes the widest scope instead of
// guessing a process.
DesktopOperationScope processScope(const std::optional<automation::ApplicationProcessIdentity>& identity) {
    return identity ? DesktopOperationScope::process(*identity) : DesktopOperationScope::global();
}

// The window request's target and expected identity, for the cases that mutate one window.
struct WindowMutationFields {
    // Both members point into the request, so this value must not outlive it. The identity pointer
    // is never null, but the optional it points at may be empty.
    const automation::WindowTarget* target;
    const std::optional<automation::WindowMutationIdentity>* expectedIdentity;
};

// Works for a case whose payload has both a target and an expectedIdentity; a request of another
// case gives nothing.
template <typename Case> std::optional<WindowMutationFields> windowFieldsOf(const Request& request) {
    if (const auto* value = request.payload<Case>())
        return WindowMutationFields{&value->target, &value->expectedIdentity};
    return std::nullopt;
}

// The window mutations other than focusing; `focusWindow` is pinned but takes the global lanes.
std::optional<WindowMutationFields> scopedWindowMutation(const Request& request) {
    if (auto fields = windowFieldsOf<Request::MoveWindow>(request))
        return fields;
    if (auto fields = windowFieldsOf<Request::ResizeWindow>(request))
        return fields;
    if (auto fields = windowFieldsOf<Request::SetWindowBounds>(request))
        return fields;
    if (auto fields = windowFieldsOf<Request::BackgroundCloseWindow>(request))
        return fields;
    if (auto fields = windowFieldsOf<Request::MinimizeWindow>(request))
        return fields;
    if (auto fields = windowFieldsOf<Request::RestoreWindow>(request))
        return fields;
    return windowFieldsOf<Request::MaximizeWindow>(request);
}

// Adds focusing and the plain close to the scoped mutations. Those two can be pinned to a window,
// yet desktopOperationScope leaves them global, so adding a case to this list alone does not
// narrow its scope.
std::optional<WindowMutationFields> pinnableWindowMutation(const Request& request) {
    if (auto fields = scopedWindowMutation(request))
        return fields;
    if (auto fields = windowFieldsOf<Request::FocusWindow>(request))
        return fields;
    return windowFieldsOf<Request::CloseWindow>(request);
}

// Two inventory requests accept only their own response family, in place of the descriptor's set.
// The sets are allocated once and never freed, because plans refer to them instead of copying.
const std::set<semantics::ResponseFamily>& responseFamiliesOf(const Request& request,
                                                               const semantics::OperationDescriptor& descriptor) {
    static const auto* const windowInventory =
        new std::set<semantics::ResponseFamily>{semantics::ResponseFamily::windowMutationInventory};
    static const auto* const applicationInventory =
        new std::set<semantics::ResponseFamily>{semantics::ResponseFamily::applicationMutationInventory};
    if (request.is<Request::ListWindowMutationInventory>())
        return *windowInventory;
    if (request.is<Request::ListApplicationMutationInventory>())
        return *applicationInventory;
    return descriptor.responseFamilies;
}

Plan::SuccessResponsePolicy successResponsePolicy(TovikBridgeOperation operation) {
    using enum TovikBridgeOperation;
    // Quitting gets a policy of its own, and so do the two ways of ending a held pointer;
    // operations not named in this function are judged as ordinary.
    if (operation == quitApplication)
        return Plan::SuccessResponsePolicy::quitBoolean;
    if (operation == releaseExactWindowHeldPointer || operation == revokeExactWindowHeldPointer)
        return Plan::SuccessResponsePolicy::heldPointerTerminalReplay;
    // These answer success with no payload worth judging; only their failures say anything.
    for (const TovikBridgeOperation each : {unhideApplication, dialogClickButton, backgroundDialogClickButton,
                                            dialogEnterText, dialogHandleFile, dialogDismiss})
        if (operation == each)
            return Plan::SuccessResponsePolicy::errorOnly;
    return Plan::SuccessResponsePolicy::ordinary;
}

// The descriptor of the refusing plan of each operation: nothing permitted, nothing accepted; the
// family that would serve it stays the operation's.
const semantics::OperationDescriptor& refusingDescriptor(TovikBridgeOperation operation) {
    using Table = std::array<semantics::OperationDescriptor, platform::enumCaseCount<TovikBridgeOperation>()>;
    // Never destroyed: detached threads may still plan a request while the process exits.
    static const Table* const table = [] {
        // The initializer of a function-local static runs once even when threads race to it, so
        // callers see a finished table.
        auto* rows = new Table();
        // Fills a row for each operation at its case index, which is the index used for the lookup
        // below. The array has exactly as many rows as the enum has cases.
        for (const TovikBridgeOperation each : platform::allCases<TovikBridgeOperation>())
            (*rows)[platform::caseIndex(each)] = semantics::OperationDescriptor{
                each,
                {},
                semantics::LanePolicy{semantics::NativeLaneOwnership::bridge,
                                      semantics::ReadLanePolicy::globalExclusive},
                semantics::PinnedWindowPolicy::unavailable,
                semantics::TypedResponseBinding::noSuccessResponse,
                semantics::WindowResponseProofPolicy::none,
                Contract{Completion::readOnly(), TargetPolicy::notApplicable},
                {},
                semantics::ResponseTargetEvidenceSource::none,
                semantics::operationDescriptor(each).dispatchFamily};
        return rows;
    }();
    return (*table)[platform::caseIndex(operation)];
}

// A shared empty set for refusing plans. A temporary would leave the plan referring to a destroyed
// object.
const std::set<semantics::ResponseFamily>& noFamilies() {
    static const auto* const none = new std::set<semantics::ResponseFamily>();
    return *none;
}

// The request stands as its own carriage here. With no response families, responseMatches is false
// for whatever comes back, and with no delivery rules no delivery is recognised. The lane is
// global with write access, so even a refused request is given no narrower place.
Plan refusingPlan(const Request& request, Plan::Vocabulary vocabulary) {
    return Plan(request, request, refusingDescriptor(request.operation()), vocabulary,
                Plan::TargetPlan{TargetPolicy::notApplicable, semantics::ResponseTargetEvidenceSource::none, {},
                                 DesktopOperationScope::global(),
                                 semantics::DesktopReadOperationLane{DesktopOperationScope::global(),
                                                                     automation::DesktopOperationAccess::write},
                                 std::nullopt, std::nullopt, false},
                Plan::ResultPlan{Completion::readOnly(), noFamilies(), {}, {},
                                 Plan::SuccessResponsePolicy::errorOnly, std::nullopt,
                                 semantics::TypedResponseRule::none()});
}

} // namespace

// Keeps the addresses of the first three arguments and takes over the last two. Passing a
// temporary request or descriptor would leave the plan with a dangling pointer.
TovikBridgeRequestPlan::TovikBridgeRequestPlan(const TovikBridgeRequest& request,
                                               const TovikBridgeRequest& carriageRequest,
                                               const OperationDescriptor& descriptor, Vocabulary vocabulary,
                                               TargetPlan target, ResultPlan result)
    : request_(&request), carriageRequest_(&carriageRequest), descriptor_(&descriptor), vocabulary_(vocabulary),
      target_(std::move(target)), result_(std::move(result)) {}

// Judged from the completion and not from the operation's name, so one operation can be a read or
// a mutation depending on its payload.
bool TovikBridgeRequestPlan::isMutating() const {
    return result_.completion.isMutating();
}

// One matching family is enough, and a plan without families matches no response.
bool TovikBridgeRequestPlan::responseMatches(const TovikBridgeResponse& response) const {
    for (const ResponseFamily family : result_.responseFamilies.get())
        if (semantics::matches(family, response))
            return true;
    return false;
}

const TovikBridgeRequestPlan::DeliveryRule*
TovikBridgeRequestPlan::deliveryRule(const std::optional<Delivery>& delivery) const {
    if (!delivery)
        return nullptr;
    // Mechanism and mode must both agree, and the first matching rule wins. The pointer leads into
    // this plan's own list, so it is valid only as long as the plan.
    for (const DeliveryRule& rule : result_.deliveryRules)
        if (rule.delivery == *delivery)
            return &rule;
    return nullptr;
}

// Returns copies in plan order, which stay usable after the plan is gone.
std::vector<TovikBridgeRequestPlan::DeliveryRule> TovikBridgeRequestPlan::successfulDeliveryRules() const {
    std::vector<DeliveryRule> rules;
    for (const DeliveryRule& rule : result_.deliveryRules)
        if (rule.allowsSuccessfulOutcome)
            rules.push_back(rule);
    return rules;
}

std::optional<DesktopActionOutcome::DispatchUnitCount>
TovikBridgeRequestPlan::defaultSuccessfulDispatchUnitCount(const Delivery& delivery) const {
    if (const auto* typing = result_.typedResponseRule.as<TypedResponseRule::TypeActions>()) {
        // For typed actions the count comes from the request's own rule before the delivery is
        // looked at.
        const auto& rule = typing->rule;
        // For example, 3 fixed event units, 2 flexible text units, 1 flexible special unit and no
        // additional ones make 6.
        const std::int64_t units = rule.fixedEventDispatchUnits + rule.flexibleTextAccessibilityUnits +
                                   rule.flexibleSpecialAccessibilityUnits + rule.additionalAccessibilityUnits;
        // The total is a definite count only if no clear is flexible and no key may turn out to
        // change nothing. One of either, or a total of zero, falls through to the rule for the
        // delivery.
        if (rule.flexibleClearCount + rule.noChangeCapableAccessibilityKeys == 0 && units > 0)
            return DesktopActionOutcome::DispatchUnitCount::make(units);
    }
    const DeliveryRule* rule = deliveryRule(delivery);
    // An unknown delivery gives no count, which is different from a count of zero.
    return rule == nullptr ? std::nullopt : rule->units.defaultSuccessfulCount();
}

namespace TovikBridgeOperationResultSemantics {

TovikBridgeRequestPlan requestPlan(const TovikBridgeRequest& carriage, TovikBridgeRequestPlan::Vocabulary vocabulary) {
    // Returns the carriage itself when it is no wrapper or its wrapper is not accepted. Unwrapping
    // an attested request may plan the carried request first, and it does so under the context's
    // vocabulary, not under the one passed here.
    const Request& request = carriage.unwrappedOperationRequest();
    // A wrapper that is still a wrapper after unwrapping was not accepted, so none of the rules
    // below may be applied to it.
    if (request.is<Request::AttestedOperation>() || request.is<Request::ProjectedAction>())
        return refusingPlan(request, vocabulary);

    const OperationDescriptor& descriptor = operationDescriptor(request.operation());
    TypedResponseRule typedRule = typedResponseRule(request);
    // Computed before the lane, the delivery rules and the success states, because they must
    // follow the refined contract and not the descriptor's own.
    const Contract refined = contract(request);
    // The lane reads this value first and only then is it moved into the plan, so the order of
    // these two steps matters.
    std::optional<ExactReadTarget> exactTarget = exactReadTarget(request);
    std::optional<DesktopReadOperationLane> readLane =
        desktopReadOperationLane(refined, descriptor.lane.readPolicy, exactTarget);
    // One pinning policy depends on the vocabulary: under legacyOptionalCurrentRequired a current
    // request must carry its pinned window, while a legacy request may leave it out.
    const bool requiresPinned =
        descriptor.pinnedWindow == PinnedWindowPolicy::required ||
        (descriptor.pinnedWindow == PinnedWindowPolicy::legacyOptionalCurrentRequired &&
         vocabulary == TovikBridgeRequestPlan::Vocabulary::current);

    // Target evidence is read from the carriage, so claims made by a wrapper count too. Scope,
    // pinned window and result rules come from the unwrapped request.
    return TovikBridgeRequestPlan(
        request, carriage, descriptor, vocabulary,
        TovikBridgeRequestPlan::TargetPlan{refined.targetPolicy, descriptor.responseTargetEvidence,
                                           carriage.operationTargetEvidence(), desktopOperationScope(request), std::move(readLane),
                                           std::move(exactTarget), pinnedWindowMutation(request), requiresPinned},
        TovikBridgeRequestPlan::ResultPlan{refined.completion, responseFamiliesOf(request, descriptor),
                                           deliveryRules(request, refined),
                                           allowedSuccessStates(request, refined.completion),
                                           successResponsePolicy(request.operation()),
                                           deliveryAgnosticFailureUnits(request), std::move(typedRule)});
}

// False unless a caller binds it for the current task, so a request planned outside such a binding
// gets the legacy vocabulary.
const platform::TaskLocal<bool>& usesAttestedOperationResultSemantics() {
    // Never destroyed: detached threads may still read it while the process exits.
    static const auto* value = new platform::TaskLocal<bool>(false);
    return *value;
}

// Read at the time of the call, so the same request can be planned differently inside and outside
// a binding.
TovikBridgeRequestPlan::Vocabulary contextVocabulary() {
    return usesAttestedOperationResultSemantics().get()
               ? TovikBridgeRequestPlan::Vocabulary::current
               : TovikBridgeRequestPlan::Vocabulary::legacy;
}

// The payload's answer wins, and the descriptor supplies the contract for requests that need no
// refinement.
Contract contract(const TovikBridgeRequest& request) {
    if (auto refined = refinedContract(request))
        return *refined;
    return operationDescriptor(request.operation()).contract;
}

// Finds the one window or process a read names, or nothing if the request leaves the choice open.
// Window captures, desktop observations and accessibility inspections are considered; requests of
// other cases give nothing.
std::optional<ExactReadTarget> exactReadTarget(const TovikBridgeRequest& request) {
    if (const auto* capture = request.payload<Request::CaptureWindow>()) {
        // The window ID is the more precise of the two, so the application identifier is consulted
        // only when there is none.
        if (capture->windowId)
            return ExactReadTarget::window(*capture->windowId, std::nullopt);
        if (auto pid = explicitProcessIdentifier(capture->appIdentifier))
            return ExactReadTarget::process(*pid);
        return std::nullopt;
    }
    if (const auto* observation = request.payload<Request::DesktopObservation>()) {
        using T = automation::DesktopObservationTargetRequest;
        using Selection = automation::WindowSelection;
        // Only a selection by ID counts as exact. Other selections depend on the windows present
        // when the request runs.
        const auto exactID = [](const std::optional<Selection>& window) -> std::optional<std::int64_t> {
            if (window)
                if (const auto* id = window->as<Selection::Id>())
                    return static_cast<std::int64_t>(id->value);
            return std::nullopt;
        };
        // An application target is exact only through a window ID, because its name does not fix a
        // process.
        if (const auto* app = observation->target.as<T::App>()) {
            if (auto id = exactID(app->window))
                return ExactReadTarget::window(*id, std::nullopt);
            return std::nullopt;
        }
        if (const auto* pid = observation->target.as<T::Pid>()) {
            // With a window ID the process ID goes along with it; without one the process itself
            // is the exact target.
            if (auto id = exactID(pid->window))
                return ExactReadTarget::window(*id, pid->processIdentifier);
            return ExactReadTarget::process(pid->processIdentifier);
        }
        if (const auto* window = observation->target.as<T::WindowID>())
            return ExactReadTarget::window(static_cast<std::int64_t>(window->windowID), std::nullopt);
        return std::nullopt;
    }
    // The context must repeat the window and owner process of its mutation identity. Window 4711
    // of process 812 qualifies if both places say so; a context naming 4712 beside that identity
    // yields no exact target.
    if (const auto* inspect = request.payload<Request::InspectAccessibilityTree>()) {
        const auto& context = inspect->windowContext;
        if (context && context->windowMutationIdentity &&
            context->windowID == context->windowMutationIdentity->windowID &&
            context->applicationProcessId == context->windowMutationIdentity->ownerProcessIdentifier)
            return ExactReadTarget::validatedWindow(*context->windowMutationIdentity);
    }
    return std::nullopt;
}

std::optional<DesktopReadOperationLane> desktopReadOperationLane(const Contract& contract, ReadLanePolicy policy,
                                                                 const std::optional<ExactReadTarget>& exactTarget) {
    // Mutating requests take no read lane, whatever the policy. An empty answer means no lane is
    // planned, not that the read may use the global one.
    if (contract.completion.isMutating() || policy == ReadLanePolicy::none)
        return std::nullopt;
    // Sharing a window's lane with other reads needs both the policy and a validated window. A
    // bare window or process ID is an exact target too, but it falls through to the global lane.
    if (policy == ReadLanePolicy::exactTargetOrGlobalExclusive && exactTarget)
        if (const auto* window = exactTarget->as<ExactReadTarget::ValidatedWindow>())
            return DesktopReadOperationLane{DesktopOperationScope::window(window->identity),
                                            automation::DesktopOperationAccess::read};
    // The operation only reads, yet it asks for write access to the global scope, because a read
    // that cannot be confined to one window has to run exclusively.
    return DesktopReadOperationLane{DesktopOperationScope::global(), automation::DesktopOperationAccess::write};
}

// Picks the narrowest scope the request can prove: a window, a process or, failing both, the whole
// desktop. Where an identity is optional, leaving it out widens the scope and is not an error.
automation::DesktopOperationScope desktopOperationScope(const TovikBridgeRequest& request) {
    if (const auto* typing = request.payload<Request::TargetedTypeActions>())
        return processScope(typing->expectedProcessIdentity);
    if (const auto* hotkey = request.payload<Request::TargetedHotkey>())
        return processScope(hotkey->expectedProcessIdentity);
    if (const auto* quit = request.payload<Request::QuitApplication>())
        return processScope(quit->expectedIdentity);
    if (const auto* menu = request.payload<Request::ClickMenuItem>())
        return processScope(menu->expectedIdentity);
    if (const auto* menu = request.payload<Request::ClickMenuItemByName>())
        return processScope(menu->expectedIdentity);
    if (const auto* hide = request.payload<Request::HideApplication>()) {
        // Only the exact process-id form names the generation the identity pins; a name could
        // resolve to another process.
        if (hide->expectedIdentity &&
            hide->identifier == "PID:" + std::to_string(hide->expectedIdentity->processIdentifier))
            return DesktopOperationScope::process(*hide->expectedIdentity);
        // An identity given beside a name, or beside another process ID, does not narrow the
        // scope.
        return DesktopOperationScope::global();
    }
    // Typing, hotkeys and pixel focus into an exact window are scoped to its owner process, so
    // they share a scope with input sent to another window of that process.
    if (const auto* typing = request.payload<Request::ExactWindowTargetedTypeActions>())
        return ownerScope(typing->expectedWindowIdentity);
    if (const auto* hotkey = request.payload<Request::ExactWindowTargetedHotkey>())
        return ownerScope(hotkey->expectedWindowIdentity);
    if (const auto* focusType = request.payload<Request::ExactWindowPixelFocusType>())
        return ownerScope(focusType->request.windowIdentity);
    if (const auto* click = request.payload<Request::TargetedClick>()) {
        // The window form counts only when ID, identity and bounds are present and the IDs agree.
        // A click on 4711 with a matching identity but no bounds is scoped by the expected process
        // identity, or globally if that is missing too.
        if (click->targetWindowID && click->expectedWindowIdentity && click->expectedWindowBounds &&
            *click->targetWindowID == click->expectedWindowIdentity->windowID)
            return ownerScope(*click->expectedWindowIdentity);
        return processScope(click->expectedProcessIdentity);
    }
    // From here to the dialog cases the payload carries its window identity as a required part, so
    // the scope is that one window and there is no global fallback.
    if (const auto* drag = request.payload<Request::ExactWindowDrag>())
        return DesktopOperationScope::window(drag->target.identity());
    if (const auto* begin = request.payload<Request::BeginExactWindowHeldPointer>())
        return DesktopOperationScope::window(begin->request.windowIdentity);
    // Ending a held pointer takes the window from its receipt, which lets the release or
    // revocation run in the scope of the window where the pointer is held.
    if (const auto* finish = request.payload<Request::ReleaseExactWindowHeldPointer>())
        return DesktopOperationScope::window(finish->receipt.windowIdentity);
    if (const auto* finish = request.payload<Request::RevokeExactWindowHeldPointer>())
        return DesktopOperationScope::window(finish->receipt.windowIdentity);
    if (const auto* dialog = request.payload<Request::ExactDialogClickButton>())
        return DesktopOperationScope::window(dialog->target.identity());
    if (const auto* dialog = request.payload<Request::ExactDialogDismiss>())
        return DesktopOperationScope::window(dialog->target.identity());
    if (auto window = scopedWindowMutation(request)) {
        // The outer optional says the request is a scoped window mutation, the inner one whether
        // it carries an identity. Without the identity the request falls through to the global
        // scope.
        if (*window->expectedIdentity)
            return DesktopOperationScope::window(**window->expectedIdentity);
    }
    // The default for requests not handled above, focusing and the plain close among them.
    return DesktopOperationScope::global();
}

// Copies the target and the expected identity, so the result does not depend on the request's
// lifetime. A window mutation without an expected identity is not pinned and gives nothing.
std::optional<PinnedWindowMutation> pinnedWindowMutation(const TovikBridgeRequest& request) {
    if (auto window = pinnableWindowMutation(request))
        if (*window->expectedIdentity)
            return PinnedWindowMutation{*window->target, **window->expectedIdentity};
    return std::nullopt;
}

std::optional<std::int32_t> explicitProcessIdentifier(const std::string& identifier) {
    // The matcher's reading of the form, so a read plan scopes to the process the host's
    // selection will pick and to none when the selection reads the selector as text.
    const auto selector = automation::ApplicationIdentifierMatcher::processIdentifierSelector(identifier);
    // Three cases give nothing: the text is not in the process ID form, the form holds no usable
    // number, or the number is not positive. A selector for 812 returns 812, and one for 0 returns
    // nothing.
    if (!selector || !selector->processIdentifier || *selector->processIdentifier <= 0)
        return std::nullopt;
    return selector->processIdentifier;
}

} // namespace TovikBridgeOperationResultSemantics

} // namespace tovik::bridge
