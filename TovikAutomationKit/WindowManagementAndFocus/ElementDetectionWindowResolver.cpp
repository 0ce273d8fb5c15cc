#include "TovikAutomationKit/WindowManagementAndFocus/ElementDetectionWindowResolver.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/AXUIElement.hpp"

namespace tovik::automation {

namespace {

using ResolverAuthority = ElementDetectionWindowResolver::ApplicationResolutionAuthority;

constexpr std::int64_t largestResolverWindowNumber = std::numeric_limits<std::uint32_t>::max();

std::optional<std::string> standardizedLocation(const std::optional<std::string>& path) {
    if (!path)
        return std::nullopt;
    return platform::fs::standardizedPath(*path);
}

// The catalog entry of exactly that window, read afresh (none for window 0).
std::optional<SystemWindowIdentity> liveCatalogWindowIdentity(std::uint32_t windowID) {
    return SystemIdentityResolver::windowIdentity(windowID);
}

// The exact path's messaging time-out: 1 s unless the request asks for another within
// 0.05 ... 1 s (a value that is not a number counts as absent).
float exactWindowMessagingTimeout(const std::optional<WindowContext>& context) {
    const std::optional<double> requested = context ? context->accessibilityTimeoutSeconds : std::nullopt;
    if (!requested || std::isnan(*requested))
        return 1.0F;
    return static_cast<float>(std::clamp(*requested, 0.05, 1.0));
}

constexpr float windowReadMessagingTimeoutCap = 0.25F;
constexpr double minimumResolverWindowSide = 50;

// The localized name, else the bundle identifier, else "PID:<pid>" (also for an application that
// does not answer), read off the main actor.
std::string resolverDisplayName(const platform::workspace::RunningApplication& app) {
    const auto metadata = DetachedApplicationMetadataCoordinator::answered(app.processIdentifier());
    if (metadata && metadata->name)
        return *metadata->name;
    if (metadata && metadata->bundleIdentifier)
        return *metadata->bundleIdentifier;
    return "PID:" + std::to_string(app.processIdentifier());
}

double resolverArea(const platform::Rect& bounds) {
    return bounds.size.width * bounds.size.height;
}

} // namespace

const char* ResolverAuthority::sourceLabel(SelectorKind kind) {
    switch (kind) {
    case SelectorKind::bundlePath:
        return "bundle path";
    case SelectorKind::executablePath:
        return "executable path";
    case SelectorKind::bundleIdentifier:
        return "bundle ID";
    case SelectorKind::name:
        return "application selector";
    }
    return "application selector";
}

ElementDetectionWindowResolver::ElementDetectionWindowResolver(
    std::shared_ptr<ApplicationServiceProtocol> applicationService,
    ExactWindowIdentityProvider exactWindowIdentityProvider,
    ProcessStartIdentityProvider processStartIdentityProvider)
    : logger_("app.tovik.core", "ElementDetectionWindowResolver"),
      applicationService_(std::move(applicationService)),
      windowIdentityService_(std::make_shared<WindowIdentityService>()),
      windowManagementService_(
          std::make_shared<WindowManagementService>(nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
                                                    DesktopOperationLaneCoordinator::shared())),
      exactWindowIdentityProvider_(exactWindowIdentityProvider
                                       ? std::move(exactWindowIdentityProvider)
                                       : ExactWindowIdentityProvider(liveCatalogWindowIdentity)),
      processStartIdentityProvider_(
          processStartIdentityProvider
              ? std::move(processStartIdentityProvider)
              : ProcessStartIdentityProvider(SystemIdentityResolver::processStartIdentity)) {}

ResolverAuthority
ElementDetectionWindowResolver::applicationResolutionAuthority(const std::optional<WindowContext>& for_) {
    if (!for_)
        return ResolverAuthority::frontmost();
    if (for_->applicationProcessId)
        return ResolverAuthority::processIdentifier(*for_->applicationProcessId);
    if (for_->windowID)
        return ResolverAuthority::exactWindow(*for_->windowID);
    if (for_->applicationBundlePath)
        return ResolverAuthority::selector(*for_->applicationBundlePath,
                                           ResolverAuthority::SelectorKind::bundlePath);
    if (for_->applicationExecutablePath)
        return ResolverAuthority::selector(*for_->applicationExecutablePath,
                                           ResolverAuthority::SelectorKind::executablePath);
    if (for_->applicationBundleId)
        return ResolverAuthority::selector(*for_->applicationBundleId,
                                           ResolverAuthority::SelectorKind::bundleIdentifier);
    if (for_->applicationName)
        return ResolverAuthority::selector(*for_->applicationName, ResolverAuthority::SelectorKind::name);
    return ResolverAuthority::frontmost();
}

ElementDetectionWindowResolver::RunningApplication
ElementDetectionWindowResolver::resolveApplication(const std::optional<WindowContext>& windowContext) const {
    const ResolverAuthority authority = applicationResolutionAuthority(windowContext);
    const auto workspace = platform::workspace::backend();
    RunningApplication application = authority.visit(platform::Overloaded{
        [&](const ResolverAuthority::Frontmost&) {
            RunningApplication frontmost = workspace->frontmostApplication();
            if (!frontmost) {
                logger_.error("No frontmost application");
                throw TovikError::operationError("No frontmost application");
            }
            return frontmost;
        },
        [&](const ResolverAuthority::ProcessIdentifier& pid) {
            RunningApplication running = workspace->runningApplication(pid.processIdentifier);
            if (!running) {
                logger_.error("Could not resolve NSRunningApplication for PID: {}", pid.processIdentifier);
                throw TovikError::appNotFound("PID:" + std::to_string(pid.processIdentifier));
            }
            logger_.debug("Resolved application via PID: {}", pid.processIdentifier);
            return running;
        },
        [&](const ResolverAuthority::ExactWindow& window) {
            RunningApplication owner = liveOwner(window.windowID, windowContext);
            if (!owner)
                throw TovikError::windowNotFound("live owner for exact window id " +
                                                 std::to_string(window.windowID));
            return owner;
        },
        [&](const ResolverAuthority::Selector& selector) {
            return resolveRunningApplication(selector.text, ResolverAuthority::sourceLabel(selector.kind));
        },
    });
    if (const auto mismatch = applicationConstraintMismatch(candidate(*application), windowContext))
        throw TovikError::invalidInput("windowContext", *mismatch);
    return application;
}

ElementDetectionWindowResolver::RunningApplication
ElementDetectionWindowResolver::liveOwner(std::int64_t windowID,
                                          const std::optional<WindowContext>& context) const {
    if (windowID < 1 || windowID > largestResolverWindowNumber)
        return nullptr;
    const auto number = platform::narrow<std::uint32_t>(windowID);
    const auto first = exactWindowIdentityProvider_(*number);
    if (!first)
        return nullptr;
    const auto firstStart = processStartIdentityProvider_(first->ownerProcessIdentifier);
    if (!firstStart)
        return nullptr;
    const auto second = exactWindowIdentityProvider_(*number);
    if (!second)
        return nullptr;
    const auto secondStart = processStartIdentityProvider_(second->ownerProcessIdentifier);
    if (!secondStart)
        return nullptr;
    if (first->windowID != *number || second->windowID != *number ||
        first->ownerProcessIdentifier != second->ownerProcessIdentifier ||
        !(first->bounds == second->bounds) || *firstStart != *secondStart)
        return nullptr;
    if (context && context->windowMutationIdentity) {
        const WindowMutationIdentity& receipt = *context->windowMutationIdentity;
        if (receipt.windowID != windowID || receipt.ownerProcessIdentifier != first->ownerProcessIdentifier ||
            receipt.ownerProcessStartIdentity != *firstStart ||
            (receipt.capturedBounds && !(*receipt.capturedBounds == first->bounds)))
            return nullptr;
    }
    RunningApplication owner =
        platform::workspace::backend()->runningApplication(first->ownerProcessIdentifier);
    if (!owner)
        return nullptr;
    logger_.debug("Resolved application via exact window {}, PID: {}", windowID,
                  first->ownerProcessIdentifier);
    return owner;
}

ElementDetectionWindowResolver::RunningApplication
ElementDetectionWindowResolver::resolveRunningApplication(const std::string& identifier,
                                                          const char* source) const {
    logger_.debug("Looking for application via {}: {}", platform::log::Public{std::string(source)},
                  platform::log::Public{identifier});
    const ServiceApplicationInfo info = applicationService_->findApplication(identifier);
    RunningApplication running = platform::workspace::backend()->runningApplication(info.processIdentifier);
    if (!running) {
        logger_.error("Could not get NSRunningApplication for PID: {}", info.processIdentifier);
        throw TovikError::appNotFound(identifier);
    }
    logger_.debug("Resolved application: {}", platform::log::Public{info.name});
    return running;
}

// ---- The window ------------------------------------------------------------------------------

ElementDetectionWindowResolver::WindowResolution
ElementDetectionWindowResolver::resolveWindow(const RunningApplication& for_,
                                              const std::optional<WindowContext>& context) const {
    // The application answers the reads of its own windows, and may keep them waiting: on its
    // lane, while the main actor is free. The window server's searches follow here.
    const std::int32_t pid = for_->processIdentifier();
    const std::optional<WindowResolution> found = ApplicationReadLane::run(
        pid, std::nullopt, kWindowReadSeconds, "The windows of application PID " + std::to_string(pid),
        [reads = AccessibilityReads{logger_, windowIdentityService_}, for_, context] {
            return reads.resolve(for_, context);
        });
    if (found)
        return *found;
    const std::optional<std::string> title = context ? context->windowTitle : std::nullopt;
    const ulmark::Element appElement = ulmark::AXApp(for_).element;
    if (auto viaCatalog = resolveWindowViaCGFallback(for_, title))
        return WindowResolution{appElement, *viaCatalog, false};
    if (auto viaService = resolveWindowViaWindowServiceFallback(for_, title))
        return WindowResolution{appElement, *viaService, false};
    handleMissingWindow(for_);
}

std::optional<ElementDetectionWindowResolver::WindowResolution>
ElementDetectionWindowResolver::AccessibilityReads::resolve(const RunningApplication& for_,
                                                            const std::optional<WindowContext>& context) const {
    const ulmark::Element appElement = ulmark::AXApp(for_).element;
    if (context && context->windowID)
        return resolveExactWindow(for_, appElement, *context->windowID, context);
    // A blank title names no window; read on, it would fall back to whichever window comes first.
    if (context && context->windowTitle && isBlankTarget(*context->windowTitle))
        throw TovikError::windowNotFound("window title '" + *context->windowTitle + "' in " +
                                         resolverDisplayName(*for_));

    const std::vector<ulmark::Element> all =
        appElement.windowsWithTimeout(2.0F).value_or(std::vector<ulmark::Element>{});
    logger.debug("Found {} windows for {}", all.size(), platform::log::Public{resolverDisplayName(*for_)});
    std::vector<ulmark::Element> candidates = renderableWindows(all);
    logger.notice("Renderable AX windows: {} / {}", candidates.size(), all.size());
    if (candidates.empty())
        candidates = all;
    const std::optional<std::string> title = context ? context->windowTitle : std::nullopt;
    const std::optional<ulmark::Element> selected = selectWindow(candidates, title);
    DialogResolution dialog = detectDialogWindow(candidates, selected);
    if (dialog.window)
        return WindowResolution{appElement, *dialog.window, dialog.isDialog};
    if (!candidates.empty()) {
        const auto main = std::find_if(candidates.begin(), candidates.end(),
                                       [](const ulmark::Element& w) { return w.isMain() == true; });
        return WindowResolution{appElement, main != candidates.end() ? *main : candidates.front(), false};
    }
    if (auto focused = focusedWindowIfMatches(for_))
        return WindowResolution{appElement, *focused, false};
    return std::nullopt;
}

ElementDetectionWindowResolver::WindowResolution
ElementDetectionWindowResolver::AccessibilityReads::resolveExactWindow(const RunningApplication& app,
                                                   const ulmark::Element& appElement, std::int64_t windowID,
                                                   const std::optional<WindowContext>& context) const {
    if (windowID < 1 || windowID > largestResolverWindowNumber)
        throw TovikError::invalidInput("windowID", "windowID must be a positive UInt32 value");
    const auto number = *platform::narrow<std::uint32_t>(windowID);
    const auto notFound = [&] {
        return TovikError::windowNotFound("window id " + std::to_string(windowID) + " owned by " +
                                          resolverDisplayName(*app));
    };
    const auto catalog = SystemIdentityResolver::windowIdentity(number);
    if (!catalog || catalog->ownerProcessIdentifier != app->processIdentifier())
        throw notFound();

    const float timeout = exactWindowMessagingTimeout(context);
    const float windowTimeout = std::min(timeout, windowReadMessagingTimeoutCap);
    appElement.setMessagingTimeout(timeout);
    const platform::ScopeExit resetApplication([&] { appElement.setMessagingTimeout(0); });
    const auto windows = appElement.windowsWithTimeout(timeout);
    if (!windows)
        throw notFound();
    for (const ulmark::Element& window : *windows) {
        if (windowIdentityService->getWindowID(window, windowTimeout) != number)
            continue;
        window.setMessagingTimeout(windowTimeout);
        const platform::ScopeExit resetWindow([&] { window.setMessagingTimeout(0); });
        logger.notice("Resolved window via CGWindowID {}: '{}' for {}", windowID,
                       window.title().value_or("Untitled"), platform::log::Public{resolverDisplayName(*app)});
        const bool isDialog =
            DialogElementClassifier::isObservationDialog(DialogElementClassifier::evidence(window));
        return WindowResolution{appElement, window, isDialog};
    }
    throw notFound();
}

std::vector<ulmark::Element>
ElementDetectionWindowResolver::AccessibilityReads::renderableWindows(const std::vector<ulmark::Element>& from) const {
    std::vector<ulmark::Element> renderable;
    for (const ulmark::Element& window : from) {
        const auto frame = window.frame();
        if (frame && frame->size.width >= minimumResolverWindowSide &&
            frame->size.height >= minimumResolverWindowSide && window.isMinimized() != true)
            renderable.push_back(window);
    }
    return renderable;
}

std::optional<ulmark::Element>
ElementDetectionWindowResolver::AccessibilityReads::selectWindow(const std::vector<ulmark::Element>& allWindows,
                                             const std::optional<std::string>& title) const {
    if (!title)
        return std::nullopt;
    logger.debug("Looking for window with title: {}", *title);
    for (const ulmark::Element& window : allWindows)
        if (windowTitleContains(window.title(), *title))
            return window;
    return std::nullopt;
}

ElementDetectionWindowResolver::DialogResolution
ElementDetectionWindowResolver::AccessibilityReads::detectDialogWindow(const std::vector<ulmark::Element>& in,
                                                   const std::optional<ulmark::Element>& targetWindow) const {
    logger.debug("Checking {} windows for dialog characteristics", in.size());
    for (const ulmark::Element& window : in) {
        const std::optional<std::string> title = window.title();
        const DialogElementEvidence evidence = DialogElementClassifier::evidence(window);
        if (!DialogElementClassifier::isObservationDialog(evidence))
            continue;
        const std::string& subrole = evidence.subrole;
        if (targetWindow && targetWindow->title() == title) {
            logger.info("🗨️ Target window is dialog-active: '{}' (subrole: {})", title.value_or(""),
                         subrole);
            return DialogResolution{targetWindow, true};
        }
        logger.info("🗨️ Using dialog-active window: '{}' (subrole: {})", title.value_or(""), subrole);
        return DialogResolution{window, true};
    }
    return DialogResolution{targetWindow, false};
}

std::optional<ulmark::Element>
ElementDetectionWindowResolver::AccessibilityReads::focusedWindowIfMatches(const RunningApplication& app) const {
    const auto focusedRef = ulmark::AXUIElement::focusedWindowInFocusedApplication();
    if (!focusedRef)
        return std::nullopt;
    const ulmark::Element focused(*focusedRef);
    const std::optional<std::int32_t> pid = focused.pid();
    if (!pid)
        return std::nullopt;
    bool matches = *pid == app->processIdentifier();
    if (!matches) {
        // Another process counts only as a second instance of the same bundle: two processes
        // without a bundle identifier have nothing in common, and pressing a web area in an
        // unrelated application would be a mutation without any receipt.
        const auto other = DetachedApplicationMetadataCoordinator::answered(*pid);
        const auto own = DetachedApplicationMetadataCoordinator::answered(app->processIdentifier());
        matches = other && own && own->bundleIdentifier && other->bundleIdentifier == own->bundleIdentifier;
    }
    if (!matches)
        return std::nullopt;
    logger.notice("Using focused window fallback for {}", platform::log::Public{resolverDisplayName(*app)});
    return focused;
}

std::optional<ulmark::Element>
ElementDetectionWindowResolver::resolveWindowServerWindow(std::uint32_t windowID) const {
    const auto info = WindowIdentityService::exactWindowServerInfo(windowID);
    if (!info)
        return std::nullopt;
    RunningApplication owner = platform::workspace::backend()->runningApplication(info->ownerPID);
    if (!owner)
        return std::nullopt;
    const auto handle = windowIdentityService_->findWindow(windowID, owner, 1.0F);
    if (!handle)
        return std::nullopt;
    return handle->element;
}

std::optional<ulmark::Element>
ElementDetectionWindowResolver::resolveWindowViaCGFallback(const RunningApplication& for_,
                                                           const std::optional<std::string>& title) const {
    const std::string name = resolverDisplayName(*for_);
    const std::vector<WindowIdentityInfo> all =
        windowIdentityService_->getWindows(for_->processIdentifier(), std::nullopt, std::nullopt);
    if (all.empty()) {
        logger_.notice("CG fallback found 0 windows for {}", platform::log::Public{name});
        return std::nullopt;
    }
    std::vector<WindowIdentityInfo> candidates;
    std::copy_if(all.begin(), all.end(), std::back_inserter(candidates),
                 [](const WindowIdentityInfo& window) { return window.isRenderable(); });
    logger_.notice("CG fallback renderable windows: {} / {}", candidates.size(), all.size());
    if (candidates.empty())
        candidates = all;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const WindowIdentityInfo& a, const WindowIdentityInfo& b) {
                         return resolverArea(a.bounds) > resolverArea(b.bounds);
                     });
    const auto use = [&](const WindowIdentityInfo& window, const ulmark::Element& element) {
        logger_.info("Using CG fallback window '{}' for {}", window.title.value_or("Untitled"),
                     platform::log::Public{name});
        return element;
    };
    if (title) {
        const auto titled =
            std::find_if(candidates.begin(), candidates.end(), [&](const WindowIdentityInfo& window) {
                return windowTitleContains(window.title, *title);
            });
        if (titled != candidates.end())
            if (auto element = resolveWindowServerWindow(titled->windowID))
                return use(*titled, *element);
    }
    for (const WindowIdentityInfo& window : candidates)
        if (auto element = resolveWindowServerWindow(window.windowID))
            return use(window, *element);
    return std::nullopt;
}

