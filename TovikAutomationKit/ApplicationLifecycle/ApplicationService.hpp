#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/MetadataQueryBackend.hpp"
#include "Platform/Desktop/StartIdentityObservation.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationInventory.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationMutationEligibility.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationMutationInventoryProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceTargetedActionResultProviding.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/WindowEnumerationContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationInventoryWorker.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataPool.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityInfo.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

class AXObservationWorkerPool;
class DesktopOperationLaneCoordinator;

// Finds, lists, launches, activates, hides and quits applications. Bound to the main domain.
// Every touch of the operating system is a replaceable operation fixed at construction, so the
// logic runs against substitutes; the defaults reach the platform seams.
class ApplicationService final : public ApplicationMutationInventoryProviding,
                                 public ApplicationServiceActionResultProviding,
                                 public ApplicationServiceTargetedActionResultProviding {
public:
    using RunningApplication = std::shared_ptr<platform::workspace::RunningApplication>;
    using Candidate = ApplicationIdentifierMatcher::Candidate;
    using ProcessStartIdentityObservation = SystemIdentityResolver::ProcessStartIdentityObservation;

    // How an application or document is opened.
    using OpenConfiguration = platform::workspace::OpenConfiguration;

    // Whether a process shows a qualifying on-screen window, and whose window is in front.
    struct WindowServerActivationState {
        bool targetHasVisibleWindow = false;
        std::optional<std::int32_t> frontmostWindowProcessIdentifier;
        friend bool operator==(const WindowServerActivationState&,
                               const WindowServerActivationState&) = default;
    };

    struct ApplicationQuitAttempt {
        bool requestAccepted = false;
        bool terminated = false;
        friend bool operator==(const ApplicationQuitAttempt&, const ApplicationQuitAttempt&) = default;
    };

    // What an activation sent.
    struct ApplicationActionDispatch {
        DesktopActionOutcome::Delivery delivery;
        std::optional<DesktopActionOutcome::DispatchUnitCount> unitCount;
        friend bool operator==(const ApplicationActionDispatch&, const ApplicationActionDispatch&) = default;
    };

    // A launch request normalised: what to open, how, and which running generation a "PID:"
    // selector pinned. Nothing has been sent when one exists.
    struct PreparedApplicationLaunch {
        // Absent only when the request names no application and opens exactly one URL.
        std::optional<platform::Url> applicationURL;
        std::vector<platform::Url> openURLs;
        bool activates = false;
        bool waitUntilReady = false;
        bool waitForWindow = false;
        bool createsNewInstance = false;
        // An explicit path was named: exactly that bundle opens, never a running copy installed
        // elsewhere.
        bool disablesRunningApplicationSubstitution = false;
        std::optional<ApplicationProcessIdentity> requestedRunningApplicationIdentity;
        // Trimmed.
        std::optional<std::string> applicationIdentifier;
        friend bool operator==(const PreparedApplicationLaunch&, const PreparedApplicationLaunch&) = default;
    };

    // The running application a "PID:"-selected launch activated and what that sent.
    struct VerifiedRunningApplicationActivation {
        ServiceApplicationInfo application;
        std::optional<ApplicationActionDispatch> dispatch;
    };

    // The replaceable operations and the fixed bounds; each defaults to the platform's.
    struct Configuration {
        // Both opens suspend until the workspace's completion: the running application, or the
        // workspace's error thrown. With documents, the application opens them.
        std::function<RunningApplication(const platform::Url& applicationURL,
                                         const std::vector<platform::Url>& documents,
                                         const OpenConfiguration& configuration)>
            applicationOpenHandler;
        std::function<RunningApplication(const platform::Url& url, const OpenConfiguration& configuration)>
            defaultApplicationOpenHandler;
        std::function<std::vector<RunningApplication>(const platform::Url& applicationURL)>
            runningApplicationsForURLProvider;
        std::function<std::vector<Candidate>()> applicationSelectorCandidatesProvider;
        // Optional; absent by default.
        std::function<ServiceApplicationInfo(const std::string&)> relaunchTargetResolver;
        std::function<ApplicationQuitAttempt(const ApplicationQuitRequest&)> relaunchQuitHandler;
        std::function<bool(const std::string&)> relaunchRunningHandler;
        std::function<bool(const RunningApplication&)> applicationReadinessHandler;
        std::function<bool(const RunningApplication&)> applicationActivationHandler;
        std::function<bool(std::int32_t)> applicationAccessibilityActivationHandler;
        std::function<bool(const RunningApplication&)> applicationActiveProvider;
        std::function<std::optional<std::int32_t>()> frontmostProcessIdentifierProvider;
        std::function<WindowServerActivationState(std::int32_t)> windowServerActivationStateProvider;
        std::function<void(std::chrono::nanoseconds)> applicationActivationSleepHandler;
        std::function<std::optional<std::uint64_t>(std::int32_t)> processStartIdentityProvider;
        std::function<ProcessStartIdentityObservation(std::int32_t)> mutationIdentityObservationProvider;
        std::function<std::optional<ApplicationMutationEligibility>(std::int32_t)>
            mutationEligibilityProvider;
        std::function<bool(const RunningApplication&, bool force)> applicationQuitHandler;
        // Where the name search looks for "<name>.app", in order; by default "/Applications",
        // "/System/Applications", "/System/Library/CoreServices", "/Applications/Utilities" and
        // "~/Applications" (each tilde-expanded).
        std::vector<std::string> applicationSearchDirectories;
        // The suspension between the termination polls of a quit.
        std::function<void(std::chrono::nanoseconds)> applicationQuitSleepHandler;
        std::function<bool(const RunningApplication&)> applicationHiddenProvider;
        std::function<void(const RunningApplication&)> applicationAccessibilityHideHandler;
        std::function<bool(const RunningApplication&, bool hide)> applicationNativeVisibilityHandler;
        // Optional; absent by default.
        std::function<bool(const RunningApplication&, bool hide)> applicationVisibilityHandler;
        std::function<void(std::chrono::nanoseconds)> applicationVisibilitySleepHandler;
        std::function<std::vector<std::int32_t>()> runningApplicationProcessIdentifiersProvider;
        // The window server's catalog, any thread; nothing when it cannot be read.
        std::function<std::optional<std::vector<WindowIdentityInfo>>()> applicationWindowCatalogProvider;
        // The clock the inventories' overall deadline fires on, a budget on the platform's
        // answers: by default the read-budget clock of the moment (`platform::ReadBudgetClock`:
        // the continuous clock unless a simulated desktop holds it still).
        std::shared_ptr<const ElementDetectionClock> applicationInventoryClock;
        // What the inventory budgets read as now; by default the time of
        // `applicationInventoryClock`.
        std::function<platform::ContinuousClock::time_point()> applicationInventoryNowProvider;
        // What the waits for an application to change state read as now: the verified
        // activation, the launch's activation, readiness and window, the quit, the relaunch's
        // termination, the visibility read-back and the name search's gathering. They pause for
        // the desktop, not for an answer, so they keep real time under every read binding: by
        // default `platform::StateWaitClock::now`.
        std::function<platform::ContinuousClock::time_point()> applicationStateWaitNowProvider;
        std::function<DetachedApplicationMetadata(std::int32_t, std::optional<std::uint64_t>, double)>
            applicationMetadataProvider;

        double applicationMetadataTimeout = 0.25;
        double applicationInventoryOverallTimeout = 1.0;
        std::int64_t maximumConcurrentApplicationMetadataReads = 8;
        double applicationReadinessTimeout = 10.0;
        std::chrono::nanoseconds applicationActivationTimeout = std::chrono::seconds(2);
        double applicationQuitTimeout = 3.0;
        double applicationVisibilityTimeout = 1.0;

        // Where the inventories run and the desktop is serialised; the process-wide ones by default.
        DetachedApplicationInventoryWorker* inventoryWorker = nullptr;
        DetachedApplicationMetadataPool* metadataPool = nullptr;
        DesktopOperationLaneCoordinator* operationLaneCoordinator = nullptr;
        // The lanes the window listing's accessibility read runs on and the clock its hard
        // deadline reads; the process-wide lanes and the detached-read clock of the moment by
        // default.
        AXObservationWorkerPool* windowEnumerationPool = nullptr;
        std::shared_ptr<const ElementDetectionClock> windowEnumerationClock;
    };

    // Sets the process-wide accessibility messaging time-out to 10 seconds and connects the
    // feedback client unless this runs inside the Mac app.
    ApplicationService(std::shared_ptr<PermissionsService> permissions,
                       std::shared_ptr<AutomationFeedbackClient> feedbackClient, Configuration configuration);
    ApplicationService(std::shared_ptr<PermissionsService> permissions,
                       std::shared_ptr<AutomationFeedbackClient> feedbackClient);

    bool supportsApplicationLaunchOptions() const override { return true; }
    bool supportsSafeBackgroundApplicationLaunchNoOp() const override { return true; }
    bool supportsNewApplicationInstanceLaunch() const override { return true; }
    bool supportsApplicationWindowReadiness() const override { return true; }
    bool supportsApplicationRelaunch() const override { return true; }
    bool supportsProcessGenerationPinnedApplicationQuit() const override { return true; }
    bool supportsProcessGenerationPinnedApplicationActivation() const override { return true; }
    bool supportsProcessGenerationPinnedApplicationHide() const override { return true; }

    UnifiedToolOutput<ServiceApplicationListData> listApplications() override;
    ServiceApplicationInfo findApplication(const std::string& identifier) override;
    ServiceApplicationInfo namedApplication(const std::string& identifier) override;
    UnifiedToolOutput<ServiceWindowListData> listWindows(const std::string& for_,
                                                         std::optional<float> timeout) override;
    ServiceApplicationInfo getFrontmostApplication() override;
    bool isApplicationRunning(const std::string& identifier) override;
    DesktopTargetPlanning::Inventory<ServiceApplicationInfo> applicationMutationInventory() override;

    using ApplicationServiceProtocol::activateApplication;
    using ApplicationServiceProtocol::launchApplication;
    using ApplicationServiceProtocol::quitApplication;
    ServiceApplicationInfo launchApplication(const std::string& identifier) override;
    ServiceApplicationInfo launchApplication(const ApplicationLaunchRequest& request) override;
    ServiceApplicationInfo relaunchApplication(const ApplicationRelaunchRequest& request) override;
    void activateApplication(const std::string& identifier) override;
    void activateApplication(const ApplicationActivationRequest& request) override;
    bool quitApplication(const std::string& identifier, bool force) override;
    bool quitApplication(const ApplicationQuitRequest& request) override;
    void hideApplication(const std::string& identifier) override;
    void unhideApplication(const std::string& identifier) override;
    void hideOtherApplications(const std::string& identifier) override;
    void showAllApplications() override;

    // ---- Launch, inside the global lane (for writing when it activates, for reading when not).
    // Every failure says whether anything may have been sent.
    DesktopActionResult<ServiceApplicationInfo>
    launchApplicationActionResult(const ApplicationLaunchRequest& request) override;
    // Throws `TovikError.invalidInput` for a malformed request; resolver errors pass unchanged.
    PreparedApplicationLaunch prepareApplicationLaunch(const ApplicationLaunchRequest& request);
    // For a caller that already holds the global lane.
    DesktopActionResult<ServiceApplicationInfo>
    performApplicationLaunchWithOutcomeOwnedLane(const PreparedApplicationLaunch& launch);
    // Proves that the launch's selector, resolved again over the live candidates, chooses `info`
    // and attaches that proof; `info` unchanged when there is no selector or no start identity.
    ServiceApplicationInfo bindSelectorResolution(const ServiceApplicationInfo& info,
                                                  const PreparedApplicationLaunch& launch);

    // ---- Activation, proven by reading back that the application is active, frontmost and (when
    // it shows a window) owns the frontmost window; pinned to one process generation.
    DesktopActionResult<>
    activateApplicationActionResult(const ApplicationActivationRequest& request) override;
    // Activates by "PID:<n>" with the pinned generation and carries its process target.
    UIAutomationActionResult<>
    activateApplicationTargetedActionResult(const ApplicationActivationRequest& request) override;

    // ---- Relaunch of one exact generation, quit and launch in one hold of the global lane.
    DesktopActionResult<ServiceApplicationInfo>
    relaunchApplicationActionResult(const ApplicationRelaunchRequest& request) override;

    // ---- Visibility of one application, pinned to one process generation and proven by reading
    // the hidden flag back.
    DesktopActionResult<> hideApplicationActionResult(const std::string& identifier) override;
    DesktopActionResult<> unhideApplicationActionResult(const std::string& identifier) override;
    UIAutomationActionResult<> hideApplicationTargetedActionResult(const std::string& identifier) override;
    UIAutomationActionResult<>
    hideApplicationTargetedActionResult(const ApplicationHideRequest& request) override;
    // ---- Visibility of many applications: one accessibility command, one native request per
    // application after it failed; never read back.
    DesktopActionResult<> hideOtherApplicationsActionResult(const std::string& identifier) override;
    DesktopActionResult<> showAllApplicationsActionResult() override;
    // Always throws the indeterminate failure counting what the fallback had accepted.
    [[noreturn]] static DesktopActionResult<>
    applicationVisibilityFallbackResult(const std::string& operation, std::int64_t acceptedCount,
                                        std::int64_t snapshotCount, const std::exception_ptr& primaryError);

    // ---- Resolution of what a launch opens. Nothing is mutated and no lane is taken.
    // A "PID:" selector's bundle, an existing path, a bundle identifier, then a name; throws
    // `TovikError.appNotFound` with the identifier.
    platform::Url resolveApplicationURL(const std::string& identifier);
    // The workspace's bundle of the identifier, with no fallback.
    platform::Url resolveApplicationURLForBundleIdentifier(const std::string& bundleIdentifier);
    struct ResolvedRunningApplication {
        platform::Url applicationURL;
        ApplicationProcessIdentity processIdentity;
    };
    // Nothing for an identifier that is no "PID:" selector.
    std::optional<ResolvedRunningApplication>
    resolveRequestedRunningApplication(const std::string& identifier);
    // The search directories, the workspace and then the metadata index; never throws.
    std::optional<platform::Url> findApplicationByName(const std::string& name);
    // The name search's score of one indexed bundle for a lower-cased term: 0 unless its display
    // or file name is the term, in any case; then 100 and what its location adds.
    static std::int64_t spotlightScore(const std::string& displayName, const std::string& fsName,
                                       const std::string& path, const std::string& searchTerm);
    // The best-scoring result in the index's order (the earlier on a tie), stopping at the first
    // that scores 100 or more; nothing when none scores above 0.
    std::optional<platform::Url> spotlightBestMatch(const std::vector<platform::metadata::Result>& results,
                                                    const std::string& name) const;

    // ---- Quit, pinned to one process generation. The payload says whether the process was seen
    // to end within the 3 s wait.
    DesktopActionResult<bool> quitApplicationActionResult(const ApplicationQuitRequest& request) override;
    // The quit step for a caller that already holds, for writing, a lane covering the process.
    ApplicationQuitAttempt quitApplicationWithOwnedLane(const ApplicationQuitRequest& request,
                                                        const ServiceApplicationInfo& resolvedApplication,
                                                        const ApplicationProcessIdentity& expectedIdentity);
    // Throws `TovikError.commandFailed` unless both name the same live process generation.
    void validateApplicationQuitIdentity(const ApplicationProcessIdentity& expectedIdentity,
                                         const ServiceApplicationInfo& resolvedApplication) const;
    // Tests at once, after each poll while time remains and once after the deadline; throws
    // only on cancellation.
    static bool
    waitForApplicationTermination(double timeoutSeconds, std::chrono::nanoseconds pollInterval,
                                  const std::function<bool()>& isTerminated,
                                  const std::function<platform::ContinuousClock::time_point()>& now,
                                  const std::function<void(std::chrono::nanoseconds)>& sleep);

    // The record of `from`, read now through one bounded metadata read (see
    // `readRunningApplications`); pinned to its generation only when that reads the same before
    // and after the window read. An application that does not answer in time gets the record of
    // what the workspace and the window server know of it, without identity or flags.
    ServiceApplicationInfo createApplicationInfo(const RunningApplication& from) const;
    // `findApplication` or `namedApplication`, as `byEquality` says: one lookup, so both read the
    // same candidates and answer the same record and proof.
    ServiceApplicationInfo resolvedApplication(const std::string& identifier, bool byEquality);
    // `findApplication` with the window count read afresh (0 once the application is gone).
    ServiceApplicationInfo getApplicationWithWindowCount(const std::string& identifier);

    // The matcher's view of a running application, read from it on the calling thread.
    static Candidate identifierCandidate(const platform::workspace::RunningApplication& application);
    // The matcher's view of what an application answered about itself.
    static Candidate identifierCandidate(std::int32_t processIdentifier,
                                         const DetachedApplicationMetadata& metadata);
    // The matcher's view of `application` through one bounded metadata read
    // (`DetachedApplicationMetadataCoordinator::answered`); `TovikError.timeout` naming it when it
    // did not answer.
    static Candidate answeredCandidate(const platform::workspace::RunningApplication& application);
    // Whether the workspace's frontmost application is the process: the workspace says so, not
    // the application.
    static bool isFrontmostApplication(std::int32_t processIdentifier);
    // Whether the process of `application` has ended, as the process seam sees it; the
    // application itself is not asked.
    static bool hasEnded(const platform::workspace::RunningApplication& application);
    // What `application` says of itself through one bounded metadata read
    // (`DetachedApplicationMetadataCoordinator::answered`); nothing when it did not answer.
    static std::optional<DetachedApplicationMetadata>
    answered(const platform::workspace::RunningApplication& application);
    // Its name through that read, `fallback` when it has none or did not answer.
    static std::string answeredName(const platform::workspace::RunningApplication& application,
                                    const std::string& fallback);

    // The running applications (all of them, or the one of `only`), each as one metadata read
    // through `applicationMetadataProvider`, which runs where the application may keep it
    // waiting, never on the calling thread: at most the metadata time-out each, all within the
    // inventory budget, a bounded number at a time. In the order of the running process ids.
    // An application that did not answer in time (hung, refused, ended) is there with that
    // outcome, so that callers leave it out or name it; none is waited for past its time-out.
    std::vector<ApplicationInventory::Read>
    readRunningApplications(std::optional<std::int32_t> only = std::nullopt) const;
    // The same through the providers and bounds of `configuration`. An application whose turn
    // comes once the budget has passed is never asked: it is there as one the reads had no
    // capacity left for, and `budgetSpent`, when given, is set.
    static std::vector<ApplicationInventory::Read> readRunningApplications(const Configuration& configuration,
                                                                           std::optional<std::int32_t> only,
                                                                           bool* budgetSpent = nullptr);
    // The record of an application that answered; pinned to its generation only when that reads
    // the same after the window read as before the metadata read.
    ServiceApplicationInfo answeredApplicationInfo(const ApplicationInventory::Read& read) const;
    // Runs the metadata reads of `candidates` with at most `maximumInFlight` at a time, each
    // with the time-out `timeout` gives when its turn comes; answers them in the order they end.
    // A candidate whose turn comes when `timeout` gives none is never asked: it is answered at
    // once as one the reads had no capacity left for.
    static std::vector<ApplicationInventory::Read>
    readApplicationMetadata(const std::vector<ApplicationInventory::Candidate>& candidates,
                            const ApplicationInventory::MetadataProvider& provider,
                            std::int64_t maximumInFlight, const std::function<std::optional<double>()>& timeout);

    // Window-server checks (main domain).
    static bool hasWindowServerWindow(std::int32_t processIdentifier);
    static WindowServerActivationState windowServerActivationState(std::int32_t processIdentifier);
    // Every running instance of the bundle at `url`, or every running application when it names
    // no bundle with an identifier.
    static std::vector<RunningApplication> runningApplicationCandidates(const platform::Url& url);
    static bool application(const platform::workspace::RunningApplication& application,
                            const platform::Url& matches);
    // An active one if any, then the smallest pid.
    static RunningApplication
    preferredRunningApplication(const std::vector<RunningApplication>& applications);
    // Holds "/" and names an existing item (a leading tilde expanded).
    static bool isExplicitApplicationPath(const std::string& text);
    static Candidate launchSelectorCandidate(const Candidate& candidate,
                                             const std::optional<std::string>& canonicalBundlePath,
                                             const std::string& proofBundlePath);
    // The dispatch record of one verified activation; nothing when no request was accepted.
    std::optional<ApplicationActionDispatch> requestVerifiedActivation(const RunningApplication& application,
                                                                       const std::string& applicationName);
    static DesktopActionFailure uncertainDispatchFailure(const std::string& operation,
                                                         DesktopActionOutcome::Delivery::Mode mode,
                                                         const std::exception_ptr& error);
    // An error met before anything was sent, as the refusal it is, in the error's own words: an
    // invalid input is an invalid request, anything else (a target gone or changed, a lane not
    // taken) a target unavailable.
    static DesktopActionFailure preDispatchRefusal(const std::exception_ptr& error, const std::string& hint);
    // The refusal of an activation or quit whose application `error` found gone, restarted or
    // unreadable before anything was sent, pinned to the generation the request named.
    static DesktopActionFailure applicationChangedRefusal(const std::exception_ptr& error,
                                                          const std::optional<ApplicationProcessIdentity>& expected);
    // The failure of an operation that met `error` after it was dispatched: a failure already
    // saying what happened passes unchanged; any other error becomes "dispatched, still running".
    [[noreturn]] static void
    throwDispatchedUnverified(const std::string& operation, const DesktopActionOutcome::Delivery& delivery,
                              const std::optional<DesktopActionOutcome::DispatchUnitCount>& unitCount,
                              const std::exception_ptr& error);

    // Process-generation checks (main domain; they read the start-identity provider).
    bool application(const platform::workspace::RunningApplication& application,
                     const ApplicationProcessIdentity& matches) const;
    RunningApplication
    selectRunningApplication(const std::vector<RunningApplication>& applications,
                             const std::optional<ApplicationProcessIdentity>& requestedIdentity) const;
    ApplicationProcessIdentity
    captureLaunchProcessIdentity(const platform::workspace::RunningApplication& application) const;
    void validateLaunchProcessIdentity(const ApplicationProcessIdentity& identity,
                                       const platform::workspace::RunningApplication& application) const;
    // Wait up to the readiness bound, on the continuous clock, while the pinned generation lives.
    void waitUntilReadyIfNeeded(const RunningApplication& application, bool requested,
                                const ApplicationProcessIdentity& expectedIdentity) const;
    void waitForWindowIfNeeded(const RunningApplication& application, bool requested,
                               const ApplicationProcessIdentity& expectedIdentity) const;

    // The record of an accessibility window with no window-list row to rest on, pinned to the
    // expected process generation and, where the catalog proves it, to the exact window; nothing
    // when it cannot be identified or pinned. Main domain.
    std::optional<ServiceWindowInfo>
    createWindowInfo(const WindowEnumerationContext::AXWindowDescriptor& from, std::int64_t index,
                     const ApplicationProcessIdentity& expectedProcessIdentity) const;

    // The identity pinning a window to the expected generation: an id in 1…4294967295, bounds,
    // a live generation read before and after, and a catalog entry agreeing on id, owner and
    // exact bounds (or none usable, for a minimized window only).
    std::optional<WindowMutationIdentity>
    pinnedWindowMutationIdentity(std::optional<std::int64_t> windowID,
                                 const std::optional<platform::Rect>& bounds, std::optional<bool> isMinimized,
                                 const ApplicationProcessIdentity& expectedProcessIdentity) const;

    // A window-list row that can stand for an accessibility window without an id.
    struct WindowIDInferenceCandidate {
        std::int64_t windowID = 0;
        std::int32_t ownerProcessIdentifier = 0;
        std::string title;
        platform::Rect bounds;
        friend bool operator==(const WindowIDInferenceCandidate&,
                               const WindowIDInferenceCandidate&) = default;
    };

    // The one candidate of `pid` titled exactly `title` whose every edge lies within 5 points of
    // `bounds`; nothing when none or several fit.
    static std::optional<std::int64_t>
    uniqueMatchingWindowID(std::int32_t pid, const std::string& title, const platform::Rect& bounds,
                           const std::vector<WindowIDInferenceCandidate>& candidates);
    // Later duplicates of a window id dropped, the rest re-indexed from 0, post-condition evidence
    // cleared.
    static std::vector<ServiceWindowInfo>
    normalizeWindowIndices(const std::vector<ServiceWindowInfo>& windows);
    // The listing's output over the normalised windows; its duration runs from `startTime` to now.
    UnifiedToolOutput<ServiceWindowListData>
    buildWindowListOutput(const std::vector<ServiceWindowInfo>& windows, const ServiceApplicationInfo& app,
                          platform::Date startTime, const std::vector<std::string>& warnings,
                          const std::vector<std::string>& additionalHints) const;

    const platform::log::Logger& logger() const { return logger_; }
    const std::shared_ptr<WindowIdentityService>& windowIdentityService() const {
        return windowIdentityService_;
    }
    const std::shared_ptr<PermissionsService>& permissions() const { return permissions_; }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }
    const Configuration& configuration() const { return configuration_; }

