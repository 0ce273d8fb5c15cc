// What each application operation's word proves, and by which read:
// - activate (and launch by a "PID:" selector): "confirmed_no_change" when the application is
//   already active, frontmost and owns the frontmost window (when it shows one), nothing sent;
//   "confirmed_change" only when a request was accepted and that same state is read after it.
// - launch: "confirmed_no_change" without activation for an exact running instance, nothing
//   sent; with activation, when the one running copy is already in front with its window the
//   frontmost one and nothing else is to be opened, nothing sent; "confirmed_change" only when
//   the open answered a process of the same generation that then reads active. Documents or
//   URLs opened are delivered only: what they did is not read.
// - hide, unhide: "confirmed_no_change" when the hidden state already reads as asked, nothing
//   sent; "confirmed_change" only when it reads as asked after an accepted request; unchanged at
//   the end of the wait is the suspected no-op.
// - quit: "confirmed_change" only when the process is read terminated; still running is
//   delivered-unverified (a force quit: the suspected no-op).
// - relaunch: its quit step is a change only once the old process is read gone; its launch then
//   answers as above.
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/PathExpansion.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/WindowInfoHelper.hpp"
#include "Ulmark/AccessibilityVocabulary/OnScreenWindowList.hpp"

namespace tovik::automation {

namespace {

using RunningApplication = ApplicationService::RunningApplication;
using Configuration = ApplicationService::Configuration;

// Asks for the backend on each call and keeps none, so the default operations built below use
// whichever backend is in place when they run, not the one present at construction.
std::shared_ptr<platform::workspace::Backend> workspace() {
    return platform::workspace::backend();
}

// Starts a workspace open and suspends until its completion, which the workspace delivers on the
// main queue: the running application, or the workspace's error thrown.
RunningApplication awaitWorkspaceOpen(const std::function<void(platform::workspace::OpenCompletion)>& open) {
    // The completion holds its own handle to the result, so it does not depend on this function's
    // local variables when it arrives.
    const auto opened = platform::OneShot<RunningApplication>::make();
    open([opened](std::shared_ptr<platform::workspace::RunningApplication> application,
                  std::exception_ptr error) {
        // An error wins even if an application came with it.
        if (error) {
            opened->fail(error);
        } else if (application) {
            opened->deliver(std::move(application));
        } else {
            // Without this branch a completion with neither value would leave the waiter below
            // suspended with nothing to wake it.
            opened->fail(std::make_exception_ptr(TovikError::commandFailed(
                "The workspace open reported neither an application nor an error")));
        }
    });
    // Returns the delivered application or rethrows the error stored by the completion.
    return opened->wait();
}

// How many calls into one application generation may wait on its lane: beyond them a call is
// refused at once rather than queued behind calls that do not come back.
constexpr std::int64_t kApplicationLanePendingCalls = 2;

// Runs `call`, which messages the application, on the application's read lane and waits for it
// (a suspension point) for at most `seconds`: never on the calling thread, which may hold the
// main actor. Throws `CaptureError.detectionTimedOut` when it did not answer in time.
template <typename F> std::invoke_result_t<F> onApplicationLane(std::int32_t pid, double seconds, F call) {
    // After a time-out the call may still be running on the lane, so it must own what it uses. The
    // callers below capture the application handle by value and no references.
    return ElementDetectionTimeoutRunner::runDetached(pid, std::nullopt, seconds,
                                                      kApplicationLanePendingCalls, std::move(call));
}

// Fills every operation the caller left empty with the platform's.
Configuration withDefaults(Configuration c) {
    // The order of the blocks matters: several later defaults capture fields that were filled
    // earlier, such as the metadata pool and the inventory clock. A field the caller set is left
    // alone, and a default built on it uses the caller's version. The pools, coordinator and
    // worker are held as plain pointers, so one that is passed in has to outlive the service.
    if (!c.inventoryWorker)
        c.inventoryWorker = &DetachedApplicationInventoryWorker::shared();
    if (!c.metadataPool)
        c.metadataPool = &DetachedApplicationMetadataPool::shared();
    if (!c.operationLaneCoordinator)
        c.operationLaneCoordinator = &DesktopOperationLaneCoordinator::shared();
    if (!c.windowEnumerationPool)
        c.windowEnumerationPool = &AXObservationWorkerPool::shared();
    if (!c.windowEnumerationClock)
        c.windowEnumerationClock = platform::ReadBudgetClock::shared();
    if (!c.applicationOpenHandler)
        c.applicationOpenHandler = [](const platform::Url& applicationURL,
                                      const std::vector<platform::Url>& documents,
                                      const ApplicationService::OpenConfiguration& configuration) {
            // Capturing by reference is fine here, because the inner function is called before the
            // wait begins and is not kept beyond it.
            return awaitWorkspaceOpen([&](platform::workspace::OpenCompletion completion) {
                workspace()->openApplication(applicationURL, documents, configuration, std::move(completion));
            });
        };
    if (!c.defaultApplicationOpenHandler)
        c.defaultApplicationOpenHandler = [](const platform::Url& url,
                                             const ApplicationService::OpenConfiguration& configuration) {
            // An item no application opens is known as such before the workspace is asked to
            // open it, so nothing is sent and nothing can open later.
            if (!workspace()->urlForApplicationToOpen(url))
                throw DesktopActionFailure::preDispatchRefusal(
                    DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
                    "No application on this desktop opens " + url.absoluteString() + "; nothing was opened.",
                    "Name the application to open it with, or open an item an application handles.", std::nullopt,
                    std::nullopt);
            return awaitWorkspaceOpen([&](platform::workspace::OpenCompletion completion) {
                workspace()->openWithDefaultApplication(url, configuration, std::move(completion));
            });
        };
    if (!c.runningApplicationsForURLProvider)
        c.runningApplicationsForURLProvider = ApplicationService::runningApplicationCandidates;
    if (!c.applicationActivationHandler)
        c.applicationActivationHandler = [](const RunningApplication& application) {
            return application->activate(platform::workspace::kActivateAllWindows);
        };
    // The time-out is copied when the configuration is filled in; the handler does not see a later
    // change to that field.
    if (!c.applicationAccessibilityActivationHandler)
        c.applicationAccessibilityActivationHandler = [seconds =
                                                           c.applicationActivationTimeout](std::int32_t pid) {
            // The write passes the lane's gate right before it goes out, so a wait that ends
            // without its answer (a time-out, a full lane, a cancellation) knows whether the
            // application was handed it.
            const double budget = std::chrono::duration<double>(seconds).count();
            // Takes two functions. The first runs on the lane and does the write; the second runs
            // when the wait ends without its answer and gets the number of writes the gate let
            // through, plus the cancellation if that was the cause. Together they separate
            // "nothing was sent" from "sent, result unknown".
            return ApplicationReadLane::gated(
                pid, std::nullopt, budget,
                [pid](const std::shared_ptr<ApplicationReadLane::DispatchGate>& gate) {
                    const auto element = ulmark::Element::application(pid);
                    // The element is checked before the gate is asked, so an application without
                    // one does not count as handed a write. A gate that no longer admits means the
                    // waiter has already given up, and the write must then not go out.
                    if (!element || !gate->admit())
                        return false;
                    // Past the gate the application has the write: an error answer (one it gave
                    // too late, one it could not complete) does not say it did nothing, so it is
                    // logged and the request counts as handed over; what the frontmost state
                    // shows afterwards decides the outcome.
                    (void)element->setValue(ulmark::AttributeWriteValue(platform::Value::boolean(true)),
                                            "AXFrontmost");
                    return true;
                },
                [pid, budget](std::int64_t written, const std::exception_ptr& cancellation) -> bool {
                    // Never handed over: nothing was sent, and nothing can land later.
                    if (written < 1) {
                        // With nothing sent, a cancellation goes on to the caller as such. A
                        // time-out or a full lane becomes false, the same answer as for a write
                        // that was not made.
                        if (cancellation)
                            std::rethrow_exception(cancellation);
                        return false;
                    }
                    // Handed over and not answered: the application may still carry it out.
                    throw DesktopActionFailure::dispatchedUnverified(
                        DesktopActionOutcome::Route::local,
                        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                                       DesktopActionOutcome::Delivery::Mode::foreground},
                        DesktopActionOutcome::DispatchedUnverifiedEvidence::operationStillRunning,
                        DesktopActionOutcome::DispatchUnitCount::one(),
                        "The accessibility activation request was handed to the application without an answer.",
                        "Observe the frontmost application and window before retrying.",
                        cancellation ? platform::localizedDescriptionOf(cancellation)
                                     : ApplicationReadLane::timedOut("Application PID " + std::to_string(pid), budget)
                                           .localizedDescription());
                });
        };
    // Whether it is the frontmost application is the workspace's to say, not the application's.
    if (!c.applicationActiveProvider)
        c.applicationActiveProvider = [](const RunningApplication& application) {
            return ApplicationService::isFrontmostApplication(application->processIdentifier());
        };
    if (!c.frontmostProcessIdentifierProvider)
        c.frontmostProcessIdentifierProvider = []() -> std::optional<std::int32_t> {
            // With no frontmost application the answer is empty, which callers can tell apart from
            // any real pid.
            const auto frontmost = workspace()->frontmostApplication();
            if (!frontmost)
                return std::nullopt;
            return frontmost->processIdentifier();
        };
    if (!c.windowServerActivationStateProvider)
        c.windowServerActivationStateProvider = ApplicationService::windowServerActivationState;
    if (!c.applicationActivationSleepHandler)
        c.applicationActivationSleepHandler = platform::taskSleep;
    if (!c.processStartIdentityProvider)
        c.processStartIdentityProvider = SystemIdentityResolver::processStartIdentity;
    if (!c.mutationIdentityObservationProvider)
        c.mutationIdentityObservationProvider = SystemIdentityResolver::processStartIdentityObservation;
    if (!c.mutationEligibilityProvider)
        c.mutationEligibilityProvider = ApplicationMutationEligibility::read;
    if (!c.applicationQuitHandler)
        c.applicationQuitHandler = [](const RunningApplication& application, bool force) {
            // The returned flag belongs to the request. Whether the process is gone has to be read
            // separately.
            return force ? application->forceTerminate() : application->terminate();
        };
    if (!c.applicationQuitSleepHandler)
        c.applicationQuitSleepHandler = platform::taskSleep;
    // Hiding takes two calls on the lane: the first asks whether the action is offered, the second
    // performs it. Splitting them leaves a point in between where a refusal can still truthfully
    // say that nothing was sent.
    if (!c.applicationAccessibilityHideHandler)
        c.applicationAccessibilityHideHandler = [seconds = c.applicationVisibilityTimeout](
                                                    const RunningApplication& application) {
            const std::int32_t pid = application->processIdentifier();
            bool offered = false;
            try {
                offered = onApplicationLane(pid, seconds, [application] {
                    const auto element = ulmark::Element::application(*application);
                    // A missing element and an unreadable action list both count as "not offered",
                    // which leads to the unsupported refusal below. Only a lane call that fails
                    // with a capture error is reported as an unavailable target.
                    const auto actions = element ? element->supportedActions() : std::nullopt;
                    return actions && std::find(actions->begin(), actions->end(), "AXHide") != actions->end();
                });
            } catch (const CaptureError&) {
                // Nothing was sent: the application did not say which actions it offers.
                throw DesktopActionFailure::preDispatchRefusal(
                    DesktopActionOutcome::Route::local,
                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                    "The application did not answer in time.", std::nullopt, std::nullopt, std::nullopt);
            }
            if (!offered)
                throw DesktopActionFailure::preDispatchRefusal(
                    DesktopActionOutcome::Route::local,
                    DesktopActionOutcome::RefusalReason::operationUnsupported,
                    "The application does not expose an AXHide action.", std::nullopt, std::nullopt,
                    std::nullopt);
            // The last moment at which a cancellation can be reported as a refusal before
            // dispatch. Past this point the action may already have reached the application.
            if (platform::isCancelled())
                throw DesktopActionFailure::preDispatchRefusal(
                    DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::requestCancelled,
                    "Hide application was cancelled before native dispatch.",
                    "Submit a new request only if the application action is still wanted.", std::nullopt,
                    std::nullopt);
            (void)onApplicationLane(pid, seconds, [application] {
                // The element is made again inside this call, so no accessibility object crosses
                // from one lane call to the other.
                const auto element = ulmark::Element::application(*application);
                if (!element)
                    throw TovikError::commandFailed("The application has no accessibility element");
                // A time-out of this call is not turned into a refusal as the first one is: the
                // action may have gone out, so the error passes to the caller as it is.
                element->performAction("AXHide");
                return true;
            });
        };
    if (!c.applicationNativeVisibilityHandler)
        c.applicationNativeVisibilityHandler = [](const RunningApplication& application, bool hide) {
            return hide ? application->hide() : application->unhide();
        };
    if (!c.applicationVisibilitySleepHandler)
        c.applicationVisibilitySleepHandler = platform::taskSleep;
    if (!c.runningApplicationProcessIdentifiersProvider)
        c.runningApplicationProcessIdentifiersProvider = [] {
            // Holds the pids of this moment only; a process may end or start right after the list
            // was taken.
            std::vector<std::int32_t> pids;
            for (const auto& application : workspace()->runningApplications())
                pids.push_back(application->processIdentifier());
            return pids;
        };
    if (!c.applicationWindowCatalogProvider)
        c.applicationWindowCatalogProvider = WindowIdentityService::readWindowCatalog;
    // Must stand before the next block, which captures this clock. A caller who supplies only a
    // clock gets a matching "now" from it.
    if (!c.applicationInventoryClock)
        c.applicationInventoryClock = platform::ReadBudgetClock::shared();
    if (!c.applicationInventoryNowProvider)
        c.applicationInventoryNowProvider = [clock = c.applicationInventoryClock] { return clock->now(); };
    if (!c.applicationStateWaitNowProvider)
        c.applicationStateWaitNowProvider = platform::StateWaitClock::now;
    // Captures the pool filled in at the top, whether the caller's or the shared one.
    if (!c.applicationMetadataProvider)
        c.applicationMetadataProvider =
            [pool = c.metadataPool](std::int32_t pid, std::optional<std::uint64_t> identity, double seconds) {
                return DetachedApplicationMetadataCoordinator::run(pid, identity, seconds, *pool);
            };

