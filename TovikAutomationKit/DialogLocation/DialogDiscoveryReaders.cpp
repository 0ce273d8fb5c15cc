#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"

#include <algorithm>
#include <string>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadClock.hpp"
#include "TovikAutomationKit/DialogLocation/DialogHierarchyReader.hpp"
#include "TovikAutomationKit/DialogLocation/DialogMetadataReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"

namespace tovik::automation {

namespace {

constexpr float kDialogProbeMessagingTimeout = 0.05F;
// How long a dialog press waits for its application's answer before it is left indeterminate.
constexpr double kDialogPressGraceSeconds = 2.0;

std::optional<std::string> standardizedDialogOwnerPath(const std::optional<std::string>& path) {
    if (!path)
        return std::nullopt;
    return platform::fs::standardizedPath(*path);
}

} // namespace

ServiceApplicationInfo
DialogDiscoveryReaders::applicationInfo(const platform::workspace::RunningApplication& application) {
    ServiceApplicationInfo info;
    info.processIdentifier = application.processIdentifier();
    info.processStartIdentity = SystemIdentityResolver::processStartIdentity(info.processIdentifier);
    info.bundleIdentifier = application.bundleIdentifier();
    if (auto name = application.localizedName())
        info.name = *std::move(name);
    else if (info.bundleIdentifier)
        info.name = *info.bundleIdentifier;
    else
        info.name = "PID:" + std::to_string(info.processIdentifier);
    info.bundlePath = standardizedDialogOwnerPath(application.bundlePath());
    info.executablePath = standardizedDialogOwnerPath(application.executablePath());
    info.isHiddenKnown = false;
    using Policy = platform::workspace::ActivationPolicy;
    switch (application.activationPolicy()) {
    case Policy::regular:
        info.activationPolicy = ServiceApplicationActivationPolicy::regular;
        break;
    case Policy::accessory:
        info.activationPolicy = ServiceApplicationActivationPolicy::accessory;
        break;
    case Policy::prohibited:
        info.activationPolicy = ServiceApplicationActivationPolicy::prohibited;
        break;
    }
    if (!info.activationPolicy)
        info.activationPolicy = ServiceApplicationActivationPolicy::prohibited;
    return info;
}

std::vector<ServiceApplicationInfo> DialogDiscoveryReaders::defaultApplications() {
    std::vector<ServiceApplicationInfo> applications;
    for (const auto& application : platform::workspace::backend()->runningApplications()) {
        if (!application)
            continue;
        // Each application says its own properties, on its own lane when asked on the main
        // actor: one that does not answer in time is left out, and the others are listed.
        try {
            auto info = DialogAXReadRunner::offMainActor(
                application->processIdentifier(), [application]() -> std::optional<ServiceApplicationInfo> {
                    if (application->isTerminated())
                        return std::nullopt;
                    return applicationInfo(*application);
                });
            if (info)
                applications.push_back(*std::move(info));
        } catch (const TovikError& error) {
            if (!error.is<TovikError::Timeout>())
                throw;
        }
    }
    return applications;
}

std::set<std::int32_t> DialogDiscoveryReaders::defaultFocusedOwners() {
    std::set<std::int32_t> owners;
    {
        const ulmark::AXTimeoutConfiguration::Scope shortMessages(kDialogProbeMessagingTimeout);
        const auto backend = platform::ax::backend();
        const platform::ax::ElementRef systemWide = backend->createSystemWide();
        for (const char* attribute : {"AXFocusedApplication", "AXFocusedUIElement", "AXFocusedWindow"}) {
            const auto read = backend->copyAttributeValue(systemWide, attribute);
            const auto* element = read.error == platform::ax::error::success && read.value
                                      ? read.value->elementValue()
                                      : nullptr;
            if (element == nullptr)
                continue;
            const auto pid = backend->getPid(*element);
            if (pid.error == platform::ax::error::success && pid.value)
                owners.insert(*pid.value);
        }
    }
    if (const auto frontmost = platform::workspace::backend()->frontmostApplication())
        owners.insert(frontmost->processIdentifier());
    return owners;
}

std::optional<ServiceApplicationInfo> DialogDiscoveryReaders::defaultCurrentApplication(std::int32_t pid) {
    const auto application = platform::workspace::backend()->runningApplication(pid);
    if (!application)
        return std::nullopt;
    return DialogAXReadRunner::offMainActor(pid, [application]() -> std::optional<ServiceApplicationInfo> {
        if (application->isTerminated())
            return std::nullopt;
        return applicationInfo(*application);
    });
}

DialogDiscoveryReaders::ElementReading DialogDiscoveryReaders::defaultWindows(std::int32_t pid) {
    return DialogAXReadRunner::offMainActor(pid, [pid] { return windowsHere(pid); });
}

DialogDiscoveryReaders::ElementReading DialogDiscoveryReaders::windowsHere(std::int32_t pid) {
    const auto backend = platform::ax::backend();
    const platform::ax::ElementRef application = backend->createApplication(pid);
    backend->setMessagingTimeout(application, kDialogProbeMessagingTimeout);
    const auto read = backend->copyAttributeValue(application, "AXWindows");
    if (read.error == platform::ax::error::noValue)
        return {{}, true};
    auto elements = read.error == platform::ax::error::success && read.value
                        ? DialogLocator::elementArray(*read.value)
                        : std::nullopt;
    return elements ? ElementReading{*std::move(elements), true} : ElementReading{{}, false};
}

DialogHierarchyNode DialogDiscoveryReaders::defaultHierarchyNode(const ulmark::Element& element,
                                                                 const ApplicationProcessIdentity& owner,
                                                                 const DialogOperationDeadline& budget) {
    return DialogHierarchyReader::read(element, owner, budget);
}

DialogElements DialogDiscoveryReaders::defaultMetadata(const ulmark::Element& element,
                                                       const ApplicationProcessIdentity& owner,
                                                       const DialogOperationDeadline& budget) {
    return DialogMetadataReader::read(element, owner, budget);
}

bool DialogDiscoveryReaders::defaultClassificationReadable(const ulmark::Element& element) {
    return DialogAXReadRunner::offMainActor(element.underlyingElement.pid(), [element] {
        const auto read = platform::ax::backend()->copyAttributeValue(element.underlyingElement, "AXSubrole");
        if (read.error == platform::ax::error::noValue ||
            read.error == platform::ax::error::attributeUnsupported)
            return true;
        return read.error == platform::ax::error::success && read.value &&
               read.value->stringValue() != nullptr;
    });
}

std::optional<std::int32_t> DialogDiscoveryReaders::defaultOwnerPID(const ulmark::Element& element) {
    return element.pid();
}

std::optional<bool> DialogDiscoveryReaders::defaultSupportsPress(const ulmark::Element& element) {
    return DialogAXReadRunner::offMainActor(element.underlyingElement.pid(), [element]() -> std::optional<bool> {
        const auto names = platform::ax::backend()->copyActionNames(element.underlyingElement);
        if (names.error != platform::ax::error::success || !names.value)
            return std::nullopt;
        return std::find(names.value->begin(), names.value->end(), "AXPress") != names.value->end();
    });
}

std::optional<ServiceWindowInfo>
DialogDiscoveryReaders::defaultWindowReceipt(const ulmark::Element& window,
                                             const ServiceApplicationInfo& owner, std::int64_t index) {
    if (!owner.processStartIdentity || owner.processIdentifier <= 0)
        return std::nullopt;
    // The window's frame, number and title are its application's to say.
    struct WindowReading {
        std::optional<platform::Rect> frame;
        std::optional<std::uint32_t> windowID;
    };
    const WindowReading reading = DialogAXReadRunner::offMainActor(window.underlyingElement.pid(), [window] {
        WindowReading read;
        const auto position = window.position();
        const auto size = window.size();
        if (!position || !size)
            return read;
        read.frame = platform::Rect(position->x, position->y, size->width, size->height);
        read.windowID = WindowIdentityService().getWindowID(window, kDialogProbeMessagingTimeout);
        return read;
    });
    if (!reading.frame)
        return std::nullopt;
    const platform::Rect frame = *reading.frame;
    const auto windowID = reading.windowID;
    if (!windowID || *windowID == 0)
        return std::nullopt;
    if (SystemIdentityResolver::processStartIdentity(owner.processIdentifier) != owner.processStartIdentity)
        return std::nullopt;
    const auto observation = SystemIdentityResolver::exactWindowCatalogObservation(*windowID);
    const auto* present = observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
    if (present == nullptr)
        return std::nullopt;
    const auto catalog = SystemIdentityResolver::windowIdentity(present->entry);
    if (!catalog || catalog->windowID != *windowID ||
        catalog->ownerProcessIdentifier != owner.processIdentifier ||
        !platform::exactlyEqualBounds(catalog->bounds, frame))
        return std::nullopt;
    ServiceWindowInfo info;
    info.windowID = *windowID;
    info.title = DialogAXReadRunner::offMainActor(window.underlyingElement.pid(),
                                                  [window] { return window.title().value_or(""); });
    info.bounds = frame;
    info.alpha = 1.0;
    info.index = index;
    info.isOnScreen = true;
    info.mutationIdentity =
        WindowMutationIdentity{*windowID, owner.processIdentifier, *owner.processStartIdentity, frame, false};
    return info;
}

DesktopActionOutcome DialogDiscoveryReaders::defaultPress(const ulmark::Element& element) {
    const std::optional<DialogOperationDeadline> budget = DialogOperationDeadline::current();
    if (!budget)
        return DetachedAXActionRunner::perform("AXPress", element.underlyingElement, kDialogPressGraceSeconds);
    // Nothing is sent once the dialog operation is over; once sent, the wait for the answer ends
    // with the operation as it does with the request, each judged on its own clock.
    if (budget->hasPassed())
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            TovikError::timeout(budget->operationName, budget->timeoutSeconds).localizedDescription() +
                " The press was not sent.",
            "Observe the dialog before retrying.", std::nullopt, StandardErrorCode::timeout);
    return DetachedAXActionRunner::run(
        kDialogPressGraceSeconds, std::nullopt,
        [backend = platform::ax::backend(), on = element.underlyingElement] {
            return backend->performAction(on, "AXPress");
        },
        DetachedAXActionRunner::CallTarget::of(element.underlyingElement),
        DetachedReadClock::bounded(platform::ReadBudgetClock::shared(), budget->deadline, budget->clock));
}

DialogLocator::DialogPresence
DialogDiscoveryReaders::defaultWindowPresence(const WindowMutationIdentity& identity) {
    return DialogLocator::windowServerPresence(identity);
}

std::vector<std::string> DialogDiscoveryReaders::defaultSavedFileFallbackDirectories() {
    const std::string home = platform::fs::physicalHomeDirectory();
    return {"/private/tmp",
            "/tmp",
            platform::fs::join(home, "Desktop"),
            platform::fs::join(home, "Downloads"),
            platform::fs::join(home, "Documents"),
            platform::fs::absoluteStandardizedPath(".")};
}

} // namespace tovik::automation
