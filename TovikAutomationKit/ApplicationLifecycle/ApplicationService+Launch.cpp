/*
 * Turns a launch request into a result that states both the process reached and what was sent to
 * the desktop to reach it. Control runs from the public entry points through preparation, which
 * validates and resolves without opening anything, to an execution step that runs inside the
 * desktop-wide operation lane. Execution confirms a running copy, activates a process chosen by
 * PID, or asks the workspace to open the application. The open is the dividing line for errors:
 * before it a failure is a refusal or a read-only failure, after it a failure is reported as
 * dispatched or uncertain with a count of units sent.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleReadOnlyFailureError.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using LaunchOutcome = DesktopActionOutcome;
using LaunchResult = DesktopActionResult<ServiceApplicationInfo>;

// Shared by the successful results of an open and by the failures that follow one, so both
// describe the same delivery.
constexpr LaunchOutcome::Delivery launchDelivery{LaunchOutcome::Delivery::Mechanism::nativeFramework,
                                                 LaunchOutcome::Delivery::Mode::foreground};
// One activation request may go out per poll; over a two-second timeout this makes 40 polls.
constexpr std::chrono::milliseconds launchActivationPoll{50};

// Keeps an absent field apart from a blank one: nullopt stays nullopt, while "   " becomes an
// empty string that preparation refuses. Padding is dropped, so " com.example.Scratch " resolves
// like the bare identifier.
std::optional<std::string> trimmedLaunchField(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return platform::text::trimmingWhitespacesAndNewlines(*text);
}

// Once the open may have reached the workspace, no failure claims that nothing happened.
[[noreturn]] void throwLaunchAfterDispatch(std::exception_ptr error, std::int64_t unitCount) {
    // The open itself is one unit, so the count reported after it has a floor of 1.
    ApplicationService::throwDispatchedUnverified(
        "Launch application", launchDelivery,
        LaunchOutcome::DispatchUnitCount::make(std::max<std::int64_t>(unitCount, 1)), error);
}

// What helps the caller of a launch refused before anything was opened: an application the
// desktop does not have is named another way; any other refusal names its own mistake.
std::string launchRefusalHint(const std::exception_ptr& error) {
    // The pointer is null when the error is of another type, which then gets the general hint.
    const auto* tovik = platform::errorAs<TovikError>(error);
    if (tovik != nullptr && tovik->is<TovikError::AppNotFound>())
        return "Name an installed application exactly, by its bundle identifier or the path of its bundle; apps "
               "lists the running applications with theirs.";
    return "Correct the request as its message says before retrying; nothing was opened.";
}

} // namespace

// Sets nothing but the identifier, so activation stays at the request's default, which is off:
// this overload confirms a running copy and does not start one.
ServiceApplicationInfo ApplicationService::launchApplication(const std::string& identifier) {
    ApplicationLaunchRequest request;
    request.applicationIdentifier = identifier;
    return launchApplication(request);
}

// Drops the outcome. A caller that must tell a confirmed change from an unverified dispatch needs
// launchApplicationActionResult.
ServiceApplicationInfo ApplicationService::launchApplication(const ApplicationLaunchRequest& request) {
    return launchApplicationActionResult(request).payload;
}

// Preparation and execution share one hold of the lane, so no other holder of a conflicting lane
// gets between resolving the target and acting on it.
LaunchResult ApplicationService::launchApplicationActionResult(const ApplicationLaunchRequest& request) {
    return platform::MainActor::run([&] {
        // A launch that does not activate sends nothing to the desktop, so read access is enough
        // for it.
        const auto access = request.activates ? DesktopOperationAccess::write : DesktopOperationAccess::read;
        return configuration_.operationLaneCoordinator->run(DesktopOperationScope::global(), access, [&] {
            std::optional<PreparedApplicationLaunch> prepared;
            // Only preparation is wrapped here, because its errors are known to come before any
            // dispatch. Errors from the execution step already carry their own classification and
            // must pass through unchanged.
            try {
                prepared = prepareApplicationLaunch(request);
            } catch (...) {
                const std::exception_ptr error = platform::normalizeError(std::current_exception());
                throw preDispatchRefusal(error, launchRefusalHint(error));
            }
            return performApplicationLaunchWithOutcomeOwnedLane(*prepared);
        });
    });
}

// Checks the shape of the request first and resolves names afterwards, so a malformed request
// fails without a lookup. Every throw here happens before an open, which is what lets the caller
// turn it into a pre-dispatch refusal.
ApplicationService::PreparedApplicationLaunch
ApplicationService::prepareApplicationLaunch(const ApplicationLaunchRequest& request) {
    const auto identifier = trimmedLaunchField(request.applicationIdentifier);
    const auto bundleIdentifier = trimmedLaunchField(request.applicationBundleIdentifier);
    if (identifier && identifier->empty())
        throw TovikError::invalidInput("Application identifier must not be empty");
    if (bundleIdentifier && bundleIdentifier->empty())
        throw TovikError::invalidInput("Application bundle identifier must not be empty");
    if (identifier && bundleIdentifier)
        throw TovikError::invalidInput(
            "Application launch accepts either an application identifier or bundle identifier, not both");
    if (!identifier && !bundleIdentifier && request.openURLs.empty())
        throw TovikError::invalidInput("Application launch requires an identifier or URL");
    // Has a value only when the identifier selects a running process by PID. A plain name such as
    // "Scratch" leaves it empty and is resolved to a bundle further down.
    const auto pinned = identifier ? resolveRequestedRunningApplication(*identifier) : std::nullopt;
    if (pinned && (request.createsNewInstance || !request.openURLs.empty()))
        throw TovikError::invalidInput("A PID launch selector cannot be combined with open targets or "
                                       "--new-instance; use an app path or bundle ID");
    // Stays empty for a request that carries URLs alone; the default application is then left to
    // the workspace.
    std::optional<platform::Url> applicationURL;
    if (bundleIdentifier)
        applicationURL = resolveApplicationURLForBundleIdentifier(*bundleIdentifier);
    else if (pinned)
        applicationURL = pinned->applicationURL;
    else if (identifier)
        applicationURL = resolveApplicationURL(*identifier);
    // Without an application exactly one URL must be present, since performActivatingLaunch takes
    // openURLs.front() in that case. Two documents and no application are refused here.
    if (!applicationURL && request.openURLs.size() != 1)
        throw TovikError::invalidInput("Opening multiple URLs requires an application identifier");

    PreparedApplicationLaunch launch;
    launch.applicationURL = applicationURL;
    launch.openURLs = request.openURLs;
    launch.activates = request.activates;
    launch.waitUntilReady = request.waitUntilReady;
    launch.waitForWindow = request.waitForWindow;
    launch.createsNewInstance = request.createsNewInstance;
    // A path names one particular copy, so a running copy from elsewhere must not stand in for it.
    // A launch by bundle identifier leaves this false.
    launch.disablesRunningApplicationSubstitution = identifier && isExplicitApplicationPath(*identifier);
    // The identity pairs the process identifier with its start identity, so a later process that
    // reuses the same number does not pass for the chosen one.
    if (pinned)
        launch.requestedRunningApplicationIdentity = pinned->processIdentity;
    // Stored trimmed, and empty for launches by bundle identifier or URL alone, for which
    // bindSelectorResolution returns the information unchanged.
    launch.applicationIdentifier = identifier;
    return launch;
}

// Expects the caller to hold the lane already. The order of the branches matters: the
// non-activating case comes first so that it cannot reach code that activates, and a PID selector
// is settled before the bundle-wide search, which knows nothing of the chosen process.
LaunchResult
ApplicationService::performApplicationLaunchWithOutcomeOwnedLane(const PreparedApplicationLaunch& launch) {
    return platform::MainActor::run([&] {
        logger_.info("Launching application from the owned desktop lane");
        if (!launch.activates) {
            const ServiceApplicationInfo info = performVerifiedBackgroundLaunchNoOp(launch);
            return LaunchResult(bindSelectorResolution(info, launch),
                                LaunchOutcome::confirmedNoChange(LaunchOutcome::Route::local));
        }
        // An empty dispatch means the process needed no activation, which is reported as no
        // change. Otherwise the delivery and unit count are those of the activation, as no open
        // took place.
        if (launch.requestedRunningApplicationIdentity) {
            const auto activated =
                activateVerifiedRunningApplication(launch, *launch.requestedRunningApplicationIdentity);
            ServiceApplicationInfo bound = bindSelectorResolution(activated.application, launch);
            if (!activated.dispatch)
                return LaunchResult(std::move(bound),
                                    LaunchOutcome::confirmedNoChange(LaunchOutcome::Route::local));
            return LaunchResult(std::move(bound),
                                LaunchOutcome::confirmedChange(LaunchOutcome::Route::local,
                                                               activated.dispatch->delivery,
                                                               activated.dispatch->unitCount));
        }
        if (auto running = frontmostRunningLaunchNoOp(launch))
            return LaunchResult(bindSelectorResolution(*running, launch),
                                LaunchOutcome::confirmedNoChange(LaunchOutcome::Route::local));
        return performActivatingLaunch(launch);
    });
}

// Returns information only when an open would have nothing to do. An empty result is not an error:
// nothing has been sent, and the caller goes on to the open.
std::optional<ServiceApplicationInfo>
ApplicationService::frontmostRunningLaunchNoOp(const PreparedApplicationLaunch& launch) {
    // Only an open of nothing but the application could leave everything as it is; a new
    // instance or documents always change something.
    if (!launch.applicationURL || !launch.openURLs.empty() || launch.createsNewInstance)
        return std::nullopt;
    std::vector<RunningApplication> candidates;
    // Drops null entries, processes that have ended and those that do not belong to the resolved
    // bundle, so the count below covers live copies alone.
    for (const auto& candidate : configuration_.runningApplicationsForURLProvider(*launch.applicationURL))
        if (candidate && !hasEnded(*candidate) && application(*candidate, *launch.applicationURL))
            candidates.push_back(candidate);
    // With several copies running, which one the open would bring forward is the workspace's choice.
    if (candidates.size() != 1)
        return std::nullopt;
    const RunningApplication& app = candidates.front();
    const std::int32_t pid = app->processIdentifier();
    // An application in front with no window shown is asked to reopen by an open, and may make
    // one: only one whose window is the frontmost has nothing the open could change.
    const auto inFront = [&] {
        return configuration_.windowServerActivationStateProvider(pid).targetHasVisibleWindow &&
               activationVerified(app, pid);
    };
    // Tested before the waits, so an application that is not in front goes straight to the open
    // instead of being waited for.
    if (!inFront())
        return std::nullopt;
    // Taken before the waits and compared again at the end. If it cannot be read, the process
    // cannot be proven the same and the open takes over.
    ApplicationProcessIdentity identity;
    try {
        identity = captureLaunchProcessIdentity(*app);
    } catch (const TovikError&) {
        return std::nullopt;
    }
    // A CommandFailed error falls back to the open. Any other TovikError, such as a timeout, ends
    // the launch as a read-only failure, because nothing has been sent.
    try {
        waitUntilReadyIfNeeded(app, launch.waitUntilReady, identity);
        waitForWindowIfNeeded(app, launch.waitForWindow, identity);
    } catch (const TovikError& error) {
        if (error.is<TovikError::CommandFailed>())
            return std::nullopt;
        throw ApplicationLifecycleReadOnlyFailureError(error);
    }
    // Still in front after the waits, and still the generation found: nothing was left to do.
    if (!inFront())
        return std::nullopt;
    ServiceApplicationInfo info = createApplicationInfo(app);
    // Both parts are compared, since an equal process identifier with a different start identity
    // is another process.
    if (info.processIdentifier != identity.processIdentifier ||
        info.processStartIdentity != identity.processStartIdentity)
        return std::nullopt;
    return info;
}

// Performs the one open and then follows the process until it is active and still the same
// generation. The units sent so far travel with the result or with the failure.
LaunchResult ApplicationService::performActivatingLaunch(const PreparedApplicationLaunch& launch) {
    OpenConfiguration configuration;
    configuration.activates = true;
    configuration.createsNewApplicationInstance = launch.createsNewInstance;
    // A new instance is never replaced by a running one.
    if (launch.createsNewInstance)
        configuration.allowsRunningApplicationSubstitution = false;
    // The last point at which a cancellation can still be reported as having changed nothing.
    if (platform::isCancelled()) {
        throw DesktopActionFailure::preDispatchRefusal(
            LaunchOutcome::Route::local, LaunchOutcome::RefusalReason::requestCancelled,
            "Launch application was cancelled before native dispatch.",
            "Submit a new request only if the application action is still wanted.", std::nullopt,
            std::nullopt);
    }

    // The open runs in a task of its own that the caller's cancellation does not reach, and is
    // joined whatever happens to the caller meanwhile: a half-finished open is never abandoned.
    const auto open = platform::Task<RunningApplication>::unstructured([this, launch,
                                                                        configuration]() mutable {
        return platform::MainActor::run([&] {
            // Reads the cancellation of the task it runs in, which is not the caller's.
            platform::checkCancellation();
            if (!launch.applicationURL)
                return configuration_.defaultApplicationOpenHandler(launch.openURLs.front(), configuration);
            // Set on the copy captured by this task, and only when an application URL is given.
            if (launch.disablesRunningApplicationSubstitution)
                configuration.allowsRunningApplicationSubstitution = false;
            logger_.debug("Launching app from URL: {}", launch.applicationURL->path());
            return configuration_.applicationOpenHandler(*launch.applicationURL, launch.openURLs,
                                                         configuration);
        });
    });
    RunningApplication app;
    try {
        // Joins the open. An error from it does not prove that nothing started, so it becomes an
        // uncertain dispatch and not a refusal.
        app = open.value();
    } catch (...) {
        throw uncertainDispatchFailure("Launch application", LaunchOutcome::Delivery::Mode::foreground,
                                       platform::normalizeError(std::current_exception()));
    }

    // Starts at 1 for the open and grows with each accepted activation request. It is declared
    // outside the try block because the handler at the end reports it.
    std::int64_t units = 1;
    ApplicationProcessIdentity identity;
    try {
        identity = captureLaunchProcessIdentity(*app);
        platform::checkCancellation();
        if (!configuration_.applicationActiveProvider(app)) {
            // Checked directly before the request, so a cancelled launch sends no activation here.
            platform::checkCancellation();
            // A declined request adds no unit and does not end the launch; the polling loop below
            // asks again.
            if (configuration_.applicationActivationHandler(app))
                units = 2;
            else
                logger_.error("Launch succeeded but failed to activate {}",
                              answeredName(*app, "application"));
        }
        waitUntilReadyIfNeeded(app, launch.waitUntilReady, identity);
        waitForWindowIfNeeded(app, launch.waitForWindow, identity);

        // The continuous clock: a wall-clock step must not stretch a wait that holds the
        // desktop-wide lane for writing.
        const auto& now = configuration_.applicationStateWaitNowProvider;
        // Computed after the readiness and window waits, so their duration does not use up the
        // activation timeout.
        const auto deadline = now() + configuration_.applicationActivationTimeout;
        // With a 2 s timeout and a 50 ms poll the body runs at 0, 50 and so on up to 1950 ms; at
        // 2000 ms the clock test ends the loop.
        while (!configuration_.applicationActiveProvider(app) && now() < deadline) {
            platform::checkCancellation();
            if (configuration_.applicationActivationHandler(app))
                ++units;
            configuration_.applicationActivationSleepHandler(launchActivationPoll);
        }
        // The loop ends either on activity or on the deadline, and this read tells the two apart.
        if (!configuration_.applicationActiveProvider(app))
            throw TovikError::timeout("Application did not become active within 2 seconds: " +
                                      answeredName(*app, "unknown"));
        logger_.info("{}", platform::log::Public{"Successfully launched: " + answeredName(*app, "Unknown") +
                                                 " (PID: " + std::to_string(app->processIdentifier()) + ")"});
        ServiceApplicationInfo info = createApplicationInfo(app);
        // Guards against a process that ended and was replaced during the waits. The error is
        // caught below and reported as following a dispatch.
        if (info.processIdentifier != identity.processIdentifier ||
            info.processStartIdentity != identity.processStartIdentity)
            throw TovikError::commandFailed(
                "Launched application process generation changed before its receipt could be returned");
        info = bindSelectorResolution(info, launch);
        const auto count = LaunchOutcome::DispatchUnitCount::make(units);
        // With nothing but the application to open, its being active has been read back, which is
        // enough to confirm the change.
        if (launch.openURLs.empty())
            return LaunchResult(std::move(info), LaunchOutcome::confirmedChange(LaunchOutcome::Route::local,
                                                                                launchDelivery, count));
        // What the documents or URLs did cannot be read back.
        return LaunchResult(std::move(info),
                            LaunchOutcome::dispatchedUnverified(
                                LaunchOutcome::Route::local, launchDelivery,
                                LaunchOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, count));
    } catch (...) {
        throwLaunchAfterDispatch(platform::normalizeError(std::current_exception()), units);
    }
}

// Sends nothing: it either proves that the application is already running or refuses. The refusals
// come in order, so a document without an application gets the document message, not the
// default-handler one.
ServiceApplicationInfo
ApplicationService::performVerifiedBackgroundLaunchNoOp(const PreparedApplicationLaunch& launch) {
    using Refusal = ApplicationLifecycleRefusalError;
    if (!launch.openURLs.empty())
        throw Refusal::backgroundLaunch("Background URL or document delivery is refused before dispatch "
                                        "because the target app can activate.");
    if (launch.createsNewInstance)
        throw Refusal::backgroundLaunch("Background new-instance launch is refused before dispatch because a "
                                        "new app process can activate.");
    if (!launch.applicationURL)
        throw Refusal::backgroundLaunch("Background default-handler launch is refused before dispatch "
                                        "because it can activate an application.");
    std::vector<RunningApplication> candidates;
    for (const auto& candidate : configuration_.runningApplicationsForURLProvider(*launch.applicationURL))
        if (candidate && !hasEnded(*candidate) && application(*candidate, *launch.applicationURL))
            candidates.push_back(candidate);
    // An empty result refuses the launch, and the message depends on whether a PID had been named.
    const RunningApplication app =
        selectRunningApplication(candidates, launch.requestedRunningApplicationIdentity);
    if (!app) {
        throw Refusal::backgroundLaunch(launch.requestedRunningApplicationIdentity
                                            ? "The PID-selected application stopped or changed process "
                                              "generation before its no-op receipt "
                                              "was verified."
                                            : "Cold background app launch is refused before dispatch; only "
                                              "an exact already-running no-op is "
                                              "safe.");
    }
    ApplicationProcessIdentity identity;
    try {
        identity = captureLaunchProcessIdentity(*app);
        waitUntilReadyIfNeeded(app, launch.waitUntilReady, identity);
        waitForWindowIfNeeded(app, launch.waitForWindow, identity);
    } catch (const TovikError& error) {
        // CommandFailed is taken as a change of process generation and becomes a refusal. Other
        // errors, such as a window that does not appear in time, keep their own text inside a
        // read-only failure.
        if (error.is<TovikError::CommandFailed>())
            throw Refusal::backgroundLaunch(
                "The already-running application changed process generation before its "
                "no-op receipt was verified.");
        throw ApplicationLifecycleReadOnlyFailureError(error);
    }
    ServiceApplicationInfo info = createApplicationInfo(app);
    // The information was read after the waits, so it is matched against the identity captured
    // before them.
    if (info.processIdentifier != identity.processIdentifier ||
        info.processStartIdentity != identity.processStartIdentity)
        throw Refusal::backgroundLaunch("The already-running application changed process generation before "
                                        "its no-op receipt was returned.");
    return info;
}

} // namespace tovik::automation
