/*
 * Chooses the name shown for a menu bar extra and folds two listings of extras into one. Naming
 * starts from the raw title or the owner's name and replaces it step by step while it still counts
 * as a placeholder; a last rule splits run-together Control Center names. Merging lists the
 * fallback records first, then lays the accessibility records over them by screen position, with
 * title scores picking the better title. The merged list runs from left to right.
 */
#include <algorithm>
#include <cmath>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Menus/MenuExtraNaming.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuTitleMatching.hpp"

namespace tovik::automation {

namespace {

enum class MenuExtraNamespace : std::uint8_t { controlCenter, systemUIServer, spotlight, siri, passwords };

// The match is exact and case-sensitive. A missing or different identifier gives no namespace, and
// the name then skips the replacements made per host.
std::optional<MenuExtraNamespace> menuExtraNamespace(const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier)
        return std::nullopt;
    if (*bundleIdentifier == "com.apple.controlcenter")
        return MenuExtraNamespace::controlCenter;
    if (*bundleIdentifier == "com.apple.systemuiserver")
        return MenuExtraNamespace::systemUIServer;
    if (*bundleIdentifier == "com.apple.Spotlight")
        return MenuExtraNamespace::spotlight;
    if (*bundleIdentifier == "com.apple.Siri")
        return MenuExtraNamespace::siri;
    if (*bundleIdentifier == "com.apple.Passwords.MenuBarExtra")
        return MenuExtraNamespace::passwords;
    return std::nullopt;
}

bool containsBlank(const std::string& text) {
    // Decoded to scalars first, so that a blank taking several UTF-8 bytes is tested as one
    // character.
    const auto scalars = platform::text::unicodeScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), platform::text::isWhitespaceOrNewline);
}

bool isAsciiUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isAsciiLower(char c) {
    return c >= 'a' && c <= 'z';
}

// An upper-case letter somewhere before a lower-case one, or the other way round.
bool mixesCases(const std::string& text) {
    const auto firstUpper = std::find_if(text.begin(), text.end(), isAsciiUpper);
    const auto firstLower = std::find_if(text.begin(), text.end(), isAsciiLower);
    // Together the two halves hold as soon as the text has an ASCII letter of either case: "WiFi"
    // and "iCloud" pass, "VPN" and "wifi" do not.
    return (firstUpper != text.end() && std::any_of(firstUpper, text.end(), isAsciiLower)) ||
           (firstLower != text.end() && std::any_of(firstLower, text.end(), isAsciiUpper));
}

double menuExtraDistance(const platform::Point& a, const platform::Point& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The exact origin is read as "no position known"; a record there is never matched to a neighbour
// by distance when it is added.
bool isUnpositioned(const platform::Point& position) {
    return position.x == 0 && position.y == 0;
}

// The record's title, else its trimmed raw title.
std::optional<std::string> menuExtraTitleCandidate(const MenuExtraInfo& info) {
    std::string title = platform::text::trimmingWhitespacesAndNewlines(info.title);
    if (!title.empty())
        return title;
    return sanitizedMenuText(info.rawTitle);
}

// Ranks a title: 0 for none or a placeholder, 1 below three graphemes, 2 for a longer one without
// blanks, 3 for one with a blank. If none of them is a placeholder, "Wi" scores 1, "Wi-Fi" 2 and
// "Wi-Fi Status" 3.
int menuExtraTitleScore(const std::optional<std::string>& candidate) {
    if (!candidate || isPlaceholderMenuTitle(candidate))
        return 0;
    if (platform::text::graphemeCount(*candidate) < 3)
        return 1;
    return containsBlank(*candidate) ? 3 : 2;
}

std::optional<std::string> preferredTitle(const MenuExtraInfo& primary, const MenuExtraInfo& secondary) {
    auto first = menuExtraTitleCandidate(primary);
    auto second = menuExtraTitleCandidate(secondary);
    // Strictly greater, so on a tie the primary record keeps its title.
    if (menuExtraTitleScore(second) > menuExtraTitleScore(first))
        return second;
    // The first title can be absent while the second is a placeholder, as both score 0; the
    // placeholder is then still returned.
    return first ? first : second;
}

template <typename T>
std::optional<T> menuExtraFieldOr(const std::optional<T>& own, const std::optional<T>& other) {
    return own ? own : other;
}

// Two records of one extra combined; the receiver's present fields win.
MenuExtraInfo merging(const MenuExtraInfo& self, const MenuExtraInfo& other) {
    MenuExtraInfo merged = self;
    merged.title = preferredTitle(self, other).value_or(self.title);
    merged.rawTitle = menuExtraFieldOr(self.rawTitle, other.rawTitle);
    merged.bundleIdentifier = menuExtraFieldOr(self.bundleIdentifier, other.bundleIdentifier);
    merged.ownerName = menuExtraFieldOr(self.ownerName, other.ownerName);
    merged.identifier = menuExtraFieldOr(self.identifier, other.identifier);
    merged.windowID = menuExtraFieldOr(self.windowID, other.windowID);
    merged.windowLayer = menuExtraFieldOr(self.windowLayer, other.windowLayer);
    merged.ownerPID = menuExtraFieldOr(self.ownerPID, other.ownerPID);
    merged.source = menuExtraFieldOr(self.source, other.source);
    // The flag of a record that has a window is preferred, the receiver's first. The test must
    // read self and not merged, whose windowID may already have come from the other record.
    if (self.windowID)
        merged.isVisible = self.isVisible;
    else if (other.windowID)
        merged.isVisible = other.isVisible;
    else
        merged.isVisible = self.isVisible || other.isVisible;
    // The position further left wins, but a distance of up to one point counts as equal. At the
    // same height, an own x of 103 against 100 moves to 100, while 100.5 against 100 stays.
    const bool keepOwn =
        menuExtraDistance(self.position, other.position) <= 1 || !(self.position.x > other.position.x);
    merged.position = keepOwn ? self.position : other.position;
    return merged;
}

} // namespace

