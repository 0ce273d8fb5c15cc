#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"

#include <exception>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationReadDiagnostics.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXExactWindowSelectionPolicy.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ObservedTargetChange.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

namespace axe = platform::ax::error;
using Worker = DetachedAXObservationWorker;
using platform::Value;

constexpr std::string_view kWorkerMenuBarSource = "applicationMenuBar";

std::string pidText(std::int32_t pid) {
    return std::to_string(pid);
}

// A window id the window server can hold: 1…4294967295.
std::optional<std::uint32_t> windowNumber(std::int64_t windowID) {
    if (windowID < 1)
        return std::nullopt;
    return platform::narrow<std::uint32_t>(windowID);
}

// The catalog's identity of the window when the window server holds it, owned by `owner`.
std::optional<SystemWindowIdentity> ownedCatalogIdentity(std::int64_t windowID, std::int32_t owner) {
    const std::optional<std::uint32_t> number = windowNumber(windowID);
    if (!number)
        return std::nullopt;
    const SystemIdentityResolver::ExactWindowCatalogObservation observation =
        SystemIdentityResolver::exactWindowCatalogObservation(*number);
    const auto* present = observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
    if (!present)
        return std::nullopt;
    std::optional<SystemWindowIdentity> identity = SystemIdentityResolver::windowIdentity(present->entry);
    if (!identity || identity->ownerProcessIdentifier != owner)
        return std::nullopt;
    return identity;
}

std::optional<std::string> textOf(const Worker::AXAttributeReadResult& read) {
    return AXDescriptorReader::stringValue(read.value);
}

std::optional<Worker::Element> elementOf(const std::optional<Value>& value) {
    if (!value || !value->elementValue())
        return std::nullopt;
    return *value->elementValue();
}

bool isWindowNotFound(const std::exception_ptr& error) {
    const TovikError* tovik = platform::errorAs<TovikError>(error);
    return tovik && tovik->is<TovikError::WindowNotFound>();
}

// What the root says about itself.
struct RootFacts {
    std::string title;
    std::optional<platform::Rect> frame;
    std::string role;
    std::string subrole;
    std::string identifier;
    std::optional<bool> isModal;
};

RootFacts rootFacts(const Worker::Element& root, const DetachedAXObservationRequest& request, const Worker::Clock& clock) {
    RootFacts facts;
    facts.title = textOf(Worker::rawAttributeRead("AXTitle", root, 0, clock)).value_or(request.windowTitle.value_or("Untitled"));
    facts.frame = Worker::frame(root, clock);
    facts.role = textOf(Worker::rawAttributeRead("AXRole", root, 0, clock)).value_or("");
    facts.subrole = textOf(Worker::rawAttributeRead("AXSubrole", root, 0, clock)).value_or("");
    facts.identifier = textOf(Worker::rawAttributeRead("AXIdentifier", root, 0, clock)).value_or("");
    facts.isModal = Worker::booleanAttributeValue(Worker::rawAttributeRead("AXModal", root, 0, clock).value);
    return facts;
}

} // namespace

DetachedAXObservationResult DetachedAXObservationWorker::inspect(const DetachedAXObservationRequest& request,
                                                                 const Clock& clock) {
    return inspect(
        request,
        [&clock](const Element& application, const DetachedAXObservationRequest& observed, Instant deadline) {
            return resolveWindow(application, observed, deadline, clock);
        },
        exactWindowUnavailableResult, validateIdentity, clock);
}