    // What an application says of itself comes through one metadata read each, never read on
    // the calling thread, which may hold the main actor: a hung application would hold it too.
    // Read as the lookups read it (no generation of its own: callers pin the generation around
    // it); the pool keys it by the generation the process runs as, so an application that never
    // answers costs one read, whoever asks.
    const auto metadata = [read = c.applicationMetadataProvider, seconds = c.applicationMetadataTimeout](
                              std::int32_t pid) { return read(pid, std::nullopt, seconds); };
    // Captures a copy of the configuration as filled so far, which includes the metadata provider
    // the inventory read needs. Being a copy, it does not make the configuration own itself.
    // Applications whose metadata did not come back are left out of the candidates, so a hung
    // application cannot be selected through this list.
    if (!c.applicationSelectorCandidatesProvider)
        c.applicationSelectorCandidatesProvider = [c] {
            std::vector<ApplicationService::Candidate> candidates;
            for (const auto& read : ApplicationService::readRunningApplications(c, std::nullopt))
                if (const auto* answered = read.outcome.as<ApplicationInventory::Outcome::Metadata>())
                    candidates.push_back(ApplicationService::identifierCandidate(
                        read.candidate.processIdentifier, answered->value));
            return candidates;
        };
    // Ready means two things in order: launching has finished, and the window server shows a
    // window of usable size. The window list is not read until the first holds.
    if (!c.applicationReadinessHandler)
        c.applicationReadinessHandler = [metadata](const RunningApplication& application) {
            const auto pid = application->processIdentifier();
            try {
                if (!metadata(pid).isFinishedLaunching)
                    return false;
            } catch (const platform::CancellationError&) {
                // A cancellation has to get through, or a waiting loop would take it for "not
                // ready yet" and go on polling. Other failures do mean just that, as an
                // application that is still starting may not answer.
                throw;
            } catch (...) {
                return false;
            }
            return ApplicationService::hasWindowServerWindow(pid);
        };
    if (!c.applicationHiddenProvider)
        c.applicationHiddenProvider = [metadata](const RunningApplication& application) {
            // A failed read is thrown and not turned into false: an unknown hidden state must not
            // be taken for "visible", because hide and unhide decide by this value whether
            // anything needs to be sent.
            return metadata(application->processIdentifier()).isHidden;
        };
    return c;
}

} // namespace

