// What proves that typing's input lands where it is aimed. A key posted to the whole system
// reaches the frontmost application's focus; a click posted there, whatever lies at its point; an
// event posted to a process, that process; an accessibility action or write, the element it
// names. Every key goes through an input gate (platform::cg::InputGate), which runs its proof
// right before each event.
//
// - The value write of the accessibility route (`performActionType`): the named control's own
//   element, a snapshot's found live by its identity, one of two the snapshot held under one
//   identifier by its place too (none: refused, naming what lies there); right before the write
//   its process is the same generation, the system's focus is that element and its route is
//   native accessibility.
// - The click that focuses a named field (`performSyntheticType`): a snapshot's element goes
//   through the click service, which finds it live as the value write does and sends it only
//   where the hit test at the point answers that element or one inside it; a field found by its
//   title is sent only where the hit test answers the field itself (found live).
// - Command-A, Delete and each character of a text into the foreground (`performSyntheticType`):
//   before each, a key sent now still reaches the receiver meant (`ForegroundKeyboardReceiver`):
//   for an untargeted text the application frontmost when the plan began, in the same generation;
//   for a named field its application, with the focus inside the field (found live) or holding
//   the point its click went to (a snapshot's); and right before each of its key events, that
//   application is still frontmost in that generation (`postForegroundKeys`).
// - Each character, special key, Command-A and Delete of a type-action run into the foreground
//   (`performTypeActions`, `clearCurrentField`): before each unit, the application frontmost
//   when the plan began is still frontmost in the same generation, and so right before each of
//   its key events; the run's own keys may move the focus within it (a tab, a return).
// - The keys of a run into one process (`TargetedTypeInputDriver`, posted to its pid): the pid
//   names the receiver, whose own focus takes them; a pinned generation is checked before each
//   unit, each key event goes only to the generation running when its unit began
//   (`ProcessInputGate`), and each unit goes to the lane of the generation it began with.
// - The keys and accessibility edits of a run into an exact window: before each unit the
//   exact-window keyboard focus proof (the window is its application's key window holding the
//   focus, the receipt's element where one was captured); an edit goes to the proven element.
// - The click of pixel-focus typing (`typeActionsByFocusingPixel`): the background input
//   driver's focus of the element the hit test answers inside the exact window, whose result is
//   proven before the first key.
// - The press of a web area (`WebFocusFallback`): the element of that role found in the window
//   observed.

#include "TovikAutomationKit/TypingService/TypeService.hpp"

#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/SnapshotTargetReceiptPlanner.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/TypingUnitLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {

