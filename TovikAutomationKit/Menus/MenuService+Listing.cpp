#include "TovikAutomationKit/Menus/MenuService.hpp"

#include <iterator>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/MenuItemModifiers.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXAttributeReadCompletenessPolicy.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

// The element's children. A read of them that the application did not complete (it timed out
// or failed) marks the walk cut, as an observation marks it, so that the items missing beneath
// are never taken for an empty menu; the other child attributes are then not asked for.
std::optional<std::vector<ulmark::Element>> readMenuChildren(const ulmark::Element& owner,
                                                             MenuTraversalBudget& budget) {
    const auto direct = platform::ax::backend()->copyAttributeValue(owner.underlyingElement, "AXChildren");
    if (AXAttributeReadCompletenessPolicy::isIncomplete(direct.error)) {
        budget.incompleteRead = true;
        return std::nullopt;
    }
    return owner.children(false);
}

// The element's first child of role "AXMenu", read without opening it.
std::optional<ulmark::Element> firstMenuChild(const ulmark::Element& owner, MenuTraversalBudget& budget) {
    const auto children = readMenuChildren(owner, budget);
    if (!children)
        return std::nullopt;
    for (const auto& child : *children)
        if (child.role() == "AXMenu")
            return child;
    return std::nullopt;
}

} // namespace

MenuStructure MenuService::listMenus(const std::string& for_) {
    return platform::MainActor::run([&] {
        // Copied out, never referenced: the lookups below may let another listing into the
        // domain, and that one may replace this entry.
        if (const auto cached = menuCache_.find(for_);
            cached != menuCache_.end() && cached->second.expiresAt > wallClock_->now())
            return MenuStructure(cached->second.structure);
        const ServiceApplicationInfo appInfo = applicationService_->findApplication(for_);
        // The walk reads the application, which may keep it waiting: on the application's lane,
        // for at most the menu bar's read and the walk's own budget, while the main actor is free.
        const MenuWalk walk{logger_, traversalLimits_};
        const MenuStructure structure = ApplicationReadLane::run(
            appInfo.processIdentifier, appInfo.processStartIdentity, menuWalkSeconds(), "The menus of " + appInfo.name,
            [walk, appInfo, identifier = for_, clock = budgetClock_] {
                const auto app = ulmark::AXApp::make(appInfo.processIdentifier);
                if (!app)
                    throw TovikError::appNotFound(identifier);
                const ulmark::Element bar = menuBar(app->element, appInfo);
                MenuTraversalBudget budget(walk.limits, clock);
                MenuStructure read{appInfo, walk.collectMenus(bar, appInfo, budget)};
                read.incompleteRead = budget.incompleteRead;
                return read;
            });
        const platform::Date now = wallClock_->now();
        // Identifiers are the callers' own, so entries past their time would pile up for the
        // service's life; each store drops them.
        std::erase_if(menuCache_, [&](const auto& entry) { return !(entry.second.expiresAt > now); });
        // A cut walk is answered as it is, never served again in place of a whole one.
        if (!structure.incompleteRead)
            menuCache_.insert_or_assign(for_, CacheEntry{now.addingTimeInterval(cacheTTL_), structure});
        return structure;
    });
}

MenuStructure MenuService::listFrontmostMenus() {
    return platform::MainActor::run([&] {
        const ServiceApplicationInfo frontmost = applicationService_->getFrontmostApplication();
        return listMenus(frontmost.bundleIdentifier.value_or(frontmost.name));
    });
}

double MenuService::menuWalkSeconds() const {
    return kMenuBarReadTimeout + traversalLimits_.timeBudget;
}

ulmark::Element MenuService::menuBar(const ulmark::Element& for_, const ServiceApplicationInfo& appInfo) {
    if (auto bar = for_.menuBarWithTimeout(static_cast<float>(kMenuBarReadTimeout)))
        return *bar;
    throw NotFoundError(StandardErrorCode::menuNotFound,
                        "Menu bar not found for application '" + appInfo.name + "'",
                        {{"application", appInfo.name}});
}

std::vector<Menu> MenuService::MenuWalk::collectMenus(const ulmark::Element& from,
                                                      const ServiceApplicationInfo& appInfo,
                                                      MenuTraversalBudget& budget) const {
    std::vector<Menu> menus;
    const auto children = readMenuChildren(from, budget);
    if (!children)
        return menus;
    for (const auto& child : *children) {
        if (!budget.allowVisit(1, logger, child.title().value_or("<menu>")))
            break;
        if (auto menu = extractMenu(child, 1, "", appInfo, budget))
            menus.push_back(std::move(*menu));
    }
    return menus;
}

