#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/DeterministicDesktopLeafSelector.hpp"
#include "TovikAutomationKit/Menus/ControlCenterIdentifierLookup.hpp"
#include "TovikAutomationKit/Menus/MenuBarWindowRoute.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceExactLeafActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceGenerationPinnedActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceGenerationPinnedMenuBarActionResultProviding.hpp"
#include "TovikAutomationKit/Menus/MenuTraversalBudget.hpp"
#include "TovikAutomationKit/Menus/MenuTraversalContext.hpp"
#include "TovikAutomationKit/Menus/MenuTraversalLimits.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SearchPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemWindowIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

class DesktopOperationLaneCoordinator;

// Application menus, menu extras and menu-bar items, bound to the main domain, which reads and
// presses each application (an application's menus, its status items) on its read lane, and
// what applications say of themselves through bounded metadata reads: an application's
// menus are listed and clicked (each press pinned to the process generation), the menu bar's
// status items are listed with selected-leaf evidence, clicked through accessibility or one
// left click routed to the item's own window, and their open menus found.
class MenuService final : public MenuServiceGenerationPinnedActionResultProviding,
                          public MenuServiceGenerationPinnedMenuBarActionResultProviding,
                          public MenuServiceExactLeafActionResultProviding {
public:
    // One listed structure and the instant it stops being served.
    struct CacheEntry {
        platform::Date expiresAt;
        MenuStructure structure;
    };

    // Without an application service the service makes its own, with a feedback client that
    // does nothing. The wall clock dates the cache entries; the budget clock measures each walk.
    // Menu extras are named with `identifierLookup`, the shared Control Center table without one.
    // A listing runs the menu-bar helper program only when given its absolute `helperPath`.
    MenuService(std::shared_ptr<ApplicationServiceProtocol> applicationService, SearchPolicy traversalPolicy,
                platform::log::Logger logger, std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                bool partialMatchEnabled, double cacheTTL, DesktopOperationLaneCoordinator& operationLaneCoordinator,
                std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
                MenuTraversalBudget::Clock budgetClock = platform::ReadBudgetClock::now,
                std::shared_ptr<const ControlCenterIdentifierLookup> identifierLookup = nullptr,
                std::optional<std::string> helperPath = std::nullopt);
    // The same with the shared lane coordinator.
    MenuService(std::shared_ptr<ApplicationServiceProtocol> applicationService, SearchPolicy traversalPolicy,
                platform::log::Logger logger, std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                bool partialMatchEnabled, double cacheTTL);

    using MenuServiceProtocol::listMenus;
    MenuStructure listMenus(const std::string& for_) override;
    MenuStructure listFrontmostMenus() override;
    void clickMenuItem(const std::string& app, const std::string& itemPath) override;
    void clickMenuItemByName(const std::string& app, const std::string& itemName) override;
    void clickMenuExtra(const std::string& title) override;
    bool isMenuExtraMenuOpen(const std::string& title, std::optional<std::int32_t> ownerPID) override;
    std::optional<platform::Rect> menuExtraOpenMenuFrame(const std::string& title,
                                                         std::optional<std::int32_t> ownerPID) override;
    std::vector<MenuExtraInfo> listMenuExtras() override;
    std::vector<MenuBarItemInfo> listMenuBarItems(bool includeRaw) override;
    ClickResult clickMenuBarItem(const std::string& named) override;
    ClickResult clickMenuBarItem(std::int64_t at) override;

    UIAutomationActionResult<> clickMenuItemActionResult(const std::string& app, const std::string& itemPath) override;
    UIAutomationActionResult<> clickMenuItemByNameActionResult(const std::string& app,
                                                               const std::string& itemName) override;
    UIAutomationActionResult<> clickMenuExtraActionResult(const std::string& title) override;
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(const std::string& named) override;
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(std::int64_t at) override;
    UIAutomationActionResult<> clickMenuItemActionResult(const MenuItemActionRequest& request) override;
    UIAutomationActionResult<> clickMenuItemByNameActionResult(const MenuItemByNameActionRequest& request) override;
    UIAutomationActionResult<ClickResult> clickMenuBarItemGenerationPinnedActionResult(const std::string& named) override;
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(const MenuBarItemActionRequest& request) override;

    // The shortcut of an item's command character and modifier mask (0 is command alone; 1 adds
    // shift, 2 option, 4 control; 8 takes command away; other bits are ignored).
    static KeyboardShortcut formatKeyboardShortcut(const std::string& cmdChar, std::int64_t modifiers);

    // Walks the menus from `startingElement` one component per level, opening each submenu and
    // pressing the last item; gives the last item pressed (the start without components).
    ulmark::Element walkMenuPath(const ulmark::Element& startingElement,
                                 const std::vector<std::string>& components,
                                 MenuTraversalContext& context) const;
    // The positions of the candidates (each a list of titles) one of whose titles has the
    // normal form of `named`, ascending.
    static std::vector<std::int64_t>
    menuItemMatchIndexes(const std::string& named,
                         const std::vector<std::vector<std::string>>& candidateTitles);
    // The failure a cancelled walk reports: a refusal before any press, indeterminate after.
    [[noreturn]] static void rethrowMenuCancellation(std::int64_t submittedUnitCount,
                                                     const std::string& itemPath,
                                                     const DesktopActionOutcome::Delivery& delivery);

    // The display name of one extra from its raw title, owner, bundle and identifier.
    std::string makeMenuExtraDisplayName(const std::optional<std::string>& rawTitle,
                                         const std::optional<std::string>& ownerName,
                                         const std::optional<std::string>& bundleIdentifier,
                                         const std::optional<std::string>& identifier) const;
    // The records of both sources, each extra once (records under 5 points apart are one, the
    // earlier record's present fields winning), ordered by x.
    static std::vector<MenuExtraInfo> mergeMenuExtras(const std::vector<MenuExtraInfo>& accessibilityExtras,
                                                      const std::vector<MenuExtraInfo>& fallbackExtras);
    const ControlCenterIdentifierLookup& identifierLookup() const;

    // ---- Menu-bar windows: the status items the window server lists.
    // The window-based extras in discovery order: the helper's, else the private listings'
    // followed by whatever else the public window list holds at the menu-bar levels.
    std::vector<MenuExtraInfo> getMenuBarItemsViaWindows() const;
    // The extras an explicitly given helper program names; nothing without one, or when it is
    // no trusted executable, fails, runs past `timeoutSeconds` or gives no usable answer.
    std::optional<std::vector<MenuExtraInfo>>
    getMenuBarItemsViaHelper(const std::vector<platform::Rect>& displayBounds,
                             const std::optional<std::string>& helperPath, double timeoutSeconds) const;
    // One status-item window (looked up by id without `info`); nothing for other windows.
    std::optional<MenuExtraInfo> makeMenuExtra(std::uint32_t from, const std::optional<platform::Value>& info,
                                               const std::vector<platform::Rect>& displayBounds) const;
    std::vector<platform::Rect> activeDisplayBounds() const;
    static bool isMenuExtraPointVisible(const platform::Point& point,
                                        const std::vector<platform::Rect>& displayBounds);
    // The lowest accessibility y still in the menu bar at the point's x.
    double menuBarAXMaxY(const platform::Point& for_) const;
    // The proof that the extra can be clicked through its own window; refuses otherwise.
    static MenuBarWindowRoute
    menuBarWindowRoute(const MenuExtraInfo& extra, const ApplicationProcessIdentity& expectedProcessIdentity,
                       const std::optional<SystemWindowIdentity>& liveWindow,
                       const std::optional<WindowMutationIdentity>& mutationIdentity);
    // Off screen while some other extra is on screen (a menu-bar manager hid it).
    static bool isIndividuallyHiddenMenuExtra(const platform::Point& position,
                                              const std::vector<platform::Point>& allPositions,
                                              const std::vector<platform::Rect>& displayBounds);
    // The levels of the normal, main-menu and status keys.
    static const std::set<std::int64_t>& menuBarRoutableWindowLayers();
    const std::optional<std::string>& helperPath() const { return helperPath_; }

    // ---- Owners of menu extras: the running applications as they said what they are.
    struct MenuExtraOwner {
        std::int32_t processIdentifier = 0;
        DetachedApplicationMetadata metadata;
    };
    using MenuExtraOwners = std::vector<MenuExtraOwner>;
    // How long one owner's menu-extra reads may take on its lane: an owner that does not answer
    // in time is left out of a listing.
    static constexpr double kMenuExtraOwnerReadSeconds = 2.0;
    // How long a menu extra's click may take on the menu bar's lane, its two resolutions and its
    // press together.
    static constexpr double kMenuExtraClickSeconds = 5.0;
    // The running applications in the workspace's order, each as one bounded metadata read told
    // it; one that did not answer in time is left out.
    static MenuExtraOwners menuExtraOwners();
    // The process whose read lane reads through the system-wide element: the frontmost
    // application's, which owns the menu bar, else this process's own.
    static std::int32_t systemMenuBarLane();

    // ---- Menu extras through accessibility; `timeout` bounds each accessibility message. Each
    // source reads the applications it asks on their own lanes.
    // The system menu bar's items and groups (source "ax-menubar").
    std::vector<MenuExtraInfo> getMenuBarItemsViaAccessibility(double timeout) const;
    // The status items of Control Center and SystemUIServer (source "ax-control-center").
    std::vector<MenuExtraInfo> getMenuBarItemsFromControlCenterAX(double timeout) const;
    // The status items the applications expose in their own trees (source "ax-app").
    std::vector<MenuExtraInfo> getMenuBarItemsFromAppsAX(double timeout, const MenuExtraOwners& apps) const;
    // Each extra without a usable name, improved from the status item its position hits.
    std::vector<MenuExtraInfo> enrichWindowExtrasWithAXHitTest(const std::vector<MenuExtraInfo>& extras,
                                                               double timeout) const;
    // Owners filled in from the running applications, by bundle identifier or owner name.
    std::vector<MenuExtraInfo> hydrateMenuExtraOwners(const std::vector<MenuExtraInfo>& extras) const;
    static std::optional<MenuExtraOwner> matchMenuExtraApp(const std::string& title,
                                                           const std::optional<std::string>& identifier,
                                                           const MenuExtraOwners& apps);
    // The running applications that are not regular ones, in the workspace's order.
    MenuExtraOwners accessoryAppsForMenuExtras() const;

    // The click of list position `at` through the item's own menu-bar window, inside the global
    // lane its caller holds: listed twice, proven the same leaf (and the expected one, when
    // given), then one routed left click. The evidence reports `normalizedSelector` and
    // `matchKind` (the index and `index` without them).
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResultWithOwnedLane(
        std::int64_t at, const std::optional<DesktopSelectedLeafEvidence>& expectedEvidence,
        const std::optional<std::string>& normalizedSelector,
        const std::optional<DesktopSelectedLeafEvidence::MatchKind>& matchKind);

    // ---- Open state: the synchronous walks of the open checks (main domain); `timeout` bounds
    // every accessibility message of the process while one runs.
    static bool isMenuExtraMenuOpenInternal(const std::string& title, std::optional<std::int32_t> ownerPID,
                                            float timeout, bool partialMatchEnabled);
    static std::optional<platform::Rect> menuExtraOpenMenuFrameInternal(const std::string& title,
                                                                        std::optional<std::int32_t> ownerPID,
                                                                        float timeout,
                                                                        bool partialMatchEnabled);

    // ---- Listing: by y, x, window id, owner and identifier (or title), stably.
    static std::vector<MenuExtraInfo> sortedMenuExtras(std::vector<MenuExtraInfo> extras);
    // The title an extra at list position `index` is shown and selected by.
    std::string resolvedMenuBarTitle(const MenuExtraInfo& for_, std::int64_t index) const;

    const std::shared_ptr<ApplicationServiceProtocol>& applicationService() const {
        return applicationService_;
    }
    const platform::log::Logger& logger() const { return logger_; }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }
    DesktopOperationLaneCoordinator& operationLaneCoordinator() const { return *operationLaneCoordinator_; }
    const MenuTraversalLimits& traversalLimits() const { return traversalLimits_; }
    bool partialMatchEnabled() const { return partialMatchEnabled_; }
    double cacheTTL() const { return cacheTTL_; }
    // Keyed by the application identifier exactly as the caller gave it (main domain).
    const std::map<std::string, CacheEntry>& menuCache() const { return menuCache_; }

