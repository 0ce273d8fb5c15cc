#include <algorithm>
#include <map>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/AXTraversalBudget.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/UIAutomationContract/MenuTitleMatching.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

using RunningApplications = platform::workspace::ApplicationList;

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

bool containsLowercased(const std::optional<std::string>& text, const std::string& part) {
    return text && !part.empty() && platform::text::lowercased(*text).find(part) != std::string::npos;
}

bool equalsLowercased(const std::optional<std::string>& text, const std::string& other) {
    return text && platform::text::lowercased(*text) == other;
}

bool isMenuExtraSwitchOn(std::string_view name) {
    return platform::env::get(name) == "1";
}

} // namespace

bool MenuService::menuBarAXAugmentationEnabled() {
    return isMenuExtraSwitchOn("TOVIK_MENUBAR_AUGMENT_AX");
}

bool MenuService::deepMenuBarAXSweepEnabled() {
    return isMenuExtraSwitchOn("TOVIK_MENUBAR_DEEP_AX_SWEEP");
}

MenuExtraInfo MenuService::accessibilityMenuExtra(const ulmark::Element& element, const std::string& rawTitle,
                                                  const std::string& resolvedTitle,
                                                  const std::optional<std::string>& identifier,
                                                  const platform::workspace::RunningApplication* owner,
                                                  bool withOwnerPID, std::string source) const {
    MenuExtraInfo extra;
    const auto ownerName = owner ? owner->localizedName() : std::nullopt;
    const auto bundleIdentifier = owner ? owner->bundleIdentifier() : std::nullopt;
    extra.title = makeMenuExtraDisplayName(resolvedTitle, ownerName, bundleIdentifier, identifier);
    extra.rawTitle = rawTitle;
    extra.bundleIdentifier = bundleIdentifier;
    extra.ownerName = ownerName;
    extra.position = element.position().value_or(platform::Point{0, 0});
    extra.isVisible = !(extra.position.x == 0 && extra.position.y == 0) &&
                      isMenuExtraPointVisible(extra.position, activeDisplayBounds());
    extra.identifier = identifier;
    if (owner && withOwnerPID)
        extra.ownerPID = owner->processIdentifier();
    extra.source = std::move(source);
    return extra;
}

bool MenuService::isWithinMenuBarBand(const platform::Point& position) const {
    return (position.x == 0 && position.y == 0) || position.y <= menuBarAXMaxY(position);
}

std::vector<MenuExtraInfo> MenuService::getMenuBarItemsViaAccessibility(double timeout) const {
    const auto seconds = static_cast<float>(timeout);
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
    const auto running = platform::workspace::backend()->runningApplications();
    std::vector<MenuExtraInfo> extras;
    for (const auto& element : recorded) {
        element.setMessagingTimeout(seconds);
        const std::string base = menuExtraBaseTitle(element, "Unknown");
        const auto identifier = element.identifier();
        const std::string resolved = resolvedMenuExtraTitle(element, base, identifier);
        const auto match = matchMenuExtraApp(resolved, identifier, running);
        extras.push_back(
            accessibilityMenuExtra(element, base, resolved, identifier, match.get(), true, "ax-menubar"));
    }
    return extras;
}

std::vector<MenuExtraInfo> MenuService::getMenuBarItemsFromControlCenterAX(double timeout) const {
    const auto seconds = static_cast<float>(timeout);
    std::vector<MenuExtraInfo> extras;
    for (const auto& host : platform::workspace::backend()->runningApplications()) {
        const auto bundle = host->bundleIdentifier();
        if (bundle != "com.apple.controlcenter" && bundle != "com.apple.systemuiserver")
            continue;
        const auto application = ulmark::Element::application(*host);
        if (!application)
            continue;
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
            extras.push_back(accessibilityMenuExtra(element, base, resolved, identifier, host.get(), false,
                                                    "ax-control-center"));
        }
    }
    return extras;
}

