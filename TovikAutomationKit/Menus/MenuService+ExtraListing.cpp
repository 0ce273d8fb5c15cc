#include <algorithm>
#include <limits>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/MenuBarItemSelector.hpp"
#include "TovikAutomationKit/Menus/MenuBarSelectorRefusal.hpp"
#include "TovikAutomationKit/Menus/MenuExtraNaming.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuTitleMatching.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;
constexpr double menuExtraAccessibilityTimeout = 0.25;

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

std::optional<std::string> describedOptional(const auto& value) {
    return value ? std::optional<std::string>(platform::text::describe(*value)) : std::nullopt;
}

// The square of one point centred on `position`.
platform::Rect menuExtraPointFrame(const platform::Point& position) {
    return {position.x - 0.5, position.y - 0.5, 1, 1};
}

} // namespace

std::vector<MenuExtraInfo> MenuService::listMenuExtras() {
    return platform::MainActor::run([&] {
        std::vector<MenuExtraInfo> extras = getMenuBarItemsViaWindows();
        if (extras.empty() || deepMenuBarAXSweepEnabled() || menuBarAXAugmentationEnabled()) {
            std::vector<MenuExtraInfo> accessibility =
                getMenuBarItemsViaAccessibility(menuExtraAccessibilityTimeout);
            const auto hosts = getMenuBarItemsFromControlCenterAX(menuExtraAccessibilityTimeout);
            const auto apps = getMenuBarItemsFromAppsAX(
                menuExtraAccessibilityTimeout,
                deepMenuBarAXSweepEnabled() ? menuExtraOwners() : accessoryAppsForMenuExtras());
            if (deepMenuBarAXSweepEnabled())
                extras = enrichWindowExtrasWithAXHitTest(extras, menuExtraAccessibilityTimeout);
            accessibility.insert(accessibility.end(), hosts.begin(), hosts.end());
            accessibility.insert(accessibility.end(), apps.begin(), apps.end());
            extras = hydrateMenuExtraOwners(mergeMenuExtras(accessibility, extras));
        }
        return sortedMenuExtras(extras);
    });
}

std::vector<MenuExtraInfo> MenuService::sortedMenuExtras(std::vector<MenuExtraInfo> extras) {
    const auto key = [](const MenuExtraInfo& extra) {
        return std::make_tuple(extra.position.y, extra.position.x,
                               extra.windowID.value_or(std::numeric_limits<std::uint32_t>::max()),
                               extra.ownerPID.value_or(std::numeric_limits<std::int32_t>::max()));
    };
    std::stable_sort(extras.begin(), extras.end(), [&](const MenuExtraInfo& a, const MenuExtraInfo& b) {
        const auto left = key(a);
        const auto right = key(b);
        if (left != right)
            return left < right;
        return a.identifier.value_or(a.title) < b.identifier.value_or(b.title);
    });
    return extras;
}

std::vector<MenuBarItemInfo> MenuService::listMenuBarItems(bool includeRaw) {
    return platform::MainActor::run([&] {
        const auto extras = listMenuExtras();
        std::vector<MenuBarItemInfo> items;
        for (std::size_t position = 0; position < extras.size(); ++position) {
            const MenuExtraInfo& extra = extras[position];
            const auto index = static_cast<std::int64_t>(position);
            std::optional<DesktopSelectedLeafEvidence> evidence;
            try {
                evidence = menuBarLeafEvidence(extra, index, extras);
            } catch (const platform::Error&) {
                evidence = std::nullopt;
            }
            const auto description = extra.identifier  ? extra.identifier
                                     : extra.rawTitle  ? extra.rawTitle
                                     : extra.ownerName ? extra.ownerName
                                                       : std::optional<std::string>(extra.title);
            const platform::Rect frame = evidence ? evidence->selectedFrame()
                                                  : platform::Rect{extra.position.x, extra.position.y, 0, 0};
            items.emplace_back(
                resolvedMenuBarTitle(extra, index), index, extra.isVisible, description, extra.rawTitle,
                extra.bundleIdentifier, extra.ownerName, frame, extra.identifier, extra.identifier,
                extra.rawTitle, includeRaw ? extra.windowID : std::nullopt,
                includeRaw ? extra.windowLayer : std::nullopt, includeRaw ? extra.ownerPID : std::nullopt,
                includeRaw ? extra.source : std::nullopt, evidence);
        }
        return items;
    });
}

std::string MenuService::resolvedMenuBarTitle(const MenuExtraInfo& for_, std::int64_t index) const {
    if (!isPlaceholderMenuTitle(for_.title) &&
        (!isPlaceholderMenuTitle(for_.rawTitle) || !for_.ownerName || for_.title != *for_.ownerName))
        return for_.title;
    const auto text =
        humanReadableMenuIdentifier(for_.identifier ? for_.identifier : for_.rawTitle, identifierLookup());
    if (text && !text->empty()) {
        const auto normalText = normalizedMenuTitle(*text);
        const auto normalOwner = for_.ownerName ? normalizedMenuTitle(*for_.ownerName) : std::nullopt;
        const bool repeatsOwner = for_.ownerName && normalText && normalOwner &&
                                  withoutSpaces(*normalText) == withoutSpaces(*normalOwner);
        if (!repeatsOwner) {
            logger_.debug("MenuService replacing placeholder '{}' with identifier '{}'", for_.title, *text);
            return *text;
        }
    }
    const std::string number = platform::text::describe(index);
    if (for_.ownerName && !for_.ownerName->empty())
        return *for_.ownerName + " #" + number;
    if (for_.rawTitle && !for_.rawTitle->empty())
        return *for_.rawTitle + " #" + number;
    return "Menu Bar Item #" + number;
}