private:
    using InventoryDeadline = platform::ContinuousClock::time_point;
    std::optional<ApplicationActionDispatch>
    performApplicationActivationWithOwnedLane(const ApplicationActivationRequest& request);
    bool activationVerified(const RunningApplication& application, std::int32_t pid) const;
    // Activates the running generation a "PID:" launch selector pinned; the caller holds the lane.
    VerifiedRunningApplicationActivation
    activateVerifiedRunningApplication(const PreparedApplicationLaunch& launch,
                                       const ApplicationProcessIdentity& requestedIdentity);
    // Sends nothing: answers an exact, already-running instance or refuses.
    ServiceApplicationInfo performVerifiedBackgroundLaunchNoOp(const PreparedApplicationLaunch& launch);
    // The one running copy of the application an activating launch names, when it is already
    // active and frontmost with its window the frontmost one and the launch opens nothing else:
    // the launch then sends nothing. Nothing when the open could change anything.
    std::optional<ServiceApplicationInfo> frontmostRunningLaunchNoOp(const PreparedApplicationLaunch& launch);
    // Opens, activates and awaits an application that no "PID:" selector pinned.
    DesktopActionResult<ServiceApplicationInfo>
    performActivatingLaunch(const PreparedApplicationLaunch& launch);

public:
    // What one visibility dispatch came to.
    class ApplicationVisibilityAttempt {
    public:
        struct Accepted {
            ApplicationActionDispatch dispatch;
            friend bool operator==(const Accepted&, const Accepted&) = default;
        };
        // The accessibility hide failed in a way that does not prove nothing happened.
        struct Ambiguous {
            ApplicationActionDispatch dispatch;
            std::string causeDescription;
            friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
        };
        struct Rejected {
            friend bool operator==(const Rejected&, const Rejected&) = default;
        };
        static ApplicationVisibilityAttempt accepted(ApplicationActionDispatch dispatch) {
            return ApplicationVisibilityAttempt(Accepted{dispatch});
        }
        static ApplicationVisibilityAttempt ambiguous(ApplicationActionDispatch dispatch, std::string cause) {
            return ApplicationVisibilityAttempt(Ambiguous{dispatch, std::move(cause)});
        }
        static ApplicationVisibilityAttempt rejected() { return ApplicationVisibilityAttempt(Rejected{}); }
        PLATFORM_PAYLOAD_ACCESSORS(ApplicationVisibilityAttempt, Accepted, Ambiguous, Rejected)
    };