DetachedAXObservationResult DetachedAXObservationWorker::inspect(
    const DetachedAXObservationRequest& request, const ResolveWindow& resolveWindow,
    const ExactWindowUnavailableResult& exactWindowUnavailableResult, const ValidateIdentity& validateIdentity,
    const Clock& clock) {
    const std::optional<Instant> start =
        platform::log::Logger::isEnabled(platform::log::Level::debug) ? std::optional(clock->now()) : std::nullopt;
    const platform::ScopeExit record([&] {
        AXObservationReadDiagnostics::recordObservation(start, request.processIdentifier, request.windowID, clock->now());
    });

    validateIdentity(request);

    const Instant now = clock->now();
    const double seconds = request.timing.cooperativeDeadlineSeconds;
    // No time at all for zero, a negative number or NaN.
    const Instant deadline = seconds > 0 ? ElementDetectionClock::instantAfter(now, seconds) : now;
    const std::shared_ptr<platform::ax::Backend> backend = platform::ax::backend();
    const Element application = backend->createApplication(request.processIdentifier);
    backend->setMessagingTimeout(application, boundedMessagingTimeout(deadline, clock->now()));

    std::optional<Element> window;
    try {
        window = resolveWindow(application, request, deadline);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const bool deadlineReached = !(clock->now() < deadline);
        std::optional<DetachedAXObservationResult> candidate;
        if (isWindowNotFound(error))
            candidate = exactWindowUnavailableResult(request, deadlineReached);
        const bool fallback = request.allowApplicationScopedFallback && request.windowID && !deadlineReached &&
                              candidate && candidate->windowID == request.windowID;
        if (!fallback) {
            if (!candidate)
                throw;
            validateIdentity(request);
            return std::move(*candidate);
        }
    }
    const bool fallbackMode = !window.has_value();
    const Element root = window.value_or(application);

    backend->setMessagingTimeout(root, boundedMessagingTimeout(deadline, clock->now()));
    const RootFacts facts = rootFacts(root, request, clock);

    // The application's focused element within `timeout`; none without one.
    const auto focusedElement = [&](std::optional<float> timeout) -> std::optional<Element> {
        if (!timeout || backend->setMessagingTimeout(application, *timeout) != axe::success)
            return std::nullopt;
        return elementOf(DetachedExactWindowFocusReader::attribute("AXFocusedUIElement", application, std::nullopt));
    };
    std::optional<Element> initialFocus;
    if (request.isExact() && !fallbackMode)
        initialFocus = focusedElement(focusReadTimeout(deadline, clock->now()));

    TraversalState state;
    process(root, TraversalRequest{0, deadline, request.traversalBudget, std::nullopt}, state, clock);

    if (request.includeMenuBarElements && request.appIsActive) {
        if (const std::optional<float> timeout = remainingMessagingTimeout(deadline, clock->now());
            timeout && backend->setMessagingTimeout(application, *timeout) == axe::success) {
            if (const std::optional<Element> menuBar = elementOf(rawAttributeRead("AXMenuBar", application, 0, clock).value))
                process(*menuBar, TraversalRequest{0, deadline, request.traversalBudget, std::string(kWorkerMenuBarSource)},
                        state, clock);
        }
    }

    const bool isComplete = !state.truncationInfo() && !fallbackMode;
    const auto timeRemains = [&] { return remainingMessagingTimeout(deadline, clock->now()).has_value(); };
    const std::optional<std::string> corroborated = corroboratedFocusElementID<Element>(
        FocusCorroborationObservation<Element>{state.focusedReferences, isComplete, initialFocus}, timeRemains,
        [&] { return focusedElement(remainingMessagingTimeout(deadline, clock->now())); },
        [](const Element& a, const Element& b) { return a == b; },
        [&](const Element& element) {
            if (!timeRemains())
                return false;
            const platform::ax::Result<std::int32_t> owner = backend->getPid(element);
            if (owner.error != axe::success || owner.value != request.processIdentifier)
                return false;
            const std::optional<float> timeout = remainingMessagingTimeout(deadline, clock->now());
            if (!timeout || backend->setMessagingTimeout(element, *timeout) != axe::success)
                return false;
            const std::optional<Element> owningWindow = elementOf(rawAttributeRead("AXWindow", element, 0, clock).value);
            return owningWindow && *owningWindow == root;
        });

    std::vector<DetectedElement> elements = std::move(state.elements);
    if (request.isExact())
        elements = attachingFocusedTextSelection(
            FocusObservation<Element>{std::move(elements), state.focusedReferences, corroborated, isComplete}, request,
            deadline, clock);

    DetachedAXObservationResult result;
    result.elements = std::move(elements);
    if (!fallbackMode) {
        const platform::ax::Result<std::uint32_t> reported = backend->getWindow(root);
        result.windowID = reported.error == axe::success && reported.value && *reported.value != 0
                              ? std::optional<std::int64_t>(*reported.value)
                              : request.windowID;
        result.windowTitle = facts.title;
        result.windowBounds = facts.frame;
        result.isDialog = DialogElementClassifier::isObservationDialog(
            DialogElementEvidence{facts.role, facts.subrole, "", facts.identifier, facts.title, facts.isModal});
        result.truncationInfo = state.truncationInfo();
        result.corroboratedFocusedElementID = corroborated;
    } else {
        const std::optional<ApplicationScopedAccessibilityFallbackOrigin> origin =
            request.windowMutationIdentity
                ? ApplicationScopedAccessibilityFallbackOrigin::make(*request.windowMutationIdentity)
                : std::nullopt;
        if (!origin)
            throw TovikError::snapshotStale("Application-scoped AX fallback lost its exact WindowServer origin receipt");
        result.windowTitle = "Application-scoped partial semantics";
        DetectionTruncationInfo incomplete;
        incomplete.incompleteAccessibilityRead = true;
        result.truncationInfo = DetectionTruncationInfo::merge(state.truncationInfo(), incomplete);
        result.isApplicationScopedFallback = true;
        result.applicationScopedFallbackOrigin = origin;
    }

    validateIdentity(request);
    return result;
}