ApplicationService::ApplicationService(std::shared_ptr<PermissionsService> permissions,
                                       std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                                       Configuration configuration)
    : logger_("app.tovik.core", "ApplicationService"),
      windowIdentityService_(std::make_shared<WindowIdentityService>()), permissions_(std::move(permissions)),
      feedbackClient_(std::move(feedbackClient)), configuration_(withDefaults(std::move(configuration))) {
    // This setting is global and not per service: each new service sets the accessibility time-out
    // to 10 seconds for the whole process.
    ulmark::AXTimeoutConfiguration::setGlobalTimeout(10.0f);
    connectFeedbackUnlessInsideHostApplication(*feedbackClient_, logger_);
}

// Passes an empty configuration on, so the operations come from the platform defaults.
ApplicationService::ApplicationService(std::shared_ptr<PermissionsService> permissions,
                                       std::shared_ptr<AutomationFeedbackClient> feedbackClient)
    : ApplicationService(std::move(permissions), std::move(feedbackClient), Configuration{}) {}

// Builds the candidate from the workspace's application object. The inventory lookup above calls
// the same-named function with a pid and the metadata read for it.
ApplicationService::Candidate
ApplicationService::identifierCandidate(const platform::workspace::RunningApplication& app) {
    Candidate candidate;
    candidate.processIdentifier = app.processIdentifier();
    candidate.bundleIdentifier = app.bundleIdentifier();
    // Falls back from the localized name to the bundle identifier and then to "Unknown", so the
    // name is never missing. Several processes can therefore share the name "Unknown".
    candidate.name = app.localizedName().value_or(app.bundleIdentifier().value_or("Unknown"));
    candidate.bundlePath = app.bundlePath();
    candidate.executablePath = app.executablePath();
    // The two flags are not opposites. A prohibited process gets false for both, a regular one
    // true for both, and a process with any other policy may be matched loosely but does not count
    // as regular.
    candidate.allowsFuzzyMatching =
        app.activationPolicy() != platform::workspace::ActivationPolicy::prohibited;
    candidate.isRegularApplication = app.activationPolicy() == platform::workspace::ActivationPolicy::regular;
    return candidate;
}

