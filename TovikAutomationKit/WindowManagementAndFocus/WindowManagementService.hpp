#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowCGInfoLookup.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementActionOutcomeProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementActionResultProviding.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedBackgroundWindowAX.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementFocusProofProviding.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFocusReadback.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationInventoryProviding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

class DesktopOperationLaneCoordinator;

// Lists, pins and changes windows. Bound to the main domain: every operation enters it before it
// touches a collaborator, and what a window's owner answers itself (its windows, their state, a
// change of one) is read and made on that owner's read lane, or by a detached scan, which it
// awaits with the main domain free. It keeps no state between calls; every listing, lookup and validation reads
// the desktop afresh. Every mutation is pinned to one exact window (`WindowMutationIdentity`)
// and proven again before anything is dispatched.
class WindowManagementService final : public WindowMutationInventoryProviding,
                                      public WindowManagementActionOutcomeProviding,
                                      public WindowManagementActionResultProviding,
                                      public WindowManagementFocusProofProviding {
public:
    // A target narrowed to one window and the identity pinning it; the target is always the
    // window-id target of that identity.
    struct PinnedWindowMutation {
        WindowTarget target;
        WindowMutationIdentity identity;
    };

    // Without an application service, one of its own with fresh permissions and no feedback.
    WindowManagementService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                            std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                            DesktopOperationLaneCoordinator& operationLaneCoordinator);
    // The same with the process-wide lane coordinator.
    WindowManagementService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                            std::shared_ptr<AutomationFeedbackClient> feedbackClient);

    const std::shared_ptr<ApplicationServiceProtocol>& applicationService() const { return applicationService_; }
    const std::shared_ptr<WindowIdentityService>& windowIdentityService() const { return windowIdentityService_; }
    const WindowCGInfoLookup& cgInfoLookup() const { return cgInfoLookup_; }
    const platform::log::Logger& logger() const { return logger_; }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }
    DesktopOperationLaneCoordinator& operationLaneCoordinator() const { return operationLaneCoordinator_; }

    // ---- The protocol's requirements. A form naming only a target pins its first listed window
    // first; a pinned form runs its action result and drops it.
    void closeWindow(const WindowTarget& target) override;
    void closeWindow(const WindowTarget& target, bool allowForegroundFallback) override;
    void closeWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                     bool allowForegroundFallback) override;
    void minimizeWindow(const WindowTarget& target) override;
    void minimizeWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) override;
    void restoreWindow(const WindowTarget& target) override;
    void restoreWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) override;
    void maximizeWindow(const WindowTarget& target) override;
    void maximizeWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) override;
    void moveWindow(const WindowTarget& target, platform::Point to) override;
    void moveWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                    platform::Point to) override;
    void resizeWindow(const WindowTarget& target, platform::Size to) override;
    void resizeWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                      platform::Size to) override;
    void setWindowBounds(const WindowTarget& target, platform::Rect bounds) override;
    void setWindowBounds(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                         platform::Rect bounds) override;
    void focusWindow(const WindowTarget& target) override;
    std::vector<ServiceWindowInfo> listWindows(const WindowTarget& target) override;
    // The frontmost application's focused window, else its best window; nothing without one.
    std::optional<ServiceWindowInfo> getFocusedWindow() override;

    // ---- Capabilities.
    DesktopTargetPlanning::Inventory<ServiceWindowInfo> windowMutationInventory(const WindowTarget& target) override;

    std::optional<DesktopActionOutcome> closeWindowWithOutcome(const WindowTarget& target,
                                                               const WindowMutationIdentity& expectedIdentity) override;
    std::optional<DesktopActionOutcome> minimizeWindowWithOutcome(const WindowTarget& target,
                                                                  const WindowMutationIdentity& expectedIdentity) override;
    std::optional<DesktopActionOutcome> restoreWindowWithOutcome(const WindowTarget& target,
                                                                 const WindowMutationIdentity& expectedIdentity) override;
    std::optional<DesktopActionOutcome> maximizeWindowWithOutcome(const WindowTarget& target,
                                                                  const WindowMutationIdentity& expectedIdentity) override;
    std::optional<DesktopActionOutcome> moveWindowWithOutcome(const WindowTarget& target,
                                                              const WindowMutationIdentity& expectedIdentity,
                                                              platform::Point to) override;
    std::optional<DesktopActionOutcome> resizeWindowWithOutcome(const WindowTarget& target,
                                                                const WindowMutationIdentity& expectedIdentity,
                                                                platform::Size to) override;
    std::optional<DesktopActionOutcome> setWindowBoundsWithOutcome(const WindowTarget& target,
                                                                   const WindowMutationIdentity& expectedIdentity,
                                                                   platform::Rect bounds) override;

    // Close, minimize, restore and maximize each run in the pinned window's lanes and report one
    // outcome; a close allowed to fall back to the foreground runs in the desktop-wide lane.
    DesktopActionResult<> closeWindowActionResult(const WindowTarget& target,
                                                  const WindowMutationIdentity& expectedIdentity,
                                                  bool allowForegroundFallback) override;
    DesktopActionResult<> minimizeWindowActionResult(const WindowTarget& target,
                                                     const WindowMutationIdentity& expectedIdentity) override;
    DesktopActionResult<> restoreWindowActionResult(const WindowTarget& target,
                                                    const WindowMutationIdentity& expectedIdentity) override;
    DesktopActionResult<> maximizeWindowActionResult(const WindowTarget& target,
                                                     const WindowMutationIdentity& expectedIdentity) override;
    DesktopActionResult<> moveWindowActionResult(const WindowTarget& target,
                                                 const WindowMutationIdentity& expectedIdentity,
                                                 platform::Point to) override;
    DesktopActionResult<> resizeWindowActionResult(const WindowTarget& target,
                                                   const WindowMutationIdentity& expectedIdentity,
                                                   platform::Size to) override;
    DesktopActionResult<> setWindowBoundsActionResult(const WindowTarget& target,
                                                      const WindowMutationIdentity& expectedIdentity,
                                                      platform::Rect bounds) override;

    // ---- Focus: the pinned window is checked again inside the desktop-wide lane, focused in
    // stages and proven by reading back the focused window pinned to the same identity.
    UIAutomationActionResult<> focusWindowActionResult(const WindowTarget& target) override;
    UIAutomationActionResult<> focusWindowActionResult(const WindowTarget& target,
                                                       const WindowMutationIdentity& expectedIdentity) override;
    UIAutomationActionResult<ServiceWindowInfo>
    focusWindowProofActionResult(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) override;
    // The staged run handed the options and the dispatch-record callback.
    using FocusDispatch = std::function<void(const FocusManagementService::FocusOptions&,
                                             const FocusDispatchAccounting::OnDispatch&)>;
    UIAutomationActionResult<ServiceWindowInfo>
    focusWindowProofActionResult(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                                 const std::function<void()>& validateBeforeDispatch, const FocusDispatch& dispatch,
                                 const WindowFocusReadback& readback);
    // The clock and sleeps of the focus runs, the minimize and restore waits and the geometry
    // changes with their read-back.
    void setWaitTiming(FocusManagementService::Timing timing) { waitTiming_ = std::move(timing); }

    // ---- Closing. A window counts as closed only once it has stayed away for 2 s and 4 s have
    // passed; one that stays exactly in place for 0.75 s counts as still open.
    enum class PinnedWindowCloseVerificationDecision : std::uint8_t { closed, stillOpen };
    struct PinnedWindowCloseAttemptResult {
        std::int64_t dispatchCount = 0; // requests that were, or may have been, performed
        bool closed = false;
        friend bool operator==(const PinnedWindowCloseAttemptResult&, const PinnedWindowCloseAttemptResult&) = default;
    };
    PinnedWindowCloseVerificationDecision verifyPinnedWindowClose(const WindowMutationIdentity& expectedIdentity);
    // The window's close action, then its close button, each verified; for the foreground
    // fallback.
    PinnedWindowCloseAttemptResult attemptPinnedBackgroundClose(const WindowMutationIdentity& expectedIdentity);

    // ---- The foreground close fallback, inside the desktop-wide write lane: the background
    // routes first; a window they leave open is focused and sent the close shortcut once proven
    // the frontmost application's key window without a sheet, then verified like a background
    // close. Every step that may have changed the desktop is accounted for in the outcome.
    DesktopActionResult<>
    closeWindowWithForegroundFallbackResult(const WindowTarget& target,
                                            const WindowMutationIdentity& expectedIdentity);
    // Polls the owner's key window for 0.75 s (pausing 50 ms) until the pinned window is its
    // frontmost application's key window; throws `TovikError.interactionFailed` with the verdict
    // otherwise, at once for a changed identity or generation and for a sheet.
    void requirePinnedForegroundCloseReadiness(const WindowMutationIdentity& identity, bool focusSucceeded);
    // The confirmed outcome of a close proven by verification, from the close sequence: its
    // delivery and its definite unit count; throws `TovikError.commandFailed` without them.
    static DesktopActionOutcome confirmedCloseOutcome(const DesktopActionSequenceAccumulator& sequence);
    // `failure` attributed to `targetReceipt` when it already accounts for what the sequence
    // dispatched (the same delivery and unit count), else combined with the sequence.
    static DesktopActionFailure compositeCloseFailure(const DesktopActionFailure& failure,
                                                      const DesktopActionSequenceAccumulator& sequence,
                                                      const DesktopActionTargetReceipt& targetReceipt);

    // ---- Minimize and restore.
    // Un-minimizes the pinned minimized window and answers it re-pinned, not minimized, with the
    // same id, generation and bounds; no lanes, no outcome mapping. `onDispatchAccepted` runs
    // once, right after an accepted dispatch.
    WindowMutationIdentity restorePinnedMinimizedWindow(const WindowMutationIdentity& identity,
                                                        const std::function<void()>& onDispatchAccepted = nullptr);
    // A dispatch whose completion is unknown is verified like an accepted one; a re-pin that
    // does not prove it throws the possible-change failure, never a refusal.
    using PinnedRestoreRepin =
        std::function<WindowMutationIdentity(const WindowMutationIdentity&, const platform::Rect&)>;
    static WindowMutationIdentity
    completePinnedMinimizedWindowRestore(const WindowMutationIdentity& expectedIdentity,
                                         const std::function<BoundedBackgroundWindowDispatch()>& dispatch,
                                         const PinnedRestoreRepin& repin);

    // Runs `inLanes` in the pinned window's lanes (the window lane exclusive) and reports its
    // outcome: a dispatch failure as it came, a cancellation as a fresh one, and any other error
    // (nothing was dispatched) as a refusal worded for `action`.
    DesktopActionResult<> pinnedWindowActionResult(const std::string& action,
                                                   const WindowMutationIdentity& expectedIdentity,
                                                   const std::function<DesktopActionOutcome()>& inLanes);

    // One requested frame of the pinned window turned into a confirmed outcome (geometry).
    DesktopActionOutcome completeWindowGeometry(const std::string& action,
                                                const WindowMutationIdentity& expectedIdentity,
                                                const platform::Rect& bounds);

    // ---- Title searches returning the accessibility window. Each searched application is read
    // on its own lane while the main domain stays free; across many, one that does not answer in
    // time is left out, and the search in one application ends with that application's time-out.
    // The frontmost of `in` first, then every application not named "com.apple.…".
    ulmark::Element findWindowByTitle(const std::string& title, const std::vector<ServiceApplicationInfo>& in);
    ulmark::Element findWindowByTitleInApp(const std::string& title, const ServiceApplicationInfo& app);

    // ---- Lookups across applications.
    // Exactly one record: the window list's, refreshed from accessibility when it is off screen,
    // or one built from a bounded accessibility scan when the window list does not know it.
    std::vector<ServiceWindowInfo> windowById(std::int64_t windowID);
    // Matching windows of the eligible applications, in their listing order.
    std::vector<ServiceWindowInfo> windowsWithTitleSubstring(const std::string& text);
    // The applications a title search visits, in the given order: those whose activation is not
    // prohibited and whose `isHiddenKnown` is not false (absent counts as eligible).
    static std::vector<ServiceApplicationInfo> eligibleApplications(const std::vector<ServiceApplicationInfo>& from);

    // ---- Pinning and validating an exact window.
    // The window the target lists, as a window-id target and its identity: of a title, the window
    // titled so (`WindowTitleChooser`); of an application named alone, its first listed window;
    // a window of an application named by its name only when that name names its owner by
    // equality (`namedApplication`).
    PinnedWindowMutation pinnedWindowMutation(const WindowTarget& for_);
    // Throws unless the application a target names, if it names one, names the window's owner.
    void requireNamedOwner(const WindowTarget& target, const WindowMutationIdentity& identity);
    // A window that is no longer the one listed where it was is refused as a stale target, nothing
    // sent, in the words of what became of it (moved, closed, its application restarted).
    void validatePinnedWindowMutation(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity);
    void validatePinnedWindowElement(const ulmark::Element& element, const WindowMutationIdentity& expectedIdentity);
    // That refusal of `identity`, as the window list and its owner's generation show it now.
    DesktopActionFailure staleWindowRefusal(const WindowMutationIdentity& identity) const;
    // Polls every 50 ms until the window shows `expectedBounds` within 1 pt (and, when
    // `changedFrom` is given, bounds other than those: a frame a write left as it was proves no
    // change, however close it lies to the one asked for), and answers the identity re-pinned
    // to the bounds it shows; `deadline` is on the wait clock.
    WindowMutationIdentity waitForRepinnedWindowMutation(const WindowMutationIdentity& identity,
                                                         const platform::Rect& expectedBounds,
                                                         platform::ContinuousClock::time_point deadline,
                                                         const std::optional<platform::Rect>& changedFrom = std::nullopt);

    // ---- The accessibility window a target names.
    ulmark::Element element(const WindowTarget& for_);
    ulmark::Element findFirstWindow(const ServiceApplicationInfo& for_);
    std::optional<ulmark::Element> firstRenderableWindow(const std::vector<ulmark::Element>& from,
                                                         const std::string& appName);
    ulmark::Element findWindowByIndex(const ServiceApplicationInfo& for_, std::int64_t index);
    ulmark::Element findWindowById(std::int64_t windowID, const std::vector<ServiceApplicationInfo>& in);
    std::optional<ulmark::Element> findWindowByTitleUsingWindowID(const std::string& titleSubstring,
                                                                  const std::string& appIdentifier,
                                                                  const ServiceApplicationInfo& app);

    // ---- Shared rules.
    // Localized, case-insensitive containment of the untrimmed `text`; an absent or empty title
    // never matches.
    static bool titleMatches(const std::optional<std::string>& title, const std::string& text);
    // "windowIndex: Index <index> is out of range. Available windows: 0-<count − 1>".
    static TovikError windowIndexOutOfRange(std::int64_t index, std::int64_t count);
    // "(10.0, 20.0, 800.0, 600.0)": x, y, width and height in the default decimal form.
    static std::string describeBounds(const platform::Rect& bounds);
    // The id of a window at the window server, when it lies within 1…4294967295.
    static std::optional<std::uint32_t> windowServerID(std::int64_t windowID);

    // What the all-applications title walk has seen when it finds a window.
    struct WindowSearchContext {
        std::string appName;
        std::int64_t searchedApps = 0;
        std::int64_t totalWindows = 0;
        platform::Date startTime;
    };
    static std::string buildWindowFoundMessage(const std::string& windowTitle, const WindowSearchContext& context,
                                               double elapsed);