std::string MenuService::makeMenuExtraDisplayName(const std::optional<std::string>& rawTitle,
                                                  const std::optional<std::string>& ownerName,
                                                  const std::optional<std::string>& bundleIdentifier,
                                                  const std::optional<std::string>& identifier) const {
    // An empty raw title falls through to the owner's name, but an owner's name that is present
    // and empty is taken as it is.
    std::string base = rawTitle && !rawTitle->empty() ? *rawTitle : ownerName ? *ownerName : "Unknown";
    const auto kind = menuExtraNamespace(bundleIdentifier);
    if (kind) {
        switch (*kind) {
        case MenuExtraNamespace::controlCenter:
            if (isPlaceholderMenuTitle(base))
                base = "Control Center";
            break;
        case MenuExtraNamespace::systemUIServer:
            if (platform::text::lowercased(base) == "menu extras")
                base = "System Menu Extras";
            break;
        case MenuExtraNamespace::spotlight:
            if (isPlaceholderMenuTitle(base))
                base = "Spotlight";
            break;
        case MenuExtraNamespace::siri:
            if (isPlaceholderMenuTitle(base))
                base = "Siri";
            break;
        case MenuExtraNamespace::passwords:
            if (isPlaceholderMenuTitle(base))
                base = "Passwords";
            break;
        }
    }
    // The raw title is looked up only when there is no identifier at all. The name found is used
    // only while the base is still a placeholder, so a real title is not overridden.
    const auto identifierName =
        humanReadableMenuIdentifier(identifier ? identifier : rawTitle, identifierLookup());
    if (identifierName && isPlaceholderMenuTitle(base)) {
        logger_.debug("MenuService replacing placeholder '{}' with identifier '{}'", base, *identifierName);
        return *identifierName;
    }
    if (isPlaceholderMenuTitle(base) && ownerName && !ownerName->empty()) {
        logger_.debug("MenuService replacing placeholder '{}' with owner '{}'", base, *ownerName);
        return *ownerName;
    }
    // "WiFi" has four graphemes and stays whole, while "FocusModes" goes on to be split. A split
    // that comes out empty or as a placeholder is dropped.
    if (kind == MenuExtraNamespace::controlCenter && !containsBlank(base) &&
        platform::text::graphemeCount(base) >= 5 && mixesCases(base)) {
        std::string words = camelCaseToWords(base);
        if (!words.empty() && !isPlaceholderMenuTitle(words))
            return words;
    }
    return base;
}

std::vector<MenuExtraInfo> MenuService::mergeMenuExtras(const std::vector<MenuExtraInfo>& accessibilityExtras,
                                                        const std::vector<MenuExtraInfo>& fallbackExtras) {
    std::vector<MenuExtraInfo> merged;
    // Merges a record into the first listed one less than 5 points away, which keeps its slot, or
    // else appends it.
    const auto upsert = [&](const MenuExtraInfo& extra) {
        const bool anyPositioned = std::any_of(merged.begin(), merged.end(), [](const MenuExtraInfo& listed) {
            return !isUnpositioned(listed.position);
        });
        if (!isUnpositioned(extra.position) && anyPositioned) {
            const auto near = std::find_if(merged.begin(), merged.end(), [&](const MenuExtraInfo& listed) {
                return menuExtraDistance(listed.position, extra.position) < 5;
            });
            if (near != merged.end()) {
                *near = merging(*near, extra);
                return;
            }
        }
        merged.push_back(extra);
    };
    // The fallback records must go first: being listed, they are the receivers in merging, and
    // their present owner, window and identifier fields win.
    for (const auto& extra : fallbackExtras)
        upsert(extra);
    for (const auto& extra : accessibilityExtras)
        upsert(extra);
    // Records with equal x keep the order in which they were added, and those without a position
    // sort as x 0.
    std::stable_sort(merged.begin(), merged.end(), [](const MenuExtraInfo& a, const MenuExtraInfo& b) {
        return a.position.x < b.position.x;
    });
    return merged;
}

const ControlCenterIdentifierLookup& MenuService::identifierLookup() const {
    return identifierLookup_ ? *identifierLookup_ : ControlCenterIdentifierLookup::shared();
}

} // namespace tovik::automation