// Decides whether an application shows a window worth automating. If the list cannot be read the
// answer is false, the same as for no windows.
bool ApplicationService::hasWindowServerWindow(std::int32_t processIdentifier) {
    const auto windows = ulmark::WindowInfoHelper::getWindows(processIdentifier);
    if (!windows)
        return false;
    return std::any_of(windows->begin(), windows->end(), [](const auto& window) {
        const auto layer = window.find(std::string(platform::cg::kCGWindowLayer));
        const auto bounds = window.find(std::string(platform::cg::kCGWindowBounds));
        // Only layer 0, where ordinary windows live, counts. An entry that lacks its layer or its
        // bounds is passed over.
        if (layer == window.end() || bounds == window.end() || layer->second.int64Value() != 0)
            return false;
        const auto rect = ulmark::detail::boundsRect(bounds->second);
        // Both sides must be larger than 1 point, which leaves out tiny placeholder windows: 1 x
        // 500 does not count, 2 x 2 does.
        return rect && rect->size.width > 1 && rect->size.height > 1;
    });
}

// Finds in one pass who owns the frontmost ordinary window and whether the given process shows one
// at all. The system lists on-screen windows from front to back, so the first entry that passes
// the filters is the frontmost. Example: a layer 25 entry of pid 10, a transparent one of pid 20,
// then layer 0 windows of 30 and 40. Asked about 40, the result is frontmost 30 and a visible
// window for the target.
ApplicationService::WindowServerActivationState
ApplicationService::windowServerActivationState(std::int32_t processIdentifier) {
    WindowServerActivationState state;
    const auto list = platform::cg::windowListBackend()->copyWindowInfo(
        platform::cg::kCGWindowListOptionOnScreenOnly | platform::cg::kCGWindowListExcludeDesktopElements,
        platform::cg::kCGNullWindowID);
    const auto* entries = list ? list->arrayValue() : nullptr;
    // An unreadable list gives the empty state, with no frontmost owner and no visible window,
    // which looks the same as an empty desktop.
    if (!entries)
        return state;
    for (const auto& entry : *entries) {
        const auto* owner = entry.find(platform::cg::kCGWindowOwnerPID);
        const auto* layer = entry.find(platform::cg::kCGWindowLayer);
        const auto* alpha = entry.find(platform::cg::kCGWindowAlpha);
        const auto ownerPID = owner ? owner->int64Value() : std::nullopt;
        // Entries without a readable owner or layer are skipped along with those on other layers,
        // such as the menu bar, which would otherwise be taken for the frontmost window.
        if (!ownerPID || !layer || layer->doubleValue() != 0.0)
            continue;
        // A window counts as visible unless its alpha is known and not above 0; a missing alpha
        // does not exclude it. Written as a negated comparison, the test also drops NaN.
        if (alpha && alpha->doubleValue() && !(*alpha->doubleValue() > 0))
            continue;
        const auto pid = static_cast<std::int32_t>(*ownerPID);
        // Set once by the first window that passes; later windows lie further back and must not
        // replace it.
        if (!state.frontmostWindowProcessIdentifier)
            state.frontmostWindowProcessIdentifier = pid;
        if (pid == processIdentifier)
            state.targetHasVisibleWindow = true;
    }
    return state;
}