std::optional<ulmark::Element> ElementDetectionWindowResolver::resolveWindowViaWindowServiceFallback(
    const RunningApplication& for_, const std::optional<std::string>& title) const {
    const std::string identifier = resolverDisplayName(*for_);
    std::vector<ServiceWindowInfo> windows;
    try {
        windows = windowManagementService_->applicationService()
                      ->listWindows(identifier, std::nullopt)
                      .data.windows;
    } catch (const platform::Error& error) {
        logger_.error("Window service fallback failed: {}", error.localizedDescription());
        return std::nullopt;
    }
    logger_.notice("Window service fallback inspecting {} windows for {}", windows.size(),
                   platform::log::Public{identifier});
    if (windows.empty()) {
        logger_.notice("Window service fallback found 0 windows for {}", platform::log::Public{identifier});
        return std::nullopt;
    }
    std::stable_sort(windows.begin(), windows.end(),
                     [](const ServiceWindowInfo& a, const ServiceWindowInfo& b) {
                         return resolverArea(a.bounds) > resolverArea(b.bounds);
                     });
    auto chosen = windows.begin();
    if (title) {
        const auto titled =
            std::find_if(windows.begin(), windows.end(), [&](const ServiceWindowInfo& window) {
                return windowTitleContains(window.title, *title);
            });
        if (titled != windows.end())
            chosen = titled;
    }
    // Window-server numbers are 32-bit; any other value cannot name a window.
    const auto number = platform::narrow<std::uint32_t>(chosen->windowID);
    std::optional<ulmark::Element> element = number ? resolveWindowServerWindow(*number) : std::nullopt;
    if (!element) {
        logger_.error("Window service fallback could not resolve AX window for {}",
                      platform::log::Public{identifier});
        return std::nullopt;
    }
    logger_.notice("Using window service fallback window '{}' for {}", chosen->title,
                   platform::log::Public{identifier});
    return element;
}