TypeService::TypeService(
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager, std::shared_ptr<ClickService> clickService,
    UIInputPolicy inputPolicy, std::shared_ptr<const ActionInputDriving> actionInputDriver,
    std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
    std::shared_ptr<const AutomationElementResolving> automationElementResolver,
    std::shared_ptr<TypingCadenceRandomSource> randomSource,
    FocusedElementSecurityProbe focusedElementSecurityProbe, FocusedUIElementReader focusedUIElementReader,
    LegacyTextInputRouteResolver legacyTextInputRouteResolver, TargetedCharacterTyper targetedCharacterTyper,
    TargetedSpecialKeyTyper targetedSpecialKeyTyper, TargetedTypeInputDriver::KeyTapper targetedKeyTapper,
    TargetedTypeInputDriver::TextEdit targetedTextReplacer,
    std::optional<TargetedTypeInputDriver> targetedInputDriver, TargetBundleIdentifier targetBundleIdentifier,
    ExactFocusedElementValueReader exactFocusedElementValueReader,
    ExactFocusedValueRunner exactFocusedValueRunner,
    ProcessStartIdentityProvider processStartIdentityProvider,
    std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
    OperationFinalizer operationFinalizer, PixelFocusReceiptPlanner pixelFocusReceiptPlanner,
    PixelFocusPlanEntryHook pixelFocusPlanEntryHook,
    std::optional<ExactLiteralTypingEffectConfirmationTiming> effectConfirmationTiming, RetrySleeper pause)
    : logger_("app.tovik.core", "TypeService"),
      snapshotManager_(snapshotManager ? std::move(snapshotManager) : std::make_shared<SnapshotManager>()),
      clickService_(std::move(clickService)), cadenceRandom_(std::move(randomSource)),
      inputPolicy_(std::move(inputPolicy)), actionInputDriver_(std::move(actionInputDriver)),
      syntheticInputDriver_(std::move(syntheticInputDriver)),
      automationElementResolver_(std::move(automationElementResolver)),
      focusedElementSecurityProbe_(std::move(focusedElementSecurityProbe)),
      focusedUIElementReader_(std::move(focusedUIElementReader)),
      legacyTextInputRouteResolver_(std::move(legacyTextInputRouteResolver)),
      targetedCharacterTyper_(std::move(targetedCharacterTyper)),
      targetedSpecialKeyTyper_(std::move(targetedSpecialKeyTyper)),
      targetedInputDriver_(targetedInputDriver ? std::move(*targetedInputDriver) : TargetedTypeInputDriver{}),
      targetBundleIdentifier_(std::move(targetBundleIdentifier)),
      desktopOperationExecutor_(std::move(desktopOperationExecutor)),
      operationFinalizer_(std::move(operationFinalizer)),
      pixelFocusReceiptPlanner_(std::move(pixelFocusReceiptPlanner)),
      pixelFocusPlanEntryHook_(std::move(pixelFocusPlanEntryHook)),
      exactFocusedElementValueReader_(std::move(exactFocusedElementValueReader)),
      exactFocusedValueRunner_(std::move(exactFocusedValueRunner)),
      processStartIdentityProvider_(std::move(processStartIdentityProvider)),
      effectConfirmationTiming_(effectConfirmationTiming ? std::move(*effectConfirmationTiming)
                                                         : ExactLiteralTypingEffectConfirmationTiming::live(
                                                               DetachedReadDefaults::clock())),
      pause_(pause ? std::move(pause) : RetryHandler::taskSleeper()) {
    if (!actionInputDriver_)
        actionInputDriver_ = std::make_shared<ActionInputDriver>();
    if (!syntheticInputDriver_)
        syntheticInputDriver_ = std::make_shared<SyntheticInputDriver>();
    if (!automationElementResolver_)
        automationElementResolver_ = std::make_shared<AutomationElementResolver>();
    if (!desktopOperationExecutor_)
        desktopOperationExecutor_ = std::make_shared<DesktopOperationExecutor>();
    if (!operationFinalizer_)
        operationFinalizer_ = [] {};
    if (!clickService_)
        clickService_ = std::make_shared<ClickService>(snapshotManager_, inputPolicy_, actionInputDriver_,
                                                       syntheticInputDriver_, automationElementResolver_,
                                                       nullptr, nullptr, desktopOperationExecutor_,
                                                       operationFinalizer_, nullptr, nullptr);
    if (!cadenceRandom_)
        cadenceRandom_ = std::make_shared<SystemTypingCadenceRandomSource>();
    if (!focusedElementSecurityProbe_)
        focusedElementSecurityProbe_ = focusedElementIsSecureField;
    if (!focusedUIElementReader_)
        focusedUIElementReader_ = readSystemFocusedUIElement;
    if (!legacyTextInputRouteResolver_)
        legacyTextInputRouteResolver_ = resolveLegacyTextInputRoute;
    if (targetedKeyTapper)
        targetedInputDriver_.tapKey = std::move(targetedKeyTapper);
    if (targetedTextReplacer)
        targetedInputDriver_.replaceText = std::move(targetedTextReplacer);
    if (!targetBundleIdentifier_)
        targetBundleIdentifier_ = runningApplicationBundleIdentifier;
    if (!pixelFocusReceiptPlanner_)
        pixelFocusReceiptPlanner_ =
            [planner = SnapshotTargetReceiptPlanner(
                 snapshotManager_, SnapshotTargetReceiptPlanner::SourceFailurePolicy::propagate)](
                const std::string& snapshotID) { return planner.plan(snapshotID); };
    if (!pixelFocusPlanEntryHook_)
        pixelFocusPlanEntryHook_ = [] {};
    if (!exactFocusedElementValueReader_)
        exactFocusedElementValueReader_ = DetachedExactWindowFocusReader::readValue;
    if (!exactFocusedValueRunner_)
        exactFocusedValueRunner_ =
            detachedExactFocusedValueRunner(DetachedReadDefaults::pool(), DetachedReadDefaults::clock());
    if (!processStartIdentityProvider_)
        processStartIdentityProvider_ = [](std::int32_t pid) {
            return SystemIdentityResolver::processStartIdentity(pid);
        };
}