// Narrows the running applications by bundle identifier when the URL leads to a bundle that has
// one, and otherwise returns them all. The result is a preselection: two copies of an application
// in different places share the identifier, so the path still has to be compared.
std::vector<RunningApplication> ApplicationService::runningApplicationCandidates(const platform::Url& url) {
    if (const auto bundle = platform::Bundle::make(url))
        if (const auto identifier = bundle->bundleIdentifier())
            return workspace()->runningApplications(*identifier);
    return workspace()->runningApplications();
}

bool ApplicationService::application(const platform::workspace::RunningApplication& application,
                                     const platform::Url& matches) {
    // The path comes from the application's metadata. Without an answer there is no proof of a
    // match, and the result is false.
    const auto metadata = answered(application);
    const auto bundlePath = metadata ? metadata->bundlePath : std::nullopt;
    if (!bundlePath || !matches.isFileURL())
        return false;
    // Links are resolved on both sides, so an application started through a link matches its real
    // location. If /Apps/Current.app points to /Apps/Tool.app, the two compare equal.
    return platform::fs::resolvingSymlinksInPath(*bundlePath) ==
           platform::fs::resolvingSymlinksInPath(matches.path());
}

// Picks the active application, and among equals the one with the lowest pid, so the choice does
// not depend on the order of the list. Example: 300 and 200 are inactive and 400 is active. 200
// replaces 300 for its lower pid, then 400 replaces 200 because it is active. An empty list gives
// null, which callers must check.
RunningApplication
ApplicationService::preferredRunningApplication(const std::vector<RunningApplication>& applications) {
    if (applications.empty())
        return nullptr;
    RunningApplication best = applications.front();
    for (auto it = std::next(applications.begin()); it != applications.end(); ++it) {
        const auto& candidate = *it;
        // The workspace says which is active; none is asked.
        const bool candidateActive = isFrontmostApplication(candidate->processIdentifier());
        const bool bestActive = isFrontmostApplication(best->processIdentifier());
        const bool sameActivity = candidateActive == bestActive;
        // The lower pid counts only when both are active or both are not; otherwise an inactive
        // process with a low pid could push out the active one.
        if ((sameActivity && candidate->processIdentifier() < best->processIdentifier()) ||
            (candidateActive && !bestActive))
            best = candidate;
    }
    return best;
}

