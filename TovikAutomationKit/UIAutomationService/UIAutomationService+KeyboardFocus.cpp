#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/NativeElementValuePresentation.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowKeyboardFocusProof.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/Attribute.hpp"

namespace tovik::automation {

namespace {

constexpr float focusedElementApplicationTimeout = 0.25F;
constexpr float focusedElementTimeout = 0.05F;
// How long the reads of one application's focused element may take on its lane: its messaging
// time-outs, and room for the reads that do not have one.
constexpr double focusedElementLaneSeconds = 2.0;

// The window server's id of an element, when the private call answers a non-zero one.
std::optional<std::int64_t> focusedElementWindowNumber(const platform::ax::ElementRef& element) {
    const platform::ax::Result<std::uint32_t> number =
        DetachedExactWindowFocusReader::platformWindowNumberCall()(element);
    if (number.error != 0 || !number.value || *number.value == 0)
        return std::nullopt;
    return std::int64_t{*number.value};
}

} // namespace

ExactWindowFocusSnapshot UIAutomationService::requireExactWindowKeyboardFocus(
    const WindowMutationIdentity& expectedWindowIdentity, const platform::Rect& expectedWindowBounds,
    const std::optional<FocusedElementIdentity>& expectedFocusedElement, KeyboardFocusValidationPhase phase,
    const std::optional<SnapshotKeyReceiver>& receiver) {
    return platform::MainActor::run([&] {
        const ExactWindowKeyboardFocusProof proof(
            exactWindowFocusReader_, exactFocusedElementReader_, continuationFocusedElementReader_,
            exactKeyWindowReader_, exactWindowIdentityValidator_, *detachedReadPool_, detachedReadClock_);
        return proof.require(expectedWindowIdentity, expectedWindowBounds, expectedFocusedElement, phase,
                             receiver);
    });
}

std::optional<UIFocusInfo> UIAutomationService::getFocusedElement() {
    logger_.debug("Getting focused element");
    // The focus the system reports is the frontmost application's, which answers for it and may
    // keep the reads waiting: they go to its lane, while the main actor stays free. Without a
    // frontmost application nobody answers, and the element of no process is read here.
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    const std::int32_t front = frontmost ? frontmost->processIdentifier() : 0;
    const auto read = [front, logger = logger_]() -> std::optional<UIFocusInfo> {
        const std::optional<ulmark::Element> focused = ulmark::Element::systemWide().focusedUIElement();
        if (!focused) {
            logger.debug("No focused element found");
            return std::nullopt;
        }
        std::optional<std::int32_t> processIdentifier = focused->pid();
        if (!processIdentifier || *processIdentifier < 1) {
            processIdentifier.reset();
            if (front >= 1)
                processIdentifier = front;
        }
        return focusInfo(*focused, processIdentifier);
    };
    if (front < 1)
        return read();
    return ApplicationReadLane::run(
        front, std::nullopt, focusedElementLaneSeconds,
        "The focused element of " +
            DetachedAXActionRunner::applicationName(DetachedAXActionRunner::CallTarget{front, std::nullopt}),
        read);
}

std::optional<UIFocusInfo> UIAutomationService::getFocusedElement(std::int32_t targetProcessIdentifier) {
    if (targetProcessIdentifier < 1)
        return std::nullopt;
    // The reads go to the application, which may keep them waiting: on its lane, while the main
    // actor stays free; one that does not answer in time ends the request with a time-out naming it.
    return ApplicationReadLane::run(
        targetProcessIdentifier, std::nullopt, focusedElementLaneSeconds,
        "The focused element of " +
            DetachedAXActionRunner::applicationName(DetachedAXActionRunner::CallTarget{targetProcessIdentifier, std::nullopt}),
        [targetProcessIdentifier]() -> std::optional<UIFocusInfo> {
            const std::optional<ulmark::AXApp> application = ulmark::AXApp::make(targetProcessIdentifier);
            if (!application)
                return std::nullopt;
            application->element.setMessagingTimeout(focusedElementApplicationTimeout);
            const std::optional<ulmark::Element> focused = application->element.focusedUIElement();
            if (!focused) {
                application->element.setMessagingTimeout(0);
                return std::nullopt;
            }
            focused->setMessagingTimeout(focusedElementTimeout);
            UIFocusInfo info = focusInfo(*focused, targetProcessIdentifier);
            focused->setMessagingTimeout(0);
            application->element.setMessagingTimeout(0);
            return info;
        });
}

UIFocusInfo UIAutomationService::focusInfo(const ulmark::Element& element,
                                           std::optional<std::int32_t> processIdentifier) {
    std::optional<ulmark::AXApp> application;
    if (processIdentifier)
        application = ulmark::AXApp::make(*processIdentifier);

    std::optional<std::int64_t> windowID = focusedElementWindowNumber(element.underlyingElement);
    if (!windowID) {
        if (const auto window = element.attribute(ulmark::Attribute<platform::ax::ElementRef>::window())) {
            const ulmark::Element owner(*window);
            owner.setMessagingTimeout(focusedElementTimeout);
            windowID = focusedElementWindowNumber(*window);
            owner.setMessagingTimeout(0);
        }
    }

    const std::optional<std::string> role = element.role();
    // A secure field's text never leaves the process, whatever the accessibility layer answers.
    const bool secure = role == "AXSecureTextField" || element.subrole() == "AXSecureTextField";
    UIFocusInfo info;
    info.role = role.value_or("Unknown");
    info.title = element.title();
    if (!secure)
        info.value = NativeElementValuePresentation::describe(AutomationElement(element).value());
    info.frame = element.frame().value_or(platform::Rect());
    info.identifier = element.identifier();
    // What the application says of itself is read off the main actor.
    const auto metadata =
        application ? DetachedApplicationMetadataCoordinator::answered(application->pid()) : std::nullopt;
    info.applicationName = metadata ? metadata->name.value_or("Unknown") : "Unknown";
    info.bundleIdentifier = metadata ? metadata->bundleIdentifier.value_or("Unknown") : "Unknown";
    info.processId = processIdentifier.value_or(0);
    info.windowID = windowID;
    return info;
}

} // namespace tovik::automation
