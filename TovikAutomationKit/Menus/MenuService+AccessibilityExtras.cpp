#include <algorithm>
#include <map>
#include <string>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuTitleMatching.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

bool isMenuExtraStatusItem(const ulmark::Element& element) {
    const std::string role = element.role().value_or("");
    const std::string subrole = element.subrole().value_or("");
    return role == "AXStatusItem" || subrole == "AXStatusItem" || subrole == "AXMenuExtra";
}

std::string menuExtraBaseTitle(const ulmark::Element& element, const std::string& fallback) {
    if (auto title = element.title())
        return *title;
    if (auto help = element.help())
        return *help;
    if (auto description = element.descriptionText())
        return *description;
    return fallback;
}

bool isBlankOrAbsent(const std::optional<std::string>& text) {
    return !text || text->empty();
}

// The title, or for a placeholder the first real text of a child, else the identifier.
std::string resolvedMenuExtraTitle(const ulmark::Element& element, const std::string& base,
                                   const std::optional<std::string>& identifier) {
    if (!isPlaceholderMenuTitle(base))
        return base;
    for (const auto& child : element.children(true).value_or(std::vector<ulmark::Element>{})) {
        std::string text = platform::text::trimmingWhitespacesAndNewlines(child.title().value_or(""));
        if (text.empty())
            text = platform::text::trimmingWhitespacesAndNewlines(child.descriptionText().value_or(""));
        if (!text.empty() && !isPlaceholderMenuTitle(text))
            return text;
    }
    if (auto sanitized = sanitizedMenuText(identifier))
        return *sanitized;
    return base;
}

// Every element below `element`, each before its own descendants, down to `limit` levels.
void collectMenuExtraDescendants(const ulmark::Element& element, std::int64_t depth, std::int64_t limit,
                                 float timeout, std::vector<ulmark::Element>& out) {
    if (depth > limit)
        return;
    element.setMessagingTimeout(timeout);
    for (const auto& child : element.children(true).value_or(std::vector<ulmark::Element>{})) {
        out.push_back(child);
        collectMenuExtraDescendants(child, depth + 1, limit, timeout, out);
    }
}

bool isMenuExtraSwitchOn(std::string_view name) {
    return platform::env::get(name) == "1";
}

} // namespace

MenuService::MenuExtraOwners MenuService::menuExtraOwners() {
    MenuExtraOwners owners;
    for (const auto& application : platform::workspace::backend()->runningApplications()) {
        const std::int32_t pid = application->processIdentifier();
        if (auto metadata = DetachedApplicationMetadataCoordinator::answered(pid))
            owners.push_back(MenuExtraOwner{pid, std::move(*metadata)});
    }
    return owners;
}

std::int32_t MenuService::systemMenuBarLane() {
    // The workspace says which application is frontmost; no application is asked.
    if (const auto frontmost = platform::workspace::backend()->frontmostApplication())
        return frontmost->processIdentifier();
    return platform::process::backend()->currentProcessIdentifier();
}

std::shared_ptr<const MenuService> MenuService::laneCopy() const {
    auto copy = std::make_shared<MenuService>(*this);
    copy->menuCache_.clear();
    return copy;
}

template <typename F>
auto MenuService::onMenuExtraLane(std::int32_t pid, F body, double seconds) const
    -> std::optional<std::invoke_result_t<F, const MenuService&>> {
    try {
        return ElementDetectionTimeoutRunner::runDetached(
            pid, std::nullopt, seconds, ApplicationReadLane::kPendingCalls,
            [service = laneCopy(), body = std::move(body)] { return body(*service); });
    } catch (const CaptureError& error) {
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        logger_.debug([&] {
            return ApplicationReadLane::timedOut("The menu extras of PID " + std::to_string(pid), seconds)
                .localizedDescription();
        });
        return std::nullopt;
    }
}

bool MenuService::menuBarAXAugmentationEnabled() {
    return isMenuExtraSwitchOn("TOVIK_MENUBAR_AUGMENT_AX");
}

bool MenuService::deepMenuBarAXSweepEnabled() {
    return isMenuExtraSwitchOn("TOVIK_MENUBAR_DEEP_AX_SWEEP");
}