private:
    DesktopActionResult<>
    performApplicationVisibilityMutation(const std::string& identifier, bool hidden,
                                         const std::optional<ApplicationProcessIdentity>& expectedIdentity);
    ApplicationVisibilityAttempt requestApplicationVisibility(const RunningApplication& application,
                                                              bool hidden);
    void validateApplicationVisibilityIdentity(const ApplicationProcessIdentity& identity,
                                               const ServiceApplicationInfo& resolvedApplication) const;
    bool readApplicationHiddenState(const RunningApplication& application,
                                    const ApplicationProcessIdentity& expectedIdentity,
                                    const std::string& operation) const;
    DesktopActionResult<> confirmApplicationVisibility(const RunningApplication& application,
                                                       const ApplicationProcessIdentity& identity,
                                                       bool hidden, const std::string& operation,
                                                       const ApplicationVisibilityAttempt& attempt);
    // Relaunch steps; the caller holds the global lane for writing.
    DesktopActionResult<ServiceApplicationInfo>
    performApplicationRelaunchWithOutcomeOwnedLane(const ApplicationRelaunchRequest& request,
                                                   double terminationTimeoutSeconds);
    ServiceApplicationInfo resolveRelaunchTarget(const std::string& identifier);
    ApplicationQuitAttempt quitRelaunchTarget(const ApplicationQuitRequest& request,
                                              const ServiceApplicationInfo& resolvedApplication,
                                              const ApplicationProcessIdentity& expectedIdentity);
    // Throws unless the launch opens the very bundle the target runs from.
    static void validateRelaunchLaunchOwnership(const PreparedApplicationLaunch& launch,
                                                const ServiceApplicationInfo& target);
    // Gathers the metadata query for the name (turning the main queue, at most 2 s).
    std::optional<platform::Url> spotlightSearch(const std::string& name);

    // Runs `operation` in the main domain within the one-second inventory budget; any time-out
    // inside becomes the one budget error.
    template <typename F>
    std::invoke_result_t<F, InventoryDeadline> withApplicationInventoryDeadline(F operation);
    // Also the wall clock the listing's duration is measured on.
    // Seconds left until `deadline` (at most the budget); the time-out signal once none are left.
    double remainingInventoryTime(InventoryDeadline deadline) const;
    // The time-out of an inventory's metadata read whose turn comes now: the seconds left until
    // the inventory's reads must end (a part of its budget before `deadline`, kept for the work
    // after them), at most `applicationMetadataTimeout`; none once they must have ended.
    std::optional<double> inventoryReadTimeout(InventoryDeadline deadline) const;
    UnifiedToolOutput<ServiceApplicationListData> listApplications(InventoryDeadline deadline);

    // The window-list id of `pid`'s window titled `title` at about `bounds`, when exactly one fits.
    std::optional<std::int64_t> matchWindowID(std::int32_t pid, const std::string& title,
                                              const platform::Rect& bounds) const;
    static std::optional<WindowIDInferenceCandidate> windowIDInferenceCandidate(const platform::Value& row);
    struct WindowSpaceInfo {
        std::optional<std::uint64_t> spaceID;
        std::optional<std::string> spaceName;
    };
    WindowSpaceInfo spaceInfo(std::uint32_t for_) const;
    std::int64_t windowLevel(std::uint32_t for_) const;

    // The application's catalog windows after the visible-window rule, named as it named itself.
    std::vector<WindowIdentityInfo> getWindowIdentities(std::int32_t processIdentifier,
                                                        const DetachedApplicationMetadata& metadata) const;

    void waitWhileGenerationLives(const RunningApplication& application,
                                  const ApplicationProcessIdentity& identity,
                                  const std::function<bool()>& isReady, const std::string& terminatedMessage,
                                  const std::string& timeoutMessage) const;

    platform::log::Logger logger_;
    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    std::shared_ptr<PermissionsService> permissions_;
    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    Configuration configuration_;
};

} // namespace tovik::automation
