// Where the facade's type, key, click, scroll and drag roads send input, and what proves, at the
// moment each goes out, that it lands where it is aimed. The facade sends nothing itself but the
// modifier click; each road hands its input to a service, whose head lists its proofs.
//
// - Typing (`type...WithOutcome`): the type service; an exact-window form proves the window's
//   keyboard focus before each unit, the focusing click of pixel typing included.
// - Hot keys (`hotkeyWithOutcome`): the hot-key service.
// - Clicks (`clickWithOutcome`) and exact-element focus: the click service.
// - Scrolls (`scrollWithOutcome`): the scroll service.
// - Swipes, drags and pointer moves (`runGlobalGesture`): the gesture service, aimed at points only.
// - Held pointers and exact-window drags: pointer events routed into the exact window, its route
//   proven before each event.
// - The modifier click (`foregroundModifierClickWithOutcome`): posted to the whole system only once the
//   target's application is frontmost with the exact window focused, the cursor's owner unchanged,
//   and the window list and the hit test at the point both answer that window.
// - An element's named action (`performAction`): an accessibility action on the element resolved
//   from the snapshot, validated again on its application's lane right before the action.

#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/NativeElementValuePresentation.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/LoggingService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr float focusReaderMessagingTimeout = 0.05F;

// Gives the caller's function when it holds a target, else the fallback. Both parameters share the
// one type F, so a bare lambda as fallback would fail to deduce; that is why each call first wraps
// its default in the reader's named type.
template <typename F> F readerOrDefault(F given, F fallback) {
    return given ? std::move(given) : std::move(fallback);
}

} // namespace

// Delegates to the full constructor, so the service graph is built in one place. The five nulls
// stand, in order, for the action driver, the synthetic driver, the element resolver, the mutation
// value reader and the hot-key factory; the last two are function parameters, which nullptr makes
// empty.
UIAutomationService::UIAutomationService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                                         std::shared_ptr<LoggingServiceProtocol> loggingService,
                                         SearchPolicy searchPolicy, UIInputPolicy inputPolicy,
                                         std::shared_ptr<AutomationFeedbackClient> feedbackClient)
    : UIAutomationService(std::move(snapshotManager), std::move(loggingService), searchPolicy,
                          std::move(inputPolicy), nullptr, nullptr, nullptr, nullptr, nullptr,
                          std::move(feedbackClient)) {}