TypeService::TypeService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                         std::shared_ptr<ClickService> clickService, UIInputPolicy inputPolicy,
                         std::shared_ptr<const ActionInputDriving> actionInputDriver,
                         std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                         std::shared_ptr<const AutomationElementResolving> automationElementResolver,
                         ExactFocusedElementValueReader exactFocusedElementValueReader,
                         ExactFocusedValueRunner exactFocusedValueRunner,
                         ProcessStartIdentityProvider processStartIdentityProvider,
                         std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
                         OperationFinalizer operationFinalizer)
    : TypeService(std::move(snapshotManager), std::move(clickService), std::move(inputPolicy),
                  std::move(actionInputDriver), std::move(syntheticInputDriver),
                  std::move(automationElementResolver), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, std::nullopt, nullptr, std::move(exactFocusedElementValueReader),
                  std::move(exactFocusedValueRunner), std::move(processStartIdentityProvider),
                  std::move(desktopOperationExecutor), std::move(operationFinalizer), nullptr, nullptr,
                  std::nullopt) {}

TypeService::TypeService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                         std::shared_ptr<ClickService> clickService, UIInputPolicy inputPolicy)
    : TypeService(std::move(snapshotManager), std::move(clickService), std::move(inputPolicy), nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {}

platform::ax::ElementRef TypeService::readSystemFocusedUIElement() {
    const auto ax = platform::ax::backend();
    const platform::ax::ElementRef systemWide = ax->createSystemWide();
    ax->setMessagingTimeout(systemWide, 0.25f);
    const platform::ScopeExit reset([&]() noexcept { ax->setMessagingTimeout(systemWide, 0); });
    const auto read = ax->copyAttributeValue(systemWide, "AXFocusedUIElement");
    if (read.error != platform::ax::error::success)
        throw ulmark::AccessibilitySystemError(static_cast<ulmark::AXError>(read.error));
    if (!read.value || read.value->elementValue() == nullptr)
        throw ActionInputError::failed("Current keyboard focus returned no valid accessibility element");
    return *read.value->elementValue();
}

TextInputRoute TypeService::resolveLegacyTextInputRoute(const platform::ax::ElementRef& focused) {
    const auto pid = platform::ax::backend()->getPid(focused);
    if (pid.error != platform::ax::error::success || !pid.value || *pid.value <= 0)
        return TextInputRoute::unproven;
    // The walk asks the control's process: on its lane, and a process that does not answer in
    // time proves no route.
    try {
        return TypingUnitLane{*pid.value, std::nullopt}.read(0, std::nullopt, [focused, owner = *pid.value] {
            return TextInputRoute::resolve(focused, platform::ax::backend()->createApplication(owner), owner);
        });
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        return TextInputRoute::unproven;
    }
}

std::optional<std::string> TypeService::runningApplicationBundleIdentifier(std::int32_t processIdentifier) {
    // Through one bounded read off the calling thread, which may hold the main actor: an
    // application that does not answer in time has no bundle that typing's policy knows.
    const auto metadata = DetachedApplicationMetadataCoordinator::answered(processIdentifier);
    if (!metadata)
        return std::nullopt;
    return metadata->bundleIdentifier;
}

std::optional<TypeService::FocusRead>
TypeService::runExactFocusedValueDetached(std::int32_t processIdentifier, std::uint64_t processStartIdentity,
                                          Duration timeout, std::function<FocusRead()> operation,
                                          AXObservationWorkerPool& pool,
                                          std::shared_ptr<const ElementDetectionClock> clock) {
    const double seconds = std::chrono::duration<double>(timeout).count();
    try {
        // The operation holds only values and shared pointers; a late answer is dropped.
        return ElementDetectionTimeoutRunner::runDetached(
            processIdentifier, processStartIdentity, seconds, std::nullopt,
            [operation = std::move(operation)]() -> std::optional<FocusRead> { return operation(); }, pool,
            std::move(clock));
    } catch (const CaptureError&) {
        return std::nullopt;
    }
}

TypeService::ExactFocusedValueRunner
TypeService::detachedExactFocusedValueRunner(AXObservationWorkerPool& pool,
                                             std::shared_ptr<const ElementDetectionClock> clock) {
    return [pool = &pool, clock = std::move(clock)](std::int32_t processIdentifier,
                                                    std::uint64_t processStartIdentity, Duration timeout,
                                                    std::function<FocusRead()> operation) {
        return runExactFocusedValueDetached(processIdentifier, processStartIdentity, timeout,
                                            std::move(operation), *pool, clock);
    };
}

} // namespace tovik::automation