DetachedAXObservationWorker::Element DetachedAXObservationWorker::resolveWindow(
    const Element& application, const DetachedAXObservationRequest& request, Instant deadline, const Clock& clock) {
    const std::int32_t pid = request.processIdentifier;
    const std::shared_ptr<platform::ax::Backend> backend = platform::ax::backend();
    // Empty when the list is absent or holds anything but elements.
    const auto readWindows = [&] {
        return elementList(rawAttributeRead("AXWindows", application, 0, clock).value).value_or(std::vector<Element>{});
    };

    if (!request.windowID) {
        const std::vector<Element> windows = readWindows();
        if (windows.empty())
            throw TovikError::windowNotFound("accessible window for PID " + pidText(pid));
        if (request.windowTitle) {
            for (const Element& window : windows) {
                backend->setMessagingTimeout(window, boundedMessagingTimeout(deadline, clock->now()));
                const std::optional<std::string> title = textOf(rawAttributeRead("AXTitle", window, 0, clock));
                if (title && platform::text::localizedCaseInsensitiveContains(*title, *request.windowTitle))
                    return window;
            }
        }
        for (const char* attribute : {"AXFocusedWindow", "AXMainWindow"}) {
            if (const std::optional<Element> window = elementOf(rawAttributeRead(attribute, application, 0, clock).value))
                return *window;
        }
        return windows.front();
    }

    const std::int64_t windowID = *request.windowID;
    if (!ownedCatalogIdentity(windowID, pid))
        throw TovikError::windowNotFound("window id " + std::to_string(windowID) + " owned by PID " + pidText(pid));
    const std::vector<Element> windows = readWindows();
    std::vector<DetachedAXWindowIdentityCandidate> candidates;
    candidates.reserve(windows.size());
    for (const Element& window : windows) {
        DetachedAXWindowIdentityCandidate candidate;
        if (const std::optional<float> timeout = remainingMessagingTimeout(deadline, clock->now())) {
            backend->setMessagingTimeout(window, *timeout);
            const platform::ax::Result<std::uint32_t> reported = backend->getWindow(window);
            backend->setMessagingTimeout(window, 0);
            if (reported.error == axe::success && reported.value)
                candidate.windowID = *reported.value;
        }
        candidates.push_back(candidate);
    }
    const std::optional<std::size_t> index = DetachedAXExactWindowSelectionPolicy::uniqueExactIndex(windowID, candidates);
    if (!index)
        throw TovikError::windowNotFound("accessible window id " + std::to_string(windowID) + " owned by PID " +
                                         pidText(pid));
    return windows[*index];
}

std::optional<DetachedAXObservationResult> DetachedAXObservationWorker::exactWindowUnavailableResult(
    const DetachedAXObservationRequest& request, bool deadlineReached) {
    if (!request.windowID)
        return std::nullopt;
    const std::optional<SystemWindowIdentity> identity = ownedCatalogIdentity(*request.windowID, request.processIdentifier);
    if (!identity)
        return std::nullopt;
    DetachedAXObservationResult result;
    result.windowID = request.windowID;
    result.windowTitle = identity->title;
    result.windowBounds = identity->bounds;
    // The window server shows only the title: the observation's dialog test on that alone.
    result.isDialog =
        DialogElementClassifier::isObservationDialog(DialogElementEvidence{"", "", "", "", identity->title, std::nullopt});
    DetectionTruncationInfo truncation;
    truncation.deadlineReached = deadlineReached;
    truncation.incompleteAccessibilityRead = !deadlineReached;
    result.truncationInfo = truncation;
    return result;
}

void DetachedAXObservationWorker::validateIdentity(const DetachedAXObservationRequest& request) {
    const std::int32_t pid = request.processIdentifier;
    const std::optional<std::uint64_t> liveStartIdentity =
        pid > 0 ? SystemIdentityResolver::processStartIdentity(pid) : std::nullopt;
    if (!liveStartIdentity || *liveStartIdentity != request.expectedProcessStartIdentity)
        throw ObservedTargetChange::applicationChanged(pid);
    if (!request.windowID)
        return;
    const std::int64_t windowID = *request.windowID;
    if (!windowNumber(windowID))
        throw TovikError::snapshotStale("Exact AX observation window identifier is invalid");
    if (const std::optional<WindowMutationIdentity>& identity = request.windowMutationIdentity) {
        if (identity->windowID != windowID || identity->ownerProcessIdentifier != pid ||
            identity->ownerProcessStartIdentity != *liveStartIdentity || !request.expectedWindowBounds ||
            !SystemIdentityResolver::validateWindowMutationIdentity(*identity, *request.expectedWindowBounds))
            throw ObservedTargetChange::windowChanged(windowID);
        return;
    }
    const std::optional<SystemWindowIdentity> catalog = ownedCatalogIdentity(windowID, pid);
    if (!catalog || (request.expectedWindowBounds && catalog->bounds != *request.expectedWindowBounds))
        throw ObservedTargetChange::windowChanged(windowID);
}

} // namespace tovik::automation
