#include <algorithm>
#include <string_view>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuTitleMatching.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

constexpr double menuExtraOpenCheckTimeout = 0.5;
constexpr std::int64_t menuExtraOpenSearchVisits = 200;

std::vector<ulmark::Element> strictChildren(const ulmark::Element& element) {
    return element.children(true).value_or(std::vector<ulmark::Element>{});
}

std::optional<ulmark::Element> firstChildWithRole(const ulmark::Element& element, const std::string& role) {
    for (const auto& child : strictChildren(element))
        if (child.role() == role)
            return child;
    return std::nullopt;
}

std::optional<ulmark::Element> menuAttributeElement(const ulmark::Element& extra) {
    const auto value = extra.rawAttributeValue("AXMenu");
    const auto* reference = value ? value->elementValue() : nullptr;
    if (reference == nullptr)
        return std::nullopt;
    return ulmark::Element(*reference);
}

// Visits the menu's items and the first submenu of each, two levels down, until `matches` holds
// for one or `remaining` runs out.
template <typename Matches>
bool menuContainsItem(const ulmark::Element& menu, std::int64_t depth, std::int64_t& remaining,
                      const Matches& matches) {
    if (remaining <= 0)
        return false;
    for (const auto& child : strictChildren(menu)) {
        if (remaining < 1)
            return false;
        --remaining;
        if (matches(child))
            return true;
        if (depth <= 1)
            if (const auto submenu = firstChildWithRole(child, "AXMenu"))
                if (menuContainsItem(*submenu, depth + 1, remaining, matches))
                    return true;
    }
    return false;
}

// Menu titles as every menu match reads them; an extra's title names another by equal forms, or,
// where partial matching is on, as the one that begins with it as whole words.
std::string menuExtraOpenReading(std::string_view text) {
    return normalizedMenuTitle(std::string(text)).value_or("");
}

const ControlWordsChooser& menuExtraOpenChooser(bool partialMatchEnabled) {
    static const ControlWordsChooser equalOnly({menuExtraOpenReading}, std::nullopt);
    static const ControlWordsChooser withHolders({menuExtraOpenReading}, menuExtraOpenReading);
    return partialMatchEnabled ? withHolders : equalOnly;
}

std::vector<std::string> presentMenuTexts(const std::vector<std::optional<std::string>>& texts) {
    std::vector<std::string> present;
    for (const auto& text : texts)
        if (text)
            present.push_back(*text);
    return present;
}

// Reads the desktop's menus while the process-wide time-out bounds every message of the walk.
class MenuExtraOpenStateWalk {
public:
    MenuExtraOpenStateWalk(std::string title, std::optional<std::int32_t> ownerPID, bool partialMatchEnabled)
        : title_(std::move(title)), ownerPID_(ownerPID), partialMatchEnabled_(partialMatchEnabled),
          normalizedTarget_(normalizedMenuTitle(title_)) {}

    // The extras of the menu bar's last group, or nothing when there is no such group.
    std::optional<std::vector<ulmark::Element>> extras() const {
        const auto bar = ulmark::Element::systemWide().menuBar();
        if (!bar)
            return std::nullopt;
        std::optional<ulmark::Element> group;
        for (const auto& child : strictChildren(*bar))
            if (child.role() == "AXGroup")
                group = child;
        if (!group)
            return std::nullopt;
        return strictChildren(*group);
    }

    std::optional<ulmark::Element> findMenuExtra(const std::vector<ulmark::Element>& in) const {
        if (normalizedTarget_) {
            std::vector<std::vector<std::string>> texts;
            for (const auto& extra : in)
                texts.push_back(presentMenuTexts(
                    {extra.title(), extra.help(), extra.descriptionText(), extra.identifier()}));
            // Of equal extras the first; of those that only hold the title, the one.
            if (const auto choice = menuExtraOpenChooser(partialMatchEnabled_).choose(title_, texts))
                if (const auto position = choice->chosen(true))
                    return in[*position];
        }
        if (ownerPID_)
            for (const auto& extra : in)
                if (extra.pid() == ownerPID_)
                    return extra;
        return std::nullopt;
    }

    static bool menuExtraHasOpenMenu(const ulmark::Element& extra) {
        if (const auto menu = menuAttributeElement(extra); menu && !strictChildren(*menu).empty())
            return true;
        for (const auto& child : strictChildren(extra)) {
            const auto role = child.role();
            if (role == "AXMenu" || role == "AXMenuItem")
                return true;
        }
        return false;
    }

    static std::optional<platform::Rect> menuExtraMenuFrame(const ulmark::Element& extra) {
        if (const auto menu = menuAttributeElement(extra))
            if (auto frame = menu->frame())
                return frame;
        if (const auto menu = firstChildWithRole(extra, "AXMenu"))
            return menu->frame();
        return std::nullopt;
    }

    bool menuContainsPID(const ulmark::Element& menu, std::int32_t ownerPID, std::int64_t depth,
                         std::int64_t& remaining) const {
        return menuContainsItem(menu, depth, remaining,
                                [&](const ulmark::Element& item) { return item.pid() == ownerPID; });
    }