MenuExtraInfo MenuService::accessibilityMenuExtra(const ulmark::Element& element, const std::string& rawTitle,
                                                  const std::string& resolvedTitle,
                                                  const std::optional<std::string>& identifier,
                                                  const MenuExtraOwner* owner, bool withOwnerPID,
                                                  std::string source) const {
    MenuExtraInfo extra;
    const auto ownerName = owner ? owner->metadata.name : std::nullopt;
    const auto bundleIdentifier = owner ? owner->metadata.bundleIdentifier : std::nullopt;
    extra.title = makeMenuExtraDisplayName(resolvedTitle, ownerName, bundleIdentifier, identifier);
    extra.rawTitle = rawTitle;
    extra.bundleIdentifier = bundleIdentifier;
    extra.ownerName = ownerName;
    extra.position = element.position().value_or(platform::Point{0, 0});
    extra.isVisible = !(extra.position.x == 0 && extra.position.y == 0) &&
                      isMenuExtraPointVisible(extra.position, activeDisplayBounds());
    extra.identifier = identifier;
    if (owner && withOwnerPID)
        extra.ownerPID = owner->processIdentifier;
    extra.source = std::move(source);
    return extra;
}

bool MenuService::isWithinMenuBarBand(const platform::Point& position) const {
    return (position.x == 0 && position.y == 0) || position.y <= menuBarAXMaxY(position);
}

std::vector<MenuExtraInfo> MenuService::getMenuBarItemsViaAccessibility(double timeout) const {
    // The owners are told before the walk, which reads the menu bar and its items on the lane of
    // the system-wide element.
    return onMenuExtraLane(systemMenuBarLane(),
                           [seconds = static_cast<float>(timeout), owners = menuExtraOwners()](
                               const MenuService& service) {
                               return service.readMenuBarItemsViaAccessibility(seconds, owners);
                           })
        .value_or(std::vector<MenuExtraInfo>{});
}

std::vector<MenuExtraInfo> MenuService::readMenuBarItemsViaAccessibility(float seconds,
                                                                         const MenuExtraOwners& owners) const {
    std::optional<ulmark::Element> bar;
    {
        // The system-wide element's time-out is the process default: a scope puts it back.
        const ulmark::AXTimeoutConfiguration::Scope scope(seconds);
        bar = ulmark::Element::systemWide().menuBar();
    }
    if (!bar)
        return {};
    // Another process's tree may be cyclic or huge: a pre-order walk without recursion, each
    // element once, at most as many as a traversal without a budget may visit.
    const std::int64_t limit = AXTraversalBudget::normalizedForTraversal(std::nullopt).maxElementCount;
    std::vector<ulmark::Element> recorded;
    std::vector<ulmark::Element> visited{*bar};
    std::vector<ulmark::Element> pending{*bar};
    while (!pending.empty()) {
        const ulmark::Element element = pending.back();
        pending.pop_back();
        if (element != *bar) {
            const auto role = element.role();
            if (role == "AXMenuBarItem" || role == "AXGroup")
                recorded.push_back(element);
        }
        element.setMessagingTimeout(seconds);
        const auto children = element.children(true).value_or(std::vector<ulmark::Element>{});
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (static_cast<std::int64_t>(visited.size()) >= limit)
                break;
            if (std::find(visited.begin(), visited.end(), *child) != visited.end())
                continue;
            visited.push_back(*child);
            pending.push_back(*child);
        }
    }
    std::vector<MenuExtraInfo> extras;
    for (const auto& element : recorded) {
        element.setMessagingTimeout(seconds);
        const std::string base = menuExtraBaseTitle(element, "Unknown");
        const auto identifier = element.identifier();
        const std::string resolved = resolvedMenuExtraTitle(element, base, identifier);
        const auto match = matchMenuExtraApp(resolved, identifier, owners);
        extras.push_back(accessibilityMenuExtra(element, base, resolved, identifier, match ? &*match : nullptr,
                                                true, "ax-menubar"));
    }
    return extras;
}

std::vector<MenuExtraInfo> MenuService::getMenuBarItemsFromControlCenterAX(double timeout) const {
    const auto seconds = static_cast<float>(timeout);
    MenuExtraOwners hosts;
    for (auto& host : menuExtraOwners()) {
        const auto& bundle = host.metadata.bundleIdentifier;
        if (bundle == "com.apple.controlcenter" || bundle == "com.apple.systemuiserver")
            hosts.push_back(std::move(host));
    }
    return extrasOnOwnerLanes(hosts, [seconds](const MenuService& service, const MenuExtraOwner& host) {
        return service.readHostMenuExtras(seconds, host);
    });
}

template <typename Read>
std::vector<MenuExtraInfo> MenuService::extrasOnOwnerLanes(const MenuExtraOwners& owners, Read read) const {
    std::vector<MenuExtraInfo> extras;
    for (const auto& owner : owners) {
        // An owner that does not answer in time is left out; the others are still read.
        const auto found = onMenuExtraLane(owner.processIdentifier, [read, owner](const MenuService& service) {
            return read(service, owner);
        });
        if (found)
            extras.insert(extras.end(), found->begin(), found->end());
    }
    return extras;
}

