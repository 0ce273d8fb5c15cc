#include "TovikAutomationKit/SnapshotStore/SnapshotElementLookup.hpp"

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

bool readsBefore(const UIElement& a, const UIElement& b) {
    const auto dy = a.frame.origin.y - b.frame.origin.y;
    if (dy < 10 && dy > -10)
        return a.frame.origin.x < b.frame.origin.x;
    return a.frame.origin.y < b.frame.origin.y;
}

std::string searchableText(const UIElement& element) {
    std::string text;
    for (const auto* part : {&element.title, &element.label, &element.value}) {
        if (!*part)
            continue;
        if (!text.empty())
            text += ' ';
        text += **part;
    }
    if (!text.empty())
        text += ' ';
    text += element.role;
    return platform::text::lowercased(text);
}

} // namespace

void SnapshotElementLookup::sortIntoReadingOrder(std::vector<UIElement>& elements) {
    for (std::size_t i = 1; i < elements.size(); ++i) {
        std::size_t j = i;
        while (j > 0 && readsBefore(elements[i], elements[j - 1]))
            --j;
        if (j != i) {
            UIElement moving = std::move(elements[i]);
            for (std::size_t k = i; k > j; --k)
                elements[k] = std::move(elements[k - 1]);
            elements[j] = std::move(moving);
        }
    }
}

std::vector<UIElement> SnapshotElementLookup::findElements(const std::map<std::string, UIElement>& uiMap,
                                                           const std::string& matching) {
    // The fields are joined by spaces, so a blank query would name every element.
    if (platform::text::trimmingWhitespacesAndNewlines(matching).empty())
        return {};
    const auto query = platform::text::lowercased(matching);
    std::vector<UIElement> matches;
    for (const auto& [id, element] : uiMap)
        if (platform::text::canonicallyContains(searchableText(element), query))
            matches.push_back(element);
    sortIntoReadingOrder(matches);
    return matches;
}

} // namespace tovik::automation