std::vector<MenuExtraInfo>
MenuService::getMenuBarItemsFromAppsAX(double timeout,
                                       const platform::workspace::ApplicationList& apps) const {
    static const std::vector<std::string> applicationMenuTitles = {
        "apple",    "file", "edit",  "view", "window", "help",  "history", "bookmarks",
        "navigate", "tab",  "tools", "cut",  "copy",   "paste", "format"};
    const auto seconds = static_cast<float>(timeout);
    std::vector<MenuExtraInfo> extras;
    for (const auto& app : apps) {
        const auto application = ulmark::Element::application(*app);
        if (!application)
            continue;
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
            const auto localizedName = app->localizedName();
            const std::string lower = platform::text::lowercased(resolved);
            if (localizedName &&
                (isPlaceholderMenuTitle(resolved) || platform::text::graphemeCount(resolved) < 3 ||
                 std::find(applicationMenuTitles.begin(), applicationMenuTitles.end(), lower) !=
                     applicationMenuTitles.end()))
                resolved = *localizedName;
            if (!isWithinMenuBarBand(element.position().value_or(platform::Point{0, 0})))
                continue;
            extras.push_back(
                accessibilityMenuExtra(element, base, resolved, identifier, app.get(), true, "ax-app"));
        }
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
        std::optional<ulmark::Element> hit;
        {
            const ulmark::AXTimeoutConfiguration::Scope scope(seconds);
            hit = ulmark::Element::elementAtPoint(extra.position, 0);
        }
        if (!hit) {
            enriched.push_back(extra);
            continue;
        }
        hit->setMessagingTimeout(seconds);
        if (!isMenuExtraStatusItem(*hit)) {
            enriched.push_back(extra);
            continue;
        }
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
        enriched.push_back(std::move(improved));
    }
    return enriched;
}

std::vector<MenuExtraInfo>
MenuService::hydrateMenuExtraOwners(const std::vector<MenuExtraInfo>& extras) const {
    const auto running = platform::workspace::backend()->runningApplications();
    std::map<std::string, std::shared_ptr<platform::workspace::RunningApplication>> byBundle;
    for (const auto& app : running)
        if (auto bundle = app->bundleIdentifier())
            byBundle.insert_or_assign(*bundle, app);
    std::vector<MenuExtraInfo> hydrated;
    for (auto extra : extras) {
        if (!extra.ownerPID) {
            std::shared_ptr<platform::workspace::RunningApplication> owner;
            if (const auto found =
                    extra.bundleIdentifier ? byBundle.find(*extra.bundleIdentifier) : byBundle.end();
                found != byBundle.end()) {
                owner = found->second;
                if (!extra.ownerName)
                    extra.ownerName = owner->localizedName();
            } else if (extra.ownerName) {
                const auto named = std::find_if(running.begin(), running.end(), [&](const auto& app) {
                    // Canonically equal: the extra and the workspace may spell one name in two
                    // normalisation forms.
                    const auto name = app->localizedName();
                    return name && platform::text::canonicallyEquals(*name, *extra.ownerName);
                });
                if (named != running.end()) {
                    owner = *named;
                    if (!extra.bundleIdentifier)
                        extra.bundleIdentifier = owner->bundleIdentifier();
                }
            }
            if (owner)
                extra.ownerPID = owner->processIdentifier();
        }
        hydrated.push_back(std::move(extra));
    }
    return hydrated;
}

std::shared_ptr<platform::workspace::RunningApplication>
MenuService::matchMenuExtraApp(const std::string& title, const std::optional<std::string>& identifier,
                               const platform::workspace::ApplicationList& apps) {
    const std::string lowerTitle = platform::text::lowercased(title);
    const auto lowerIdentifier =
        identifier ? std::optional<std::string>(platform::text::lowercased(*identifier)) : std::nullopt;
    const auto first = [&](auto&& matches) -> std::shared_ptr<platform::workspace::RunningApplication> {
        const auto found = std::find_if(apps.begin(), apps.end(), matches);
        return found != apps.end() ? *found : nullptr;
    };
    if (lowerIdentifier)
        if (auto app = first(
                [&](const auto& a) { return equalsLowercased(a->bundleIdentifier(), *lowerIdentifier); }))
            return app;
    if (auto app = first([&](const auto& a) { return equalsLowercased(a->localizedName(), lowerTitle); }))
        return app;
    if (lowerIdentifier)
        if (auto app = first(
                [&](const auto& a) { return containsLowercased(a->bundleIdentifier(), *lowerIdentifier); }))
            return app;
    if (lowerTitle != "unknown")
        if (auto app =
                first([&](const auto& a) { return containsLowercased(a->bundleIdentifier(), lowerTitle); }))
            return app;
    return nullptr;
}

platform::workspace::ApplicationList MenuService::accessoryAppsForMenuExtras() const {
    platform::workspace::ApplicationList accessory;
    for (const auto& app : platform::workspace::backend()->runningApplications())
        if (app->activationPolicy() != platform::workspace::ActivationPolicy::regular)
            accessory.push_back(app);
    return accessory;
}

} // namespace tovik::automation