DeterministicDesktopLeafSelector::Selection<MenuBarItemInfo>
MenuService::resolveMenuBarItem(const std::string& named, const std::vector<MenuBarItemInfo>& items) const {
    try {
        return MenuBarItemSelector::select(named, items);
    } catch (const DesktopLeafSelectionError& error) {
        switch (error.kind()) {
        case DesktopLeafSelectionError::Kind::ambiguous:
            throw menuBarSelectorAmbiguity(named, error.candidates(),
                                           "Use an exact current item name or list index.");
        case DesktopLeafSelectionError::Kind::notFound:
        case DesktopLeafSelectionError::Kind::invalidIndex: {
            std::string available;
            for (const auto& item : items)
                if (item.title)
                    available += (available.empty() ? "" : ", ") + *item.title;
            throw NotFoundError(StandardErrorCode::menuNotFound, "Menu bar item '" + named + "' not found",
                                {{"availableItems", available}});
        }
        }
        throw;
    }
}

std::vector<DeterministicDesktopLeafSelector::Candidate<MenuExtraInfo>>
MenuService::menuExtraCandidates(const std::vector<MenuExtraInfo>& extras) const {
    std::vector<DeterministicDesktopLeafSelector::Candidate<MenuExtraInfo>> candidates;
    for (std::size_t position = 0; position < extras.size(); ++position) {
        const MenuExtraInfo& entry = extras[position];
        const auto index = static_cast<std::int64_t>(position);
        const std::string title = resolvedMenuBarTitle(entry, index);
        std::vector<std::string> fields;
        for (const auto& source :
             {std::optional<std::string>(title), entry.rawTitle, entry.identifier, entry.ownerName}) {
            if (!source)
                continue;
            std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*source);
            if (!trimmed.empty())
                fields.push_back(std::move(trimmed));
        }
        // Titles count only where nothing steadier names the entry, so a retitled entry with an
        // identifier or window keeps the inventory's digest.
        const bool titled = !entry.identifier && !entry.windowID;
        const std::string identity = DeterministicDesktopLeafSelector::stableIdentity({
            describedOptional(entry.ownerPID),
            describedOptional(entry.windowID),
            describedOptional(entry.windowLayer),
            titled ? std::optional<std::string>(entry.title) : std::nullopt,
            titled ? entry.rawTitle : std::nullopt,
            entry.bundleIdentifier,
            entry.ownerName,
            entry.identifier,
            entry.source,
            platform::text::describe(entry.position.x) + "," + platform::text::describe(entry.position.y),
            std::string(entry.isVisible ? "true" : "false"),
        });
        candidates.push_back({entry, index, title, std::move(fields), identity});
    }
    return candidates;
}

DesktopSelectedLeafEvidence MenuService::menuBarLeafEvidence(const MenuExtraInfo& extra, std::int64_t index,
                                                             const std::vector<MenuExtraInfo>& extras) const {
    if (!extra.ownerPID || *extra.ownerPID <= 0)
        throw DesktopSelectedLeafEvidenceError::invalidEvidence();
    const auto start = SystemIdentityResolver::processStartIdentity(*extra.ownerPID);
    if (!start)
        throw DesktopSelectedLeafEvidenceError::invalidEvidence();
    platform::Rect frame = menuExtraPointFrame(extra.position);
    std::optional<std::int64_t> windowID;
    if (extra.windowID) {
        if (const auto pinned = SystemIdentityResolver::windowMutationIdentity(*extra.windowID)) {
            if (pinned->ownerProcessIdentifier != *extra.ownerPID ||
                pinned->ownerProcessStartIdentity != *start)
                throw DesktopSelectedLeafEvidenceError::invalidEvidence();
            frame = pinned->capturedBounds.value_or(frame);
            windowID = pinned->windowID;
        }
    }
    if (!(frame.size.width > 0) || !(frame.size.height > 0))
        throw DesktopSelectedLeafEvidenceError::invalidEvidence();
    const auto selection = DeterministicDesktopLeafSelector::select(index, menuExtraCandidates(extras));
    return DesktopSelectedLeafEvidence(
        DesktopSelectedLeafEvidence::Kind::menuBarItem, selection.normalizedSelector,
        DesktopSelectedLeafEvidence::MatchKind::index,
        DesktopActionTargetReceipt{*extra.ownerPID, *start, windowID}, index,
        resolvedMenuBarTitle(extra, index), extra.identifier, "AXStatusItem", extra.source, frame,
        selection.candidateSetSHA256, selection.candidateCount, 1, false);
}

} // namespace tovik::automation