// Works in two phases. The initialiser list settles each collaborator, the given one or its
// default, and moves parameters into members; the body then builds the services from those
// members, because a moved-from parameter such as snapshotManager is empty by then. Members
// initialise in the order the class declares them, and these initialisers read parameters alone,
// so none depends on that order. The lane coordinator is kept as a plain pointer, so the object
// passed in must outlive the facade.
UIAutomationService::UIAutomationService(
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
    std::shared_ptr<LoggingServiceProtocol> loggingService, SearchPolicy searchPolicy,
    UIInputPolicy inputPolicy, std::shared_ptr<ActionInputDriving> actionInputDriver,
    std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
    std::shared_ptr<AutomationElementResolving> automationElementResolver,
    ElementMutationValueReader elementMutationValueReader, HotkeyServiceFactory hotkeyServiceFactory,
    std::shared_ptr<AutomationFeedbackClient> feedbackClient, ExactWindowFocusReader exactWindowFocusReader,
    ExactFocusedElementReader exactFocusedElementReader,
    ExactFocusedElementReader continuationFocusedElementReader,
    ExactFocusedElementValueReader exactFocusedElementValueReader, ExactKeyWindowReader exactKeyWindowReader,
    ExactWindowIdentityValidator exactWindowIdentityValidator,
    ProcessStartIdentityProvider processStartIdentityProvider,
    DesktopOperationLaneCoordinator& operationLaneCoordinator,
    std::shared_ptr<DesktopOperationExecutor> desktopOperationExecutor,
    std::shared_ptr<ElementDetectionService> elementDetectionService,
    HeldPointerLifecycleFactory heldPointerLifecycleFactory)
    : logger_("app.tovik.core", "UIAutomationService"),
      snapshotManager_(snapshotManager ? std::move(snapshotManager) : std::make_shared<SnapshotManager>()),
      loggingService_(loggingService ? std::move(loggingService)
                                     : std::make_shared<LoggingService>("app.tovik.core")),
      feedbackClient_(std::move(feedbackClient)), inputPolicy_(std::move(inputPolicy)),
      actionInputDriver_(actionInputDriver ? std::move(actionInputDriver)
                                           : std::make_shared<ActionInputDriver>()),
      syntheticInputDriver_(syntheticInputDriver ? std::move(syntheticInputDriver)
                                                 : std::make_shared<SyntheticInputDriver>()),
      automationElementResolver_(
          automationElementResolver
              ? std::move(automationElementResolver)
              : std::make_shared<AutomationElementResolver>(
                    std::make_shared<SystemAutomationWindowRootResolver>(WindowIdentityService()))),
      elementMutationValueReader_(
          readerOrDefault(std::move(elementMutationValueReader),
                          ElementMutationValueReader(defaultElementMutationValueReader))),
      exactWindowFocusReader_(readerOrDefault(std::move(exactWindowFocusReader),
                                              ExactWindowFocusReader(defaultExactWindowFocusReader))),
      exactFocusedElementReader_(readerOrDefault(
          std::move(exactFocusedElementReader),
          ExactFocusedElementReader([](const FocusedElementIdentity& expected) {
              // This default and the continuation one below call the same read and differ just in
              // the phase they pass. They are replaced separately: injecting one leaves the other
              // at its live read.
              return DetachedExactWindowFocusReader::read(expected, KeyboardFocusValidationPhase::initial);
          }))),
      continuationFocusedElementReader_(
          readerOrDefault(std::move(continuationFocusedElementReader),
                          ExactFocusedElementReader([](const FocusedElementIdentity& expected) {
                              return DetachedExactWindowFocusReader::read(
                                  expected, KeyboardFocusValidationPhase::continuation);
                          }))),
      exactFocusedElementValueReader_(
          readerOrDefault(std::move(exactFocusedElementValueReader),
                          ExactFocusedElementValueReader(DetachedExactWindowFocusReader::readValue))),
      exactKeyWindowReader_(
          readerOrDefault(std::move(exactKeyWindowReader),
                          ExactKeyWindowReader(DetachedExactWindowFocusReader::readKeyWindow))),
      exactWindowIdentityValidator_(
          readerOrDefault(std::move(exactWindowIdentityValidator),
                          ExactWindowIdentityValidator([](const WindowMutationIdentity& identity,
                                                          const platform::Rect& bounds) {
                              return SystemIdentityResolver::validateWindowMutationIdentity(identity, bounds);
                          }))),
      processStartIdentityProvider_(
          readerOrDefault(std::move(processStartIdentityProvider),
                          ProcessStartIdentityProvider(SystemIdentityResolver::processStartIdentity))),
      operationLaneCoordinator_(&operationLaneCoordinator),
      desktopOperationExecutor_(desktopOperationExecutor
                                    ? std::move(desktopOperationExecutor)
                                    : std::make_shared<DesktopOperationExecutor>(
                                          platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"),
                                          operationLaneCoordinator)),
      searchLimits_(UIAutomationSearchLimits::forPolicy(searchPolicy)), searchPolicy_(searchPolicy) {
    // The client is the one collaborator pointer without a default. The check comes before the
    // body hands it to the capture service and dereferences it for the connection at the end, so a
    // null stops here.
    PLATFORM_PRECONDITION(feedbackClient_ != nullptr, "the automation facade needs a feedback client");
    // Settled first because the finalizer below needs this service's cache. The default takes the
    // store from snapshotManager_, which is set by now even when the caller gave none, so it
    // shares one store with the click, type and scroll services.
    elementDetectionService_ = elementDetectionService
                                   ? std::move(elementDetectionService)
                                   : std::make_shared<ElementDetectionService>(snapshotManager_, nullptr);
    // Holds the cache and not the facade, so a service that keeps a copy neither prolongs the
    // facade's life nor reaches into it. It must be assigned before the services below are made:
    // the click, type, hot-key and scroll services are handed it in their constructors, and an
    // empty function would give them nothing to run after an operation.
    operationFinalizer_ = [cache = elementDetectionService_->axTreeCache()] {
        platform::MainActor::run([&] { cache->removeAll(); });
    };
    // The validator and the start-identity provider are the settled members, callable even when
    // the caller gave none. The click service made for scrolling further down is a separate object
    // and gets empty functions for both.
    clickService_ = std::make_shared<ClickService>(
        snapshotManager_, inputPolicy_, actionInputDriver_, syntheticInputDriver_, automationElementResolver_,
        exactWindowIdentityValidator_, processStartIdentityProvider_, desktopOperationExecutor_,
        operationFinalizer_, ClickService::TabSelectionVerifier{},
        ClickService::ExactWindowPixelFocusExecutor{});
    // The pool and the clock come from default initialisers in the class, which run before this
    // body, so both are set here. The pool pointer is dereferenced and must not be null.
    typeService_ = std::make_shared<TypeService>(
        snapshotManager_, nullptr, inputPolicy_, actionInputDriver_, syntheticInputDriver_,
        automationElementResolver_, exactFocusedElementValueReader_,
        TypeService::detachedExactFocusedValueRunner(*detachedReadPool_, detachedReadClock_),
        processStartIdentityProvider_, desktopOperationExecutor_, operationFinalizer_);
    // An injected factory replaces the default service completely. It receives neither the input
    // policy nor the action driver, so a factory whose service needs those has to bring them
    // itself.
    if (hotkeyServiceFactory) {
        hotkeyService_ = hotkeyServiceFactory(HotkeyServiceFactoryContext{
            desktopOperationExecutor_, operationFinalizer_, processStartIdentityProvider_});
    } else {
        hotkeyService_ = std::make_shared<HotkeyService>(
            inputPolicy_, actionInputDriver_, HotkeyService::FocusedTextHotkey{},
            HotkeyService::PostEventAccessEvaluator{}, HotkeyService::EventPoster{},
            HotkeyService::ForegroundEventPoster{}, HotkeyService::FrontmostApplicationResolver{},
            HotkeyService::RunningApplicationResolver{}, processStartIdentityProvider_,
            HotkeyService::ClipboardChangeCountProvider{}, HotkeyService::HoldSleeper{},
            HotkeyService::HeldInterEventDelay{}, HotkeyService::BackgroundWindowPreparer{},
            desktopOperationExecutor_, operationFinalizer_);
    }
    // Can fail just on the factory path, since make_shared never returns null. A factory that
    // returns null is stopped at construction and not at the first key chord.
    PLATFORM_PRECONDITION(hotkeyService_ != nullptr, "a hot-key service factory must make a service");
    // ---- Scroll (+Scroll.cpp)
    scrollService_ = std::make_shared<ScrollService>(
        snapshotManager_,
        std::make_shared<ClickService>(
            snapshotManager_, inputPolicy_, actionInputDriver_, syntheticInputDriver_,
            automationElementResolver_, ClickService::ExactWindowIdentityValidator{},
            ClickService::ProcessStartIdentityProvider{}, desktopOperationExecutor_, operationFinalizer_,
            ClickService::TabSelectionVerifier{}, ClickService::ExactWindowPixelFocusExecutor{}),
        inputPolicy_, actionInputDriver_, syntheticInputDriver_, automationElementResolver_,
        WindowRoutedPointerDriver(), ScrollService::BackgroundWheelCapability{},
        exactWindowIdentityValidator_, processStartIdentityProvider_, desktopOperationExecutor_,
        operationFinalizer_);
    // ---- Global gestures (+Gestures.cpp)
    gestureService_ = std::make_shared<GestureService>();
    screenCaptureService_ = std::make_shared<ScreenCaptureService>(loggingService_, feedbackClient_);
    // ---- Held pointer and drag (+HeldPointer.cpp)
    heldPointerLifecycle_ = makeHeldPointerLifecycle(heldPointerLifecycleFactory);
    connectFeedbackUnlessInsideHostApplication(*feedbackClient_, logger_);
}