bool ApplicationService::isExplicitApplicationPath(const std::string& text) {
    // A name without a slash is not a path, even if an item of that name lies in the current
    // directory. A NUL is refused because file calls would stop reading there and check a
    // different, shorter path.
    if (text.find('/') == std::string::npos || text.find('\0') != std::string::npos)
        return false;
    // The item has to exist, so a mistyped path is not recognised as one and is left to be handled
    // like any other selector text.
    return platform::fs::itemExists(expandedPath(text));
}

ApplicationService::Candidate
ApplicationService::launchSelectorCandidate(const Candidate& candidate,
                                            const std::optional<std::string>& canonicalBundlePath,
                                            const std::string& proofBundlePath) {
    // Without a canonical path, or with a candidate path that is missing or relative, there is
    // nothing to compare and the candidate is returned unchanged.
    if (!canonicalBundlePath || !candidate.bundlePath || !candidate.bundlePath->starts_with("/"))
        return candidate;
    // Only the candidate's side is resolved here, so the canonical path must already come in with
    // its links resolved, or equal bundles would not match.
    if (platform::fs::resolvingSymlinksInPath(*candidate.bundlePath) != *canonicalBundlePath)
        return candidate;
    // Works on a copy and exchanges the path alone. A running copy known by its real location then
    // carries the same spelling as the proof path, and a later comparison of the texts succeeds.
    Candidate rewritten = candidate;
    rewritten.bundlePath = proofBundlePath;
    return rewritten;
}