void ElementDetectionWindowResolver::handleMissingWindow(const RunningApplication& app) const {
    const auto metadata = DetachedApplicationMetadataCoordinator::answered(app->processIdentifier());
    const std::string name = metadata && metadata->name ? *metadata->name : "Unknown app";
    logger_.error("App '{}' has no windows", platform::log::Public{name});
    throw TovikError::windowNotFound("App '" + name + "' is running but has no windows or dialogs");
}

ElementDetectionWindowResolver::Candidate
ElementDetectionWindowResolver::candidate(const platform::workspace::RunningApplication& of) {
    // Read off the main actor: the application answers this itself.
    Candidate candidate = ApplicationService::answeredCandidate(of);
    candidate.bundlePath = standardizedLocation(candidate.bundlePath);
    candidate.executablePath = standardizedLocation(candidate.executablePath);
    return candidate;
}

std::optional<std::string>
ElementDetectionWindowResolver::applicationConstraintMismatch(const Candidate& candidate,
                                                              const std::optional<WindowContext>& context) {
    if (!context)
        return std::nullopt;
    if (context->applicationProcessId && *context->applicationProcessId != candidate.processIdentifier)
        return "applicationProcessId contradicts the resolved application";
    if (context->applicationBundleId && candidate.bundleIdentifier != context->applicationBundleId)
        return "applicationBundleId contradicts the resolved application";
    if (context->applicationName &&
        !ApplicationIdentifierMatcher::matches(candidate, *context->applicationName))
        return "applicationName contradicts the resolved application";
    if (context->applicationBundlePath && candidate.bundlePath != context->applicationBundlePath)
        return "applicationBundlePath contradicts the resolved application";
    if (context->applicationExecutablePath && candidate.executablePath != context->applicationExecutablePath)
        return "applicationExecutablePath contradicts the resolved application";
    return std::nullopt;
}

} // namespace tovik::automation