    // A menu is the extra's when one of its items speaks of the extra by its first words
    // ("Battery Settings…"), never when an item merely holds its title ("Low Battery Mode" in
    // another menu is no sign of "Battery"). Nothing is pressed by it, so words may follow.
    bool menuContainsTitle(const ulmark::Element& menu, std::int64_t depth, std::int64_t& remaining) const {
        static const ControlWordsChooser naming({menuExtraOpenReading}, menuExtraOpenReading,
                                                ControlWordsChooser::Continuation::wordsToo);
        return menuContainsItem(menu, depth, remaining, [&](const ulmark::Element& item) {
            const auto texts = presentMenuTexts({item.title(), item.descriptionText(), item.stringValue()});
            return std::any_of(texts.begin(), texts.end(),
                               [&](const std::string& text) { return naming.names(title_, text); });
        });
    }

    // The desktop's menus (children of the system-wide element) that belong to the extra.
    bool isExtraMenu(const ulmark::Element& menu) const {
        if (ownerPID_) {
            std::int64_t remaining = menuExtraOpenSearchVisits;
            if (menu.pid() == ownerPID_ || menuContainsPID(menu, *ownerPID_, 0, remaining))
                return true;
        }
        std::int64_t remaining = menuExtraOpenSearchVisits;
        return normalizedTarget_ && menuContainsTitle(menu, 0, remaining);
    }

    std::vector<ulmark::Element> desktopMenus() const {
        std::vector<ulmark::Element> menus;
        for (const auto& child : strictChildren(ulmark::Element::systemWide()))
            if (child.role() == "AXMenu")
                menus.push_back(child);
        return menus;
    }

    // What `fromExtra` makes of the found extra while it shows its menu, else what `fromMenu`
    // makes of the first desktop menu of the extra that gives an answer; nothing without the
    // menu bar's extras group.
    template <typename Answer, typename FromExtra, typename FromMenu>
    std::optional<Answer> firstAnswer(const FromExtra& fromExtra, const FromMenu& fromMenu) const {
        const auto found = extras();
        if (!found)
            return std::nullopt;
        if (const auto extra = findMenuExtra(*found); extra && menuExtraHasOpenMenu(*extra))
            if (std::optional<Answer> answer = fromExtra(*extra))
                return answer;
        for (const auto& menu : desktopMenus())
            if (isExtraMenu(menu))
                if (std::optional<Answer> answer = fromMenu(menu))
                    return answer;
        return std::nullopt;
    }

private:
    std::string title_;
    std::optional<std::int32_t> ownerPID_;
    bool partialMatchEnabled_;
    std::optional<std::string> normalizedTarget_;
};

// Runs one walk on the read lane of the extra's owner (of the menu bar without one), raced
// against the check's time-out while the main actor stays free; false or nothing when the race is
// lost or cancelled.
template <typename Walk>
auto raceMenuExtraOpenCheck(const platform::log::Logger& logger, const std::string& failurePrefix,
                            std::optional<std::int32_t> ownerPID, Walk walk) -> std::invoke_result_t<Walk> {
    try {
        return ElementDetectionTimeoutRunner::runDetached(ownerPID.value_or(MenuService::systemMenuBarLane()),
                                                          std::nullopt, menuExtraOpenCheckTimeout,
                                                          ApplicationReadLane::kPendingCalls, std::move(walk));
    } catch (const platform::Error& error) {
        logger.debug([&] { return failurePrefix + error.localizedDescription(); });
        return {};
    }
}

} // namespace

bool MenuService::isMenuExtraMenuOpen(const std::string& title, std::optional<std::int32_t> ownerPID) {
    return platform::MainActor::run([&] {
        const bool partial = partialMatchEnabled_;
        return raceMenuExtraOpenCheck(
            logger_, "Menu extra open check timed out: ", ownerPID, [title, ownerPID, partial] {
                return isMenuExtraMenuOpenInternal(title, ownerPID,
                                                   static_cast<float>(menuExtraOpenCheckTimeout), partial);
            });
    });
}

std::optional<platform::Rect> MenuService::menuExtraOpenMenuFrame(const std::string& title,
                                                                  std::optional<std::int32_t> ownerPID) {
    return platform::MainActor::run([&] {
        const bool partial = partialMatchEnabled_;
        return raceMenuExtraOpenCheck(
            logger_, "Menu extra open frame check timed out: ", ownerPID, [title, ownerPID, partial] {
                return menuExtraOpenMenuFrameInternal(title, ownerPID,
                                                      static_cast<float>(menuExtraOpenCheckTimeout), partial);
            });
    });
}

bool MenuService::isMenuExtraMenuOpenInternal(const std::string& title, std::optional<std::int32_t> ownerPID,
                                              float timeout, bool partialMatchEnabled) {
    // The process-wide time-out bounds every message of the walk; the scope puts back the value
    // in force before, on every exit.
    const ulmark::AXTimeoutConfiguration::Scope scope(timeout);
    const auto open = [](const ulmark::Element&) { return std::optional<bool>(true); };
    return MenuExtraOpenStateWalk(title, ownerPID, partialMatchEnabled)
        .firstAnswer<bool>(open, open)
        .value_or(false);
}

std::optional<platform::Rect>
MenuService::menuExtraOpenMenuFrameInternal(const std::string& title, std::optional<std::int32_t> ownerPID,
                                            float timeout, bool partialMatchEnabled) {
    const ulmark::AXTimeoutConfiguration::Scope scope(timeout);
    return MenuExtraOpenStateWalk(title, ownerPID, partialMatchEnabled)
        .firstAnswer<platform::Rect>(MenuExtraOpenStateWalk::menuExtraMenuFrame,
                                     [](const ulmark::Element& menu) { return menu.frame(); });
}

} // namespace tovik::automation