DesktopActionFailure ApplicationService::uncertainDispatchFailure(const std::string& operation,
                                                                  DesktopActionOutcome::Delivery::Mode mode,
                                                                  const std::exception_ptr& error) {
    // The error is thrown again just to learn its type. A desktop action failure already states
    // its outcome and is returned unchanged; wrapping it would replace a precise result with
    // "unknown". The pointer must hold an exception, as rethrowing an empty one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const DesktopActionFailure& failure) {
        return failure;
    } catch (...) {
    }
    // Anything else becomes indeterminate with one dispatched unit: the request may or may not
    // have arrived, so the caller is told to look before trying again.
    return DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::nativeFramework, mode},
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        DesktopActionOutcome::DispatchUnitCount::make(1),
        operation + " may have been dispatched, but completion is unknown.",
        "Observe the target state before retrying.", platform::descriptionOf(error));
}

DesktopActionFailure ApplicationService::preDispatchRefusal(const std::exception_ptr& error, const std::string& hint) {
    // Only the invalid-input case of the kit's own error blames the request. Other errors,
    // including those of other types, are reported as an unavailable target.
    const auto* tovik = platform::errorAs<TovikError>(error);
    const bool invalid = tovik != nullptr && tovik->is<TovikError::InvalidInput>();
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local,
        invalid ? DesktopActionOutcome::RefusalReason::invalidRequest : DesktopActionOutcome::RefusalReason::targetUnavailable,
        platform::localizedDescriptionOf(error), hint, std::nullopt, std::nullopt);
}

DesktopActionFailure
ApplicationService::applicationChangedRefusal(const std::exception_ptr& error,
                                              const std::optional<ApplicationProcessIdentity>& expected) {
    const DesktopActionFailure refusal = preDispatchRefusal(error, FreshObservationHint::applicationsChanged());
    // Without an expected process there is nobody to attribute the refusal to, so it goes out
    // without a target receipt.
    if (!expected)
        return refusal;
    return refusal.attributed(
        DesktopActionTargetReceipt{expected->processIdentifier, expected->processStartIdentity, std::nullopt});
}

// Does not return: it either passes on a desktop action failure or throws a new one. It differs
// from the uncertain failure above in that the dispatch is taken as certain here and only its
// completion is open.
void ApplicationService::throwDispatchedUnverified(
    const std::string& operation, const DesktopActionOutcome::Delivery& delivery,
    const std::optional<DesktopActionOutcome::DispatchUnitCount>& unitCount,
    const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DesktopActionFailure&) {
        // A bare rethrow keeps the original exception object with its type and details.
        throw;
    } catch (...) {
    }
    throw DesktopActionFailure::dispatchedUnverified(
        DesktopActionOutcome::Route::local, delivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::operationStillRunning, unitCount,
        operation + " was dispatched, but completion could not be confirmed.",
        "Observe the target state before retrying.", platform::descriptionOf(error));
}

bool ApplicationService::application(const platform::workspace::RunningApplication& application,
                                     const ApplicationProcessIdentity& matches) const {
    // Reads in the order ended, identity, ended, identity. One pass could be overtaken: the
    // process might end between the two reads and another might take its pid. The match holds only
    // if both passes agree. A start identity that cannot be read compares unequal and gives false.
    const auto& startIdentity = configuration_.processStartIdentityProvider;
    return application.processIdentifier() == matches.processIdentifier && !hasEnded(application) &&
           startIdentity(matches.processIdentifier) == matches.processStartIdentity &&
           !hasEnded(application) && startIdentity(matches.processIdentifier) == matches.processStartIdentity;
}

RunningApplication ApplicationService::selectRunningApplication(
    const std::vector<RunningApplication>& applications,
    const std::optional<ApplicationProcessIdentity>& requestedIdentity) const {
    // With no particular process asked for, the active one or the lowest pid is taken.
    if (!requestedIdentity)
        return preferredRunningApplication(applications);
    for (const auto& candidate : applications)
        if (application(*candidate, *requestedIdentity))
            return candidate;
    // If the requested generation is not among the candidates, the answer is null and not another
    // running copy, because acting on a different process would miss what the caller pinned.
    return nullptr;
}