private:
    // The re-pin of a restored window, which must show it at its captured bounds within
    // `restoreRepinBudget` of the service's wait clock.
    PinnedRestoreRepin restoredWindowRepin();
    static constexpr std::chrono::seconds restoreRepinBudget{2};
    bool waitForPinnedWindowMinimized(const ulmark::Element& element, const WindowMutationIdentity& expectedIdentity);
    bool waitForPinnedWindowRestored(const ulmark::Element& element, const WindowMutationIdentity& expectedIdentity);
    DesktopActionOutcome backgroundCloseInLanes(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity);
    DesktopActionOutcome foregroundCloseInLane(const WindowTarget& target,
                                               const WindowMutationIdentity& expectedIdentity,
                                               DesktopActionSequenceAccumulator& sequence);
    // Posts the chord to the system, each key only while the pinned window is its frontmost
    // owner's key window, recording it as dispatched, or as possibly dispatched when posting
    // fails part-way; a chord whose first key is held back is the readiness refusal.
    void dispatchForegroundCloseHotkey(const std::vector<std::string>& keys,
                                       const WindowMutationIdentity& identity,
                                       DesktopActionSequenceAccumulator& sequence);
    // The pinned id as a window-server id; `TovikError.windowNotFound` outside 0…4294967295.
    static std::uint32_t closeWindowServerID(std::int64_t windowID);
    DesktopActionOutcome minimizeInLanes(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity);
    DesktopActionOutcome restoreInLanes(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity);

    std::optional<ulmark::Element> findWindowInFrontmostApp(const std::string& titleSubstring,
                                                            const std::vector<ServiceApplicationInfo>& apps,
                                                            platform::Date startTime);
    std::optional<ulmark::Element> searchAllApplications(const std::string& titleSubstring,
                                                         const std::vector<ServiceApplicationInfo>& apps,
                                                         platform::Date startTime);
    // Seconds from `startTime` to now on the wall clock.
    static double secondsSince(platform::Date startTime);

    // The window list's record of a window, refreshed from accessibility when off screen.
    std::optional<ServiceWindowInfo> catalogWindow(std::uint32_t windowID);

    std::shared_ptr<ApplicationServiceProtocol> applicationService_;
    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    WindowCGInfoLookup cgInfoLookup_;
    platform::log::Logger logger_;
    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    DesktopOperationLaneCoordinator& operationLaneCoordinator_;
    FocusManagementService::Timing waitTiming_ = FocusManagementService::Timing::live();
};

} // namespace tovik::automation