std::vector<MenuExtraInfo> MenuService::readHostMenuExtras(float seconds, const MenuExtraOwner& host) const {
    std::vector<MenuExtraInfo> extras;
    const auto application = ulmark::Element::application(host.processIdentifier);
    if (!application)
        return extras;
    application->setMessagingTimeout(seconds);
    std::vector<ulmark::Element> elements;
    collectMenuExtraDescendants(*application, 0, 6, seconds, elements);
    for (const auto& element : elements) {
        element.setMessagingTimeout(seconds);
        const std::string base = menuExtraBaseTitle(element, "Unknown");
        const auto identifier = element.identifier();
        if (isBlankOrAbsent(identifier) && isPlaceholderMenuTitle(base))
            continue;
        const std::string resolved = resolvedMenuExtraTitle(element, base, identifier);
        if (!isWithinMenuBarBand(element.position().value_or(platform::Point{0, 0})))
            continue;
        extras.push_back(
            accessibilityMenuExtra(element, base, resolved, identifier, &host, false, "ax-control-center"));
    }
    return extras;
}

std::vector<MenuExtraInfo> MenuService::getMenuBarItemsFromAppsAX(double timeout, const MenuExtraOwners& apps) const {
    return extrasOnOwnerLanes(apps, [seconds = static_cast<float>(timeout)](const MenuService& service,
                                                                          const MenuExtraOwner& app) {
        return service.readApplicationMenuExtras(seconds, app);
    });
}

std::vector<MenuExtraInfo> MenuService::readApplicationMenuExtras(float seconds, const MenuExtraOwner& app) const {
    static const std::vector<std::string> applicationMenuTitles = {
        "apple",    "file", "edit",  "view", "window", "help",  "history", "bookmarks",
        "navigate", "tab",  "tools", "cut",  "copy",   "paste", "format"};
    std::vector<MenuExtraInfo> extras;
    const auto application = ulmark::Element::application(app.processIdentifier);
    if (!application)
        return extras;
    application->setMessagingTimeout(seconds);
    std::vector<ulmark::Element> elements;
    collectMenuExtraDescendants(*application, 0, 4, seconds, elements);
    for (const auto& element : elements) {
        element.setMessagingTimeout(seconds);
        if (!isMenuExtraStatusItem(element))
            continue;
        const std::string base = menuExtraBaseTitle(element, "");
        const auto identifier = element.identifier();
        if (isPlaceholderMenuTitle(base) && isBlankOrAbsent(identifier))
            continue;
        std::string resolved;
        for (const auto& candidate : {identifier, element.help(), std::optional<std::string>(base)}) {
            resolved = platform::text::trimmingWhitespacesAndNewlines(candidate.value_or(""));
            if (!resolved.empty())
                break;
        }
        if (resolved.empty())
            resolved = base;
        const auto& localizedName = app.metadata.name;
        const std::string lower = platform::text::lowercased(resolved);
        if (localizedName &&
            (isPlaceholderMenuTitle(resolved) || platform::text::graphemeCount(resolved) < 3 ||
             std::find(applicationMenuTitles.begin(), applicationMenuTitles.end(), lower) !=
                 applicationMenuTitles.end()))
            resolved = *localizedName;
        if (!isWithinMenuBarBand(element.position().value_or(platform::Point{0, 0})))
            continue;
        extras.push_back(accessibilityMenuExtra(element, base, resolved, identifier, &app, true, "ax-app"));
    }
    return extras;
}

std::vector<MenuExtraInfo>
MenuService::enrichWindowExtrasWithAXHitTest(const std::vector<MenuExtraInfo>& extras, double timeout) const {
    const auto seconds = static_cast<float>(timeout);
    std::vector<MenuExtraInfo> enriched;
    for (const auto& extra : extras) {
        const bool needed = isBlankOrAbsent(extra.identifier) || isPlaceholderMenuTitle(extra.title) ||
                            isPlaceholderMenuTitle(extra.rawTitle);
        if (!needed || (extra.position.x == 0 && extra.position.y == 0)) {
            enriched.push_back(extra);
            continue;
        }
        // The hit test and the reads of what it hits go to the extra's owner, on its lane; one
        // that does not answer in time leaves the extra as it was.
        enriched.push_back(onMenuExtraLane(extra.ownerPID.value_or(systemMenuBarLane()),
                                           [extra, seconds](const MenuService& service) {
                                               return service.enrichedWithAXHitTest(extra, seconds);
                                           })
                               .value_or(extra));
    }
    return enriched;
}