ApplicationProcessIdentity
ApplicationService::captureLaunchProcessIdentity(const platform::workspace::RunningApplication& app) const {
    const auto pid = app.processIdentifier();
    const auto& startIdentity = configuration_.processStartIdentityProvider;
    // The identity counts only if two reads agree and the process had not ended before either of
    // them. This keeps a pid that is reused in between from being recorded as the launched
    // application. Pids below 1 are turned away before anything is read.
    if (pid >= 1 && !hasEnded(app))
        if (const auto first = startIdentity(pid); first && !hasEnded(app) && startIdentity(pid) == first)
            return ApplicationProcessIdentity{pid, *first};
    throw TovikError::commandFailed(
        "Could not capture a stable process-generation identity for the launched application");
}

void ApplicationService::validateLaunchProcessIdentity(
    const ApplicationProcessIdentity& identity, const platform::workspace::RunningApplication& app) const {
    // A single pass is enough to refute an identity: another pid, an ended process or a changed
    // start identity each suffices. An unreadable start identity counts as changed.
    if (app.processIdentifier() != identity.processIdentifier || hasEnded(app) ||
        configuration_.processStartIdentityProvider(app.processIdentifier()) != identity.processStartIdentity)
        throw TovikError::commandFailed("Application changed process generation during launch readiness");
}

void ApplicationService::waitUntilReadyIfNeeded(const RunningApplication& app, bool requested,
                                                const ApplicationProcessIdentity& expectedIdentity) const {
    // Returns without reading anything when no wait was asked for, so the identity is not verified
    // in that case.
    if (!requested)
        return;
    waitWhileGenerationLives(
        app, expectedIdentity,
        [&] {
            // No answer means "not ready yet", so a slow application is polled again until the
            // bound runs out.
            const auto metadata = answered(*app);
            return metadata && metadata->isFinishedLaunching;
        },
        "Application terminated before it finished launching", "Application did not become ready within ");
}

void ApplicationService::waitForWindowIfNeeded(const RunningApplication& app, bool requested,
                                               const ApplicationProcessIdentity& expectedIdentity) const {
    if (!requested)
        return;
    // The same loop as for launching, with the configured readiness handler as its test; by
    // default that also requires a window on layer 0.
    waitWhileGenerationLives(
        app, expectedIdentity, [&] { return configuration_.applicationReadinessHandler(app); },
        "Application terminated before it exposed a window",
        "Application did not expose an automatable window within ");
}

// Measured on the continuous clock: a wall-clock step must not stretch a wait that holds the
// caller's lanes.
void ApplicationService::waitWhileGenerationLives(const RunningApplication& app,
                                                  const ApplicationProcessIdentity& identity,
                                                  const std::function<bool()>& isReady,
                                                  const std::string& terminatedMessage,
                                                  const std::string& timeoutMessage) const {
    const double bound = configuration_.applicationReadinessTimeout;
    // The deadline is fixed once, and the same provider is asked again on each round, so a
    // substituted clock governs the whole wait.
    const auto deadline =
        platform::Deadline::afterSeconds(bound, configuration_.applicationStateWaitNowProvider());
    // Each round tests readiness first, then cancellation, the generation and finally the
    // deadline. An application that becomes ready during the last pause is thus still accepted,
    // and readiness is tested at least once even with a bound of 0.
    for (;;) {
        if (isReady()) {
            // The readiness answer may have come from a new process under the same pid, so it
            // counts only if the generation still holds now.
            validateLaunchProcessIdentity(identity, *app);
            return;
        }
        platform::checkCancellation();
        // Checked in each round, so that the wait ends as soon as the process is gone or replaced
        // and does not run on to the time-out.
        if (app->processIdentifier() != identity.processIdentifier || hasEnded(*app) ||
            configuration_.processStartIdentityProvider(identity.processIdentifier) !=
                identity.processStartIdentity)
            throw TovikError::commandFailed("Application changed process generation during launch readiness");
        if (hasEnded(*app))
            throw TovikError::commandFailed(terminatedMessage);
        // The message gives the configured bound with one decimal, so a bound of 10 reads "10.0
        // seconds", not the time that really passed.
        if (deadline.hasPassed(configuration_.applicationStateWaitNowProvider()))
            throw TovikError::timeout(timeoutMessage + fmt::format("{:.1f}", bound) + " seconds");
        // Pauses for 100 ms through the activation sleep handler, so replacing that handler also
        // changes the pace of these waits. With a bound of 1 second there are about ten rounds,
        // fewer if the reads are slow.
        configuration_.applicationActivationSleepHandler(std::chrono::milliseconds(100));
    }
}

} // namespace tovik::automation
