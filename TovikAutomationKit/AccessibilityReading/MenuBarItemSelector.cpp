#include "TovikAutomationKit/AccessibilityReading/MenuBarItemSelector.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation::MenuBarItemSelector {

namespace {

std::optional<std::string> describedNumber(const auto& value) {
    return value ? std::optional<std::string>(platform::text::describe(*value)) : std::nullopt;
}

} // namespace

std::vector<DeterministicDesktopLeafSelector::Candidate<MenuBarItemInfo>>
candidates(const std::vector<MenuBarItemInfo>& items) {
    std::vector<DeterministicDesktopLeafSelector::Candidate<MenuBarItemInfo>> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        std::vector<std::string> fields;
        for (const auto& source :
             {item.title, item.rawTitle, item.identifier, item.axDescription, item.ownerName}) {
            if (!source)
                continue;
            std::string trimmed = DeterministicDesktopLeafSelector::detail::trimmed(*source);
            if (!trimmed.empty())
                fields.push_back(std::move(trimmed));
        }
        std::string displayName = item.title      ? *item.title
                                  : item.rawTitle ? *item.rawTitle
                                                  : "Menu Bar Item #" + platform::text::describe(item.index);
        std::string identity =
            item.selectionEvidence
                ? item.selectionEvidence->selectedLeafSHA256()
                : DeterministicDesktopLeafSelector::stableIdentity(
                      {item.title, item.rawTitle, item.bundleIdentifier, item.ownerName, item.identifier,
                       describedNumber(item.rawWindowID), describedNumber(item.rawOwnerPID)});
        out.push_back({item, item.index, std::move(displayName), std::move(fields), std::move(identity)});
    }
    return out;
}

DeterministicDesktopLeafSelector::Selection<MenuBarItemInfo>
select(std::string_view named, const std::vector<MenuBarItemInfo>& from) {
    return DeterministicDesktopLeafSelector::select(named, candidates(from), true);
}

DeterministicDesktopLeafSelector::Selection<MenuBarItemInfo>
select(std::int64_t index, const std::vector<MenuBarItemInfo>& from) {
    return DeterministicDesktopLeafSelector::select(index, candidates(from));
}

} // namespace tovik::automation::MenuBarItemSelector