MenuExtraInfo MenuService::enrichedWithAXHitTest(const MenuExtraInfo& extra, float seconds) const {
    std::optional<ulmark::Element> hit;
    {
        const ulmark::AXTimeoutConfiguration::Scope scope(seconds);
        hit = ulmark::Element::elementAtPoint(extra.position, 0);
    }
    if (!hit)
        return extra;
    hit->setMessagingTimeout(seconds);
    if (!isMenuExtraStatusItem(*hit))
        return extra;
    std::string title;
    if (auto id = sanitizedMenuText(hit->identifier()))
        title = *id;
    else if (auto help = sanitizedMenuText(hit->help()))
        title = *help;
    else if (auto own = sanitizedMenuText(hit->title()))
        title = *own;
    else if (auto description = hit->descriptionText())
        title = *description;
    else
        title = extra.rawTitle.value_or(extra.title);
    const auto identifier = hit->identifier() ? hit->identifier() : extra.identifier;
    MenuExtraInfo improved = extra;
    improved.title = makeMenuExtraDisplayName(title, extra.ownerName, extra.bundleIdentifier, identifier);
    improved.rawTitle = title;
    improved.identifier = identifier;
    improved.source = extra.source ? extra.source : std::optional<std::string>("cgs-hit");
    return improved;
}

std::vector<MenuExtraInfo>
MenuService::hydrateMenuExtraOwners(const std::vector<MenuExtraInfo>& extras) const {
    // Owners that do not answer in time are left out: their extras keep no owner.
    const MenuExtraOwners running = menuExtraOwners();
    std::map<std::string, const MenuExtraOwner*> byBundle;
    for (const auto& app : running)
        if (const auto& bundle = app.metadata.bundleIdentifier)
            byBundle.insert_or_assign(*bundle, &app);
    std::vector<MenuExtraInfo> hydrated;
    for (auto extra : extras) {
        if (!extra.ownerPID) {
            const MenuExtraOwner* owner = nullptr;
            if (const auto found =
                    extra.bundleIdentifier ? byBundle.find(*extra.bundleIdentifier) : byBundle.end();
                found != byBundle.end()) {
                owner = found->second;
                if (!extra.ownerName)
                    extra.ownerName = owner->metadata.name;
            } else if (extra.ownerName) {
                const auto named = std::find_if(running.begin(), running.end(), [&](const MenuExtraOwner& app) {
                    // Canonically equal: the extra and the workspace may spell one name in two
                    // normalisation forms.
                    const auto& name = app.metadata.name;
                    return name && platform::text::canonicallyEquals(*name, *extra.ownerName);
                });
                if (named != running.end()) {
                    owner = &*named;
                    if (!extra.bundleIdentifier)
                        extra.bundleIdentifier = owner->metadata.bundleIdentifier;
                }
            }
            if (owner)
                extra.ownerPID = owner->processIdentifier;
        }
        hydrated.push_back(std::move(extra));
    }
    return hydrated;
}

std::optional<MenuService::MenuExtraOwner>
MenuService::matchMenuExtraApp(const std::string& title, const std::optional<std::string>& identifier,
                               const MenuExtraOwners& apps) {
    // The one chooser by equality, as every road that names an application: an extra titled
    // "Mail" is never Mailplane's, nor one whose identifier merely contains a bundle's. A name two
    // owners hold alike attributes the extra to neither.
    std::vector<ApplicationIdentifierMatcher::Candidate> candidates;
    candidates.reserve(apps.size());
    for (const auto& app : apps)
        candidates.push_back(ApplicationService::identifierCandidate(app.processIdentifier, app.metadata));
    const auto owner = [&](const std::string& selector) -> std::optional<MenuExtraOwner> {
        ApplicationIdentifierMatcher::Named named;
        try {
            named = ApplicationIdentifierMatcher::named(selector, candidates);
        } catch (const ApplicationIdentifierMatcher::ResolutionError&) {
            // More owners, or longer names, than a resolution proves: the owner stays unknown.
            return std::nullopt;
        }
        if (!named.resolution || named.resolution->hasWinningTie())
            return std::nullopt;
        return apps.at(static_cast<std::size_t>(named.resolution->index));
    };
    if (identifier)
        if (auto app = owner(*identifier))
            return app;
    if (platform::text::lowercased(title) == "unknown")
        return std::nullopt;
    return owner(title);
}

MenuService::MenuExtraOwners MenuService::accessoryAppsForMenuExtras() const {
    MenuExtraOwners accessory;
    for (auto& app : menuExtraOwners())
        if (app.metadata.activationPolicy != ServiceApplicationActivationPolicy::regular)
            accessory.push_back(std::move(app));
    return accessory;
}

} // namespace tovik::automation