// Goes from the process id to the application element, from there to the focused element, and then
// reads a snapshot of that element with no expected identity to compare against.
std::optional<ExactWindowFocusSnapshot>
UIAutomationService::defaultExactWindowFocusReader(std::int32_t processIdentifier) {
    // Answers 0 and negative ids with nothing before the accessibility backend is asked.
    if (processIdentifier < 1)
        return std::nullopt;
    const auto backend = platform::ax::backend();
    const platform::ax::ElementRef application = backend->createApplication(processIdentifier);
    // Has to come before the focused element is asked for: that question goes through this same
    // application reference, and an application that has stopped responding could otherwise hold
    // the caller for the longer system time-out.
    backend->setMessagingTimeout(application, focusReaderMessagingTimeout);
    const std::optional<platform::ax::ElementRef> focused =
        DetachedExactWindowFocusReader::focusedElementReference(application);
    if (!focused)
        return std::nullopt;
    return DetachedExactWindowFocusReader::read(*focused, processIdentifier, std::nullopt);
}

// Picks one text in a fixed order: nothing for a secure field, then the value's own text, then the
// selected state. The secure check looks at role and subrole, since either can carry the name, and
// it runs before the value is asked for, so a secure field's text is not even read here. Keep it
// first when adding another source of text.
std::optional<std::string>
UIAutomationService::defaultElementMutationValueReader(const AutomationElementRepresenting& element) {
    // A secure field's text never leaves the process, and neither does a stand-in for it.
    if (element.role() == "AXSecureTextField" || element.subrole() == "AXSecureTextField")
        return std::nullopt;
    // A value that has a text wins: if describe gives "1", the answer is "1" and the selected
    // state is not asked. The test is for presence, so a present but empty text is returned as it
    // is.
    if (std::optional<std::string> text = NativeElementValuePresentation::describe(element.value()))
        return text;
    const std::optional<bool> selected = element.selectedValue();
    // Tests whether a state exists, not whether it is true: an unselected element holds false,
    // passes this check and gives "false", while an element without a selected state gives
    // nothing.
    if (!selected)
        return std::nullopt;
    // The dereference reads the state itself; the bare optional would test true for an unselected
    // element as well.
    return *selected ? "true" : "false";
}

} // namespace tovik::automation