private:
    // The depth-first search of one click by name: the paths (as components) of items titled
    // exactly `itemName`, at most two, within the depth and visit allowance.
    struct NamedMenuPathSearch {
        std::string itemName;
        std::int64_t maxDepth = 0;
        std::int64_t remainingVisits = 0;
        std::vector<std::vector<std::string>> paths;
        void collect(const std::vector<MenuItem>& in, const std::vector<std::string>& currentPath,
                     std::int64_t depth);
    };
    struct NamedMenuPathResolution {
        std::vector<std::vector<std::string>> paths;
        bool exhausted = false;
    };

    // One status-item element of the system menu bar as read for selection.
    struct AXMenuExtraSnapshot {
        ulmark::Element element;
        std::int64_t index = 0; // among all status-item elements, from 0
        std::string title;
        std::optional<std::string> identifier;
        std::string role;
        std::optional<std::string> subrole;
        platform::Rect frame; // never empty
        ApplicationProcessIdentity processIdentity;
    };
    // What a title resolved to, with the accessibility positions of every status-item element.
    struct AXMenuExtraTarget {
        AXMenuExtraSnapshot snapshot;
        DesktopSelectedLeafEvidence evidence;
        std::vector<platform::Point> allPositions;
    };
    // What a menu extra's click on the menu bar's lane has done so far, for a caller that stops
    // waiting: the target and the action chosen for the press, and whether it went out.
    struct MenuExtraPressProgress {
        std::mutex lock;
        std::optional<AXMenuExtraTarget> target;
        std::string verb;
        ApplicationReadLane::DispatchGate gate;
    };
    // The click inside a desktop lane its caller holds: resolved twice, proven unchanged, then
    // shown (or pressed), all on the menu bar's lane while the main actor stays free.
    AXMenuExtraTarget clickMenuExtraWithOwnedLane(const std::string& title);
    // The click's own steps, on that lane.
    AXMenuExtraTarget pressMenuExtra(const std::string& title, MenuExtraPressProgress& progress) const;
    static DesktopActionFailure attributedMenuExtraFailure(const DesktopActionFailure& failure,
                                                           const AXMenuExtraTarget& target);
    AXMenuExtraTarget resolveAXMenuExtra(const std::string& title) const;
    // A copy of this service for work on a lane, which may outlive the caller, without the listed
    // menus, which a lane's work never reads.
    std::shared_ptr<const MenuService> laneCopy() const;

    // By name inside a held lane: accessibility first, the listing and window route after a
    // failure that leaves the item untouched.
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResultWithOwnedLane(const std::string& named);
    template <typename Result>
    static Result withNamedMenuExtraLookupFallback(const std::function<Result()>& operation,
                                                   const std::function<Result()>& fallback);

    ApplicationProcessIdentity stableProcessIdentity(const std::string& app) const;
    // The pinned click inside the process lane of `expectedIdentity`; failures carry its receipt.
    UIAutomationActionResult<> clickPinnedMenuPath(const ServiceApplicationInfo& info,
                                                   const ApplicationProcessIdentity& expectedIdentity,
                                                   const std::string& itemPath,
                                                   const std::vector<std::string>& components,
                                                   DesktopActionOutcome::Delivery::Mode deliveryMode);
    DesktopActionOutcome::DispatchUnitCount
    performMenuItemClick(const ServiceApplicationInfo& appInfo,
                         const ApplicationProcessIdentity& processIdentity, const std::string& itemPath,
                         const std::vector<std::string>& components,
                         const DesktopActionOutcome::Delivery& delivery);
    static void validateResolvedApplication(const ServiceApplicationInfo& appInfo,
                                            const ApplicationProcessIdentity& expectedIdentity,
                                            const std::string& operation);
    static UIAutomationActionResult<>
    menuActionResult(const ApplicationProcessIdentity& processIdentity,
                     DesktopActionOutcome::DispatchUnitCount submittedUnitCount,
                     const DesktopActionOutcome::Delivery& delivery);
    // The one path found, as components; refusals for ambiguity or an unverifiable match.
    static std::vector<std::string> resolvedNamedMenuPath(const std::string& itemName,
                                                          const std::string& applicationName,
                                                          const NamedMenuPathResolution& resolution);

    // How long the menu bar's own read may take.
    static constexpr double kMenuBarReadTimeout = 2.0;
    // How long a walk through an application's menus may keep its caller waiting on the
    // application's lane: the menu bar's read and the walk's own budget.
    double menuWalkSeconds() const;
    static ulmark::Element menuBar(const ulmark::Element& for_, const ServiceApplicationInfo& appInfo);
    // The switches, on only for exactly "1", read at every check.
    static bool menuBarAXAugmentationEnabled();
    static bool deepMenuBarAXSweepEnabled();
    MenuExtraInfo accessibilityMenuExtra(const ulmark::Element& element, const std::string& rawTitle,
                                         const std::string& resolvedTitle,
                                         const std::optional<std::string>& identifier, const MenuExtraOwner* owner,
                                         bool withOwnerPID, std::string source) const;
    // `body`'s answer, run on the read lane of `pid` with a copy of this service (the lane may
    // outlive the caller) for at most `seconds`; nothing, logged, when the application did not
    // answer in time.
    template <typename F>
    auto onMenuExtraLane(std::int32_t pid, F body, double seconds = kMenuExtraOwnerReadSeconds) const
        -> std::optional<std::invoke_result_t<F, const MenuService&>>;
    // What `read` finds of each owner, each read on that owner's lane: one that does not answer
    // in time is left out.
    template <typename Read>
    std::vector<MenuExtraInfo> extrasOnOwnerLanes(const MenuExtraOwners& owners, Read read) const;
    // The walks behind the three accessibility sources, each on the lane of what it reads.
    std::vector<MenuExtraInfo> readMenuBarItemsViaAccessibility(float seconds, const MenuExtraOwners& owners) const;
    std::vector<MenuExtraInfo> readHostMenuExtras(float seconds, const MenuExtraOwner& host) const;
    std::vector<MenuExtraInfo> readApplicationMenuExtras(float seconds, const MenuExtraOwner& app) const;
    // One extra improved from the status item its position hits, or unchanged.
    MenuExtraInfo enrichedWithAXHitTest(const MenuExtraInfo& extra, float seconds) const;
    // Unplaced, or no lower than the menu-bar band at its x.
    bool isWithinMenuBarBand(const platform::Point& position) const;
    // One listed item by name; refusals for ambiguity, MENU_NOT_FOUND for none.
    DeterministicDesktopLeafSelector::Selection<MenuBarItemInfo>
    resolveMenuBarItem(const std::string& named, const std::vector<MenuBarItemInfo>& items) const;
    std::vector<DeterministicDesktopLeafSelector::Candidate<MenuExtraInfo>>
    menuExtraCandidates(const std::vector<MenuExtraInfo>& extras) const;
    // Which status item position `index` of `extras` designates, pinned to its owner's generation
    // and, where it can be, to its window.
    DesktopSelectedLeafEvidence menuBarLeafEvidence(const MenuExtraInfo& extra, std::int64_t index,
                                                    const std::vector<MenuExtraInfo>& extras) const;
    // One walk through an application's menus, with copies of what it needs of the service: it
    // runs on the application's read lane, which may outlive the service's caller.
    struct MenuWalk {
        platform::log::Logger logger;
        MenuTraversalLimits limits;

        // The click's whole walk on the application's lane: its menu bar, then the components
        // one level each, pressing the last; the presses submitted, or the walk's failure.
        DesktopActionOutcome::DispatchUnitCount clickMenuPath(const std::vector<std::string>& components,
                                                              MenuTraversalContext& context) const;
        ulmark::Element walkMenuPath(const ulmark::Element& startingElement,
                                     const std::vector<std::string>& components,
                                     MenuTraversalContext& context) const;
        static ulmark::Element navigateMenuLevel(const ulmark::Element& currentElement,
                                                 const std::string& component, bool isLastComponent,
                                                 MenuTraversalContext& context);

        std::vector<Menu> collectMenus(const ulmark::Element& from, const ServiceApplicationInfo& appInfo,
                                       MenuTraversalBudget& budget) const;
        std::optional<Menu> extractMenu(const ulmark::Element& from, std::int64_t depth,
                                        const std::string& parentPath,
                                        const ServiceApplicationInfo& application,
                                        MenuTraversalBudget& budget) const;
        std::optional<MenuItem> extractMenuItem(const ulmark::Element& from, std::int64_t depth,
                                                const std::string& parentPath,
                                                const ServiceApplicationInfo& application,
                                                MenuTraversalBudget& budget) const;
        // The items of the element's first "AXMenu" child, each visit asked for before it is read.
        std::vector<MenuItem> collectItems(const ulmark::Element& owner, std::int64_t depth,
                                           const std::string& path, const ServiceApplicationInfo& application,
                                           MenuTraversalBudget& budget) const;
    };
    static std::optional<KeyboardShortcut> extractKeyboardShortcut(const ulmark::Element& from);
    static void pressMenuItem(const ulmark::Element& item, const std::string& action,
                              const std::string& target, MenuTraversalContext& context);
    static DesktopActionFailure menuAmbiguityFailure(const std::string& component,
                                                     const MenuTraversalContext& context,
                                                     const std::string& detail);

    std::shared_ptr<ApplicationServiceProtocol> applicationService_;
    platform::log::Logger logger_;
    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    DesktopOperationLaneCoordinator* operationLaneCoordinator_;
    MenuTraversalLimits traversalLimits_;
    MenuTraversalBudget::Clock budgetClock_;
    bool partialMatchEnabled_;
    double cacheTTL_;
    std::map<std::string, CacheEntry> menuCache_;
    std::shared_ptr<const platform::WallClock> wallClock_;
    std::shared_ptr<const ControlCenterIdentifierLookup> identifierLookup_;
    std::optional<std::string> helperPath_;
};

} // namespace tovik::automation