std::optional<Menu> MenuService::MenuWalk::extractMenu(const ulmark::Element& from, std::int64_t depth,
                                                       const std::string& parentPath,
                                                       const ServiceApplicationInfo& application,
                                                       MenuTraversalBudget& budget) const {
    const auto title = from.title();
    if (!title)
        return std::nullopt;
    if (!budget.allowVisit(depth, logger, *title))
        return std::nullopt;
    const auto enabled = from.isEnabled();
    const std::string path = parentPath.empty() ? *title : parentPath + " > " + *title;
    return Menu{*title, application.bundleIdentifier, application.name,
                collectItems(from, depth + 1, path, application, budget), enabled.value_or(true)};
}

std::vector<MenuItem> MenuService::MenuWalk::collectItems(const ulmark::Element& owner, std::int64_t depth,
                                                          const std::string& path,
                                                          const ServiceApplicationInfo& application,
                                                          MenuTraversalBudget& budget) const {
    std::vector<MenuItem> items;
    const auto menu = firstMenuChild(owner, budget);
    if (!menu)
        return items;
    const auto children = readMenuChildren(*menu, budget);
    if (!children)
        return items;
    for (const auto& child : *children) {
        if (!budget.allowVisit(depth, logger, path))
            break;
        if (auto item = extractMenuItem(child, depth, path, application, budget))
            items.push_back(std::move(*item));
    }
    return items;
}

std::optional<MenuItem> MenuService::MenuWalk::extractMenuItem(const ulmark::Element& from,
                                                               std::int64_t depth,
                                                               const std::string& parentPath,
                                                               const ServiceApplicationInfo& application,
                                                               MenuTraversalBudget& budget) const {
    if (from.role() == "AXSeparatorMenuItem")
        return MenuItem{"---", application.bundleIdentifier, application.name, std::nullopt, true, false, true,
                        {},    parentPath + " > ---"};
    // Only an item with no title at all is named by its value; an empty title is skipped.
    std::string title;
    if (auto own = from.title())
        title = std::move(*own);
    else
        title = from.stringValue().value_or("");
    if (title.empty())
        return std::nullopt;
    const std::string path = parentPath + " > " + title;
    const bool enabled = from.isEnabled().value_or(true);
    const auto value = from.value();
    const auto* checked = value ? value->as<ulmark::PlainValue::Boolean>() : nullptr;
    auto shortcut = extractKeyboardShortcut(from);
    std::vector<MenuItem> submenu;
    if (limits.maxDepth >= depth + 1)
        submenu = collectItems(from, depth + 1, path, application, budget);
    return MenuItem{std::move(title),   application.bundleIdentifier, application.name, std::move(shortcut),
                    enabled,            checked != nullptr && checked->value,
                    false,              std::move(submenu),           path};
}

std::optional<KeyboardShortcut> MenuService::extractKeyboardShortcut(const ulmark::Element& from) {
    const auto cmdChar = from.menuItemCmdChar();
    const auto modifiers = from.menuItemCmdModifiers();
    if (!cmdChar || !modifiers)
        return std::nullopt;
    // The platform reports event-flag bits; the shortcut is formatted from the four-bit menu mask.
    return formatKeyboardShortcut(*cmdChar, platform::ax::menuModifierMask(*modifiers));
}

KeyboardShortcut MenuService::formatKeyboardShortcut(const std::string& cmdChar, std::int64_t modifiers) {
    KeyboardShortcut shortcut;
    std::string glyphs;
    if ((modifiers & 8) == 0) {
        shortcut.modifiers.insert("cmd");
        glyphs += "⌘";
    }
    if ((modifiers & 1) != 0) {
        shortcut.modifiers.insert("shift");
        glyphs += "⇧";
    }
    if ((modifiers & 2) != 0) {
        shortcut.modifiers.insert("option");
        glyphs += "⌥";
    }
    if ((modifiers & 4) != 0) {
        shortcut.modifiers.insert("ctrl");
        glyphs += "⌃";
    }
    shortcut.key = cmdChar;
    shortcut.displayString = glyphs + platform::text::uppercased(cmdChar);
    return shortcut;
}

} // namespace tovik::automation
